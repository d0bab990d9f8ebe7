// BIOS video service (INT 10h) on the 80x25 text page.
#include <gtest/gtest.h>

#include <string>

#include "pc/machine.h"
#include "pc/test/test_machine.h"

namespace {

// Calls the BIOS video interrupt with chosen registers and compares both the registers it returns
// and the cells, cursor and counters of the shared page behind pc::screen(). Tests set the cursor
// through function 02h, act at that position, then look at the page directly, so a wrong write
// cannot be hidden by a matching wrong read. The fixture powers the machine on and off around each
// test; within a test the page keeps its contents, so table loops reset or refill it before each
// case. Row and column travel in the high and low byte of a word, and the page number in the high
// byte of BX.
pc::regs video(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::regs r;
    r.ax = uint16_t(ah << 8 | al);
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    pc::intr(0x10, r);
    return r;
}

void goto_rc(int row, int col) { video(0x02, 0, 0, 0, uint16_t(row << 8 | col)); }

std::string row_chars(int row, int from = 0, int n = pc::text_page::cols) {
    std::string s;
    for (int c = from; c < from + n; ++c) s += char(pc::screen().cells[row][c].ch);
    return s;
}

// Every row holds its own letter, and every row its own attribute, so moves show.
void fill_rows() {
    for (int row = 0; row < pc::text_page::rows; ++row) {
        goto_rc(row, 0);
        // Rows 0 to 24 get A to Y with attributes 1 to 25, so a cell's attribute minus one tells
        // which row it came from. Function 09h leaves the cursor alone, hence the goto_rc for each
        // row.
        video(0x09, uint8_t('A' + row), uint16_t(row + 1), pc::text_page::cols);
    }
}

class Video : public ::testing::Test {
protected:
    void SetUp() override {
        pc::test::power_on();
    }
    void TearDown() override { pc::test::power_off(); }
};

TEST_F(Video, ResetPageIsBlankGreyOnBlackWithCursorHome) {
    // One hundred cells run past the first row, so the reset has characters and colours on two
    // rows to undo.
    video(0x09, 'X', 0x4F, 100);
    pc::reset_screen();
    const pc::text_page& p = pc::screen();
    for (int row = 0; row < p.rows; ++row)
        for (int col = 0; col < p.cols; ++col) {
            ASSERT_EQ(p.cells[row][col].ch, ' ') << row << "," << col;
            ASSERT_EQ(p.cells[row][col].attr, 0x07) << row << "," << col;
        }
    EXPECT_EQ(p.cur_row, 0);
    EXPECT_EQ(p.cur_col, 0);
}

TEST_F(Video, CursorSetReadAndModeQuery) {
    const struct { int row, col, want_row, want_col; } cases[] = {
        {0, 0, 0, 0}, {12, 40, 12, 40}, {24, 79, 24, 79}, {30, 100, 24, 79},
    };
    for (const auto& c : cases) {
        goto_rc(c.row, c.col);
        const pc::regs r = video(0x03);
        EXPECT_EQ(r.dh(), c.want_row) << c.row << "," << c.col;
        EXPECT_EQ(r.dl(), c.want_col) << c.row << "," << c.col;
        // CH and CL are the first and last scan line of the cursor shape, 6 and 7, and do not
        // depend on its position. The last case shows the position being limited: 30,100 reads
        // back as 24,79.
        EXPECT_EQ(r.cx, 0x0607);
    }
    const pc::regs m = video(0x0F);
    EXPECT_EQ(m.al(), 3);
    EXPECT_EQ(m.ah(), 80);
    EXPECT_EQ(m.bh(), 0);
}

TEST_F(Video, OtherPagesAreIgnored) {
    goto_rc(5, 5);
    // The high byte of BX selects page 1, and DX asks for row 10, column 10. If the page were
    // ignored, the cursor would leave 5,5 and the Z below would land on the visible page.
    video(0x02, 0, 0x0100, 0, 0x0A0A);          // page 1
    video(0x09, 'Z', 0x0100 | 0x1F, 3);         // page 1
    const pc::regs r = video(0x03);
    EXPECT_EQ(r.dh(), 5);
    EXPECT_EQ(r.dl(), 5);
    EXPECT_EQ(pc::screen().cells[5][5].ch, ' ');
}

TEST_F(Video, WriteCharAttrRepeatsWrapsRowsAndStopsAtPageEnd) {
    const struct { int row, col, count; int last_row, last_col; } cases[] = {
        {0, 0, 1, 0, 0},
        {3, 78, 4, 4, 1},     // runs on into the next row, as video memory does
        {24, 75, 10, 24, 79}, // clipped: nothing past the page's last cell
    };
    for (const auto& c : cases) {
        // Without a blank page, the # cells of an earlier case would be counted again.
        pc::reset_screen();
        goto_rc(c.row, c.col);
        video(0x09, '#', 0x1E, uint16_t(c.count));
        int written = 0;
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col)
                if (pc::screen().cells[row][col].ch == '#') {
                    ++written;
                    EXPECT_EQ(pc::screen().cells[row][col].attr, 0x1E);
                }
        EXPECT_EQ(pc::screen().cells[c.last_row][c.last_col].ch, '#') << c.row << "," << c.col;
        // The expected count is cut to the cells left on the page. From 24,75 that is (25 - 24) *
        // 80 - 75 = 5, although ten were asked for; from 3,78 all four fit, two on each row.
        EXPECT_EQ(written, std::min(c.count, (25 - c.row) * 80 - c.col)) << c.row << "," << c.col;
        EXPECT_EQ(pc::screen().cur_row, c.row) << "09h must not move the cursor";
        EXPECT_EQ(pc::screen().cur_col, c.col);
    }
}

