// The built door as a BBS runs it: a drop file in a fresh directory, the caller on a socket pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/list_fixture.h"
#include "harness.h"

namespace {

const std::string more_prompt = "More: (Y)es or (N)o? ";
const std::string end_message = "End Of List.  Press any key...";

using list_fixture::count;
using list_fixture::list_line;

class Session : public ::testing::Test {
protected:
    // A remote caller on COM1 with the sample menus and documents.
    void SetUp() override { e2e::copy_sample_data(dir.path); }

    void use_pcboard(bool graphics = true) {
        e2e::pcboard_sys sys;
        sys.connect_speed = "2400";
        sys.port_digit = '1';
        sys.graphics = graphics;
        sys.write(dir.file("PCBOARD.SYS"));
        drop = "PCBOARD.SYS";
    }
    void use_callinfo(int page_length, bool graphics = true) {
        e2e::callinfo_bbs info;
        info.local = false;
        info.page_length = page_length;
        info.graphics = graphics;
        info.write(dir.file("CALLINFO.BBS"));
        drop = "CALLINFO.BBS";
    }

    // Starts the door and answers the start-up prompts up to the first "Command? ".
    e2e::door_run& start(const std::string& program = TOLMEC1P) {
        if (drop.empty()) use_pcboard();
        door = std::make_unique<e2e::door_run>(program, std::vector<std::string>{drop}, dir.path);
        EXPECT_TRUE(door->read_until("Press any key...."));
        door->send(" ");
        EXPECT_TRUE(door->read_until(" Press (Enter) to continue: "));
        door->send("\r");
        EXPECT_TRUE(door->read_until("Command? "));
        return *door;
    }

    // A search command and, at its prompt, the entry.
    void search(const std::string& command, const std::string& entry) {
        door->send(command + "\r");
        ASSERT_TRUE(door->read_until(": ")) << command;
        door->send(entry + "\r");
    }

    void leave() {
        door->send("X\r");
        EXPECT_TRUE(door->read_until("Thanks for using TOLMEC DOOR!"));
        EXPECT_EQ(door->wait_exit(), 0);
    }

    e2e::temp_dir dir;
    std::string drop;
    std::unique_ptr<e2e::door_run> door;
};

}  // namespace

TEST_F(Session, StartsInOrderAndEndsWithX) {
    use_pcboard();
    const std::string image = e2e::read_file(dir.file("PCBOARD.SYS"));
    e2e::door_run run(TOLMEC1P, {"PCBOARD.SYS"}, dir.path);
    ASSERT_TRUE(run.read_until("TOLMEC DOOR Version 1.1"));
    ASSERT_TRUE(run.read_until("Press any key...."));
    run.send(" ");
    // The ANSI banner's first and last rows, the tag line, then the Enter prompt.
    ASSERT_TRUE(run.read_until("\x1b[4C\x1b[44m \x1b[0;1;33;44m\xDC"));
    ASSERT_TRUE(run.read_until(" \x1b[1C\x1b[0;34mVer. 1.1\r\n"));
    ASSERT_TRUE(run.read_until("\x1b[6C\x1b[1;31mThe Ultimate Door For Online Viewing Of TOLMEC's BBS List\r\n"));
    ASSERT_TRUE(run.read_until(" Press (Enter) to continue: "));
    run.send("\r");
    ASSERT_TRUE(run.read_until("TOLMEC DOOR  -  Main Menu"));  // menu.ans
    ASSERT_TRUE(run.read_until("Command? "));
    run.send("X\r");
    ASSERT_TRUE(run.read_until("Thanks for using TOLMEC DOOR!"));
    EXPECT_EQ(run.wait_exit(), 0);
    // A line that tells no size is not asked, unless the sysop says so: its bytes are the door's.
    EXPECT_EQ(run.received().find("\x1b[6n"), std::string::npos);
    // The drop file goes back whole, credit and minutes left rewritten in place.
    std::string after = e2e::read_file(dir.file("PCBOARD.SYS"));
    ASSERT_EQ(after.size(), 128u);
    EXPECT_EQ(after.substr(0, 78), image.substr(0, 78));
    EXPECT_EQ(after.substr(111), image.substr(111));
}

