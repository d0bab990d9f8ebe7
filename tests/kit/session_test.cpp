// A door's session on the kit's test board: the caller's profile, named keys from every
// source, the editor and prompts, shared files and their locks, the status rows and the hooks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tolmec/test.hpp"

namespace tolmec {
void PrintTo(file_status s, std::ostream* os) {
    static const char* const names[] = {"ok", "missing", "busy", "failed"};
    *os << names[size_t(s)];
}
}  // namespace tolmec

namespace {

// DOOR.SYS for a 38400 bps caller on COM1, node 3, 60 minutes, ANSI, 23 rows.
std::string door_sys(const std::string& name = "PAT SAMPLE", const std::string& city = "SPRINGFIELD, VA") {
    const std::vector<std::string> lines = {
        "COM1:", "38400", "8", "3", "38400", "Y", "N", "N", "N", name, city, "703 555-0142", "703 555-0143", "",
        "30", "12", "12/20/26", "3600", "60", "GR", "23", "N", "1,2,3", "1", "12/31/27", "88", "Z", "0", "0", "0",
        "9999", "12/22/26", "C:\\BBS\\FILES", "C:\\BBS\\MSGS", "SYSOP", "PAT", "00:00", "Y", "N", "Y", "7", "0",
        "12/20/26", "14:05", "14:05", "32767", "0", "0", "0", "0", "A caller", "0",
    };
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// Another node's hold on a shared file, as the kit's locks stand on the host: a flock().
class other_node {
public:
    explicit other_node(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) let_go();
    }
    ~other_node() { let_go(); }
    other_node(const other_node&) = delete;
    other_node& operator=(const other_node&) = delete;
    bool holds() const { return fd_ >= 0; }
    void let_go() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Whether another node could read the file now (nobody holds it for themselves).
    static bool could_read(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) ADD_FAILURE() << path << " is not there to read";
        const bool free = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        if (fd >= 0) ::close(fd);
        return free;
    }

private:
    int fd_;
};

class KitSession : public ::testing::Test {
protected:
    void SetUp() override { board.write_file("DOOR.SYS", door_sys()); }
    int run(const std::function<int(tolmec::session&)>& door) { return board.run({"DOOR.SYS"}, door); }
    tolmec::test::board board;
};

}  // namespace

TEST_F(KitSession, TheCallersProfileComesFromTheDropFile) {
    const int status = run([](tolmec::session& door) {
        EXPECT_EQ(door.name(), "PAT SAMPLE");
        EXPECT_EQ(door.first_name(), "PAT");
        EXPECT_EQ(door.location(), "SPRINGFIELD, VA");
        EXPECT_EQ(door.security(), 30);
        EXPECT_EQ(door.node(), 3);
        EXPECT_TRUE(door.graphics());
        EXPECT_EQ(door.page_length(), 23);
        EXPECT_EQ(door.caller_charset(), tolmec::charset::cp437);
        EXPECT_FALSE(door.screen().has_value());
        EXPECT_GE(door.minutes_left(), 59);
        EXPECT_LE(door.minutes_left(), 60);
        EXPECT_TRUE(door.online());
        EXPECT_EQ(door.ended(), tolmec::end_reason::none);
        return 7;
    });
    EXPECT_EQ(status, 7) << "the body's status is the door's";
}

