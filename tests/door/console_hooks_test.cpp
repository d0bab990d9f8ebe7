// Output from every path stays inside rows 1-23; rows 24 and 25 keep what they show.
#include <functional>

#include "tests/door/console_fixture.h"

namespace console_test {
namespace {

// Pushes text, scrolls and cursor moves through the DOS, BIOS, printf and door output paths, then
// checks where the text landed and that the status rows survived. The video helper issues the raw
// INT 10h requests, both to set up a test and as one of the paths. The Window fixture draws and
// records a pattern in the status rows, which most tests compare again after their output. Rows
// passed to row and cell count from 1, while BIOS requests, window_bottom and cursor_row count
// from 0, so window_bottom 22 is screen row 23.
pc::regs video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    pc::intr(0x10, r);
    return r;
}

// Each test starts with the cursor at the top left, the window ending at row 23 and the local
// attribute at 7.
struct Window : Console {
    std::string status24, status25;

    // Something recognisable in the status rows, drawn with the window opened up.
    void SetUp() override {
        Console::SetUp();
        // With the bottom still at 22 the hook would stop the cursor on row 23, and the pattern
        // would land inside the window.
        window_bottom = 24;
        for (int r = 23; r <= 24; ++r) {
            for (int col = 0; col < 80; ++col) {
                video(0x0200, 0, 0, uint16_t(r << 8 | col));
                // Function 09h does not move the cursor, hence the cursor request before each
                // cell. The letter depends on row and column: column 0 gets X on row 24 and Y on
                // row 25, so a scroll by one row shows up.
                video(uint16_t(0x0900 | ('A' + (col + r) % 26)), 0x70, 1);
            }
        }
        window_bottom = 22;
        video(0x0200, 0, 0, 0);
        // The 09h writes above also set the local attribute, to 0x70; put the normal one back
        // before the test.
        set_local_attr(7);
        status24 = row(24);
        status25 = row(25);
    }