TEST_F(Session, BothProgramsRunTheSameMenu) {
    for (const char* program : {TOLMEC1P, TOLMEC1D}) {
        start(program);
        leave();
    }
}

TEST_F(Session, PlainCallerGetsThePlainBannerAndMenu) {
    use_pcboard(false);
    e2e::door_run run(TOLMEC1D, {"PCBOARD.SYS"}, dir.path);
    ASSERT_TRUE(run.read_until("Press any key...."));
    run.send(" ");
    ASSERT_TRUE(run.read_until("\f    \xDC\xDC\xDC\xDC\xDC"));  // a plain caller's screen clears with a form feed
    ASSERT_TRUE(run.read_until("  Ver. 1.1\r\n     The Ultimate Door For Online Viewing Of TOLMEC's BBS List\r\n"));
    run.send("\r");
    ASSERT_TRUE(run.read_until("Command? "));
    EXPECT_EQ(run.received().find('\x1b'), std::string::npos) << "an ANSI sequence reached a plain caller";
    EXPECT_NE(run.received().find("(X) Leave the door"), std::string::npos);  // menu.asc
    run.send("X\r");
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST_F(Session, WrongCommandComesBackWithoutTheMenu) {
    auto& run = start();
    const struct {
        const char* line;
        const char* shown;
    } cases[] = {{"q", "Q"}, {"9", "9"}, {"", ""}};
    for (const auto& c : cases) {
        run.send(std::string(c.line) + "\r");
        ASSERT_TRUE(run.read_until(std::string("(") + c.shown + ") is not a command! Please Try again:\r\npress any key.."));
        run.send(" ");
        ASSERT_TRUE(run.read_until("Command? "));
        // With graphics: rows 16 to 18 cleared and the cursor back on row 16, no menu.
        EXPECT_NE(run.received().rfind("\x1b[16;1H\x1b[K\x1b[17;1H\x1b[K\x1b[18;1H\x1b[K\x1b[16;1H"), std::string::npos);
    }
    EXPECT_EQ(count(run.received(), "Main Menu"), 1u);
    leave();
}

// A BBS may start the door with the caller's Enter still on its way. What the caller
// sent before the first prompt is no answer to it, on a plain line and on a telnet line;
// the LF or NUL of an Enter split around the prompt belongs to that Enter. On a plain
// line a CR that reaches the UART before the driver is up is cleared with the receiver,
// unseen, so the split Enter is a telnet case here (the telnet filter holds the CR) and a
// test-board case for a plain line.
TEST_F(Session, KeysTypedBeforeTheFirstPromptDoNotAnswerIt) {
    const std::string nul(1, '\0');
    const struct {
        std::string line, before, after;
    } cases[] = {
        {"", "\r", ""},           {"", "\r\n", ""},         {"", "x\r\n", ""},
        {",telnet", "\r\n", ""},  {",telnet", "\r" + nul, ""}, {",telnet", "\r", "\n"},
        {",telnet", "\r", nul},
    };
    use_pcboard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line + " " + testing::PrintToString(c.before) + " " + testing::PrintToString(c.after));
        e2e::door_run run(TOLMEC1P, {drop}, dir.path, {.caller_line_options = c.line});
        run.send(c.before);
        ASSERT_TRUE(run.read_until("Press any key...."));
        run.send(c.after);
        run.drain(0.5);
        EXPECT_EQ(run.received().find("Press (Enter) to continue"), std::string::npos);
        ASSERT_TRUE(e2e::past_banner(run));
        run.send("X\r");
        EXPECT_EQ(run.wait_exit(), 0);
    }
}