// What the BBS wrote into the drop file reaches the door as characters alone: no escape
// sequence, bell or tab of a caller's name starts anything on a screen. The raw calls give
// the bytes as they stand; CP437's upper half is text on the caller's screen and stays.
// Each case on a board of its own, one after the other.
TEST(KitSessionFresh, TextFromTheDropFileIsPrintableAndTheRawBytesComeWhenAskedFor) {
    const struct {
        std::string name, city;
        std::string want_name, want_first, want_city;
    } cases[] = {
        {"EVIL \x1b]0;PWNED\x07 \x1b[?1049h", "SPRINGFIELD, VA", "EVIL ]0;PWNED [?1049h", "EVIL", "SPRINGFIELD, VA"},
        {"\x1b[1mPAT\x1b[0m SAMPLE", "\tCAF\x82\x7f TOWN\x01", "[1mPAT[0m SAMPLE", "[1mPAT[0m", "CAF\x82 TOWN"},
        {"\x07\x07 ROBIN", "\x1b", "ROBIN", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        tolmec::test::board fresh;
        fresh.write_file("DOOR.SYS", door_sys(c.name, c.city));
        std::vector<std::string> got, raw;
        fresh.run({"DOOR.SYS"}, [&](tolmec::session& door) {
            got = {door.name(), door.first_name(), door.location()};
            raw = {door.raw_name(), door.raw_first_name(), door.raw_location()};
            return 0;
        });
        EXPECT_EQ(got, (std::vector<std::string>{c.want_name, c.want_first, c.want_city}));
        EXPECT_EQ(raw[0], c.name);
        EXPECT_EQ(raw[1], c.name.substr(0, c.name.find(' ')));
        EXPECT_EQ(raw[2], c.city);
    }
    const struct {
        std::string text, want;
    } texts[] = {
        {"a\tb\r\n", "ab"}, {std::string("\0x\x1f\x7f", 4), "x"}, {"\x80\xb0\xff Caf\x82", "\x80\xb0\xff Caf\x82"}, {" ~ ", " ~ "},
    };
    for (const auto& t : texts) EXPECT_EQ(tolmec::printable(t.text), t.want) << testing::PrintToString(t.text);
}

// The caller's screen is what their line says now: unknown, then a size, then another.
TEST_F(KitSession, TheScreenIsWhatTheCallersLineTellsEachTimeItIsAsked) {
    std::vector<std::string> seen;
    const auto note = [&](const tolmec::session& door) {
        const auto size = door.screen();
        seen.push_back(size ? std::to_string(size->rows) + "x" + std::to_string(size->columns) : "unknown");
    };
    run([&](tolmec::session& door) {
        note(door);
        board.set_screen_size(40, 100);
        note(door);
        board.set_screen_size(50, 132);
        note(door);
        return 0;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"unknown", "40x100", "50x132"}));
}

// Whatever the terminal sends for a key, the door reads one named key.
TEST(KitSessionFresh, KeysAreNamedWhateverTheTerminalSends) {
    using tolmec::key_code;
    using namespace std::string_literals;  // the NUL pairs are bytes of the case too
    const struct {
        std::string bytes;
        std::vector<key_code> want;
    } cases[] = {
        {"\x1b[A\x1b[B\x1b[C\x1b[D"s, {key_code::up, key_code::down, key_code::right, key_code::left}},
        {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH"s, {key_code::home, key_code::end, key_code::home, key_code::end, key_code::home}},
        {"\x1bOP\x1b[15~\x1b[21~\x1b[24~"s, {key_code::f1, key_code::f5, key_code::f10, key_code::f12}},
        {"\0H\0;\0\x86"s, {key_code::up, key_code::f1, key_code::f12}},  // a DOS terminal's NUL pairs
        {"\r\n\n\r"s, {key_code::enter, key_code::enter, key_code::enter}},
        {"\b\x7f\t"s, {key_code::backspace, key_code::backspace, key_code::tab}},
        {"\x1b[99~\x1b[A"s, {key_code::up}},  // an unknown sequence is dropped whole
        {"\x1bx"s, {key_code::escape, key_code::character}},
    };
    for (const auto& c : cases) {
        tolmec::test::board fresh;
        fresh.write_file("DOOR.SYS", door_sys());
        fresh.send(c.bytes);
        std::vector<key_code> got;
        fresh.run({"DOOR.SYS"}, [&](tolmec::session& door) {
            for (size_t i = 0; i < c.want.size(); ++i) got.push_back(door.read_key().code);
            return 0;
        });
        EXPECT_EQ(got, c.want) << testing::PrintToString(c.bytes);
    }
}

TEST_F(KitSession, TheSysopsKeysAreNamedAndTheHookSeesTheSpareOnesFirst) {
    board.type_extended(0x48);  // Up: offered to the hook, not taken, read
    board.type_extended(0x3B);  // F1: the hook's
    board.type_extended(0x23);  // Alt-H is the toolkit's own (the status rows): never offered
    board.type_extended(0x44);  // F10: not taken, so read as a key
    board.type("q");
    std::vector<tolmec::key> hooked, read;
    run([&](tolmec::session& door) {
        door.on_sysop_key([&](tolmec::key k) {
            hooked.push_back(k);
            return k.code == tolmec::key_code::f1;
        });
        for (int i = 0; i < 3; ++i) read.push_back(door.read_key());
        return 0;
    });
    const std::vector<tolmec::key> want_hooked = {
        {tolmec::key_code::up, 0, true}, {tolmec::key_code::f1, 0, true}, {tolmec::key_code::f10, 0, true}};
    const std::vector<tolmec::key> want_read = {
        {tolmec::key_code::up, 0, true}, {tolmec::key_code::f10, 0, true}, {tolmec::key_code::character, 'q', true}};
    EXPECT_EQ(hooked, want_hooked);
    EXPECT_EQ(read, want_read);
}

TEST_F(KitSession, TheLineEditorKeepsToItsLengthAndYesNoTakesTheDefault) {
    board.send("hello world\rab\bc\rn\r\r");
    std::vector<std::string> lines;
    std::vector<bool> answers;
    run([&](tolmec::session& door) {
        lines.push_back(door.read_line(5));
        lines.push_back(door.read_line(60));
        answers.push_back(door.ask_yes_no("Again? ", true));
        answers.push_back(door.ask_yes_no("Again? ", true));
        return 0;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"hello", "ac"}));
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    const std::string sent = board.received();
    EXPECT_NE(sent.find("hello\a"), std::string::npos) << "a full line rings";
}