TEST_F(Video, ReadCharAttrAtCursor) {
    goto_rc(7, 9);
    video(0x09, 0xDB, 0x2C, 1);
    const pc::regs r = video(0x08);
    EXPECT_EQ(r.al(), 0xDB);
    EXPECT_EQ(r.ah(), 0x2C);
}

TEST_F(Video, Teletype) {
    const struct {
        const char* name;
        int row, col;
        std::string bytes;
        int want_row, want_col;
        std::string want_text;  // the row the output started on, from column 0
    } cases[] = {
        {"plain", 2, 0, "AB", 2, 2, "AB  "},
        {"carriage return", 2, 5, "AB\r", 2, 0, "     AB "},
        {"backspace does not erase", 2, 0, "AB\b", 2, 1, "AB  "},
        {"backspace stops at column 0", 2, 0, "\b\bA", 2, 1, "A   "},
        {"bell is not drawn", 2, 0, "A\aB", 2, 2, "AB  "},
        {"line feed keeps the column", 2, 3, "A\nB", 3, 5, "   A"},
        {"wrap after column 80", 2, 79, "XY", 3, 1, ""},
    };
    // Each case starts on a blank page. In the line feed case A goes to 2,3 and moves the cursor
    // to column 4; the feed changes only the row, so B lands on 3,4 and the cursor ends at 3,5.
    for (const auto& c : cases) {
        pc::reset_screen();
        goto_rc(c.row, c.col);
        for (unsigned char b : c.bytes) video(0x0E, b);
        EXPECT_EQ(pc::screen().cur_row, c.want_row) << c.name;
        EXPECT_EQ(pc::screen().cur_col, c.want_col) << c.name;
        EXPECT_EQ(row_chars(c.row, 0, int(c.want_text.size())), c.want_text) << c.name;
    }
    // These cells belong to the wrap case, which must stay last in the table because each case
    // resets the page.
    EXPECT_EQ(pc::screen().cells[2][79].ch, 'X');
    EXPECT_EQ(pc::screen().cells[3][0].ch, 'Y');
}

TEST_F(Video, TeletypeKeepsTheCellsAttributeAndCountsBells) {
    goto_rc(4, 0);
    // Gives three blank cells a colour without moving the cursor. The teletype then writes a and b
    // into the first two; BL holds 0x4F, and 0x1E has to survive it.
    video(0x09, ' ', 0x1E, 3);
    const uint64_t bells = pc::screen().bells;
    for (unsigned char b : std::string("a\ab\a")) video(0x0E, b, 0x004F);  // BL is for graphics modes only
    EXPECT_EQ(pc::screen().cells[4][0].attr, 0x1E);
    EXPECT_EQ(pc::screen().cells[4][1].attr, 0x1E);
    EXPECT_EQ(pc::screen().bells, bells + 2);
}

