// The sysop's screen in a real terminal: the status rows, the sysop keys and the shell,
// and the terminal going away under the door.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"

namespace {

const char* const clock_start = "2026-12-22T14:05:00";

// A drop file for a 2400 bps caller on COM1.
e2e::pcboard_sys caller_on_com1() {
    e2e::pcboard_sys drop;
    drop.connect_speed = "2400";
    drop.port_digit = '1';
    return drop;
}

std::string padded(std::string row) {
    row.resize(80, ' ');
    return row;
}

// A local call in an 80-column tmux pane (25 rows unless told), taken as far as the main menu.
struct Terminal : ::testing::Test {
    e2e::temp_dir dir;
    std::unique_ptr<e2e::tmux_run> term;

    void SetUp() override {
        if (!e2e::tmux_run::available()) GTEST_SKIP() << "tmux is not installed";
    }

    void start(const e2e::env_list& extra = {}, int rows = 25) {
        e2e::copy_sample_data(dir.path);
        e2e::pcboard_sys{}.write(dir.file("PCBOARD.SYS"));
        e2e::env_list env = {{"TOLMEC_CLOCK_START", clock_start}};
        env.insert(env.end(), extra.begin(), extra.end());
        term = std::make_unique<e2e::tmux_run>(TOLMEC1P, std::vector<std::string>{"PCBOARD.SYS"}, dir.path, env, rows);
        ASSERT_TRUE(term->wait_for("Press any key"));
        term->send_key("Enter");
        ASSERT_TRUE(term->wait_for("Press (Enter) to continue"));
        term->send_key("Enter");
        ASSERT_TRUE(term->wait_for("Command? "));
    }

    std::string row(int screen_row) { return padded(term->capture()[size_t(screen_row - 1)]); }