// What the caller typed at the BBS answers no question of the door's; what comes after does.
TEST_F(KitSession, TypeaheadIsDroppedBeforeTheFirstQuestion) {
    bool answer = true;
    run([&](tolmec::session& door) {
        board.send("Y\r");  // while the door starts: what was sent before run() would answer it
        door.write("Welcome");
        board.advance_ms(50);  // the caller's bytes are in
        door.drop_typeahead();
        board.send("N\r");
        answer = door.ask_yes_no("Again? ", true);
        return 0;
    });
    EXPECT_FALSE(answer) << "the typed-ahead Y was dropped";
}

TEST_F(KitSession, OutputReachesTheCallerWithColourAndFormat) {
    run([](tolmec::session& door) {
        door.set_colour(tolmec::colour::yellow);
        door.print("{:>4}|{}", 42, "x");
        door.write_line();
        door.move_to(3, 10);
        door.clear_to_end_of_line();
        door.write("ab");
        door.backspace(1);
        door.clear_screen();
        return 0;
    });
    const std::string sent = board.received();
    EXPECT_NE(sent.find("\x1b[1;33;40m  42|x\r\n\x1b[3;10H\x1b[Kab\b \b\x1b[2J"), std::string::npos)
        << testing::PrintToString(sent);
}

TEST_F(KitSession, FilesAppendReadAndRewriteAndTheNodeHasAScratchDirectory) {
    run([](tolmec::session& door) {
        const tolmec::door_files files = door.files();
        EXPECT_FALSE(files.read("wall.dat").has_value());
        EXPECT_TRUE(files.append("WALL.DAT", "one\r\n"));
        EXPECT_TRUE(files.append("wall.dat", "two\r\n"));
        EXPECT_EQ(files.read("Wall.Dat").value_or("?"), "one\r\ntwo\r\n");
        EXPECT_TRUE(files.write("wall.dat", "3"));
        EXPECT_EQ(files.read("WALL.DAT").value_or("?"), "3");
        EXPECT_EQ(files.scratch_dir(), "NODE3");
        EXPECT_EQ(files.scratch_dir(), "NODE3") << "made once, found after";
        EXPECT_TRUE(files.write(files.scratch_dir() + "\\work.tmp", "w"));
        EXPECT_TRUE(files.exists("node3\\WORK.TMP"));
        EXPECT_FALSE(files.exists("node3\\none.tmp"));
        return 0;
    });
    EXPECT_EQ(board.read_file("WALL.DAT"), "3");
}

