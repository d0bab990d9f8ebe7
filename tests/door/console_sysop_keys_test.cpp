// The sysop's keys: what each one changes on screen, in the flags and in the drop-file image.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "pc/test/test_line.h"
#include "tests/door/console_fixture.h"

namespace console_test {
namespace {

// A key code carries the scan code in its high byte and the character in its low byte. Function
// and Alt keys have no character, so F3 is 0x3D00. The low byte matters: Alt-H is 0x2300, while a
// plain h is 0x2368 with the same scan code.
constexpr uint16_t key(uint8_t scan) { return uint16_t(scan << 8); }
constexpr uint16_t F3 = key(0x3D), F4 = key(0x3E), F5 = key(0x3F), F7 = key(0x41), F8 = key(0x42),
                   F9 = key(0x43), ALT_H = key(0x23), ALT_X = key(0x2D), ALT_N = key(0x31);

// Reads one flag from the image as its two characters, "-1" for on and " 0" for off. The length is
// given because no NUL follows the pair.
std::string image_pair(const uint8_t* image, int offset) {
    return std::string(reinterpret_cast<const char*>(image) + offset, 2);
}

struct SysopKeys : Console {
    // COMSPEC belongs to the whole process, so it is removed here or a later test would start this
    // test's shell.
    void TearDown() override {
        unsetenv("COMSPEC");
        Console::TearDown();
    }
};

// The flags start on, so the first press turns one off and the second turns it on again. Each
// press must change three places together: the field in door_state, its pair in the image and the
// mark on row 25.
TEST_F(SysopKeys, FlagKeysToggleFlagImageAndMark) {
    const struct {
        uint16_t key;
        flag door_state_t::*field;
        int offset;
        const char* mark;
    } cases[] = {
        {F3, &door_state_t::printer, 2, "(P)"},
        {F4, &door_state_t::pagebell, 4, "(B)"},
        {F7, &door_state_t::callalarm, 6, "(A)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mark);
        EXPECT_EQ(sysop_key(c.key), 1);
        EXPECT_EQ(door_state.*c.field, 0);
        EXPECT_EQ(image_pair(image, c.offset), " 0");
        EXPECT_EQ(row(25).find(c.mark), std::string::npos);

        EXPECT_EQ(sysop_key(c.key), 1);
        EXPECT_EQ(door_state.*c.field, 1);
        EXPECT_EQ(image_pair(image, c.offset), "-1");
        EXPECT_NE(row(25).find(c.mark), std::string::npos);
    }
    EXPECT_EQ(image_pair(image, 0), "-1");  // the display pair is left alone
}

// sysop_key returns 1 for a key it has handled and 0 for one it leaves to the door. With a line
// file the flag keys and the sysop letters are left, since the image holds text lines there and
// has no fields to change.
TEST_F(SysopKeys, WhichKeysALineDropFileLeaves) {
    // F5 really starts a shell here, so it gets a program that ends at once.
    setenv("COMSPEC", "/bin/true", 1);
    const struct {
        const char* name;
        uint16_t key;
        int claimed_pcboard, claimed_line_file;
    } keys[] = {
        {"F5", F5, 1, 1},       {"F8", F8, 1, 1},       {"F9", F9, 1, 1},
        {"Alt-H", ALT_H, 1, 1}, {"Alt-X", ALT_X, 1, 0}, {"Alt-N", ALT_N, 1, 0},
        {"F3", F3, 1, 0},       {"F4", F4, 1, 0},       {"F7", F7, 1, 0},
        {"F1", key(0x3B), 0, 0}, {"F10", key(0x44), 0, 0}, {"Alt-Q", key(0x10), 0, 0},
        {"h, an ordinary key", uint16_t(0x2368), 0, 0},
    };
    const struct {
        const char* name;
        flag WILDCAT, GAP;
    } kinds[] = {{"pcboard.sys", 0, 0}, {"callinfo.bbs", 1, 0}, {"gap", 0, 1}};
    const door_state_t base = door_state;
    for (const auto& kind : kinds) {
        for (const auto& k : keys) {
            SCOPED_TRACE(std::string(kind.name) + " " + k.name);
            // F8 and F9 change the state, so each key starts from the copy. The image byte and
            // window_bottom lie outside door_state and are reset by hand; F9 leaves window_bottom
            // at 24.
            door_state = base;
            image[8] = ' ';
            window_bottom = 22;
            door_state.WILDCAT = kind.WILDCAT;
            door_state.GAP = kind.GAP;
            const bool line_file = kind.WILDCAT || kind.GAP;
            const int want = line_file ? k.claimed_line_file : k.claimed_pcboard;
            EXPECT_EQ(sysop_key(k.key), want);
            if (line_file && !want) {
                // The three flags start at 1, so a sum of 3 shows that the key left them all on.
                EXPECT_EQ(door_state.printer + door_state.pagebell + door_state.callalarm, 3);
                EXPECT_EQ(image[8], ' ');
            }
        }
    }
}

TEST_F(SysopKeys, F8EndsTheDoor) {
    EXPECT_EQ(sysop_key(F8), 1);
    EXPECT_EQ(door_state.sysop_return, 1);
    EXPECT_EQ(door_state.DUMP_USER, 1);
}

TEST_F(SysopKeys, F9OffAndOn) {
    local_puts("caller output");
    status_refresh();

    EXPECT_EQ(sysop_key(F9), 1);
    EXPECT_EQ(door_state.display, 0);
    EXPECT_EQ(image_pair(image, 0), " 0");
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;
    // Counted from 0, so with the status rows gone the window covers all 25 rows.
    EXPECT_EQ(window_bottom, 24);

    // Nothing draws on the blank screen meanwhile.
    EXPECT_EQ(sysop_key(ALT_H), 1);
    // Alt-H is still claimed while the screen is off, but the view doesn't advance, so the rows
    // come back in the view they had.
    EXPECT_EQ(status_mode, 1);
    status_refresh();
    s_puts("hidden");
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;

    EXPECT_EQ(sysop_key(F9), 1);
    EXPECT_EQ(door_state.display, 1);
    EXPECT_EQ(image_pair(image, 0), "-1");
    EXPECT_EQ(row(1).substr(0, 20), "<Screen Display On> ");
    EXPECT_NE(row(24).find("JOHN PUBLIC"), std::string::npos);
    EXPECT_NE(row(25).find("ALT-H=Help"), std::string::npos);
    EXPECT_EQ(window_bottom, 22);
    EXPECT_EQ(pc::test::cursor_row(), 0);
    // The notice without its trailing blank is 19 characters long, which puts the cursor at column
    // 19 counted from 0.
    EXPECT_EQ(pc::test::cursor_col(), 19);
}

// The views run 1, 2, 3 and back to 1, and each is recognised by a text of its own on row 24.
TEST_F(SysopKeys, AltHThreeTimesStepsThroughTheViews) {
    status_refresh();
    const struct {
        int mode;
        const char* row24_has;
    } steps[] = {{2, "N=Next X=DOS"}, {3, "DTE Baud: 38400"}, {1, "JOHN PUBLIC"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.mode);
        EXPECT_EQ(sysop_key(ALT_H), 1);
        EXPECT_EQ(status_mode, s.mode);
        EXPECT_NE(row(24).find(s.row24_has), std::string::npos) << row(24);
        EXPECT_EQ(window_bottom, 22);
    }
}

// N is replaced by X without passing through blank, and the second Alt-X clears the letter in both
// the cell and the image.
TEST_F(SysopKeys, AltNAndAltXSetTheSysopFlag) {
    status_refresh();
    sysop_key(ALT_N);
    EXPECT_EQ(cell(24, 74).ch, 'N');
    EXPECT_EQ(cell(24, 74).attr, 0xF0);
    sysop_key(ALT_X);
    EXPECT_EQ(cell(24, 74).ch, 'X');
    EXPECT_EQ(image[8], 'X');
    sysop_key(ALT_X);
    EXPECT_EQ(cell(24, 74).ch, ' ');
    EXPECT_EQ(cell(24, 74).attr, 0x70);
    EXPECT_EQ(image[8], ' ');
}

// A file that can't be opened reads as an empty string, so a shell that never ran shows up as a
// failed comparison.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string write_script(const std::string& name, const std::string& body) {
    const std::string path = pc::test::temp_dir() + "/" + name;
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before it is made executable and run.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    return path;
}

TEST_F(SysopKeys, F5RunsTheShellAndComesBack) {
    const std::string marker = pc::test::temp_dir() + "/shell_ran";
    // The script writes its argument count to the marker file, which proves both that it ran and
    // how it was called.
    setenv("COMSPEC", write_script("shell.sh", "echo ran \"$#\" > " + marker + "\n").c_str(), 1);
    set_r_c(11, 1);
    set_local_attr(0x0E);

    EXPECT_EQ(sysop_key(F5), 1);

    EXPECT_EQ(read_text(marker), "ran 0\n");  // the command processor, with no arguments
    EXPECT_EQ(tick_suspended, 0);
    EXPECT_EQ(get_local_attr(), 0x0E);
    EXPECT_EQ(row(10).substr(0, 43), "Sysop has exited to DOS, please standby ...");
    // The notice addresses the caller by first name and lands on row 22. The cursor then rests at
    // the start of row 23, the last row of the caller's window, which the test machine reports as
    // row 22.
    EXPECT_EQ(row(22).substr(0, 45), "Sysop has returned. Thanks for waiting, JOHN.");
    EXPECT_NE(row(24).find("JOHN PUBLIC"), std::string::npos);
    EXPECT_EQ(window_bottom, 22);
    EXPECT_EQ(pc::test::cursor_row(), 22);
    EXPECT_EQ(pc::test::cursor_col(), 0);
}

// A shell that fails to start still has to take the whole way back: the key counts as handled,
// tick_suspended is released, and the notice and status rows are drawn.
TEST_F(SysopKeys, F5WithAShellThatCannotRunComesStraightBack) {
    setenv("COMSPEC", (pc::test::temp_dir() + "/no-such-shell").c_str(), 1);
    EXPECT_EQ(sysop_key(F5), 1);
    EXPECT_EQ(tick_suspended, 0);
    EXPECT_NE(row(22).find("Sysop has returned. Thanks for waiting, JOHN."), std::string::npos);
    EXPECT_NE(row(24).find("JOHN PUBLIC"), std::string::npos);
    EXPECT_EQ(window_bottom, 22);
}

// The command's exit status comes back as the result, so "exit 3" gives 3. The redirected echo
// shows that the command line reaches the shell whole.
TEST_F(SysopKeys, DosShellRunsACommandAndGivesItsResult) {
    setenv("COMSPEC", "/bin/sh", 1);
    const std::string out = pc::test::temp_dir() + "/out";
    EXPECT_EQ(dos_shell(("echo hello > " + out).c_str()), 0);
    EXPECT_EQ(read_text(out), "hello\n");
    EXPECT_EQ(dos_shell("exit 3"), 3);
    EXPECT_EQ(tick_suspended, 0);
    EXPECT_EQ(window_bottom, 22);
    EXPECT_NE(row(24).find("JOHN PUBLIC"), std::string::npos);
}

// A remote caller on COM1, with the hooks put in by the serial link as the door does it.
struct RemoteShell : ::testing::Test {
    // Sets up the machine without the Console fixture, since these tests need a real open port.
    // The asserts end a test early if the port didn't open or the carrier is already lost.
    void SetUp() override {
        door_test::power_on_fresh();
        door_state.display = 1;
        door_state.local = 0;
        door_state.port = 1;
        std::strcpy(door_state.baud_rate, "2400");
        std::strcpy(door_state.firstname, "JOHN");
        sio_open(1);
        ASSERT_NE(port_open, 0);
        ASSERT_EQ(door_state.carrier_lost, 0);
        // Lets anything sent during opening go out and throws it away, so that each test compares
        // only what its own shell call sends.
        pc::test::advance_ms(20);
        pc::test::com(1).take();
    }
    void TearDown() override {
        // The port is closed while the machine it belongs to is still powered on.
        sio_close();
        unsetenv("COMSPEC");
        pc::test::power_off();
    }
};

TEST_F(RemoteShell, CallerIsToldBeforeAndAfter) {
    setenv("COMSPEC", "/bin/true", 1);
    EXPECT_EQ(sysop_key(F5), 1);
    // Bytes leave the port as machine time passes, so the clock is moved on before the output is
    // collected.
    pc::test::advance_ms(200);
    EXPECT_EQ(pc::test::com(1).take(),
              "\r\nSysop has exited to DOS, please standby ...\r\n"
              "\r\nSysop has returned. Thanks for waiting, JOHN.\r\n");
    EXPECT_EQ(tick_suspended, 0);
}

// The notices belong to the F5 key. A door calling dos_shell itself sends the caller no text, just
// the line ends.
TEST_F(RemoteShell, DosShellSendsOnlyTwoLineEnds) {
    setenv("COMSPEC", "/bin/sh", 1);
    EXPECT_EQ(dos_shell("exit 0"), 0);
    pc::test::advance_ms(200);
    EXPECT_EQ(pc::test::com(1).take(), "\r\n\r\n");
}

}  // namespace
}  // namespace console_test
