// The kit's screen calls: colour codes, columns as the caller sees them, cursor moves over
// the caller's whole screen, and boxes in CP437 lines or ASCII.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kit/screen_fixture.h"
#include "tolmec/door.hpp"
#include "tolmec/screen.hpp"

namespace {

using screen_test::caller;
using screen_test::sent_by;

}  // namespace

TEST(KitColourCodes, ABarAndTwoDigitsIsAColourAndEverythingElseIsText) {
    const struct {
        const char* text;
        const char* ansi;
        const char* plain;
    } cases[] = {
        {"|14Hi|07", "\x1b[0;1;33;40mHi\x1b[0;37;40m", "Hi"},
        {"|01|17blue on blue", "\x1b[0;34;40m\x1b[0;34;44mblue on blue", "blue on blue"},
        {"|12|23", "\x1b[0;1;31;40m\x1b[0;1;31;47m", ""},  // the background keeps the foreground
        {"|16", "\x1b[0;37;40m", ""},                      // a text starts from grey on black
        {"a || b", "a | b", "a | b"},
        {"||14", "|14", "|14"},                            // a bar, then ordinary digits
        {"|24 |99 |1x |x |", "|24 |99 |1x |x |", "|24 |99 |1x |x |"},
        {"|1|15", "|1\x1b[0;1;37;40m", "|1"},              // a broken code, then a whole one
        {"50|", "50|", "50|"},
        {"|0", "|0", "|0"},
        {"\xC4|04\xC4", "\xC4\x1b[0;31;40m\xC4", "\xC4\xC4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tolmec::colour_codes(c.text, true), c.ansi) << c.text;
        EXPECT_EQ(tolmec::colour_codes(c.text, false), c.plain) << c.text;
    }
}

// Codes turned in the format string only: the caller's own text stays text.
TEST(KitColourCodes, FormatFieldsFilledAfterTheCodesStayAsTheyAre) {
    EXPECT_EQ(tolmec::format(tolmec::colour_codes("|14{}|07", true), "|12sneaky"), "\x1b[0;1;33;40m|12sneaky\x1b[0;37;40m");
}

TEST(KitScreen, ColumnsCountWhatTheCallerSees) {
    const struct {
        std::string text;
        int want;
    } cases[] = {
        {"plain", 5},
        {"\x1b[1;33;40m" + std::string(70, '=') + "\x1b[0m", 70},
        {"\xC4\xC4\xB3", 3},
        {"\x1b]0;title\a12", 2},
        {"\x1b]0;title\x1b\\12", 2},
        {"\x1b[?25l\x1b(B12", 2},
        {"a\x1b[5Cb", 7},
        {"ab\tc", 9},
        {"bell\a\r\n", 4},
        {"\x1b[12", 0},  // a sequence cut short takes nothing
    };
    for (const auto& c : cases) EXPECT_EQ(tolmec::columns(c.text), c.want) << testing::PrintToString(c.text);
}

TEST(KitScreen, MovesReachTheCallersWholeScreen) {
    const struct {
        caller who;
        int row, column;
        const char* want;
    } cases[] = {
        {{true, 23, 30, 100}, 30, 100, "\x1b[30;100H"},
        {{true, 23, 30, 100}, 31, 1, ""},
        {{true, 23, 30, 100}, 1, 101, ""},
        {{true, 23, 30, 100}, 0, 5, ""},
        {{true, 23, 0, 0}, 25, 80, "\x1b[25;80H"},  // a line that does not say: 25 x 80
        {{true, 23, 0, 0}, 26, 80, ""},
        {{false, 23, 30, 100}, 2, 2, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sent_by(c.who, "", [&](tolmec::session& door) { door.move_to(c.row, c.column); }), c.want)
            << c.row << "," << c.column << " on " << c.who.rows << "x" << c.who.columns;
}

TEST(KitScreen, BoxRowsPadToTheWidestAsTheCallerSeesIt) {
    const std::vector<std::string> lines = {"Votes", "\x1b[1;33;40mYes\x1b[0m: 12"};
    EXPECT_EQ(tolmec::box_rows(lines, tolmec::box_style::single, true),
              (std::vector<std::string>{"\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF", "\xB3 Votes   \xB3",
                                        "\xB3 \x1b[1;33;40mYes\x1b[0m: 12 \xB3", "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9"}));
    EXPECT_EQ(tolmec::box_rows(lines, tolmec::box_style::double_line, true).front(), "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    EXPECT_EQ(tolmec::box_rows(lines, tolmec::box_style::double_line, false),
              (std::vector<std::string>{"+=========+", "| Votes   |", "| \x1b[1;33;40mYes\x1b[0m: 12 |", "+=========+"}));
    EXPECT_EQ(tolmec::box_rows(lines, tolmec::box_style::single, false).back(), "+---------+");
}

TEST(KitScreen, ABoxInTheFlowIsInLinesForGraphicsAndAsciiForAPlainCaller) {
    const std::vector<std::string> lines = {"Hi"};
    const struct {
        bool graphics;
        std::string want;
    } cases[] = {
        {true, "\xDA\xC4\xC4\xC4\xC4\xBF\r\n\xB3 Hi \xB3\r\n\xC0\xC4\xC4\xC4\xC4\xD9\r\n"},
        {false, "+----+\r\n| Hi |\r\n+----+\r\n"},
    };
    for (const auto& c : cases) {
        caller who;
        who.graphics = c.graphics;
        EXPECT_EQ(sent_by(who, "", [&](tolmec::session& door) { tolmec::write_box(door, lines); }), c.want) << c.graphics;
    }
}

TEST(KitScreen, ABoxAtAPlaceIsDrawnOnlyWhereItFits) {
    const struct {
        caller who;
        int row, column, height, width;
        bool drawn;
        std::string want;
    } cases[] = {
        {{true, 23, 30, 100}, 28, 97, 3, 4, true,
         "\x1b[28;97H\xC9\xCD\xCD\xBB\x1b[29;97H\xBA  \xBA\x1b[30;97H\xC8\xCD\xCD\xBC"},
        {{true, 23, 30, 100}, 29, 97, 3, 4, false, ""},   // its bottom row would be off the screen
        {{true, 23, 30, 100}, 1, 98, 3, 4, false, ""},    // its right side too
        {{true, 23, 30, 100}, 1, 1, 1, 4, false, ""},     // too small to be a box
        {{false, 23, 30, 100}, 1, 1, 3, 4, false, ""},    // no cursor moves for a plain caller
    };
    for (const auto& c : cases) {
        bool drawn = !c.drawn;
        const std::string got = sent_by(c.who, "", [&](tolmec::session& door) {
            drawn = tolmec::draw_box(door, c.row, c.column, c.height, c.width, tolmec::box_style::double_line);
        });
        EXPECT_EQ(drawn, c.drawn) << c.row << "," << c.column;
        EXPECT_EQ(got, c.want) << c.row << "," << c.column;
    }
}
