// The built program under line-oriented drop files: DOOR.SYS of 52 and 31 lines (with the
// line ends BBS software writes today) and CALLINFO.BBS, locally and with a remote caller.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

// Writes drop files into a temporary directory, runs the built door on them and checks what the
// caller sees, the exit status and, where the door gets far enough, that the file's bytes are
// unchanged. DOOR.SYS text comes from this builder, whose defaults give a 52-line file with CR LF
// ends, so a test names just the lines it varies. The two remote tests share the fixture's full
// session from banner to exit, while tests that need a real screen drive the door inside tmux. The
// last group covers starts that must fail and files whose permissions limit the door.
struct door_sys {
    std::string com = "COM1:";
    std::string graphics = "GR";
    int page_length = 23;
    int lines = 52;
    std::string end = "\r\n";
    std::string line5 = "38400";
    std::string minutes = "45";

    std::string bytes() const {
        std::vector<std::string> l = {
            com, "2400", "8", "2", line5, "Y", "N", "N", "N", "TERRY LEE NOVAK", "BOZEMAN, MT",
            "406-555-0100", "406-555-0111", "WHO", "20", "31", "11/15/26", "2700", minutes, graphics,
            std::to_string(page_length), "N", "1,2", "1", "12/31/99", "17", "Z", "0", "0", "1000", "9999",
            "01/01/80", "/bbs/main", "/bbs/gen", "SYSOP NAME", "SYSOP", "03:00", "Y", "N", "N", "7", "0",
            "12/01/26", "10:15", "09:00", "0", "99", "0", "0", "A comment", "3", "0"};
        // The full list has 52 entries, so this keeps the first lines entries: 31 ends the file at
        // the "9999" entry. A count above 52 would pad with empty lines.
        l.resize(size_t(lines));
        std::string out;
        // The last line gets its line end too, so a file of 31 lines holds 31 line ends and no
        // unfinished line.
        for (const auto& s : l) out += s + end;
        return out;
    }
};

// The caller's lines between the start of a display and its first "More: " prompt.
int lines_before_more(const std::string& text) {
    // Counts the line ends ahead of the first prompt, so the prompt's own row is left out:
    // "a\r\nb\r\nMore: " gives 2. Without a prompt the result is -1, which matches no page length.
    size_t more = text.find("More: ");
    if (more == std::string::npos) return -1;
    return int(std::count(text.begin(), text.begin() + long(more), '\n'));
}

struct LineDropFile : ::testing::Test {
    e2e::temp_dir dir;

    // Runs a remote session to "Command? ", shows the instructions, checks the drop file
    // is untouched and returns everything the caller received.
    std::string remote_session(const std::string& name, const std::string& bytes, int* lines_to_more) {
        // The checks in this method are EXPECT ones because an ASSERT returns without a value,
        // which does not compile in a method that returns a string. A failed step is therefore
        // recorded and the session goes on.
        e2e::copy_sample_data(dir.path);
        e2e::write_file(dir.file(name), bytes);
        e2e::door_run door(TOLMEC1P, {name}, dir.path);
        EXPECT_TRUE(door.read_until("Press any key"));
        door.send("\r");
        EXPECT_TRUE(door.read_until("Press (Enter) to continue"));
        door.send("\r");
        EXPECT_TRUE(door.read_until("Command? "));
        door.send("I\r");
        // Gets past the echo of the command first, so that the wait for the prompt concerns the
        // display that follows it.
        EXPECT_TRUE(door.read_until("I\r\n"));
        EXPECT_TRUE(door.read_until("More: "));
        *lines_to_more = lines_before_more(door.received().substr(door.received().rfind("How to use")));
        // The answer N ends the display at its first page; the key and the X after it take the
        // session back through the menu to a normal end with status 0.
        door.send("N\r");
        EXPECT_TRUE(door.read_until("press any key.."));
        door.send("\r");
        EXPECT_TRUE(door.read_until("Command? "));
        door.send("X\r");
        EXPECT_EQ(door.wait_exit(), 0);
        EXPECT_NE(door.last_screen().find("TERRY LEE NOVAK"), std::string::npos) << door.last_screen();
        EXPECT_EQ(e2e::read_file(dir.file(name)), bytes) << "a text drop file is never written back";
        return door.received();
    }
};