// Each way a shared file can be out of reach is told apart; a file another node holds
// past the wait is busy, for every call that wants it.
TEST_F(KitSession, SharedFilesTellMissingBusyAndFailedApart) {
    using tolmec::file_status;
    board.write_file("WALL.DAT", "one\r\n");
    board.write_file("HELD.DAT", "theirs");
    other_node other(board.dir() + "/HELD.DAT");
    ASSERT_TRUE(other.holds());
    bool changed = false;
    run([&](tolmec::session& door) {
        const tolmec::door_files files = door.files();
        EXPECT_EQ(files.scratch_dir(), "NODE3");
        const struct {
            const char* name;
            file_status want;
        } cases[] = {
            {"wall.dat", file_status::ok},   {"NONE.DAT", file_status::missing}, {"NOWHERE\\A.DAT", file_status::missing},
            {"NODE3", file_status::failed},  // a directory
            {"HELD.DAT", file_status::busy},
        };
        for (const auto& c : cases) {
            const tolmec::read_result got = files.load(c.name);
            EXPECT_EQ(got.status, c.want) << c.name;
            EXPECT_EQ(got.bytes, c.want == file_status::ok ? "one\r\n" : "") << c.name;
            EXPECT_EQ(files.read(c.name).has_value(), c.want == file_status::ok) << c.name;
        }
        EXPECT_EQ(files.lock("HELD.DAT").status(), file_status::busy);
        EXPECT_EQ(files.lock("HELD.DAT").append("mine"), file_status::busy) << "a lock not taken writes nothing";
        EXPECT_EQ(files.update("HELD.DAT", [&](std::string&) { changed = true; }), file_status::busy);
        EXPECT_FALSE(files.write("HELD.DAT", "mine"));
        EXPECT_EQ(files.lock("NODE3").status(), file_status::failed);
        return 0;
    });
    EXPECT_FALSE(changed) << "an update runs only on a file it holds";
    other.let_go();
    EXPECT_EQ(board.read_file("HELD.DAT"), "theirs");
}

// A node that finds the file held sleeps between its tries (the test board sees each
// sleep) and reads it as soon as the other node lets go.
TEST_F(KitSession, ALockWaitSleepsUntilTheOtherNodeLetsGo) {
    board.write_file("HELD.DAT", "theirs");
    other_node other(board.dir() + "/HELD.DAT");
    ASSERT_TRUE(other.holds());
    bool waiting = false;
    int sleeps = 0;
    board.on_wait([&] {
        if (waiting && ++sleeps == 3) other.let_go();
        return false;
    });
    tolmec::read_result got;
    tolmec::file_status updated{};
    run([&](tolmec::session& door) {
        waiting = true;
        got = door.files().load("HELD.DAT");
        updated = door.files().update("HELD.DAT", [](std::string& bytes) { bytes += " and mine"; });
        waiting = false;
        return 0;
    });
    EXPECT_EQ(got.status, tolmec::file_status::ok);
    EXPECT_EQ(got.bytes, "theirs");
    EXPECT_GE(sleeps, 3);
    EXPECT_EQ(updated, tolmec::file_status::ok);
    EXPECT_EQ(board.read_file("HELD.DAT"), "theirs and mine");
}

