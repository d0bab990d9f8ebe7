// A door's session on the kit's test board: the caller's profile, named keys from every
// source, the editor and prompts, shared files, the status rows and the hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolmec/test.hpp"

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
TEST_F(KitSession, KeysAreNamedWhateverTheTerminalSends) {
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