// Data files the door cannot find are named to the sysop once, at the start, and never
// to the caller; a name is found whatever its case.
TEST_F(Session, MissingDataFilesAreNamedToTheSysopOnce) {
    const std::string warning = "Warning: missing in the current directory:";
    const struct {
        std::vector<std::string> removed;
        std::string named;  // "" when no warning is due
    } cases[] = {
        {{}, ""},
        {{"USBBS.LST", "inst.doc"}, " USBBS.LST, inst.doc\n"},
        {{"end.lst"}, " end.lst\n"},
        {{"USBBS.LST", "menu.ans", "menu.asc", "inst.doc", "intro.lst", "end.lst"},
         " USBBS.LST, menu.ans, menu.asc, inst.doc, intro.lst, end.lst\n"},
    };
    use_pcboard();
    for (const auto& c : cases) {
        e2e::temp_dir here;
        e2e::copy_sample_data(here.path);
        e2e::write_file(here.file("PCBOARD.SYS"), e2e::read_file(dir.file("PCBOARD.SYS")));
        for (const auto& name : c.removed) std::remove(here.file(name).c_str());
        // The list under a lower-case name is the same file to the door.
        if (c.removed.empty()) std::rename(here.file("USBBS.LST").c_str(), here.file("usbbs.lst").c_str());
        e2e::door_run run(TOLMEC1P, {"PCBOARD.SYS"}, here.path);
        ASSERT_TRUE(e2e::to_menu(run));
        const std::string err = run.stderr_text();
        if (c.named.empty()) {
            EXPECT_EQ(err.find(warning), std::string::npos) << err;
        } else {
            EXPECT_EQ(count(err, warning + c.named), 1u) << err;
            EXPECT_EQ(count(err, warning), 1u) << err;
        }
        run.send("X\r");
        EXPECT_EQ(run.wait_exit(), 0);
        EXPECT_EQ(run.received().find("missing"), std::string::npos);
    }
}

// A terminal whose Backspace key sends DEL (Linux consoles, PuTTY) rubs out as BS does.
TEST_F(Session, BackspaceAsDeleteRubsOut) {
    auto& run = start();
    for (const char* erase : {"\x7f", "\b"}) {
        run.send(std::string("q") + erase + "s\r");
        ASSERT_TRUE(run.read_until("q\b \bs")) << erase;
        ASSERT_TRUE(run.read_until("Please Enter Two Letter State Code: ")) << erase;
        EXPECT_EQ(run.received().find("is not a command"), std::string::npos);
        run.send("VA\r");
        ASSERT_TRUE(run.read_until(end_message));
        run.send(" ");
        ASSERT_TRUE(run.read_until("Command? "));
    }
    leave();
}

TEST_F(Session, CarrierLossAtThePromptEndsWithStatusOne) {
    auto& run = start();
    run.close_caller();
    EXPECT_EQ(run.wait_exit(), 1);
}

TEST_F(Session, MissingDropFileEndsWithStatusOne) {
    e2e::door_run run(TOLMEC1P, {"NOSUCH.SYS"}, dir.path, {.caller = false});
    EXPECT_EQ(run.wait_exit(), 1);
    EXPECT_NE(run.stderr_text().find("command paramameter NOSUCH.SYS"), std::string::npos) << run.stderr_text();
}

// ---- Searches over a list the test writes ------------------------------------------------------

class Searches : public Session {
protected:
    void SetUp() override {
        Session::SetUp();
        // Longer than 79 characters: the codes in its first 79, the tail past them.
        std::string long_one = list_line("703", "VA", 'W', '9', "HV", "LONGLINE" + std::string(15, '.') + "TAIL-PIECE");
        lines = {
            list_line("703", "VA", 'W', '9', "HV", "ALPHA"),  list_line("212", "NY", 'X', ' ', " H", "BRAVO"),
            list_line("703", "NY", 'B', '9', "U ", "CHARLIE"), list_line("804", "VA", 'X', ' ', "FM", "DELTA"),
            long_one,                                          "ECHO",
            "",
        };
        std::string list;
        for (const auto& l : lines) list += l + "\r\n";
        e2e::write_file(dir.file("USBBS.LST"), list);
    }
    std::vector<std::string> lines;
};

