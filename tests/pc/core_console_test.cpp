// What the host console shows: CP437 as Unicode, the headless last screen, report().
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/core/cp437.h"
#include "pc/host/host.h"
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

// A cell on the sysop's terminal: UTF-8 there, else one printable ASCII character. Box
// pieces such as 0xBC (U+255D, bytes E2 95 9D) would be C1 controls on an 8-bit terminal.
TEST(Cp437, CellTextForUtf8AndAsciiTerminals) {
    const struct {
        uint8_t byte;
        const char* utf8;
        char ascii;
    } cases[] = {
        {0x00, " ", ' '},           {0x01, "\xE2\x98\xBA", '?'}, {0x07, "\xE2\x80\xA2", '?'},
        {0x0D, "\xE2\x99\xAA", '?'}, {0x1B, "\xE2\x86\x90", '<'}, {0x1F, "\xE2\x96\xBC", 'v'},
        {'A', "A", 'A'},            {0x7F, "\xE2\x8C\x82", '?'}, {0x82, "\xC3\xA9", 'e'},
        {0x8E, "\xC3\x84", 'A'},    {0x9B, "\xC2\xA2", 'c'},     {0xB0, "\xE2\x96\x91", '#'},
        {0xB3, "\xE2\x94\x82", '|'}, {0xBC, "\xE2\x95\x9D", '+'}, {0xBD, "\xE2\x95\x9C", '+'},
        {0xC4, "\xE2\x94\x80", '-'}, {0xCD, "\xE2\x95\x90", '-'}, {0xDB, "\xE2\x96\x88", '#'},
        {0xE1, "\xC3\x9F", 'B'},    {0xFF, "\xC2\xA0", ' '},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pc::host_console::cell_text(c.byte, true), c.utf8) << int(c.byte);
        EXPECT_EQ(pc::host_console::cell_text(c.byte, false), std::string(1, c.ascii)) << int(c.byte);
    }
    // No cell writes a control: neither a C0 or C1 byte in ASCII, nor such a code point in UTF-8.
    for (int b = 0; b < 256; ++b) {
        const std::string ascii = pc::host_console::cell_text(uint8_t(b), false);
        ASSERT_EQ(ascii.size(), 1u) << b;
        EXPECT_TRUE(ascii[0] >= 0x20 && ascii[0] < 0x7F) << b;
        const char32_t u = pc::core::cp437_to_unicode(uint8_t(b));
        EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0)) << b;
    }
}

using Console = CoreMachine;

TEST_F(Console, TestMachineIsHeadless) { EXPECT_TRUE(pc::console_headless()); }

// Headless, the last screen goes to the file TOLMEC_LAST_SCREEN names, and never to
// standard error, which may be the caller's.
TEST_F(Console, HeadlessExitLeavesTheNonBlankRowsOnlyInTheFileAskedFor) {
    const std::string path = ::testing::TempDir() + "/last-screen-" + std::to_string(getpid());
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked);
        unlink(path.c_str());
        EXPECT_EXIT(
            {
                if (asked) setenv("TOLMEC_LAST_SCREEN", path.c_str(), 1);
                else unsetenv("TOLMEC_LAST_SCREEN");
                auto put = [](int row, int col, const char* s) {
                    for (int i = 0; s[i]; ++i) pc::screen().cells[row][col + i].ch = uint8_t(s[i]);
                };
                put(2, 0, "first line");
                put(10, 5, "second");
                pc::screen().cells[10][20].ch = 0xC9;
                pc::exit(3);
            },
            ::testing::ExitedWithCode(3), "^$");
        std::ifstream in(path, std::ios::binary);
        const std::string shown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(shown, asked ? "first line\n     second         \xE2\x95\x94\n" : "");
    }
    unlink(path.c_str());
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