    // Waits until the row shows `text` at a 1-based column.
    bool row_shows(int screen_row, int col, const std::string& text, double timeout_s = 10) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(timeout_s)) {
            if (row(screen_row).compare(size_t(col - 1), text.size(), text) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "row " << screen_row << " never showed \"" << text << "\" at column " << col
                      << ":\n" << term->screen();
        return false;
    }

    // The status rows at the page's foot; `hidden` rows of its top are not in the pane.
    void expect_caller_lines(int hidden = 0) {
        const std::string r24 = row(24 - hidden), r25 = row(25 - hidden);
        EXPECT_EQ(r24.substr(0, 2), "1 ") << r24;
        EXPECT_EQ(r24.substr(2, 8), "(Local) ") << r24;
        EXPECT_EQ(r24.substr(68, 4), "14:0") << r24;  // the minute may have moved on since 14:05
        EXPECT_EQ(r24[72] >= '5' && r24[72] <= '9', true) << r24;
        EXPECT_EQ(r24.substr(74, 5), "12:00") << r24;
        EXPECT_EQ(r25.substr(0, 8), "12/22/26") << r25;
        EXPECT_EQ(r25.substr(45, 10), "ALT-H=Help") << r25;
        EXPECT_EQ(r25.substr(68, 11), "Tolmec Door") << r25;
    }

    std::string drop_file_after_exit() {
        EXPECT_EQ(term->wait_exit(), 1);
        return e2e::read_file(dir.file("PCBOARD.SYS"));
    }
};

TEST_F(Terminal, StatusRowsShowTheCall) {
    start();
    expect_caller_lines();
}

// On 24 rows the page's top row goes, so the status rows stay in sight; 25 show it all.
// A resize between the two moves the page at once, and the 24-row notice passes.
TEST_F(Terminal, TwentyFourRowsHideThePagesTopRowNotTheStatusRows) {
    const char* const notice = "tolmec: 24-row terminal: the top row of the page is not shown";
    const struct {
        const char* name;
        int rows, resized_to;  // 0: never resized
    } cases[] = {{"25 rows", 25, 0}, {"24 rows", 24, 0}, {"25 rows, then 24", 25, 24}, {"24 rows, then 25", 24, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start({}, c.rows);
        if (c.resized_to != 0) term->resize(c.resized_to);
        if (c.resized_to == 24) {
            EXPECT_TRUE(term->wait_for(notice));
        }
        const int hidden = (c.resized_to ? c.resized_to : c.rows) == 24 ? 1 : 0;
        // The page's second row once the notice has passed, then its menu and prompt.
        ASSERT_TRUE(row_shows(2 - hidden, 1, "\u2551                         TOLMEC DOOR  -  Main Menu"));
        EXPECT_EQ(row(1).rfind(hidden ? "\u2551" : "\u2554", 0), 0u) << term->screen();
        EXPECT_EQ(row(16 - hidden).substr(0, 9), "Command? ") << term->screen();
        expect_caller_lines(hidden);
        if (!hidden) {
            EXPECT_EQ(term->screen().find(notice), std::string::npos) << term->screen();
        }
        term.reset();
    }
}

TEST_F(Terminal, AltHStepsThroughTheViews) {
    start();
    term->send_key("M-h");
    ASSERT_TRUE(row_shows(24, 3, " Alt ->  N=Next X=DOS H=Com port status"));
    EXPECT_EQ(row(25).substr(2, 10), " F3=Print ");
    term->send_key("M-h");
    ASSERT_TRUE(row_shows(24, 3, " DTE Baud: 38400"));
    EXPECT_EQ(row(25).substr(19, 13), " Uart   : N/A");
    term->send_key("M-h");
    ASSERT_TRUE(row_shows(25, 46, "ALT-H=Help"));
    expect_caller_lines();
}

TEST_F(Terminal, F9BlanksTheScreenAndBringsItBack) {
    start();
    term->send_key("F9");
    const auto start_wait = std::chrono::steady_clock::now();
    while (term->screen().find_first_not_of('\n') != std::string::npos &&
           std::chrono::steady_clock::now() - start_wait < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(term->screen().find_first_not_of('\n'), std::string::npos) << term->screen();
    term->send_key("F9");
    ASSERT_TRUE(row_shows(1, 1, "<Screen Display On>"));
    ASSERT_TRUE(row_shows(25, 46, "ALT-H=Help"));
    expect_caller_lines();
    term->send_key("F8");
    EXPECT_EQ(drop_file_after_exit().substr(0, 2), "-1");
}

TEST_F(Terminal, FlagKeysMarkTheStatusRowAndReachTheDropFile) {
    start();
    term->send_key("F3");
    ASSERT_TRUE(row_shows(25, 19, "(P)"));
    term->send_key("F4");
    ASSERT_TRUE(row_shows(25, 19, "(B)(P)"));
    term->send_key("F7");
    ASSERT_TRUE(row_shows(25, 19, "(A)(B)(P)"));
    term->send_key("M-n");
    ASSERT_TRUE(row_shows(24, 74, "N"));
    term->send_key("M-x");
    ASSERT_TRUE(row_shows(24, 74, "X"));
    term->send_key("F8");
    ASSERT_TRUE(term->wait_for("Sysop has requested your return to the board..."));
    const std::string image = drop_file_after_exit();
    ASSERT_EQ(image.size(), 128u);
    EXPECT_EQ(image.substr(0, 9), "-1-1-1-1X");
}

TEST_F(Terminal, LongListLeavesTheStatusRowsAlone) {
    start();
    const std::string before24 = row(24), before25 = row(25);
    // V NS runs only the introduction without pauses; the list itself pages, and NS at
    // its first More prompt sends the rest of its 300-odd lines past the window at once.
    term->send_keys("V NS");
    term->send_key("Enter");
    ASSERT_TRUE(term->wait_for("Press any key..", 30));
    term->send_key("Enter");
    ASSERT_TRUE(term->wait_for("More: ", 30));
    term->send_keys("NS");
    term->send_key("Enter");
    ASSERT_TRUE(term->wait_for("End of list.", 30));  // the list's own last line
    ASSERT_TRUE(term->wait_for("Press any key..", 30));
    // Only the time of day may differ, should a minute pass and the row be refreshed.
    const std::string after24 = row(24);
    EXPECT_EQ(after24.substr(0, 68), before24.substr(0, 68));
    EXPECT_EQ(after24.substr(73), before24.substr(73));
    EXPECT_EQ(row(25), before25);
}

TEST_F(Terminal, F5RunsTheShellAndComesBack) {
    const std::string marker = dir.file("shell-ran");
    e2e::write_file(dir.file("shell.sh"), "#!/bin/sh\necho \"in the sysop's shell\"\necho ran > '" + marker + "'\n");
    ASSERT_EQ(system(("chmod +x '" + dir.file("shell.sh") + "'").c_str()), 0);
    start({{"COMSPEC", dir.file("shell.sh")}});
    term->send_key("F5");
    ASSERT_TRUE(term->wait_for("Sysop has returned. Thanks for waiting, PAT."));
    EXPECT_EQ(e2e::read_file(marker), "ran\n");
    EXPECT_NE(term->screen().find("Sysop has exited to DOS, please standby ..."), std::string::npos);
    ASSERT_TRUE(row_shows(25, 46, "ALT-H=Help"));
    expect_caller_lines();
}

// The caller on a Unix socket we answer, as a BBS serving its caller on a local socket.
struct socket_caller {
    int listener = -1, fd = -1;
    std::string seen;
    explicit socket_caller(const std::string& path) {
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(listener, 1), 0);
    }
    ~socket_caller() {
        if (fd >= 0) close(fd);
        if (listener >= 0) close(listener);
    }
    bool answer() {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) return false;
        fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return fd >= 0;
    }
    // Reads until `text` has come (true), or for `timeout_s` (false).
    bool read_until(const std::string& text, double timeout_s = 10) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        while (seen.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) != 1) return false;
            char buf[4096];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, size_t(n));
        }
        return true;
    }
    void send(const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), ssize_t(s.size())); }
};