TEST_F(Searches, EachCommandFindsItsLines) {
    const struct {
        std::string command, answer;
        std::vector<std::string> listed, not_listed;
    } cases[] = {
        {"A", "703", {"ALPHA", "CHARLIE", "LONGLINE"}, {"BRAVO", "DELTA", "ECHO"}},
        {"s", "va", {"ALPHA", "DELTA", "LONGLINE"}, {"BRAVO", "CHARLIE"}},
        {"T", "x", {"BRAVO", "DELTA"}, {"ALPHA", "CHARLIE"}},
        {"B", "Y", {"ALPHA", "CHARLIE", "LONGLINE"}, {"BRAVO", "DELTA"}},
        {"M", "H", {"ALPHA", "BRAVO", "LONGLINE"}, {"CHARLIE", "DELTA"}},
    };
    use_callinfo(0);
    auto& run = start();
    for (const auto& c : cases) {
        run.send(c.command + "\r");
        ASSERT_TRUE(run.read_until(c.command == "B" ? "(Y or N)" : ": ")) << c.command;
        run.send(c.answer + "\r");
        ASSERT_TRUE(run.read_until(end_message)) << c.command;
        std::string out = run.received().substr(run.received().rfind("Scanning"));
        for (const auto& l : c.listed) EXPECT_NE(out.find(l), std::string::npos) << c.command << " " << l;
        for (const auto& l : c.not_listed) EXPECT_EQ(out.find(l), std::string::npos) << c.command << " " << l;
        // The long line is listed whole or not at all.
        const bool long_listed = std::find(c.listed.begin(), c.listed.end(), "LONGLINE") != c.listed.end();
        EXPECT_EQ(count(out, lines[4] + "\n"), long_listed ? 1u : 0u) << c.command;
        EXPECT_EQ(count(out, "TAIL-PIECE"), long_listed ? 1u : 0u) << c.command;
        run.send(" ");
        ASSERT_TRUE(run.read_until("Command? ")) << c.command;
    }
    leave();
}

TEST_F(Searches, PageFullAsksMoreYClearsNAborts) {
    use_callinfo(2);
    auto& run = start();
    search("A", "703");
    ASSERT_TRUE(run.read_until(more_prompt));
    EXPECT_EQ(run.received().find("LONGLINE", run.received().rfind("Scanning")), std::string::npos);
    run.send("Y\r");
    ASSERT_TRUE(run.read_until("\x1b[2J"));
    ASSERT_TRUE(run.read_until("LONGLINE"));
    ASSERT_TRUE(run.read_until(end_message));
    run.send(" ");
    ASSERT_TRUE(run.read_until("Command? "));

    search("A", "703");
    ASSERT_TRUE(run.read_until(more_prompt));
    run.send("N\r");
    ASSERT_TRUE(run.read_until("Search Aborted...Press any Key"));
    run.send(" ");
    ASSERT_TRUE(run.read_until("Command? "));
    EXPECT_EQ(run.since_mark().size(), 0u);
    leave();
}

TEST_F(Searches, EmptyAndMissingLists) {
    e2e::write_file(dir.file("USBBS.LST"), "");
    use_callinfo(0);
    auto& run = start();
    search("S", "VA");
    ASSERT_TRUE(run.read_until("Scanning \"Tolmec's BBS List\"....\x1b[1;37;40m\r\n\x1b[1;33;40m" + end_message));
    run.send(" ");
    ASSERT_TRUE(run.read_until("Command? "));

    std::remove(dir.file("USBBS.LST").c_str());
    search("A", "703");
    ASSERT_TRUE(run.read_until("cannot open USBBS.LST..NOTIFY SYSOP!!"));
    ASSERT_TRUE(run.read_until(end_message));
    run.send(" ");
    ASSERT_TRUE(run.read_until("Command? "));
    // The state search says it on the sysop's screen only and goes back to the menu.
    search("S", "VA");
    ASSERT_TRUE(run.read_until("Command? "));
    EXPECT_EQ(count(run.received(), "cannot open USBBS.LST"), 1u);
    leave();
}