TEST_F(Video, TeletypeLineFeedAtBottomScrollsWholePageWithCursorCellsAttribute) {
    fill_rows();
    goto_rc(24, 10);
    video(0x0E, '\n');
    EXPECT_EQ(row_chars(0, 0, 3), "BBB");
    EXPECT_EQ(row_chars(23, 0, 3), "YYY");
    EXPECT_EQ(row_chars(24), std::string(80, ' '));
    EXPECT_EQ(pc::screen().cells[24][0].attr, 25) << "new line takes the attribute under the cursor";
    EXPECT_EQ(pc::screen().cur_row, 24);
    EXPECT_EQ(pc::screen().cur_col, 10);

    // The same when a character at the last column wraps off the bottom row.
    goto_rc(24, 0);
    video(0x09, ' ', 0x2B, 1);
    goto_rc(24, 79);
    // The last column gets another colour than column 0. Q fills 24,79, the cursor wraps to column
    // 0 below the page, and the scroll carries Q up with its 0x5A. The new row is filled from
    // column 0, 0x2B.
    video(0x09, ' ', 0x5A, 1);
    video(0x0E, 'Q');
    EXPECT_EQ(pc::screen().cells[23][79].ch, 'Q');
    EXPECT_EQ(pc::screen().cells[23][79].attr, 0x5A);
    EXPECT_EQ(pc::screen().cells[24][40].attr, 0x2B) << "attribute of the cell at column 0 after the wrap";
    EXPECT_EQ(pc::screen().cur_col, 0);
}

TEST_F(Video, ScrollWindowUpAndDown) {
    struct window { int top, left, bottom, right; };
    const struct {
        const char* name;
        uint8_t fn, lines;
        window w;
        // Rows 2..6 at columns 9..11 (one column left of the window, two inside).
        const char* want[5];
    } cases[] = {
        {"up one", 0x06, 1, {2, 10, 5, 19}, {"CDD", "DEE", "EFF", "F  ", "GGG"}},
        {"up two", 0x06, 2, {2, 10, 5, 19}, {"CEE", "DFF", "E  ", "F  ", "GGG"}},
        {"clear with 0", 0x06, 0, {2, 10, 5, 19}, {"C  ", "D  ", "E  ", "F  ", "GGG"}},
        {"more than the height clears", 0x06, 9, {2, 10, 5, 19}, {"C  ", "D  ", "E  ", "F  ", "GGG"}},
        {"down one", 0x07, 1, {2, 10, 5, 19}, {"C  ", "DCC", "EDD", "FEE", "GGG"}},
        {"bottom-right past the page is clamped", 0x06, 1, {2, 10, 30, 200}, {"CDD", "DEE", "EFF", "FGG", "GHH"}},
        {"inverted window does nothing", 0x06, 1, {5, 10, 2, 19}, {"CCC", "DDD", "EEE", "FFF", "GGG"}},
    };
    for (const auto& c : cases) {
        // Rewrites all cells, so no case sees the scroll of the one before.
        fill_rows();
        // CX holds the top left corner, DX the bottom right, and BH, here 0x31, the fill
        // attribute. For up two, rows 2 to 5 hold C D E F inside the window: E and F move to rows
        // 2 and 3, and rows 4 and 5 turn blank, while column 9 keeps its letters.
        video(c.fn, c.lines, 0x3100, uint16_t(c.w.top << 8 | c.w.left), uint16_t(c.w.bottom << 8 | c.w.right));
        for (int i = 0; i < 5; ++i) EXPECT_EQ(row_chars(2 + i, 9, 3), c.want[i]) << c.name << " row " << 2 + i;
    }
    fill_rows();
    video(0x06, 1, 0x3100, 0x020A, 0x0513);
    EXPECT_EQ(pc::screen().cells[5][10].attr, 0x31) << "blank lines take BH";
    // This cell came up from row 5, which fill_rows gave attribute 6.
    EXPECT_EQ(pc::screen().cells[4][10].attr, 6) << "moved cells keep their attribute";
    EXPECT_EQ(row_chars(2, 19, 2), "DC") << "right of the window stays";
}

