// The built door under faults: a caller who hangs up at every phase of the session, one
// who stops reading, one who floods us with keys or with telnet negotiation, the host's
// SIGTERM and SIGHUP, and files that are not what they seem.
// Whatever happens, the door must end through its normal close: the drop file written
// back with only the credit and minutes-left words changed, exit status 1, in the time
// the fault allows, and no process of ours left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using steady = std::chrono::steady_clock;

int16_t word_at(const std::string& b, size_t at) { return int16_t(uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8)); }

double seconds_since(steady::time_point t) { return std::chrono::duration<double>(steady::now() - t).count(); }

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// Neither the process nor anything in its process group (the harness makes it a leader).
bool all_gone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH && kill(-pid, 0) != 0 && errno == ESRCH;
}

// The process's resident memory in kB (VmRSS), 0 when it is gone.
long resident_kb(pid_t pid) {
    const std::string status = e2e::read_file("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

// A document of `lines` numbered lines of 64 bytes each.
std::string long_document(int lines) {
    std::string doc;
    doc.reserve(size_t(lines) * 64);
    char line[80];
    for (int i = 1; i <= lines; ++i) {
        std::snprintf(line, sizeof line, "DOC LINE %06d  the quick brown fox jumps over the lazy dog..\r\n", i);
        doc += line;
    }
    return doc;
}

// A list of `lines` entries in area 555, with a 703 entry every `every` lines.
std::string long_list(int lines, int every) {
    std::string list;
    char line[96];
    for (int i = 1; i <= lines; ++i) {
        std::snprintf(line, sizeof line, "%s-555-%04d VA Station %06d             A    9VU Sysop, Files\r\n",
                      i % every == 0 ? "703" : "555", i % 10000, i);
        list += line;
    }
    return list;
}

struct Faults : ::testing::Test {
    e2e::temp_dir dir;
    std::unique_ptr<e2e::door_run> door;
    pid_t pid = -1;
    std::string original;
    int door_end = -1;  // the door's end of a line we made, until the door has inherited it
    int telnet_caller = -1;  // our end of a telnet line (caller_line::telnet)
    std::string drop_file = "PCBOARD.SYS";  // as the BBS names it to the door
    std::string line_options;  // after the harness caller's fd:N

    static constexpr int16_t credit = 5;
    static constexpr int16_t minutes = 60;

    void SetUp() override {
        e2e::copy_sample_data(dir.path);
        e2e::pcboard_sys sys;
        sys.connect_speed = "2400";
        sys.port_digit = '1';
        sys.credit = credit;
        sys.minutes_left = minutes;
        original = sys.bytes();
        e2e::write_file(dir.file("PCBOARD.SYS"), original);
    }
    void TearDown() override {
        if (door_end >= 0) close(door_end);
        if (telnet_caller >= 0) close(telnet_caller);
        telnet_caller = -1;
    }

    // The harness's caller; one who hung up before the door ran; a telnet caller we hold.
    enum class caller_line { harness, gone, telnet };

    void start(const std::string& clock_rate, caller_line caller = caller_line::harness,
               const e2e::env_list& env = {}) {
        e2e::run_options options;
        options.env = {{"TOLMEC_CLOCK_RATE", clock_rate}};
        options.caller_line_options = line_options;
        options.env.insert(options.env.end(), env.begin(), env.end());
        if (caller != caller_line::harness) {
            // The door's end is the one descriptor the child inherits (ours is close-on-exec);
            // a caller who is gone has closed its end before the door runs.
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
            if (caller == caller_line::gone) close(pair[0]);
            else telnet_caller = pair[0];
            door_end = pair[1];
            int flags = fcntl(door_end, F_GETFD);
            fcntl(door_end, F_SETFD, flags & ~FD_CLOEXEC);
            options.caller = false;
            options.env.push_back({"TOLMEC_COM1", "fd:" + std::to_string(door_end) +
                                                      (caller == caller_line::telnet ? ",telnet" : "")});
        }
        door = std::make_unique<e2e::door_run>(TOLMEC1P, std::vector<std::string>{drop_file}, dir.path, options);
        if (door_end >= 0) {
            close(door_end);
            door_end = -1;
        }
        // From the spawn itself: a door whose caller is already gone may end before any scan.
        pid = door->pid();
        ASSERT_GT(pid, 0) << "the door's process";
    }

    void to_menu() {
        ASSERT_TRUE(door->read_until("Press any key...."));
        door->send(" ");
        ASSERT_TRUE(door->read_until(" Press (Enter) to continue: "));
        door->send("\r");
        ASSERT_TRUE(door->read_until("Command? "));
    }

    // Waits for the end without reading the caller's line; false when it did not come.
    bool ends_unread(double limit_s) {
        const auto t = steady::now();
        while (door->running()) {
            if (seconds_since(t) > limit_s) return false;
            sleep_s(0.02);
        }
        return true;
    }

    // What every way out must leave behind.
    void expect_closed_properly(const std::string& what, int status, const char* local_text, int want_status = 1) {
        EXPECT_EQ(status, want_status) << what << "\n" << door->stderr_text();
        if (local_text) {
            EXPECT_NE(door->last_screen().find(local_text), std::string::npos) << what << "\n" << door->last_screen();
        }
        const std::string after = e2e::read_file(dir.file(drop_file));
        ASSERT_EQ(after.size(), 128u) << what;
        for (size_t at = 0; at < 128; ++at) {
            if (original[at] != after[at]) {
                EXPECT_TRUE(at == 78 || at == 79 || at == 109 || at == 110) << what << ": offset " << at << " changed";
            }
        }
        EXPECT_EQ(word_at(after, 78), credit) << what << ": the credit goes back as it came";
        const int16_t left = word_at(after, 109);
        EXPECT_TRUE(left >= -1 && left <= minutes) << what << ": minutes left " << left;
        EXPECT_TRUE(all_gone(pid)) << what << ": pid " << pid << " still there";
    }
};

// ---- The caller hangs up ---------------------------------------------------------------------

struct hang_up_case {
    const char* name;
    std::function<void(Faults&)> prepare;  // files for the phase
    std::function<void(Faults&)> to_phase; // drives the session to where the line drops
};

// The caller's end of the socket closes: the host says the line is gone, so the door ends
// at once, without the ten samples of the carrier watch (five seconds) and the modem's
// hang-up (three more) that a modem's DCD would take. At the real clock's speed.
TEST_F(Faults, HangingUpAtEachPhaseEndsThroughTheClose) {
    const auto to_search = [](Faults& f) {
        f.to_menu();
        f.door->send("A\r");
        ASSERT_TRUE(f.door->read_until("Area Code: "));
        f.door->send("703\r");
        ASSERT_TRUE(f.door->read_until("Scanning"));
    };
    const hang_up_case cases[] = {
        {"at the start-up prompt", nullptr, [](Faults& f) { ASSERT_TRUE(f.door->read_until("Press any key....")); }},
        {"at the menu prompt", nullptr, [](Faults& f) { f.to_menu(); }},
        {"during a long document",
         [](Faults& f) { e2e::write_file(f.dir.file("inst.doc"), long_document(20000)); },
         [](Faults& f) {
             f.to_menu();
             f.door->send("I NS\r");
             ASSERT_TRUE(f.door->read_until("DOC LINE 000100"));
         }},
        {"during the list",
         [](Faults& f) { e2e::write_file(f.dir.file("intro.lst"), long_document(20000)); },
         [](Faults& f) {
             f.to_menu();
             f.door->send("V NS\r");
             ASSERT_TRUE(f.door->read_until("DOC LINE 000100"));
         }},
        {"at a More prompt",
         [](Faults& f) { e2e::write_file(f.dir.file("inst.doc"), long_document(200)); },
         [](Faults& f) {
             f.to_menu();
             f.door->send("I\r");
             ASSERT_TRUE(f.door->read_until("More: "));
             f.door->drain(0.2, 2);
         }},
        {"during a search",
         [](Faults& f) { e2e::write_file(f.dir.file("USBBS.LST"), long_list(100000, 5000)); },
         to_search},
        // A terabyte of holes behind the list: scanned to its end it would take hours.
        {"during a search of a list that has no end in sight",
         [](Faults& f) { ASSERT_EQ(truncate(f.dir.file("USBBS.LST").c_str(), off_t(1) << 40), 0); },
         to_search},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.prepare) c.prepare(*this);
        start("1");
        c.to_phase(*this);
        if (HasFatalFailure()) return;
        door->close_caller();
        expect_closed_properly(c.name, door->wait_exit(3), "CARRIER LOST!!");
        door.reset();
    }
}

// The BBS lost the caller before the door ran: the door ends at its first prompt, without
// waiting for the carrier watch to count ten misses.
TEST_F(Faults, ACallerGoneBeforeTheStartEndsAtOnce) {
    start("1", caller_line::gone);
    // The carrier watch alone would take five seconds, the modem's hang-up three more.
    expect_closed_properly("gone before the start", door->wait_exit(3), "CARRIER LOST!!");
}

// What a BBS does at a hang-up (Synchronet: SIGHUP, SIGTERM 5 s later, SIGKILL 5 s after
// that; or the caller's socket closed), at the menu prompt, at the real clock's speed: the
// door ends through its close well before the next signal, the minutes written back and
// the call logged. SIGTERM ends it as quickly when the caller holds the door's output.
TEST_F(Faults, AHangUpTheHostReportsEndsWithinASecond) {
    const struct {
        const char* name;
        bool hold_output;  // the caller's Ctrl-S first: the goodbye cannot go out
        std::function<void(Faults&)> hang_up;
        const char* local_text;
        const char* reason;
    } cases[] = {
        {"end of file", false, [](Faults& f) { f.door->close_caller(); }, "CARRIER LOST!!", "carrier lost"},
        {"SIGHUP", false, [](Faults& f) { f.door->signal(SIGHUP); }, "CARRIER LOST!!", "signal"},
        {"SIGTERM with output held", true, [](Faults& f) { f.door->signal(SIGTERM); },
         "Returning to system, Please wait...", "signal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // An event at 12:30 cuts the minutes left to 30: what the write-back shows.
        e2e::pcboard_sys sys;
        sys.connect_speed = "2400";
        sys.port_digit = '1';
        sys.credit = credit;
        sys.event_active = true;
        sys.event_time = "12:30";
        sys.logon_time = "12:00";
        original = sys.bytes();
        e2e::write_file(dir.file(drop_file), original);
        const std::string log = dir.file("calls.log");
        std::remove(log.c_str());
        start("1", caller_line::harness, {{"TOLMEC_CLOCK_START", "2026-12-22T12:00:00"}, {"TOLMEC_LOG", log}});
        to_menu();
        if (c.hold_output) {
            door->send("\x13");
            sleep_s(0.2);
        }
        c.hang_up(*this);
        expect_closed_properly(c.name, door->wait_exit(2), c.local_text);
        EXPECT_EQ(word_at(e2e::read_file(dir.file(drop_file)), 109), 30) << c.name << ": minutes left written back";
        const std::string logged = e2e::read_file(log);
        EXPECT_NE(logged.find(std::string("\treason=") + c.reason + "\tstatus=1"), std::string::npos) << logged;
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        door.reset();
    }
}

// ---- The caller stops reading -----------------------------------------------------------------

// A caller who never reads again, with a long document queued: no key comes, and once the
// queue is full no piece of the document goes out either; five minutes after the last
// piece the keyboard timeout ends the door, and the close does not wait for the queued
// output beyond its 30-second limit. Filling the queue behind a full socket takes the
// door some twenty minutes of its time: at 300 times the speed all of it is seconds.
TEST_F(Faults, ACallerWhoStopsReadingIsTimedOut) {
    e2e::write_file(dir.file("inst.doc"), long_document(20000));
    // Slow enough that the half minute the goodbye waits is not the caller's hour.
    start("60");
    to_menu();
    door->send("I NS\r");
    ASSERT_TRUE(door->read_until("DOC LINE 000010"));
    // The goodbye waits behind the stuck output for the drain limit, 30 seconds of real time.
    const bool ended = ends_unread(50);
    EXPECT_TRUE(ended) << "the door still runs with its output stuck";
    expect_closed_properly("stopped reading", door->wait_exit(1), "Automatic disconnect, Keyboard Timeout!");
}

// Output backs up until the keyboard timeout, then the caller reads again: the goodbye,
// queued behind the stuck output, reaches the caller whole, at a fast clock as at any.
TEST_F(Faults, ACallerWhoReadsAgainAfterTheTimeoutGetsTheWholeGoodbye) {
    e2e::write_file(dir.file("inst.doc"), long_document(20000));
    start("300");
    to_menu();
    door->send("I NS\r");
    ASSERT_TRUE(door->read_until("DOC LINE 000010"));
    sleep_s(3);  // five machine minutes pass in one second
    ASSERT_TRUE(door->read_until("\r\n\aAutomatic disconnect, Keyboard Timeout!", 30));
    expect_closed_properly("reading again", door->wait_exit(10), "Automatic disconnect, Keyboard Timeout!");
}

// A telnet caller sends option commands as fast as the socket takes them, each one
// answered, and never reads the answers: the door stops reading it rather than holding
// the answers, so it stays under 8 MB resident (some 4 MB at rest).
// On hanging up, the door ends as for any caller.
TEST_F(Faults, ATelnetCallerWhoNegotiatesAndNeverReadsLeavesTheDoorSmall) {
    start("10", caller_line::telnet);
    std::string seen;
    while (seen.find("Press any key....") == std::string::npos) {
        pollfd p{telnet_caller, POLLIN, 0};
        char buf[4096];
        ASSERT_EQ(poll(&p, 1, 10000), 1) << "no prompt\n" << seen;
        const ssize_t n = read(telnet_caller, buf, sizeof buf);
        ASSERT_GT(n, 0) << seen;
        seen.append(buf, size_t(n));
    }
    const long idle_kb = resident_kb(pid);
    ASSERT_GT(idle_kb, 0);

    std::string block;
    while (block.size() < 64 * 1024) block += "\xFF\xFD\x01\xFF\xFE\x01";  // DO ECHO, DONT ECHO
    long peak_kb = idle_kb;
    size_t written = 0;
    const auto t = steady::now();
    while (seconds_since(t) < 3) {
        const ssize_t n = send(telnet_caller, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) written += size_t(n);
        else sleep_s(0.001);
        peak_kb = std::max(peak_kb, resident_kb(pid));
    }
    // Under the sanitizers the door rests at some 11 MB: there only the growth is checked.
#if defined(__SANITIZE_ADDRESS__)
    const long limit_kb = idle_kb + 4 * 1024;
#else
    const long limit_kb = 8 * 1024;
#endif
    EXPECT_LT(peak_kb, limit_kb) << "idle " << idle_kb << " kB, peak " << peak_kb << " kB, " << written
                                 << " bytes of negotiation sent";
    ASSERT_TRUE(door->running()) << door->stderr_text();

    close(telnet_caller);
    telnet_caller = -1;
    expect_closed_properly("negotiating and never reading", door->wait_exit(10), "CARRIER LOST!!");
}

// A caller asked for its character set answers with ESC [ and digits for a second: the
// door neither holds them (it stays under 16 MB) nor takes them as keys afterwards, so on
// the hang-up it ends as fast as for any caller, within two seconds.
TEST_F(Faults, AnEndlessAnswerToTheCharsetQuestionIsDropped) {
    line_options = ",charset=auto";
    start("1");
    ASSERT_TRUE(door->read_until("\x1b[6n"));
    const long idle_kb = resident_kb(pid);
    ASSERT_GT(idle_kb, 0);
    door->send("\x1b[");
    const std::string digits(64 * 1024, '9');
    long peak_kb = idle_kb;
    const auto t = steady::now();
    while (seconds_since(t) < 1) {
        door->send(digits);
        peak_kb = std::max(peak_kb, resident_kb(pid));
    }
    ASSERT_TRUE(door->read_until("Press any key....")) << door->stderr_text();
#if defined(__SANITIZE_ADDRESS__)
    const long limit_kb = idle_kb + 4 * 1024;
#else
    const long limit_kb = 16 * 1024;
#endif
    EXPECT_LT(peak_kb, limit_kb) << "idle " << idle_kb << " kB, peak " << peak_kb << " kB";
    door->close_caller();
    EXPECT_TRUE(ends_unread(2)) << "still running two seconds after the hang-up";
    expect_closed_properly("an endless answer", door->wait_exit(10), "CARRIER LOST!!");
}

// A caller far away: the terminal's report comes after the door stopped waiting for it.
// It is no key: "Press any key...." still waits for one.
TEST_F(Faults, ALateAnswerToTheCharsetQuestionIsNoKey) {
    line_options = ",charset=auto";
    start("1");
    ASSERT_TRUE(door->read_until("\x1b[6n"));
    sleep_s(0.9);  // the wait, and the moment a begun report gets, are over
    door->send("\x1b[24;2R");
    ASSERT_TRUE(door->read_until("Press any key...."));
    door->drain(0.5, 2);
    EXPECT_EQ(door->since_mark().find("Press (Enter)"), std::string::npos) << "the report passed the banner";
    door->send(" \r");  // the banner's key and the Enter after the introduction
    ASSERT_TRUE(door->read_until("Command? "));
    door->send("X\r");
    EXPECT_EQ(door->wait_exit(), 0);
    EXPECT_EQ(door->received().find("24;2R"), std::string::npos);
}

// The caller holds output with Ctrl-S, and the door ends (five idle minutes go by in a
// second at 300 times the speed): the goodbye waits in the queue, and the close waits for
// it to drain, gives up as soon as the caller hangs up, and never waits beyond its limit.
// A host's SIGTERM does not wait for it beyond half a second.
TEST_F(Faults, OutputHeldAtTheCloseDrainsUntilTheLineDropsOrTheLimit) {
    const struct {
        const char* name;
        const char* clock_rate;
        bool by_signal;  // SIGTERM rather than the keyboard timeout
        bool hang_up;
        double limit_s;  // real seconds
        const char* local_text;
    } cases[] = {
        // The host says the line is gone: no carrier watch; the drain limit would be 30.
        {"hung up while draining", "300", false, true, 3, "Automatic disconnect, Keyboard Timeout!"},
        // No hang-up: the drain limit, 30 seconds of real time whatever the clock's speed.
        {"held to the drain limit", "300", false, false, 45, "Automatic disconnect, Keyboard Timeout!"},
        // The BBS wants its node back: half a second for the goodbye, then the close goes on.
        {"told to end by the host", "10", true, false, 2, "Returning to system, Please wait..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        start(c.clock_rate);
        to_menu();
        door->send("\x13");
        if (c.by_signal) {
            sleep_s(0.5);
            ASSERT_TRUE(door->running());
            ASSERT_EQ(kill(pid, SIGTERM), 0);
        } else {
            // The timeout has come once the close has written the minutes back; the close
            // then waits on the held goodbye.
            const auto t = steady::now();
            while (e2e::read_file(dir.file(drop_file)) == original && seconds_since(t) < 20) sleep_s(0.02);
            ASSERT_NE(e2e::read_file(dir.file(drop_file)), original) << c.name << ": no keyboard timeout";
            ASSERT_TRUE(door->running());
        }
        if (c.hang_up) door->close_caller();
        EXPECT_TRUE(ends_unread(c.limit_s)) << c.name << ": still draining";
        expect_closed_properly(c.name, door->wait_exit(1), c.local_text);
        EXPECT_EQ(door->received().find(c.local_text), std::string::npos) << c.name << ": held, never sent";
        door.reset();
    }
}

// ---- A flood of keys -------------------------------------------------------------------------

// Megabytes of keys, far more than the receive queue holds and sent without regard for
// the door's XOFF: the door keeps its footing, still answers, and ends on the hang-up.
TEST_F(Faults, AFloodOfKeysLeavesTheDoorWorking) {
    std::mt19937 random(7);
    std::string noise(2 << 20, 'A');
    for (char& ch : noise) {
        ch = char(random() & 0xFF);
        if (ch == 'X' || ch == 'x') ch = 'Q';  // the one command that would end the call normally
    }
    const struct {
        const char* name;
        std::string keys;
    } cases[] = {
        {"one key held down", std::string(2 << 20, 'Q')},
        {"every byte value", noise},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        start("60");
        to_menu();
        door->send(c.keys);
        door->drain(1, 30);
        ASSERT_TRUE(door->running()) << c.name << "\n" << door->stderr_text();
        if (c.keys == noise) {
            // Wherever the noise left the door, Ctrl-K and a few Enters bring back a prompt.
            door->send("\x0b\r");
            door->drain(0.5, 5);
        } else {
            door->send("\r");
            EXPECT_TRUE(door->read_until(") is not a command! Please Try again:")) << c.name;
            door->send(" ");
            EXPECT_TRUE(door->read_until("Command? ")) << c.name;
        }
        door->close_caller();
        expect_closed_properly(c.name, door->wait_exit(15), "CARRIER LOST!!");
        door.reset();
    }
}

// ---- The host's signals ----------------------------------------------------------------------

// SIGTERM is the sysop's Ctrl-Break: the session ends in the normal way, the caller hears
// the normal goodbye. SIGHUP takes the carrier away: the caller hears nothing.
TEST_F(Faults, HostSignalsEndTheSession) {
    const struct {
        const char* name;
        int signal;
        const char* local_text;
        bool caller_hears_goodbye;
    } cases[] = {
        {"SIGTERM", SIGTERM, "Returning to system, Please wait...", true},
        {"SIGHUP", SIGHUP, "CARRIER LOST!!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        start("10");
        to_menu();
        ASSERT_EQ(kill(pid, c.signal), 0);
        const int status = door->wait_exit(10);
        expect_closed_properly(c.name, status, c.local_text);
        EXPECT_EQ(door->received().find("Returning to system, Please wait...") != std::string::npos,
                  c.caller_hears_goodbye)
            << c.name;
        door.reset();
    }
}

// Under `ulimit -f 0` the write-back cannot happen: the door says which file and why, and
// ends with its own status instead of dying by SIGXFSZ; the file stays as it was.
TEST_F(Faults, AFileSizeLimitAtTheWriteBackIsReported) {
    e2e::run_options options;
    door = std::make_unique<e2e::door_run>(
        "/bin/sh", std::vector<std::string>{"-c", "ulimit -f 0 && exec \"$0\" PCBOARD.SYS", TOLMEC1P}, dir.path,
        options);
    to_menu();
    door->send("X\r");
    ASSERT_TRUE(door->read_until("Thanks for using TOLMEC DOOR!"));
    EXPECT_EQ(door->wait_exit(), 0) << door->stderr_text();
    EXPECT_NE(door->stderr_text().find("PCBOARD.SYS: cannot write: File too large"), std::string::npos)
        << door->stderr_text();
    EXPECT_EQ(e2e::read_file(dir.file("PCBOARD.SYS")), original);
}

// ---- Files that are not what they seem -------------------------------------------------------

// A twin planted beside the drop file, spelled as the door's upper-cased name: the door
// reads and writes back the file it was given, and never touches the twin. Left alone at
// 300 times the speed, the keyboard timeout ends it within seconds, its minutes counted.
TEST_F(Faults, ATwinBesideTheDropFileIsNeitherReadNorChanged) {
    for (const char* d : {"node", "NODE"}) ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0);
    drop_file = "node/pcboard.sys";
    e2e::write_file(dir.file(drop_file), original);
    e2e::pcboard_sys twin;
    twin.credit = 99;
    const std::string planted = twin.bytes();
    e2e::write_file(dir.file("NODE/PCBOARD.SYS"), planted);
    start("300");
    expect_closed_properly("the given file", door->wait_exit(20), "Automatic disconnect, Keyboard Timeout!");
    EXPECT_LT(word_at(e2e::read_file(dir.file(drop_file)), 109), minutes) << "the given file was written back";
    EXPECT_EQ(e2e::read_file(dir.file("NODE/PCBOARD.SYS")), planted);
}

// A FIFO under a file's name (or a link to /dev/zero) would hold the door in the open or
// the first read, where no signal reaches it: it reads as missing, with the usual message.
TEST_F(Faults, SpecialFilesReadAsMissing) {
    using steps = std::vector<std::pair<std::string, std::string>>;  // keys, then the text awaited
    const steps search = {{"A\r", "Area Code: "}, {"703\r", "End Of List.  Press any key..."}, {" ", "Command? "}};
    const struct {
        const char* file;
        const char* link_to;  // nullptr: a FIFO
        bool reaches_menu;
        steps from_menu;
        const char* shown;  // to the caller, or to the sysop when the door never starts
    } cases[] = {
        {"PCBOARD.SYS", nullptr, false, {}, "ERROR: Unable to open: PCBOARD.SYS"},
        {"menu.ans", nullptr, true, {}, "ERROR: Unable to open: menu.ans"},
        {"USBBS.LST", nullptr, true, search, "cannot open USBBS.LST..NOTIFY SYSOP!!"},
        {"USBBS.LST", "/dev/zero", true, search, "cannot open USBBS.LST..NOTIFY SYSOP!!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.link_to ? std::string(" -> ") + c.link_to : " as a FIFO"));
        TearDown();
        SetUp();
        const std::string path = dir.file(c.file);
        unlink(path.c_str());
        ASSERT_EQ(c.link_to ? symlink(c.link_to, path.c_str()) : mkfifo(path.c_str(), 0600), 0);
        if (!c.reaches_menu) {
            // It ends before start() could find it among our children.
            e2e::run_options options;
            options.env = {{"TOLMEC_CLOCK_RATE", "10"}};
            door = std::make_unique<e2e::door_run>(TOLMEC1P, std::vector<std::string>{drop_file}, dir.path, options);
            EXPECT_EQ(door->wait_exit(20), 1);
            EXPECT_NE(door->stderr_text().find(c.shown), std::string::npos) << door->stderr_text();
        } else {
            start("10");
            to_menu();
            for (const auto& [keys, awaited] : c.from_menu) {
                door->send(keys);
                ASSERT_TRUE(door->read_until(awaited)) << door->since_mark();
            }
            EXPECT_NE(door->received().find(c.shown), std::string::npos) << door->received();
            door->send("X\r");
            EXPECT_EQ(door->wait_exit(20), 0);
        }
        door.reset();
        unlink(path.c_str());  // the next case's sample files go where it was
    }
}

}  // namespace