// A lock keeps every other node out from its first step to its release, over as many
// reads and writes as the door makes; an update does so from its read to its write.
TEST_F(KitSession, ALockHoldsTheFileOverSeveralStepsAndAnUpdateFromReadToWrite) {
    using tolmec::file_status;
    const std::string scores = board.dir() + "/SCORES.DAT", count = board.dir() + "/COUNT.DAT";
    std::vector<std::string> seen;
    std::vector<bool> kept_out;
    run([&](tolmec::session& door) {
        const tolmec::door_files files = door.files();
        tolmec::file_lock held = files.lock("SCORES.DAT");  // made, as it is missing
        EXPECT_EQ(held.status(), file_status::ok);
        EXPECT_EQ(held.write("a"), file_status::ok);
        kept_out.push_back(!other_node::could_read(scores));
        EXPECT_EQ(held.append("b"), file_status::ok);
        EXPECT_EQ(held.read().bytes, "ab");
        EXPECT_EQ(held.write("c"), file_status::ok);
        EXPECT_EQ(held.read().bytes, "c") << "a write replaces the whole file";
        tolmec::file_lock moved = std::move(held);
        EXPECT_FALSE(held) << "the lock went with the move";
        kept_out.push_back(!other_node::could_read(scores));
        moved.release();
        kept_out.push_back(other_node::could_read(scores));
        EXPECT_EQ(moved.append("d"), file_status::failed) << "released: holds nothing";

        const auto add_one = [&](std::string& bytes) {
            seen.push_back(bytes);
            kept_out.push_back(!other_node::could_read(count));
            bytes = std::to_string(std::atoi(bytes.c_str()) + 1);
        };
        EXPECT_EQ(files.update("COUNT.DAT", add_one), file_status::ok);
        EXPECT_EQ(files.update("COUNT.DAT", add_one), file_status::ok);
        EXPECT_EQ(files.update("COUNT.DAT", [](std::string&) {}), file_status::ok);
        return 0;
    });
    EXPECT_EQ(kept_out, std::vector<bool>(5, true));
    EXPECT_EQ(seen, (std::vector<std::string>{"", "1"}));
    EXPECT_EQ(board.read_file("SCORES.DAT"), "c");
    EXPECT_EQ(board.read_file("COUNT.DAT"), "2");
}

// A file a page at a time: the More prompt after the caller's 23 rows, N stops it there;
// a file that is not there is said so and shown as false.
TEST_F(KitSession, AFileIsShownAPageAtATimeAndAMissingOneIsSaidSo) {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "row " + std::to_string(i) + "\r\n";
    board.write_file("NEWS.TXT", text);
    board.send("N\r");
    bool shown = false, missing = true;
    run([&](tolmec::session& door) {
        shown = door.show_file("news.txt");
        missing = door.show_file("NOSUCH.TXT");
        return 0;
    });
    EXPECT_TRUE(shown);
    EXPECT_FALSE(missing);
    const std::string sent = board.received();
    const size_t more = sent.find("More: ");
    ASSERT_NE(more, std::string::npos) << sent;
    EXPECT_NE(sent.rfind("row 23\r\n", more), std::string::npos);
    EXPECT_EQ(sent.find("row 24"), std::string::npos) << "N stops at the page";
    EXPECT_NE(sent.find("ERROR: Unable to open: NOSUCH.TXT", more), std::string::npos);
}

TEST_F(KitSession, TheStatusRowsShowTheDoorsText) {
    run([&](tolmec::session& door) {
        door.set_status_text("One-liners");
        EXPECT_EQ(board.screen_row(25).substr(69, 10), "One-liners");
        return 0;
    });
}

// A caller who waits out the clock: the warning comes once at its minute, then the
// keyboard timeout ends the session and the door's status is 1.
TEST_F(KitSession, TheTimeWarningComesOnceAndAnEndedSessionExitsOne) {
    std::vector<int> warned;
    tolmec::end_reason reason{};
    const int status = run([&](tolmec::session& door) {
        door.on_time_warning(58, [&](int left) { warned.push_back(left); });
        const std::string line = door.read_line(10);
        EXPECT_EQ(line, "");
        EXPECT_FALSE(door.online());
        EXPECT_EQ(door.read_key().code, tolmec::key_code::none) << "reads return at once after the end";
        reason = door.ended();
        return 0;
    });
    EXPECT_EQ(warned, std::vector<int>{58});
    EXPECT_EQ(reason, tolmec::end_reason::keyboard_timeout);
    EXPECT_EQ(status, 1);
}

TEST_F(KitSession, TheHangUpHookRunsOnceBeforeTheClose) {
    int told = 0;
    bool online_in_hook = true;
    board.send("ab");
    board.on_wait([&] {
        board.hang_up();
        return false;
    });
    const int status = run([&](tolmec::session& door) {
        door.on_hangup([&] {
            ++told;
            online_in_hook = door.online();
        });
        door.read_line(10);
        door.read_line(10);
        return 0;
    });
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(online_in_hook);
    EXPECT_EQ(status, 1);
}

TEST(KitBoardDeathTest, ASecondBoardWhileOneStandsIsRefused) {
    tolmec::test::board first;
    EXPECT_DEATH(tolmec::test::board second, "one machine a process");
}