    // The ASSERT leaves only this helper at the first wrong cell; the calling test carries on.
    void expect_status_rows_kept() {
        EXPECT_EQ(row(24), status24);
        EXPECT_EQ(row(25), status25);
        for (int r = 24; r <= 25; ++r)
            for (int col = 1; col <= 80; ++col) ASSERT_EQ(cell(r, col).attr, 0x70) << r << "," << col;
    }
};

std::string numbered(int i) { return "line " + std::to_string(i); }

TEST_F(Window, HundredLinesThroughEveryPath) {
    const struct {
        const char* name;
        std::function<void(int)> write_line;
        // A path that ends each line with CR LF leaves the cursor on an empty row 23, so its last
        // line is on row 22. The cursor-move path sends no line end and stays on row 23.
        int last_row;  // screen row holding the last line afterwards
    } cases[] = {
        {"DOS character output",
         [](int i) {
             for (char ch : numbered(i) + "\r\n") dos_char(uint8_t(ch));
         },
         22},
        {"DOS write to standard output", [](int i) { dos_write(1, numbered(i) + "\r\n"); }, 22},
        {"DOS write to standard error", [](int i) { dos_write(2, numbered(i) + "\r\n"); }, 22},
        {"printf", [](int i) { pc::printf("line %d\r\n", i); }, 22},
        {"ANSI colour through the console driver",
         [](int i) { local_puts_dos(("\x1b[1;33m" + numbered(i) + "\x1b[0m\r\n").c_str()); }, 22},
        {"ANSI cursor moves to the last row",
         [](int i) { local_puts_dos(("\x1b[25;1H" + numbered(i)).c_str()); }, 23},
        {"door text path",
         [](int i) {
             local_puts(numbered(i).c_str());
             local_puts("\r\n");
         },
         22},
        {"BIOS teletype",
         [](int i) {
             for (char ch : numbered(i) + "\r\n") video(uint16_t(0x0E00 | uint8_t(ch)));
         },
         22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        video(0x0600, 0x0700, 0, 0x184F);  // the window only: the hook holds the bottom
        video(0x0200, 0, 0, 0);
        for (int i = 0; i < 100; ++i) c.write_line(i);
        expect_status_rows_kept();
        EXPECT_EQ(row(c.last_row).substr(0, 7), "line 99");
        EXPECT_EQ(row(c.last_row - 1).substr(0, 7), "line 98");
        EXPECT_EQ(row(c.last_row - 21).substr(0, 7), "line 78");
        EXPECT_LE(pc::test::cursor_row(), 22);
    }
}

TEST_F(Window, LongLinesWrapInsideTheWindow) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> write;
    } cases[] = {
        {"console driver", [](const std::string& s) { local_puts_dos(s.c_str()); }},
        {"door text path", [](const std::string& s) { local_puts(s.c_str()); }},
        {"DOS write", [](const std::string& s) { dos_write(1, s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        video(0x0200, 0, 0, 0);
        // 30 writes of 130 characters fill more than 48 rows, enough to scroll the 23-row window
        // many times.
        for (int i = 0; i < 30; ++i) c.write(std::string(130, char('a' + i % 26)));
        expect_status_rows_kept();
        EXPECT_LE(pc::test::cursor_row(), 22);
    }
}

// Line-drawing characters go out through the teletype, which wraps by itself at column 80.
TEST_F(Window, TeletypeWrapAtTheBottomScrollsTheWindow) {
    video(0x0200, 0, 0, uint16_t(22 << 8 | 78));
    for (int i = 0; i < 200; ++i) local_putc(0xC4);
    expect_status_rows_kept();
    EXPECT_EQ(pc::test::cursor_row(), 22);
    // The first 2 characters finish the starting row and the next 160 fill two more, which leaves
    // 38 on the bottom row.
    EXPECT_EQ(pc::test::cursor_col(), 200 - 2 - 80 - 80);
    EXPECT_EQ(cell(21, 80).ch, 0xC4);
}

TEST_F(Window, LineFeedOnTheLastWindowRowScrollsWithoutMovingTheCursor) {
    local_puts("top");
    video(0x0200, 0, 0, uint16_t(22 << 8 | 5));
    pc::regs r = video(0x0E0A);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(pc::test::cursor_row(), 22);
    EXPECT_EQ(pc::test::cursor_col(), 5);
    EXPECT_EQ(row(1), std::string(80, ' '));  // "top" moved off the window
    expect_status_rows_kept();
}

TEST_F(Window, CursorBelowTheWindowScrollsAndStopsOnRow23) {
    video(0x0200, 0, 0, uint16_t(22 << 8 | 0));
    local_puts("last window row");
    // The request lies two rows below the window, yet the text moves up by one row only; the
    // column is kept.
    video(0x0200, 0, 0, uint16_t(24 << 8 | 10));  // row 25, column 11
    EXPECT_EQ(pc::test::cursor_row(), 22);
    EXPECT_EQ(pc::test::cursor_col(), 10);
    EXPECT_EQ(row(22).substr(0, 15), "last window row");
    EXPECT_EQ(row(23), std::string(80, ' '));
    expect_status_rows_kept();
}

TEST_F(Window, ScrollRequestsStopAtTheWindowBottom) {
    // The high byte of dx is the bottom row: 0x18 is row 25 and 0x17 is row 24, both below the
    // window.
    const struct {
        const char* name;
        uint16_t ax, dx;
    } cases[] = {
        {"clear the page", 0x0600, 0x184F},
        {"scroll the page by three", 0x0603, 0x184F},
        {"clear down to row 24", 0x0600, 0x174F},
        {"scroll the page down by one", 0x0701, 0x184F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        video(0x0200, 0, 0, uint16_t(22 << 8));
        local_puts("kept?");
        video(c.ax, 0x0700, 0, c.dx);
        expect_status_rows_kept();
        // The text is cleared, moved up to row 20, or pushed off the bottom by the downward
        // scroll; in no case may it remain here or reach row 24.
        EXPECT_EQ(row(23).substr(0, 5), "     ");
    }
}

TEST_F(Window, WriteCharacterRequestsSetTheLocalAttribute) {
    video(0x0941, 0x001E, 1);
    EXPECT_EQ(get_local_attr(), 0x1E);
    local_puts_dos("\x1b[1;35;44mq");  // the console driver's colour becomes the door's
    // Bold adds 8 to magenta 5, giving 0xD, and the blue background is 1 in the high digit: 0x1D.
    EXPECT_EQ(get_local_attr(), 0x1D);
}

TEST_F(Window, StandardHandlesAreWrittenWholeElseLeftToDos) {
    const pc::regs some = dos_write(1, "abc");
    EXPECT_EQ(some.ax, 3);
    EXPECT_FALSE(some.carry());
    EXPECT_EQ(row(1).substr(0, 3), "abc");

    // A count of zero succeeds with 0 in ax and leaves the cursor after "abc".
    const pc::regs none = dos_write(1, "");
    EXPECT_EQ(none.ax, 0);
    EXPECT_FALSE(none.carry());
    EXPECT_EQ(pc::test::cursor_col(), 3);

    const pc::regs bad = dos_write(17, "xyz");  // no such handle: DOS says so
    EXPECT_TRUE(bad.carry());
    EXPECT_EQ(row(1).substr(0, 6), "abc   ");
}

// With the whole screen open (display off, a shell) everything scrolls, as it should.
TEST_F(Window, FullWindowScrollsTheWholePage) {
    open_full_window();
    for (int i = 0; i < 30; ++i) dos_write(1, numbered(i) + "\r\n");
    EXPECT_EQ(row(24).substr(0, 7), "line 29");
    EXPECT_EQ(window_bottom, 24);
    // The cursor is on row 25 after the last line end, so closing the window has to bring it up to
    // row 23 as well.
    fit_window_to_cursor();
    EXPECT_EQ(window_bottom, 22);
    EXPECT_EQ(pc::test::cursor_row(), 22);
}

TEST_F(Window, ClearScreenBlanksEverythingAndAsksForARefresh) {
    local_puts("something");
    clear_screen();
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;
    EXPECT_EQ(cell(25, 80).attr, 0x07);
    EXPECT_EQ(pc::test::cursor_row(), 0);
    EXPECT_EQ(pc::test::cursor_col(), 0);
    EXPECT_EQ(window_bottom, 24);
    // The clear wiped the status rows too, so they have to be drawn again.
    EXPECT_EQ(status_due, 1);
}

}  // namespace
}  // namespace console_test