// The sample list's long lines are found like any other: area code 713 has 15 systems,
// one of them on a line of 164 characters.
TEST_F(Session, SampleListShowsEverySystemOfAnAreaCode) {
    use_callinfo(0);
    auto& run = start();
    search("A", "713");
    ASSERT_TRUE(run.read_until(end_message));
    const std::string out = run.received().substr(run.received().rfind("Scanning"));
    // Each of the list's 713 lines reaches the caller whole, with its line feed.
    const std::string list = e2e::read_file(dir.file("USBBS.LST"));
    size_t systems = 0, longest = 0;
    for (size_t at = 0; at < list.size();) {
        const size_t end = list.find("\r\n", at);
        const std::string line = list.substr(at, end - at);
        at = end == std::string::npos ? list.size() : end + 2;
        if (line.rfind("713", 0) != 0) continue;
        ++systems;
        longest = std::max(longest, line.size());
        EXPECT_EQ(count(out, line + "\n"), 1u) << line;
    }
    EXPECT_EQ(systems, 15u);
    EXPECT_GT(longest, 79u);
    run.send(" ");
    ASSERT_TRUE(run.read_until("Command? "));
    leave();
}

// ---- Documents -------------------------------------------------------------------------------

TEST_F(Session, InstructionsNonStopButViewNonStopOnlyForTheIntro) {
    std::string doc, list, intro;
    for (int i = 1; i <= 12; ++i) doc += "DOC " + std::to_string(i) + "\r\n";
    for (int i = 1; i <= 12; ++i) list += "LIST " + std::to_string(i) + "\r\n";
    for (int i = 1; i <= 12; ++i) intro += "INTRO " + std::to_string(i) + "\r\n";
    e2e::write_file(dir.file("inst.doc"), doc);
    e2e::write_file(dir.file("USBBS.LST"), list);
    e2e::write_file(dir.file("intro.lst"), intro);
    e2e::write_file(dir.file("end.lst"), list);
    use_callinfo(5);
    auto& run = start();

    run.send("I NS\r");
    ASSERT_TRUE(run.read_until("DOC 12"));
    ASSERT_TRUE(run.read_until("press any key.."));
    EXPECT_EQ(count(run.received().substr(run.received().rfind("DOC 1\r")), "More: "), 0u);
    run.send(" ");
    ASSERT_TRUE(run.read_until("Command? "));

    run.send("I\r");
    ASSERT_TRUE(run.read_until("More: "));  // paged at the caller's 5 lines
    run.send("NS\r");
    ASSERT_TRUE(run.read_until("press any key.."));
    run.send(" ");
    ASSERT_TRUE(run.read_until("Command? "));

    run.send("V NS\r");
    ASSERT_TRUE(run.read_until("INTRO 12"));
    ASSERT_TRUE(run.read_until("Press any key.."));
    EXPECT_EQ(count(run.received().substr(run.received().rfind("INTRO 1\r")), "More: "), 0u);
    run.send(" ");
    ASSERT_TRUE(run.read_until("More: "));  // the list pages again
    run.send("NS\r");
    ASSERT_TRUE(run.read_until("Press any key.."));
    run.send(" ");
    ASSERT_TRUE(run.read_until("More: "));  // and so does end.lst
    run.send("N\r");
    ASSERT_TRUE(run.read_until("Press any key to return to Menu."));
    run.send(" ");
    ASSERT_TRUE(run.read_until("Command? "));
    // Back at the menu nothing pauses: the menu was shown in full.
    EXPECT_EQ(count(run.since_mark(), "More: "), 0u);
    leave();
}

TEST_F(Session, GSwitchesBetweenTheTwoMenus) {
    auto& run = start();
    run.send("G\r");
    ASSERT_TRUE(run.read_until("(X) Leave the door"));  // menu.asc
    ASSERT_TRUE(run.read_until("Command? "));
    EXPECT_EQ(run.received().find('\x1b', run.received().rfind("(X) Leave")), std::string::npos);
    run.send("g\r");
    ASSERT_TRUE(run.read_until("\x1b[2J"));  // menu.ans clears the screen
    ASSERT_TRUE(run.read_until("Command? "));
    leave();
}
