// Output and colour on the sysop's screen of the test machine: the text path (BIOS
// video, in local_attr), the control path (DOS output through the console ANSI driver)
// and the sequences colour, cursor and clear routines send.
#include <gtest/gtest.h>

#include <string>

#include "door/internal.h"
#include "pc/test/test_machine.h"
#include "tests/door/toolkit_fixture.h"

namespace {

// Every test gets a machine of its own, with display set so that output reaches the sysop's
// screen. The tests call the door routines and then read cells, cursor and door_state back
// directly.
class IoOutput : public ::testing::Test {
protected:
    void SetUp() override {
        door_test::power_on_fresh();
        door_state.display = 1;
    }
    void TearDown() override { pc::test::power_off(); }

    // The attribute the console driver draws its next character in.
    static uint8_t console_attr() {
        // The position is taken before the write, because drawing the '#' moves the cursor on. A
        // caller loses one cell to each probe.
        const int row = pc::test::cursor_row(), col = pc::test::cursor_col();
        local_puts_dos("#");
        return pc::test::at(row, col).attr;
    }

    // INT 10h function 02h takes the row in DH and the column in DL, both counted from 0: row 3,
    // column 78 goes in as 0x034E.
    static void bios_cursor(int row, int col) {
        pc::regs r;
        r.ax = 0x0200;
        r.dx = uint16_t(row << 8 | col);
        pc::intr(0x10, r);
    }