TEST_F(Video, EveryChangeBumpsGeneration) {
    uint64_t g = pc::screen().generation;
    // Remembers the counter at each call, so the answer covers only what happened since the
    // previous one. One call is needed after each action.
    const auto changed = [&] {
        const bool bumped = pc::screen().generation != g;
        g = pc::screen().generation;
        return bumped;
    };
    goto_rc(1, 1);
    EXPECT_TRUE(changed()) << "02h";
    video(0x09, 'a', 7, 1);
    EXPECT_TRUE(changed()) << "09h";
    video(0x0E, 'b');
    EXPECT_TRUE(changed()) << "0Eh";
    video(0x06, 1, 0x0700, 0, 0x184F);
    EXPECT_TRUE(changed()) << "06h";
    pc::reset_screen();
    EXPECT_TRUE(changed()) << "reset";
}

pc::handler bios_video = nullptr;
void pass_on(pc::regs& r) { bios_video(r); }

// Power on builds the adapter afresh: a blank page, the hook the program declared gone, and
// the counters going on, so a watcher of the last machine's page sees the change. Power off
// leaves the last screen standing to be read.
TEST_F(Video, PowerOnBuildsTheAdapterAfreshAndPowerOffLeavesTheLastScreen) {
    static const uint8_t bottom = 22;
    bios_video = pc::get_vector(0x10);
    pc::set_vector(0x10, pass_on);
    pc::declare_window_hook({pass_on, bios_video, &bottom, nullptr});
    ASSERT_TRUE(pc::driver_write_cell('a', 7)) << "declared";
    video(0x0E, 0x07);
    video(0x0E, 'Z');
    const uint64_t generation = pc::screen().generation, bells = pc::screen().bells;
    pc::test::power_off();
    EXPECT_EQ(pc::screen().cells[0][0].ch, 'Z') << "the last screen";
    pc::test::power_on();
    const pc::text_page& p = pc::screen();
    EXPECT_EQ(p.cells[0][0].ch, ' ');
    EXPECT_EQ(p.cur_col, 0);
    EXPECT_GT(p.generation, generation);
    EXPECT_EQ(p.bells, bells);
    pc::set_vector(0x10, pass_on);
    EXPECT_FALSE(pc::driver_write_cell('a', 7)) << "the hook declared before power on is gone";
}

}  // namespace

// A row whose last cell was written runs on into the next, as a wrapped line does, until
// the cursor is set by hand on it; scrolls carry the mark with the row, a clear drops it.
TEST_F(Video, ARowRunsOnWhenItsLastCellIsWrittenAndNotMovedFrom) {
    const pc::text_page& p = pc::screen();
    const auto teletype = [](char ch) { video(0x0E, uint8_t(ch)); };
    goto_rc(3, 78);
    teletype('a');
    EXPECT_FALSE(p.ran_on[3]) << "short of the last cell";
    teletype('b');  // the BIOS wraps by itself
    EXPECT_TRUE(p.ran_on[3]);
    EXPECT_EQ(p.cur_row, 4);

    goto_rc(5, 79);
    video(0x09, 'c', 0x07, 1);  // as a door's own teletype writes, then CR LF
    teletype('\r');
    teletype('\n');
    EXPECT_TRUE(p.ran_on[5]);
    goto_rc(6, 79);
    video(0x09, 'd', 0x07, 1);
    goto_rc(6, 0);  // set by hand on its row: placed anew, not wrapped
    EXPECT_FALSE(p.ran_on[6]);

    video(0x06, 1, 0x0700, 0x0000, uint16_t(24 << 8 | 79));  // the page up a line
    EXPECT_TRUE(p.ran_on[2] && p.ran_on[4]);
    EXPECT_FALSE(p.ran_on[3] || p.ran_on[5]);
    video(0x06, 0, 0x0700, uint16_t(4 << 8 | 10), uint16_t(4 << 8 | 79));  // a clear to the end of row 4
    EXPECT_FALSE(p.ran_on[4]);
    EXPECT_TRUE(p.ran_on[2]);
}
