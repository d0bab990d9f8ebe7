// What the host console shows: CP437 as Unicode, the headless last screen, report().
#include <string>

#include "tests/pc/core_test_fixture.h"

namespace {

TEST(Cp437, KnownBytesAsUnicode) {
    const struct {
        uint8_t byte;
        char32_t want;
    } cases[] = {
        {0x00, U' '},     {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x1A, U'\u2192'}, {'A', U'A'},
        {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x82, U'\u00E9'}, {0x9B, U'\u00A2'}, {0xB0, U'\u2591'},
        {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'},
        {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xF8, U'\u00B0'}, {0xFE, U'\u25A0'},
        {0xFF, U'\u00A0'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uint32_t(pc::core::cp437_to_unicode(c.byte)), uint32_t(c.want)) << int(c.byte);
    EXPECT_EQ(pc::core::cp437_to_utf8(0xC9), "\xE2\x95\x94");
    EXPECT_EQ(pc::core::cp437_to_utf8(0x82), "\xC3\xA9");
    EXPECT_EQ(pc::core::cp437_to_utf8('z'), "z");
}

TEST(Cp437, EveryByteIsADistinctCharacterExceptTheBlanks) {
    // The table is a bijection apart from 0 and 20h both showing as a blank.
    for (int a = 1; a < 256; ++a)
        for (int b = a + 1; b < 256; ++b)
            if (a != 0x20 && b != 0x20) {
                EXPECT_NE(pc::core::cp437_to_unicode(uint8_t(a)), pc::core::cp437_to_unicode(uint8_t(b)))
                    << a << " " << b;
            }
}

using Console = CoreMachine;

TEST_F(Console, TestMachineIsHeadless) { EXPECT_TRUE(pc::console_headless()); }

TEST_F(Console, HeadlessExitLeavesTheNonBlankRowsOnStandardError) {
    EXPECT_EXIT(
        {
            auto put = [](int row, int col, const char* s) {
                for (int i = 0; s[i]; ++i) pc::screen().cells[row][col + i].ch = uint8_t(s[i]);
            };
            put(2, 0, "first line");
            put(10, 5, "second");
            pc::screen().cells[10][20].ch = 0xC9;
            pc::exit(3);
        },
        ::testing::ExitedWithCode(3), "^first line\n     second         \xE2\x95\x94\n$");
}

TEST_F(Console, ReportWritesALineOnThePage) {
    pc::report("COM2: no line");
    pc::report("next\n");
    EXPECT_EQ(pc::test::row_text(0).substr(0, 13), "COM2: no line");
    EXPECT_EQ(pc::test::row_text(1).substr(0, 5), "next ");
    EXPECT_EQ(pc::test::cursor_row(), 2);
    EXPECT_EQ(pc::test::cursor_col(), 0);
}

}  // namespace