// The caller hears that the sysop has gone to DOS while the shell runs, not once it is over:
// the machine stands still meanwhile, and so would the door's queue.
TEST(RemoteCallerShell, TheCallerIsToldBeforeTheShellRuns) {
    if (!e2e::tmux_run::available()) GTEST_SKIP() << "tmux is not installed";
    e2e::temp_dir dir;
    e2e::copy_sample_data(dir.path);
    caller_on_com1().write(dir.file("PCBOARD.SYS"));
    const std::string started = dir.file("shell-started"), finished = dir.file("shell-finished");
    e2e::write_file(dir.file("shell.sh"),
                    "#!/bin/sh\ntouch '" + started + "'\nsleep 3\ntouch '" + finished + "'\n");
    ASSERT_EQ(chmod(dir.file("shell.sh").c_str(), 0755), 0);
    socket_caller caller(dir.file("caller.sock"));
    e2e::tmux_run term(TOLMEC1P, {"PCBOARD.SYS"}, dir.path,
                       {{"COMSPEC", dir.file("shell.sh")}, {"TOLMEC_COM1", "unix:" + dir.file("caller.sock")}});
    ASSERT_TRUE(caller.answer()) << term.screen();
    ASSERT_TRUE(caller.read_until("Press any key....")) << caller.seen;
    caller.send(" ");
    ASSERT_TRUE(caller.read_until(" Press (Enter) to continue: ")) << caller.seen;
    caller.send("\r");
    ASSERT_TRUE(caller.read_until("Command? ")) << caller.seen;
    ASSERT_TRUE(term.wait_for("Command?"));

    term.send_key("F5");
    for (int i = 0; i < 500 && !e2e::file_exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(e2e::file_exists(started)) << "the shell never ran";
    EXPECT_TRUE(caller.read_until("Sysop has exited to DOS, please standby ...\r\n", 1)) << caller.seen;
    EXPECT_FALSE(e2e::file_exists(finished)) << "told only after the shell";

    ASSERT_TRUE(caller.read_until("Sysop has returned. Thanks for waiting, PAT.", 10)) << caller.seen;
    caller.send("X\r");
    EXPECT_EQ(term.wait_exit(), 0) << term.screen();
}

// The shell's minutes are the sysop's: six machine minutes in it, and the caller is still
// there afterwards with the whole inactivity allowance, not timed out on the sysop's return.
TEST_F(Terminal, TheShellsTimeIsNotTheCallersIdleTime) {
    e2e::write_file(dir.file("shell.sh"), "#!/bin/sh\nsleep 6\n");
    ASSERT_EQ(system(("chmod +x '" + dir.file("shell.sh") + "'").c_str()), 0);
    start({{"COMSPEC", dir.file("shell.sh")}, {"TOLMEC_CLOCK_RATE", "60"}});
    term->send_key("F5");
    ASSERT_TRUE(term->wait_for("Sysop has returned. Thanks for waiting, PAT.", 30));
    ASSERT_TRUE(term->wait_for("Command? "));
    term->send_keys("X");
    term->send_key("Enter");
    EXPECT_EQ(term->wait_exit(), 0) << term->screen();
    EXPECT_EQ(term->screen().find("Keyboard Timeout"), std::string::npos) << term->screen();
}

// The caller's side of the line: extended keys sent as NUL and a scan code are not the sysop's.
TEST(CallerKeys, NulScanCodesNeverReachTheSysopKeys) {
    e2e::temp_dir dir;
    e2e::copy_sample_data(dir.path);
    caller_on_com1().write(dir.file("PCBOARD.SYS"));
    const std::string marker = dir.file("shell-ran");
    e2e::write_file(dir.file("shell.sh"), "#!/bin/sh\necho ran > '" + marker + "'\n");
    ASSERT_EQ(system(("chmod +x '" + dir.file("shell.sh") + "'").c_str()), 0);
    e2e::run_options options;
    options.env = {{"COMSPEC", dir.file("shell.sh")}};
    e2e::door_run door(TOLMEC1P, {"PCBOARD.SYS"}, dir.path, options);

    ASSERT_TRUE(e2e::to_menu(door));
    // Each reads as Enter: an empty command, then the key that ends its answer.
    door.send(std::string("\0\x3F", 2));  // F5
    ASSERT_TRUE(door.read_until("press any key.."));
    door.send(std::string("\0\x42", 2));  // F8
    ASSERT_TRUE(door.read_until("Command? "));
    door.send(std::string("\0\x43", 2));  // F9
    ASSERT_TRUE(door.read_until("press any key.."));
    door.send(" ");
    ASSERT_TRUE(door.read_until("Command? "));
    EXPECT_TRUE(door.running());
    EXPECT_EQ(door.received().find("Sysop has"), std::string::npos);
    EXPECT_FALSE(e2e::file_exists(marker));

    door.send("X\r");
    ASSERT_TRUE(door.read_until("Thanks for using TOLMEC DOOR!"));
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_FALSE(e2e::file_exists(marker));
    EXPECT_EQ(e2e::read_file(dir.file("PCBOARD.SYS")).substr(0, 2), "-1");  // F9 left the display on
}

// Headless, the last screen goes only where the sysop asks (TOLMEC_LAST_SCREEN), in the
// locale's character set: UTF-8, else ASCII only, so a name of box pieces cannot turn into
// an 8-bit control sequence. Standard error, which a BBS may relay to the caller, gets
// no screen at all, and only plain ASCII.
TEST(LastScreen, TheAskedForFileFollowsTheLocaleAndStandardErrorHasNoScreen) {
    const struct {
        const char* locale;
        std::string shown;
        bool ascii_only;
    } cases[] = {
        {"C", "+0;PWNED+", true},
        {"C.UTF-8", "\xE2\x95\x9D" "0;PWNED\xE2\x95\x9C", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        e2e::temp_dir dir;
        e2e::copy_sample_data(dir.path);
        e2e::pcboard_sys drop = caller_on_com1();
        drop.full_name = "\xBC" "0;PWNED\xBD";
        drop.write(dir.file("PCBOARD.SYS"));
        e2e::run_options options;
        options.env = {{"LC_ALL", c.locale}, {"LANG", c.locale}};
        e2e::door_run door(TOLMEC1P, {"PCBOARD.SYS"}, dir.path, options);
        ASSERT_TRUE(e2e::to_menu(door));
        door.send("X\r");
        EXPECT_EQ(door.wait_exit(), 0);
        const auto plain = [](const std::string& text) {
            return std::find_if(text.begin(), text.end(), [](char ch) { return ch != '\n' && (ch < 0x20 || ch >= 0x7F); });
        };
        const std::string last = door.last_screen();
        EXPECT_NE(last.find(c.shown), std::string::npos) << last;
        if (c.ascii_only) {
            EXPECT_TRUE(plain(last) == last.end()) << "byte " << int(uint8_t(*plain(last))) << " in:\n" << last;
        }
        const std::string err = door.stderr_text();
        EXPECT_EQ(err.find("PWNED"), std::string::npos) << "the screen on standard error:\n" << err;
        EXPECT_EQ(err.find("Command?"), std::string::npos) << "the screen on standard error:\n" << err;
        EXPECT_TRUE(plain(err) == err.end()) << err;
    }
}

// ---- The sysop's terminal goes away -----------------------------------------------------------

double cpu_seconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time the process has used so far, from /proc/PID/stat (utime and stime).
double cpu_seconds(pid_t pid) {
    const std::string stat = e2e::read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return 0;
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::atoll(field.c_str());
        if (n == 15) stime = std::atoll(field.c_str());
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The door on a pty of its own that is its controlling terminal (as in a terminal window),
// with or without a caller on COM1; closing the pty's master is closing the window.
struct LostTerminal : ::testing::Test {
    e2e::temp_dir dir;
    pid_t pid = -1;
    int master = -1, caller = -1;
    std::string terminal_bytes, caller_bytes;
    size_t caller_mark = 0;
    rusage usage{};

    void TearDown() override {
        if (master >= 0) close(master);
        if (caller >= 0) close(caller);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = master = caller = -1;
        terminal_bytes.clear();
    }

    void start(bool with_caller, const e2e::env_list& env = {}) {
        e2e::copy_sample_data(dir.path);
        (with_caller ? caller_on_com1() : e2e::pcboard_sys{}).write(dir.file("PCBOARD.SYS"));
        // An old date: a write-back at the end shows as a new one.
        const utimbuf long_ago{1'000'000'000, 1'000'000'000};
        ASSERT_EQ(utime(dir.file("PCBOARD.SYS").c_str(), &long_ago), 0);
        int pair[2] = {-1, -1};
        if (with_caller) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        }
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        pid = forkpty(&master, nullptr, nullptr, &size);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.path.c_str()) != 0) _exit(126);
            unsetenv("TOLMEC_CONSOLE");
            setenv("TERM", "screen", 1);
            for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
            if (with_caller) {
                close(pair[0]);
                setenv("TOLMEC_COM1", ("fd:" + std::to_string(pair[1])).c_str(), 1);
            }
            execl(TOLMEC1P, TOLMEC1P, "PCBOARD.SYS", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (with_caller) {
            close(pair[1]);
            caller = pair[0];
        }
    }

    // One round of reading both (a full pty would stall the door).
    void pump(int timeout_ms) {
        pollfd fds[2] = {{master, POLLIN, 0}, {caller, POLLIN, 0}};
        if (poll(fds, 2, timeout_ms) <= 0) return;
        char buf[4096];
        if (master >= 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
            const ssize_t got = read(master, buf, sizeof buf);
            if (got > 0) terminal_bytes.append(buf, size_t(got));
        }
        if (caller >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            const ssize_t got = read(caller, buf, sizeof buf);
            if (got > 0) caller_bytes.append(buf, size_t(got));
        }
    }

    bool read_until(const std::string& text, double timeout_s = 10) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(timeout_s)) {
            const size_t at = caller_bytes.find(text, caller_mark);
            if (at != std::string::npos) {
                caller_mark = at + text.size();
                return true;
            }
            pump(50);
        }
        ADD_FAILURE() << "the caller never got \"" << text << "\"; after the last match:\n"
                      << caller_bytes.substr(caller_mark);
        return false;
    }

    void send(const std::string& bytes) { ASSERT_EQ(write(caller, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    void close_terminal() {
        close(master);
        master = -1;
    }

    // The exit status; -1 (and a failure) when the door is still running after `timeout_s`.
    int wait_exit(double timeout_s) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(timeout_s)) {
            int status = 0;
            if (wait4(pid, &status, WNOHANG, &usage) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            pump(20);
        }
        ADD_FAILURE() << "the door did not end within " << timeout_s << " s";
        return -1;
    }

    bool drop_file_written_back() {
        struct stat st {};
        return stat(dir.file("PCBOARD.SYS").c_str(), &st) == 0 && st.st_mtime > 1'000'000'000;
    }
};

// The sysop was the caller: a lost terminal is the caller hanging up, at once and without
// a busy wait for the inactivity timeout. In the DOS shell it counts once the shell ends.
TEST_F(LostTerminal, LocalSessionEndsAtOnce) {
    const struct {
        const char* name;
        bool in_shell;
    } cases[] = {{"at a prompt", false}, {"in the DOS shell", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        const std::string marker = dir.file("shell-ran");
        e2e::write_file(dir.file("shell.sh"), "#!/bin/sh\necho ran > '" + marker + "'\nsleep 1\n");
        ASSERT_EQ(chmod(dir.file("shell.sh").c_str(), 0755), 0);
        start(false, {{"COMSPEC", dir.file("shell.sh")}});
        // The opening screen waits for a key; by then the local session is up.
        for (int i = 0; i < 600 && terminal_bytes.find("Press any key") == std::string::npos; ++i) pump(50);
        ASSERT_NE(terminal_bytes.find("Press any key"), std::string::npos) << terminal_bytes;
        if (c.in_shell) {
            ASSERT_EQ(write(master, "\x1b[15~", 5), 5);  // F5
            for (int i = 0; i < 600 && !e2e::file_exists(marker); ++i) pump(50);
            ASSERT_TRUE(e2e::file_exists(marker));
        }
        const double cpu_before = cpu_seconds(pid);
        close_terminal();
        EXPECT_EQ(wait_exit(30), 1);  // a bound for a busy machine, not a timing
        EXPECT_LT(cpu_seconds(usage) - cpu_before, 1.0);
        EXPECT_TRUE(drop_file_written_back());
        std::remove(marker.c_str());
    }
}

// A caller on the line stays on: the door goes on without a local screen, idle at no cost,
// and the caller searches and leaves with the normal goodbye.
TEST_F(LostTerminal, RemoteCallerIsStillServed) {
    start(true);
    ASSERT_TRUE(e2e::to_menu(*this));
    close_terminal();
    const double cpu_before = cpu_seconds(pid);
    for (int i = 0; i < 60; ++i) pump(50);
    EXPECT_LT(cpu_seconds(pid) - cpu_before, 1.0);
    send("A\r");
    ASSERT_TRUE(read_until(": "));
    send("703\r");
    ASSERT_TRUE(read_until("End Of List.  Press any key..."));
    send(" ");
    ASSERT_TRUE(read_until("Command? "));
    send("X\r");
    ASSERT_TRUE(read_until("Thanks for using TOLMEC DOOR!"));
    EXPECT_EQ(wait_exit(10), 0);
    EXPECT_EQ(caller_bytes.find("CARRIER LOST"), std::string::npos);
}

}  // namespace
