// The console ANSI driver: bytes in, cells and cursor out, all drawn through INT 10h.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/test/test_machine.h"

namespace {

void put(const std::string& bytes) {
    for (unsigned char b : bytes) pc::console_write(b);
}

// Reads the characters alone, so a cleared cell and a typed blank look the same. The caller keeps
// from + n within the 80 columns.
std::string row_chars(int row, int from = 0, int n = pc::text_page::cols) {
    std::string s;
    for (int c = from; c < from + n; ++c) s += char(pc::screen().cells[row][c].ch);
    return s;
}

// Rows and columns count from 0 here, while the sequences count from 1: after ESC [5;10H these
// give 4 and 9.
int cur_row() { return pc::screen().cur_row; }
int cur_col() { return pc::screen().cur_col; }
uint8_t attr_at(int row, int col) { return pc::screen().cells[row][col].attr; }

class Ansi : public ::testing::Test {
protected:
    void SetUp() override {
        pc::test::power_on();
        // A colour, a saved position or a half-read sequence from an earlier test must not reach
        // the next one, so the driver is reset along with the machine.
        pc::reset_console_driver();
    }
    void TearDown() override { pc::test::power_off(); }
};

TEST_F(Ansi, PrintableBytesDrawInCurrentAttributeAndWrapAtTheLineEnd) {
    put("\x1b[1;32mHi");
    EXPECT_EQ(row_chars(0, 0, 3), "Hi ");
    EXPECT_EQ(attr_at(0, 0), 0x0A);
    EXPECT_EQ(cur_col(), 2);

    // Column 80 is cell 79. The wrap comes as soon as that cell is drawn, not with the next
    // character, so the cursor already stands on row 1.
    put("\x1b[1;80HZ");
    EXPECT_EQ(pc::screen().cells[0][79].ch, 'Z');
    EXPECT_EQ(cur_row(), 1);
    EXPECT_EQ(cur_col(), 0);

    // At the bottom right the wrap scrolls the page.
    put("\x1b[25;79Hxy");
    EXPECT_EQ(row_chars(23, 78, 2), "xy");
    EXPECT_EQ(cur_row(), 24);
    EXPECT_EQ(cur_col(), 0);
    EXPECT_EQ(row_chars(0, 0, 2), "  ") << "row 1 scrolled off";
}

TEST_F(Ansi, ControlBytes) {
    const struct {
        const char* name;
        std::string bytes;
        int want_row, want_col;
        const char* want_text;  // row 2 from column 0
    } cases[] = {
        {"carriage return", "\x1b[3;5Hab\r", 2, 0, "    ab  "},
        {"line feed", "\x1b[3;5Hab\n", 3, 6, "    ab  "},
        {"backspace does not erase", "\x1b[3;5Hab\b", 2, 5, "    ab  "},
        {"backspace stops at column 0", "\x1b[3;1H\b\bq", 2, 1, "q       "},
        {"bell is not drawn", "\x1b[3;1Ha\ab", 2, 2, "ab      "},
        {"tab to the next multiple of 8", "\x1b[3;1Ha\tb", 2, 9, "a       b"},
        {"tab from a stop", "\x1b[3;9H\tc", 2, 17, "                c"},
        {"tab never wraps", "\x1b[3;76H\t\tc", 3, 0, ""},
    };
    for (const auto& c : cases) {
        pc::reset_screen();
        put(c.bytes);
        EXPECT_EQ(cur_row(), c.want_row) << c.name;
        EXPECT_EQ(cur_col(), c.want_col) << c.name;
        const std::string want = c.want_text;
        // Only as many cells as want_text has are compared, so the empty text of the last case
        // checks nothing here; its cell is looked at after the loop.
        EXPECT_EQ(row_chars(2, 0, int(want.size())), want) << c.name;
    }
    // Needs the tab case to stay last in the table, since its screen is still up. From column 75
    // the next stop would be 80, so the first tab goes to 79, the second stays there, and c is
    // drawn before the wrap.
    EXPECT_EQ(pc::screen().cells[2][79].ch, 'c') << "tab stopped at the last column";
    const uint64_t bells = pc::screen().bells;
    put("\a\a");
    EXPECT_EQ(pc::screen().bells, bells + 2);
}

TEST_F(Ansi, CursorSequences) {
    const struct {
        std::string bytes;
        int want_row, want_col;  // 0-based
    } cases[] = {
        {"\x1b[H", 0, 0},
        {"\x1b[5;10H", 4, 9},
        {"\x1b[5;10f", 4, 9},
        {"\x1b[;10H", 0, 9},
        {"\x1b[5H", 4, 0},
        {"\x1b[5;H", 4, 0},
        {"\x1b[0;0H", 0, 0},
        {"\x1b[99;200H", 24, 79},
        {"\x1b[10;10H\x1b[A", 8, 9},
        {"\x1b[10;10H\x1b[3A", 6, 9},
        {"\x1b[10;10H\x1b[0A", 8, 9},
        {"\x1b[10;10H\x1b[40A", 0, 9},
        {"\x1b[10;10H\x1b[B", 10, 9},
        {"\x1b[10;10H\x1b[99B", 24, 9},
        {"\x1b[10;10H\x1b[C", 9, 10},
        {"\x1b[10;10H\x1b[5C", 9, 14},
        {"\x1b[10;10H\x1b[500C", 9, 79},
        {"\x1b[10;10H\x1b[D", 9, 8},
        {"\x1b[10;10H\x1b[50D", 9, 0},
        {"\x1b[7;3H\x1b[s\x1b[20;20H\x1b[u", 6, 2},
    };
    // The screen is not reset between cases, as each one starts with an absolute move. A missing
    // or zero number counts as 1, so ESC [0A goes from row 9 to 8, and moves stop at the page's
    // edge: 500C ends in column 79.
    for (const auto& c : cases) {
        put(c.bytes);
        EXPECT_EQ(cur_row(), c.want_row) << testing::PrintToString(c.bytes);
        EXPECT_EQ(cur_col(), c.want_col) << testing::PrintToString(c.bytes);
    }
}

// The attribute byte holds the foreground in bits 0-2, bright in 3, the background in 4-6 and
// blink in 7. ANSI numbers red 1 and blue 4, the PC the other way round, so 1;31;44 gives 1Ch.
// Reverse swaps the colours but leaves bright with the foreground (1;7 gives 78h), and 8 gives the
// text its background's colour (32;41;8 gives 44h).
TEST_F(Ansi, SelectGraphicRendition) {
    const struct {
        std::string bytes;
        uint8_t want;
    } cases[] = {
        {"\x1b[0m", 0x07},
        {"\x1b[m", 0x07},
        {"\x1b[1m", 0x0F},
        {"\x1b[5m", 0x87},
        {"\x1b[7m", 0x70},
        {"\x1b[1;7m", 0x78},
        {"\x1b[8m", 0x00},
        {"\x1b[1;31;44m", 0x1C},
        {"\x1b[0;33;40m", 0x06},
        {"\x1b[0;30;47m", 0x70},
        {"\x1b[1;34;40m\x1b[34;40;40m", 0x09},  // no leading 0: bold stays
        {"\x1b[1;5;36m\x1b[22;25m", 0x03},
        {"\x1b[7m\x1b[27m", 0x07},
        {"\x1b[35;42m\x1b[39m", 0x27},
        {"\x1b[35;42m\x1b[49m", 0x05},
        {"\x1b[32;41;8m", 0x44},
        {"\x1b[1;4;32m", 0x0A},  // underline has no look here and costs nothing else
        {"\x1b[31m\x1b[0m", 0x07},
    };
    for (const auto& c : cases) {
        put("\x1b[0m\x1b[H");
        put(c.bytes);
        put("*");
        EXPECT_EQ(attr_at(0, 0), c.want) << testing::PrintToString(c.bytes);
    }
}

TEST_F(Ansi, ClearScreenAndEraseLineUseTheCurrentAttribute) {
    put("\x1b[3;3Hsome text\x1b[10;1Hmore");
    // Column 6 is cell 5, the e of "some": the erase takes the cursor's own cell and runs to cell
    // 79, while cell 4 keeps its m and its 07h. The cursor does not move.
    put("\x1b[0;30;47m\x1b[3;6H\x1b[K");
    EXPECT_EQ(row_chars(2, 0, 8), "  som   ");
    EXPECT_EQ(attr_at(2, 4), 0x07);
    EXPECT_EQ(attr_at(2, 5), 0x70);
    EXPECT_EQ(attr_at(2, 79), 0x70);
    EXPECT_EQ(attr_at(3, 5), 0x07) << "only that line";
    EXPECT_EQ(cur_row(), 2);
    EXPECT_EQ(cur_col(), 5);

    put("\x1b[44m\x1b[2J");
    EXPECT_EQ(row_chars(9, 0, 4), "    ");
    EXPECT_EQ(attr_at(24, 79), 0x10);
    EXPECT_EQ(attr_at(0, 0), 0x10);
    EXPECT_EQ(cur_row(), 0);
    EXPECT_EQ(cur_col(), 0);
}

// A small ANSI screen of our own: a framed title, colours, cursor moves and CP437 blocks.
TEST_F(Ansi, DrawsAnAnsiScreenCellByCell) {
    // On the last row ESC [C steps over cell 4 without drawing, so that cell keeps the blank and
    // 07h from the clear. The position saved after the three shades is row 3, column 8, and the
    // restore brings the ! back there after "top" is drawn on row 0.
    const std::string art =
        "\x1b[0m\x1b[2J"
        "\x1b[1;1H\x1b[1;37;44m\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB"
        "\x1b[2;1H\xBA\x1b[33mTOLMEC\x1b[37m\xBA"
        "\x1b[3;1H\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBC\x1b[0m"
        "\x1b[2;12H\x1b[5;31mHOT\x1b[0m  \x1b[7mrev\x1b[0m"
        "\r\n\r\n\x1b[32m\xDB\xDB\x1b[1m\xDB\xDB\x1b[C\x1b[0;36;41m\xB0\xB1\xB2"
        "\x1b[s\x1b[1;20H\x1b[0;1;35mtop\x1b[u\x1b[0m!";
    put(art);

    const std::map<char, uint8_t> legend = {
        {'.', 0x07}, {'w', 0x1F}, {'y', 0x1E}, {'r', 0x84}, {'v', 0x70},
        {'g', 0x02}, {'G', 0x0A}, {'c', 0x43}, {'m', 0x0D},
    };
    const struct { const char* text; const char* attrs; } want[] = {
        {"\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB           top ", "wwwwwwww...........mmm."},
        {"\xBA" "TOLMEC\xBA   HOT  rev    ", "wyyyyyyw...rrr..vvv...."},
        {"\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBC               ", "wwwwwwww..............."},
        {"\xDB\xDB\xDB\xDB \xB0\xB1\xB2!              ", "ggGG.ccc..............."},
    };
    for (int row = 0; row < 4; ++row) {
        const std::string text = want[row].text, attrs = want[row].attrs;
        // The loop below walks attrs and not text, so a row whose two strings differ in length
        // could leave cells unchecked; the test stops here instead.
        ASSERT_EQ(text.size(), attrs.size());
        EXPECT_EQ(row_chars(row, 0, int(text.size())), text) << "row " << row;
        for (size_t col = 0; col < attrs.size(); ++col)
            EXPECT_EQ(int(attr_at(row, int(col))), int(legend.at(attrs[col]))) << "row " << row << " col " << col;
    }
    EXPECT_EQ(cur_row(), 3);
    EXPECT_EQ(cur_col(), 9);
}

// Each broken or foreign sequence is swallowed whole: "OK" must follow it, in the
// attribute the case names, where the case says, and the console must still work after.
TEST_F(Ansi, MalformedSequencesRecover) {
    // The closing 31m would turn the text red if the driver merely ignored the surplus parameters;
    // the wanted 07h shows that the whole sequence is dropped.
    const std::string many_params = "\x1b[" + std::string(40, ';') + "31m";
    // Thirty nines do not fit in 64 bits. The text is expected on row 0, so the sequence is
    // dropped, not held to the bottom row as 99;200H is.
    const std::string long_number = "\x1b[" + std::string(30, '9') + "H";
    const struct {
        const char* name;
        // ESC before a digit is written as two literals, since a hex escape takes in every hex
        // digit that follows it.
        std::string bytes;
        const char* want_text;  // row 0 from column 0
        uint8_t want_attr;      // of the 'O'
    } cases[] = {
        {"ESC then a letter", "\x1b" "XOK", "OK ", 0x07},
        {"ESC then a digit", "\x1b" "7OK", "OK ", 0x07},
        {"ESC with an intermediate", "\x1b(BOK", "OK ", 0x07},
        {"private sequence", "\x1b[?25lOK", "OK ", 0x07},
        {"private colour lookalike", "\x1b[?31mOK", "OK ", 0x07},
        {"too many parameters", many_params + "OK", "OK ", 0x07},
        {"overlong number", long_number + "OK", "OK ", 0x07},
        {"CAN in the middle", "\x1b[31\x18OK", "OK ", 0x07},
        {"SUB in the middle", "\x1b[1;3\x1aOK", "OK ", 0x07},
        {"ESC in the middle restarts", "\x1b[12\x1b[31mOK", "OK ", 0x04},
        {"intermediate before final", "\x1b[1 qOK", "OK ", 0x07},
        {"colon parameter", "\x1b[38:5:1mOK", "OK ", 0x07},
        {"unknown final", "\x1b[5ZOK", "OK ", 0x07},
        {"unsupported erase", "\x1b[1JOK", "OK ", 0x07},
        {"control inside acts, sequence still applies", "\x1b[3\r1mOK", "OK ", 0x04},
        {"high byte ends a sequence and shows", "\x1b[3\xB2OK", "\xB2OK ", 0x07},
        {"lone CAN and SUB are not drawn", "\x18\x1aOK", "OK ", 0x07},
    };
    for (const auto& c : cases) {
        pc::reset_screen();
        pc::reset_console_driver();
        put(c.bytes);
        const std::string want = c.want_text;
        EXPECT_EQ(row_chars(0, 0, int(want.size())), want) << c.name;
        // The O marks where the text proper begins: column 0, or 1 where B2h is drawn first. The
        // cursor must then stand just past the K, at o + 2.
        const int o = int(want.find('O'));
        EXPECT_EQ(attr_at(0, o), c.want_attr) << c.name;
        EXPECT_EQ(cur_row(), 0) << c.name;
        EXPECT_EQ(cur_col(), o + 2) << c.name;
        // Nothing is left half-parsed: a plain sequence works straight after.
        put("\x1b[0;1;33m\x1b[2;1H!");
        EXPECT_EQ(pc::screen().cells[1][0].ch, '!') << c.name;
        EXPECT_EQ(attr_at(1, 0), 0x0E) << c.name;
    }
}

// Whoever hooks INT 10h sees every bit of the driver's drawing, in order.
std::vector<uint16_t> seen;  // AH << 8 | AL for teletype, AH << 8 otherwise
pc::handler bios = nullptr;
// Keeps the character for the teletype alone, so CR is noted as 0E0Dh, and just the function
// number for the rest. It calls on to bios, which must hold the former handler before this goes on
// the vector.
void recording_hook(pc::regs& r) {
    seen.push_back(uint16_t(r.ah() == 0x0E ? r.ax : r.ah() << 8));
    bios(r);
}
void swallowing_hook(pc::regs&) {}

TEST_F(Ansi, HookOnVideoVectorSeesAllDrawing) {
    bios = pc::get_vector(0x10);
    ASSERT_NE(bios, nullptr);
    seen.clear();
    pc::set_vector(0x10, recording_hook);
    put("A\x1b[2;3H\x1b[K\r\n\a");
    pc::set_vector(0x10, bios);
    const std::vector<uint16_t> want = {
        0x0900, 0x0300, 0x0200,  // 'A', read cursor, step right
        0x0200,                  // ESC [2;3H
        0x0300, 0x0600,          // ESC [K
        0x0E0D, 0x0E0A, 0x0E07,  // CR LF BEL
    };
    EXPECT_EQ(seen, want);
    EXPECT_EQ(pc::screen().cells[0][0].ch, 'A');

    // A hook that takes everything leaves the page untouched: no drawing goes round it.
    const uint64_t g = pc::screen().generation;
    pc::set_vector(0x10, swallowing_hook);
    put("text\x1b[2J\x1b[5;5H\x1b[Kmore\r\n\t\b");
    pc::set_vector(0x10, bios);
    EXPECT_EQ(pc::screen().generation, g);
}

// A hook that declared it keeps a window of rows 0-bottom is spared the calls it would hand
// to the BIOS as they came; everything else, and every call once it is not the one at the
// vector with the BIOS below it, still reaches it.
void front_hook(pc::regs& r) { recording_hook(r); }
std::vector<uint8_t> noted;

TEST_F(Ansi, DeclaredWindowHookIsSparedOnlyWhatItHandsOnAsItCame) {
    bios = pc::get_vector(0x10);
    // The declaration takes this row by address, so the local has to live until the declaration is
    // withdrawn at the end of the test.
    const uint8_t bottom = 22;
    enum class setup { declared, below_not_bios, hook_in_front, withdrawn };
    const struct {
        const char* name;
        setup how;
        std::string bytes;
        // Empty means that the hook saw nothing. A wrap from row 0 to row 1 goes unseen, but on
        // row 22, the window's last, the step down leaves the window and 0E0Ah reaches the hook.
        // Clears and a tab's blanks reach it even inside the window.
        std::vector<uint16_t> want;
        size_t spared_writes;  // 09h calls done without the hook, their attribute noted
    } cases[] = {
        {"text and moves inside the window", setup::declared, "AB\x1b[2;3H\x1b[u", {}, 2},
        {"a move below the window", setup::declared, "\x1b[25;1H", {0x0200}, 0},
        {"clears and the teletype's moves", setup::declared, "\x1b[2J\r\n\a\b", {0x0600}, 0},
        {"a tab's blanks", setup::declared, "\t", {0x0E20, 0x0E20, 0x0E20, 0x0E20, 0x0E20, 0x0E20, 0x0E20, 0x0E20}, 0},
        {"a line feed on the bottom row", setup::declared, "\x1b[23;5H\b\r\n\a", {0x0E0A}, 0},
        {"a line feed below the window", setup::declared, "\x1b[25;5H\n\b", {0x0200, 0x0E0A}, 0},
        {"a wrap at the last column", setup::declared, "\x1b[1;80HZ", {}, 1},
        {"a wrap on the bottom row", setup::declared, "\x1b[23;80HZ", {0x0E0A}, 1},
        {"the teletype below something else", setup::below_not_bios, "\r\n", {0x0E0D, 0x0E0A}, 0},
        {"something else below the hook", setup::below_not_bios, "A", {0x0900, 0x0300, 0x0200}, 0},
        {"another handler in front", setup::hook_in_front, "A", {0x0900, 0x0300, 0x0200}, 0},
        {"the declaration withdrawn", setup::withdrawn, "A", {0x0900, 0x0300, 0x0200}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::reset_screen();
        pc::reset_console_driver();
        seen.clear();
        noted.clear();
        // front_hook records just as recording_hook does but is another function, so the vector no
        // longer holds the declared hook and nothing is spared.
        pc::set_vector(0x10, c.how == setup::hook_in_front ? front_hook : recording_hook);
        // For below_not_bios the declaration alone names another handler below; recording_hook
        // itself still calls bios, so the calls it gets are carried out as before.
        pc::declare_window_hook({recording_hook, c.how == setup::below_not_bios ? swallowing_hook : bios, &bottom,
                                 [](uint8_t attr) { noted.push_back(attr); }});
        if (c.how == setup::withdrawn) pc::declare_window_hook({});
        // The colour makes no video call, so it adds nothing to seen; it gives the spared writes
        // an attribute, 0Ch, that differs from the default 07h.
        put("\x1b[1;31m" + c.bytes);
        pc::set_vector(0x10, bios);
        EXPECT_EQ(seen, c.want);
        EXPECT_EQ(noted, std::vector<uint8_t>(c.spared_writes, 0x0C));  // bright red
    }
    pc::declare_window_hook({});
}

}  // namespace