TEST_F(LineDropFile, DoorSysRemoteTakesGraphicsAndPageLengthAndLeavesTheFileAlone) {
    const struct {
        const char* what;
        // The braces below fill the members in the order they are declared: com, graphics,
        // page_length, lines, end, line5. Reordering the struct would change the cases, and the
        // "Y" of the third one reaches line5 only because it is the sixth value.
        door_sys file;
        bool ansi;
    } cases[] = {
        {"52 lines, CR LF, colour, 10 lines a page", {"COM1:", "GR", 10, 52, "\r\n"}, true},
        {"31 lines, LF only, no colour, 12 lines a page", {"COM1:", "NG", 12, 31, "\n"}, false},
        {"31 lines then blank ones, a Y/N flag on line 5", {"COM1:", "GR", 15, 31, "\r\n", "Y"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = c.file.bytes();
        // The label itself selects this step, so rewording "blank ones" in the table would drop
        // the extra lines unnoticed. With them the third file has 31 filled lines and 3 empty
        // ones.
        if (std::string(c.what).find("blank ones") != std::string::npos) bytes += "\r\n\r\n\r\n";
        int lines = 0;
        std::string got = remote_session("DOOR.SYS", bytes, &lines);
        EXPECT_EQ(got.find("\x1b[") != std::string::npos, c.ansi);
        // Counted from the title line of the instructions: a page length of 10 must put 10 line
        // ends before the prompt. The cases use 10, 12 and 15, not the builder's default of 23, so
        // a length that was ignored would show.
        EXPECT_EQ(lines, c.file.page_length);
    }
}

TEST_F(LineDropFile, CallinfoRemote) {
    e2e::callinfo_bbs info;
    info.full_name = "TERRY LEE NOVAK";
    info.local = false;
    info.com = 1;
    info.graphics = false;
    info.page_length = 8;
    int lines = 0;
    std::string got = remote_session("CALLINFO.BBS", info.bytes(), &lines);
    // With graphics off, not one escape sequence may appear in the whole session, from the banner
    // to the goodbye.
    EXPECT_EQ(got.find("\x1b["), std::string::npos);
    EXPECT_EQ(lines, 8);
}

TEST_F(LineDropFile, LocalSessionsShowTheCallerOnTheStatusRow) {
    if (!e2e::tmux_run::available()) GTEST_SKIP() << "tmux is not installed";
    const struct {
        const char* name;
        std::string bytes;
        const char* caller;
        const char* city;
    } cases[] = {
        {"DOOR.SYS", door_sys{"COM0:"}.bytes(), "TERRY LEE NOVAK", "BOZEMAN, MT"},
        {"DOOR.SYS", door_sys{"COM0:", "GR", 23, 31, "\n"}.bytes(), "TERRY LEE NOVAK", "BOZEMAN, MT"},
        {"CALLINFO.BBS", e2e::callinfo_bbs{}.bytes(), "PAT Q CALLER", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory for each case keeps the two DOOR.SYS cases from seeing each other's files.
        e2e::temp_dir local;
        e2e::copy_sample_data(local.path);
        e2e::write_file(local.file(c.name), c.bytes);
        e2e::tmux_run term(TOLMEC1P, {c.name}, local.path);
        ASSERT_TRUE(term.wait_for("Press any key")) << term.screen();
        auto rows = term.capture();
        // Must stop the test on failure, since the next checks index the rows. Index 23 is the
        // 24th of the 25 rows, the one above the bottom row.
        ASSERT_EQ(rows.size(), 25u);
        EXPECT_NE(rows[23].find(c.caller), std::string::npos) << term.screen();
        EXPECT_NE(rows[23].find(c.city), std::string::npos) << term.screen();
        term.send_key("Enter");
        ASSERT_TRUE(term.wait_for("Press (Enter) to continue")) << term.screen();
        term.send_key("Enter");
        ASSERT_TRUE(term.wait_for("Command?")) << term.screen();
        term.send_keys("X");
        term.send_key("Enter");
        EXPECT_EQ(term.wait_exit(), 0);
        EXPECT_EQ(e2e::read_file(local.file(c.name)), c.bytes);
    }
}

// The caller's own terminal is the pty the door runs on (as a BBS runs a stdio door on a
// pty of the caller's size): a page of a search, and of the instructions, still shows its
// first line when More asks. The sysop's --page-length wins over the fit.
TEST_F(LineDropFile, APageFitsTheCallersScreen) {
    if (!e2e::tmux_run::available()) GTEST_SKIP() << "tmux is not installed";
    const struct {
        const char* what;
        int rows, page_length;
        std::vector<std::string> options;
        bool first_in_sight;
        // The prompt takes one row. At 25 rows a fitted page is 24 lines, all in sight, and at 24
        // rows it is 23. Forced to 25 lines, page and prompt need 26 rows, so the first match
        // scrolls off and 24 of the 25 remain.
        int matches_in_sight;
    } cases[] = {
        {"25 rows, 25 a page", 25, 25, {}, true, 24},
        {"24 rows, 24 a page", 24, 24, {}, true, 23},
        {"25 rows, 23 a page forced to 25", 25, 23, {"--page-length=25"}, false, 24},
    };
    const std::string first_match = "305-555-0102 FL Zephyr Hideout Online";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::temp_dir here;
        e2e::copy_sample_data(here.path);
        door_sys file;
        file.page_length = c.page_length;
        e2e::write_file(here.file("DOOR.SYS"), file.bytes());
        std::vector<std::string> args = c.options;
        // The options go in front of the drop file's name on the command line.
        args.push_back("DOOR.SYS");
        // The door's line is its own stdio, so the tmux screen is the caller's terminal, and the
        // last argument gives it the height the case asks for.
        e2e::tmux_run caller(TOLMEC1P, args, here.path, {{"TOLMEC_COM1", "stdio"}, {"TOLMEC_CONSOLE", "none"}}, c.rows);
        ASSERT_TRUE(caller.answer("Press any key"));
        ASSERT_TRUE(caller.answer("Press (Enter) to continue"));
        ASSERT_TRUE(caller.answer("Command?", "S"));
        ASSERT_TRUE(caller.answer("Please Enter Two Letter State Code:", "FL"));
        ASSERT_TRUE(caller.wait_for("More: (Y)es or (N)o?")) << caller.screen();
        // Taken while the prompt is still up, because the answer to it changes the screen these
        // checks read.
        const std::vector<std::string> page = caller.capture();
        const std::string shown = caller.screen();
        EXPECT_EQ(shown.find(first_match) != std::string::npos, c.first_in_sight) << shown;
        // The phone number fills columns 0 to 11, as "305-555-0102" does, so the state field with
        // its leading space starts at 12. Testing the column keeps the prompts and other text with
        // FL in them out of the count.
        EXPECT_EQ(std::count_if(page.begin(), page.end(), [](const std::string& r) { return r.find(" FL ") == 12; }),
                  c.matches_in_sight)
            << shown;
        caller.send_keys("N");
        caller.send_key("Enter");
        ASSERT_TRUE(caller.answer("Search Aborted...Press any Key"));
        ASSERT_TRUE(caller.answer("Command?", "I"));
        ASSERT_TRUE(caller.wait_for("(NS)nonstop?")) << caller.screen();
        // The same fit is checked on the instructions: their title is the first line to scroll
        // away when the page is too long.
        EXPECT_EQ(caller.screen().find("How to use the Tolmec Door") != std::string::npos, c.first_in_sight)
            << caller.screen();
        caller.send_keys("N");
        caller.send_key("Enter");
        ASSERT_TRUE(caller.answer("press any key.."));
        ASSERT_TRUE(caller.answer("Command?", "X"));
        EXPECT_EQ(caller.wait_exit(), 0);
    }
}

// A page length that is no number ends the start, and the sysop reads why, under the name
// that gave it.
TEST_F(LineDropFile, AMalformedPageLengthEndsTheStart) {
    e2e::copy_sample_data(dir.path);
    // The drop file is a good one, so the page length alone can end the start.
    e2e::write_file(dir.file("DOOR.SYS"), door_sys{}.bytes());
    const struct {
        // "24x" begins with a valid number, so a reader that stopped at the first non-digit would
        // accept it as 24. The whole text has to be a number, whether it comes from the option or
        // from the environment.
        std::vector<std::string> args;
        e2e::env_list env;
        std::string said;
    } cases[] = {
        {{"--page-length=24x", "DOOR.SYS"}, {}, "--page-length=24x: the page length must be a number from 0 to 255"},
        {{"DOOR.SYS"}, {{"TOLMEC_PAGE_LENGTH", "24x"}}, "TOLMEC_PAGE_LENGTH=24x: the page length must be a number from 0 to 255"},
    };
    for (const auto& c : cases) {
        e2e::door_run door(TOLMEC1D, c.args, dir.path, {.env = c.env});
        EXPECT_EQ(door.wait_exit(), 1) << c.said;
        EXPECT_NE(door.stderr_text().find(c.said), std::string::npos) << door.stderr_text();
    }
}

TEST_F(LineDropFile, BrokenFilesEndWithAMessageAndStatusOne) {
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"DOOR.SYS", "", "Error reading: "},
        {"DOOR.SYS", "C", "Error reading: "},
        {"MISSING.SYS", "", "ERROR: Unable to open: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::temp_dir here;
        // The missing file is the one case where nothing is written; the others have a file that
        // is empty or holds a single byte without a line end.
        if (std::string(c.name) != "MISSING.SYS") e2e::write_file(here.file(c.name), c.bytes);
        e2e::run_options options;
        options.caller = false;
        e2e::door_run door(TOLMEC1D, {c.name}, here.path, options);
        EXPECT_EQ(door.wait_exit(), 1);
        EXPECT_NE(door.stderr_text().find(c.message), std::string::npos) << door.stderr_text();
    }
}

// The door as a user that may read its drop file but not write it (a BBS that runs doors
// as another user, or writes them 0444): as root, the door runs as nobody.
std::vector<std::string> as_reader(std::vector<std::string> argv) {
    if (geteuid() != 0) return argv;
    // The options must stand before the door's path, so that setpriv takes them as its own and
    // runs the rest as the command. Clearing the groups matters as well: a group kept from root
    // could still grant access.
    argv.insert(argv.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
    return argv;
}
std::string reader_program() { return geteuid() == 0 ? "/usr/bin/setpriv" : TOLMEC1P; }

// A line file is never written back: one the door may only read is read all the same, and
// left as it was. PCBOARD.SYS is written back, so it must be writable; a file the door may
// not read at all is refused. A refusal names the host's reason.
TEST_F(LineDropFile, AFileTheDoorMayOnlyReadIsReadUnlessItIsWrittenBack) {
    // Root passes the permission checks whatever the mode, so without another user to run as, the
    // refused cases would be read and the test would mean nothing.
    if (geteuid() == 0 && !e2e::file_exists("/usr/bin/setpriv")) GTEST_SKIP() << "root, and no setpriv to be another user";
    e2e::pcboard_sys pcboard;
    pcboard.connect_speed = "2400";
    pcboard.port_digit = '1';
    e2e::callinfo_bbs callinfo;
    callinfo.local = false;
    const std::string door32 = "2\r\n99\r\n38400\r\nExample BBS\r\n88\r\nRobin Marsh\r\nrmarsh\r\n30\r\n45\r\n1\r\n2\r\n";
    const struct {
        const char* name;
        std::string bytes;
        mode_t mode;
        const char* refusal;  // null: the caller reaches the menu
    } cases[] = {
        {"DOOR.SYS", door_sys{}.bytes(), 0444, nullptr},
        {"DOOR32.SYS", door32, 0444, nullptr},
        {"CALLINFO.BBS", callinfo.bytes(), 0444, nullptr},
        {"PCBOARD.SYS", pcboard.bytes(), 0444, "ERROR: Unable to open: PCBOARD.SYS\nPCBOARD.SYS: Permission denied\n"},
        {"DOOR.SYS", door_sys{}.bytes(), 0000, "ERROR: Unable to open: DOOR.SYS\nDOOR.SYS: Permission denied\n"},
    };
    e2e::copy_sample_data(dir.path);
    // The door may run as another user, who needs to enter this directory and read the sample
    // files in it.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    for (const auto& c : cases) {
        // DOOR.SYS appears twice, once readable and once with no permissions, so the label adds
        // the expected outcome.
        SCOPED_TRACE(std::string(c.name) + (c.refusal ? " refused" : " read"));
        const std::string path = dir.file(c.name);
        e2e::write_file(path, c.bytes);
        // Comes after the write, because a file already set to 0444 or 0000 could not be filled by
        // an ordinary user.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        e2e::run_options options;
        options.env = {{"TOLMEC_LAST_SCREEN", ""}};
        e2e::door_run door(reader_program(), as_reader({TOLMEC1P, c.name}), dir.path, options);
        if (c.refusal) {
            EXPECT_EQ(door.wait_exit(), 1);
            // The expected text spans two lines: the door's own message, then the file's name with
            // the system's reason.
            EXPECT_NE(door.stderr_text().find(c.refusal), std::string::npos) << door.stderr_text();
        } else {
            ASSERT_TRUE(e2e::to_menu(door)) << door.stderr_text();
            door.send("X\r");
            EXPECT_EQ(door.wait_exit(), 0) << door.stderr_text();
        }
        // Gives the owner access again before the comparison, as a file of mode 0000 could not be
        // read back by an ordinary user.
        chmod(path.c_str(), 0644);
        EXPECT_EQ(e2e::read_file(path), c.bytes) << "the file is as the BBS wrote it";
        // Removed so that a later case with the same name starts from a new file.
        std::remove(path.c_str());
    }
}

}  // namespace