    // On a row of blanks find_last_not_of returns npos, and adding 1 wraps it to 0, so the result
    // is an empty string.
    static std::string trimmed(int row) {
        std::string s = pc::test::row_text(row);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    // Looks at characters alone; a coloured but empty cell still counts as blank.
    static bool screen_blank() {
        for (int row = 0; row < 25; ++row)
            if (!trimmed(row).empty()) return false;
        return true;
    }
};

// local_attr receives the colour number itself while the console gets a translated attribute: 16
// is stored as 16 but drawn as 0x70. Colour 1 is left out because its result depends on the colour
// before it.
TEST_F(IoOutput, ColourTableDrawsEachColourOnTheConsole) {
    door_state.graphics = 1;
    const struct { int c; uint8_t attr; } cases[] = {
        {0, 0x07},  {2, 0x02},  {3, 0x03},  {4, 0x04},  {5, 0x05},  {6, 0x06},
        {7, 0x07},  {8, 0x08},  {9, 0x09},  {10, 0x0A}, {11, 0x0B}, {12, 0x0C},
        {13, 0x0D}, {14, 0x0E}, {15, 0x0F}, {16, 0x70}, {17, 0x74},
    };
    for (const auto& c : cases) {
        color(c.c);
        EXPECT_EQ(local_attr, c.c) << c.c;
        EXPECT_EQ(console_attr(), c.attr) << "colour " << c.c;
    }
}

// After colour 0 the console draws colour 1 as 0x01; after colour 15 the bright bit 0x08 survives
// and gives 0x09.
TEST_F(IoOutput, ColourOneKeepsBoldFromBefore) {
    door_state.graphics = 1;
    color(0);
    color(1);
    EXPECT_EQ(console_attr(), 0x01);
    color(15);
    color(1);  // no reset in its sequence: bright stays on
    EXPECT_EQ(console_attr(), 0x09);
}

TEST_F(IoOutput, OutOfRangeColourFallsBackToSeven) {
    door_state.graphics = 1;
    for (int c : {18, -1, 255}) {
        // Colour 12 goes first so that both the local attribute and the console have to change for
        // the fallback to show.
        color(12);
        color(c);
        EXPECT_EQ(local_attr, 7) << c;
        EXPECT_EQ(console_attr(), 0x07) << c;
    }
}

TEST_F(IoOutput, ColourWithGraphicsOffSendsNothingAndSetsSeven) {
    door_state.graphics = 1;
    color(12);
    door_state.graphics = 0;
    color(14);
    EXPECT_EQ(local_attr, 7);
    EXPECT_EQ(console_attr(), 0x0C);  // the console never heard of colour 14
}

// Rows 1 to 25 and columns 1 to 80 are accepted and count from 1, so 12;40 lands on 11,39. A
// refused position leaves the cursor at the 5,5 set beforehand, and so does a valid one with
// graphics off.
TEST_F(IoOutput, PosCursorOnlyInsideTheScreen) {
    const struct { int graphics, row, col, want_row, want_col; } cases[] = {
        {1, 25, 80, 24, 79}, {1, 1, 1, 0, 0},   {1, 12, 40, 11, 39},
        {1, 26, 1, 5, 5},    {1, 1, 0, 5, 5},   {1, 0, 10, 5, 5},
        {1, 10, 81, 5, 5},   {0, 10, 10, 5, 5},
    };
    for (const auto& c : cases) {
        door_state.graphics = int16_t(c.graphics);
        bios_cursor(5, 5);
        pos_cursor(c.row, c.col);
        EXPECT_EQ(pc::test::cursor_row(), c.want_row) << c.row << ";" << c.col << " g" << c.graphics;
        EXPECT_EQ(pc::test::cursor_col(), c.want_col) << c.row << ";" << c.col << " g" << c.graphics;
    }
}

TEST_F(IoOutput, ClearRowAndClearEol) {
    door_state.graphics = 1;
    for (int row = 0; row < 4; ++row) {
        bios_cursor(row, 0);
        local_puts("some text here");
    }
    // The cursor stands just after "some", so clear_eol has to remove its own cell and everything
    // to the right, and nothing to the left.
    bios_cursor(1, 4);
    clear_eol();
    clear_row(4);  // rows count from 1
    EXPECT_EQ(trimmed(0), "some text here");
    EXPECT_EQ(trimmed(1), "some");
    EXPECT_EQ(trimmed(2), "some text here");
    EXPECT_EQ(trimmed(3), "");

    door_state.graphics = 0;
    // With graphics off clear_row does nothing, even for a valid row.
    clear_row(3);
    EXPECT_EQ(trimmed(2), "some text here");
}

TEST_F(IoOutput, ClrScreenByGraphicsDisplayAndSessionEnd) {
    const struct { int graphics, display, dump; bool cleared; } cases[] = {
        {1, 1, 0, true},   // ESC [2J to both sides
        {1, 0, 0, false},  // only the caller is sent it
        {0, 1, 0, true},   // form feed to the caller, the console cleared anyway
        {0, 0, 0, true},
        {1, 1, 1, false},  // the session is ending: nothing anywhere
        {0, 0, 1, false},
    };
    for (const auto& c : cases) {
        // The flags return to fixed values before the text is drawn, so the case before can't
        // shape this one's starting screen.
        door_state.graphics = 0;
        door_state.display = 1;
        door_state.DUMP_USER = 0;
        bios_cursor(10, 0);
        local_puts("left over");
        door_state.graphics = int16_t(c.graphics);
        door_state.display = int16_t(c.display);
        door_state.DUMP_USER = int16_t(c.dump);
        clr_screen();
        EXPECT_EQ(screen_blank(), c.cleared)
            << "graphics " << c.graphics << " display " << c.display << " dump " << c.dump;
    }
}

// The wrap comes with the character in column 79, not with the one after it: 'Q' is drawn there
// and the cursor is already at row 4, column 0.
TEST_F(IoOutput, LocalPutcWrapsAfterTheLastColumn) {
    set_local_attr(0x1E);
    bios_cursor(3, 78);
    local_putc('P');
    EXPECT_EQ(pc::test::cursor_row(), 3);
    EXPECT_EQ(pc::test::cursor_col(), 79);
    local_putc('Q');
    EXPECT_EQ(pc::test::at(3, 79).ch, 'Q');
    EXPECT_EQ(pc::test::at(3, 79).attr, 0x1E);
    EXPECT_EQ(pc::test::cursor_row(), 4);
    EXPECT_EQ(pc::test::cursor_col(), 0);
}

// 0xDB changes the character but not the colour: its cell keeps the 0x07 of the fresh screen
// although local_attr is 0x1E.
TEST_F(IoOutput, LocalPutcDrawsHighBytesInTheCellsOwnAttribute) {
    set_local_attr(0x1E);
    bios_cursor(2, 0);
    local_putc('A');
    local_putc(0xDB);
    EXPECT_EQ(pc::test::at(2, 0).attr, 0x1E);
    EXPECT_EQ(pc::test::at(2, 1).ch, 0xDB);
    EXPECT_EQ(pc::test::at(2, 1).attr, 0x07);
    EXPECT_EQ(pc::test::cursor_col(), 2);
}

// An empty text is no no-op: both routines draw a character 0 and move the cursor one column.
TEST_F(IoOutput, EmptyTextsStillTakeOneCell) {
    bios_cursor(4, 10);
    local_puts("");
    EXPECT_EQ(pc::test::cursor_col(), 11);
    local_puts_dos("");
    EXPECT_EQ(pc::test::cursor_col(), 12);
    EXPECT_EQ(pc::test::at(4, 10).ch, 0);
    EXPECT_EQ(pc::test::at(4, 11).ch, 0);
}

// linenum goes up by one with display off or the carrier lost, while the cursor moves to the next
// row's start just when display is on.
TEST_F(IoOutput, NewlineCountsWhateverReachesAnyone) {
    const struct { int display, carrier_lost; } cases[] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
    for (const auto& c : cases) {
        door_state.display = int16_t(c.display);
        door_state.carrier_lost = int16_t(c.carrier_lost);
        bios_cursor(6, 20);
        const int16_t before = door_state.linenum;
        newline();
        EXPECT_EQ(door_state.linenum, before + 1) << c.display << c.carrier_lost;
        EXPECT_EQ(pc::test::cursor_row(), c.display ? 7 : 6);
        EXPECT_EQ(pc::test::cursor_col(), c.display ? 0 : 20);
    }
}

TEST_F(IoOutput, DisplayOffKeepsTheSysopsScreenUntouched) {
    door_state.display = 0;
    s_puts("to the caller");
    s_putsn("nowhere");
    s_putstd("to the caller");
    s_putc('x');
    s_putv("a", "b", nullptr);
    EXPECT_TRUE(screen_blank());
    EXPECT_EQ(pc::test::cursor_col(), 0);
}

TEST_F(IoOutput, TextPathUsesTheLocalAttribute) {
    set_local_attr(0x0B);
    s_puts("ab");
    s_putc('c');
    s_putsn("d");
    EXPECT_EQ(trimmed(0), "abcd");
    for (int col = 0; col < 4; ++col) EXPECT_EQ(pc::test::at(0, col).attr, 0x0B) << col;
}

// The null pointer ends the argument list, so a list that starts with it writes nothing and still
// returns 0. The three texts take 4 + 4 + 5 = 13 columns.
TEST_F(IoOutput, PutvWritesEachTextInOrder) {
    EXPECT_EQ(s_putv("one ", "two ", "three", nullptr), 0);
    EXPECT_EQ(s_putv(nullptr), 0);
    EXPECT_EQ(trimmed(0), "one two three");
    EXPECT_EQ(pc::test::cursor_col(), 13);
}

// Zero and negative counts change nothing. Otherwise the cursor ends on the leftmost erased cell:
// 3 from column 5 leaves "ab" and column 2.
TEST_F(IoOutput, BackSpaceErasesFromTheRight) {
    const struct { int n; const char* left; int col; } cases[] = {
        {0, "abcde", 5}, {-3, "abcde", 5}, {1, "abcd", 4}, {3, "ab", 2},
    };
    for (const auto& c : cases) {
        bios_cursor(0, 0);
        local_puts("abcde");
        back_space(c.n);
        EXPECT_EQ(trimmed(0), c.left) << c.n;
        EXPECT_EQ(pc::test::cursor_col(), c.col) << c.n;
    }
}

}  // namespace
