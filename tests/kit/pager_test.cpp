// The kit's pager: rows and columns counted as the caller sees them, pages fitted to the
// caller's screen, the prompt on a row of its own, and ANSI/plain file pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kit/screen_fixture.h"
#include "tolmec/door.hpp"
#include "tolmec/pager.hpp"

namespace {

using screen_test::caller;
using screen_test::sent_by;
using namespace std::string_literals;

// Taken from the defaults, so the expected bytes follow the prompt's wording if it changes. It has
// to stand above the next constant, which reads its size while the file's constants are being set
// up.
const std::string prompt = tolmec::pager_options{}.prompt;
// Back to column one, a blank for each byte of the prompt, and back again, so that the next text
// starts where the prompt stood.
const std::string erase = "\r" + std::string(prompt.size(), ' ') + "\r";

// "Line N" lines from..to, each with CR LF; every one in yellow and back when `coloured`.
std::string numbered(int from, int to, bool coloured = false) {
    // Both ends count: numbered(4, 4) is one line, and a range with from above to gives an empty
    // string.
    std::string s;
    for (int i = from; i <= to; ++i)
        s += (coloured ? "\x1b[1;33;40m" : "") + ("Line " + std::to_string(i)) + (coloured ? "\x1b[0m" : "") + "\r\n";
    return s;
}

// 70 visible characters between 14 bytes of colour sequences.
const std::string seventy = "\x1b[1;33;40m" + std::string(70, '=') + "\x1b[0m";
// The letters change at column 80, so a wrap on an 80-column screen falls exactly between the a's
// and the b's.
const std::string hundred = std::string(80, 'a') + std::string(20, 'b');

}  // namespace

// The keys stand for the answers at the prompts: Enter, space and Y go on a page, C runs to the
// end, N and Esc stop. A case with no keys expects no prompt at all.
TEST(KitPager, RowsAreCountedAsTheCallerSeesThem) {
    const struct {
        const char* what;
        // In order: graphics, the drop file's page length, screen rows, screen columns. Zero rows
        // and columns mean the size is not known.
        caller who;
        // The wanted bytes include each prompt and its erasing. Traced for the 100-wide lines on 6
        // rows: a page has 5 rows and a line takes two, so the first page holds two lines and the
        // 80 a's of the third; the prompt comes there, and the 20 b's follow once Y is pressed.
        std::string text, keys, want;
        tolmec::page_result result;
    } cases[] = {
        {"colour bytes take no column: 70 visible + 14 colour bytes is one row", {true, 60, 24, 80},
         [] { std::string s; for (int i = 0; i < 30; ++i) s += seventy + "\r\n"; return s; }(), "N",
         [] { std::string s; for (int i = 0; i < 23; ++i) s += seventy + "\r\n"; return s + prompt + erase; }(),
         tolmec::page_result::stopped},
        {"a 100-wide line on an 80-wide caller wraps to two rows", {true, 60, 6, 80}, hundred + "\r\n" + hundred + "\r\n" + hundred + "\r\n", "Y",
         std::string(80, 'a') + "\r\n" + std::string(20, 'b') + "\r\n" + std::string(80, 'a') + "\r\n" + std::string(20, 'b') + "\r\n" +
             std::string(80, 'a') + "\r\n" + prompt + erase + std::string(20, 'b') + "\r\n",
         tolmec::page_result::shown},
        {"a line exactly as wide as the screen is one row", {true, 60, 3, 10}, "0123456789\r\n0123456789\r\nx\r\n", "\r",
         "0123456789\r\n0123456789\r\n" + prompt + erase + "x\r\n", tolmec::page_result::shown},
        {"a 6-row caller gets 5-line pages; the space bar goes on, C shows the rest", {true, 60, 6, 80}, numbered(1, 12), " C",
         numbered(1, 5) + prompt + erase + numbered(6, 10) + prompt + erase + numbered(11, 12), tolmec::page_result::shown},
        {"the drop file's page length when it is the smaller", {true, 3, 24, 80}, numbered(1, 4), "\r",
         numbered(1, 3) + prompt + erase + numbered(4, 4), tolmec::page_result::shown},
        {"a screen the line does not tell is taken as 24 rows", {true, 60, 0, 0}, numbered(1, 30, true), "\x1b",
         numbered(1, 23, true) + prompt + erase, tolmec::page_result::stopped},
        {"a page that ends the text asks nothing", {true, 60, 6, 80}, numbered(1, 5), "", numbered(1, 5),
         tolmec::page_result::shown},
        {"page length 0 never stops", {true, 0, 6, 80}, numbered(1, 12), "", numbered(1, 12), tolmec::page_result::shown},
        {"a terminal's string (a window title) takes no column", {true, 60, 24, 10}, "\x1b]0;a title\a0123456789\r\n",
         "", "\x1b]0;a title\a0123456789\r\n", tolmec::page_result::shown},
        {"a lone LF goes as CR LF; a tab to the next stop of 8", {true, 60, 24, 80}, "a\tb\nc\r\n", "", "a       b\r\nc\r\n",
         tolmec::page_result::shown},
        {"a plain caller gets no sequence; a cursor-forward becomes its blanks", {false, 60, 24, 80},
         "\x1b[1;33;40mHi\x1b[0m\x1b[3Cthere\r\n", "", "Hi   there\r\n", tolmec::page_result::shown},
        {"cursor-forward counts its columns towards the width", {true, 60, 24, 10}, "ab\x1b[6Ccdef\r\n", "",
         "ab\x1b[6Ccd\r\nef\r\n", tolmec::page_result::shown},
        {"keys other than the prompt's are ignored", {true, 60, 3, 80}, numbered(1, 3), "xz5n", numbered(1, 2) + prompt + erase,
         tolmec::page_result::stopped},
    };
    for (const auto& c : cases) {
        tolmec::page_result result{};
        const std::string got = sent_by(c.who, c.keys, [&](tolmec::session& door) { result = tolmec::page_text(door, c.text); });
        // The whole output is compared, so a prompt too many, a missing erase or a line sent after
        // a stop fails the case.
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
    }
}

// The result is the smaller of the page length and the screen's rows less one for the prompt: 10
// against 29 gives 10, 60 against 29 gives 29. Unknown rows count as 24. A one-row screen still
// gives 1, because 0 is kept for page length 0, which means no stops.
TEST(KitPager, PageRowsFitThePageAndItsPromptOnTheCallersScreen) {
    const struct {
        caller who;
        int want;
    } cases[] = {
        {{true, 60, 24, 80}, 23}, {{true, 60, 30, 100}, 29}, {{true, 60, 6, 80}, 5},  {{true, 10, 30, 100}, 10},
        {{true, 60, 0, 0}, 23},   {{true, 0, 30, 100}, 0},   {{true, 60, 1, 80}, 1},
    };
    for (const auto& c : cases) {
        // Starts at a value no case wants, since 0 is a valid answer here and would hide a body
        // that never ran.
        int got = -1;
        sent_by(c.who, "", [&](tolmec::session& door) { got = tolmec::page_rows(door); });
        EXPECT_EQ(got, c.want) << c.who.rows << "x" << c.who.columns << ", page length " << c.who.page_length;
    }
}

// The door's own lines, with no scratch file: the guide's pager on two screens.
TEST(KitPager, LinesTheDoorMadeArePagedToTheScreen) {
    // The lines carry no line ending; the CR LF expected below is added by the pager.
    std::vector<std::string> lines;
    for (int i = 1; i <= 100; ++i) lines.push_back("\x1b[1;36;40mLine " + std::to_string(i) + "\x1b[0m");
    for (const caller who : {caller{true, 60, 24, 80}, caller{true, 60, 30, 100}}) {
        const std::string got = sent_by(who, "N", [&](tolmec::session& door) {
            EXPECT_EQ(tolmec::page_lines(door, lines), tolmec::page_result::stopped);
        });
        const std::string last = lines[size_t(who.rows - 2)] + "\r\n";
        // Stops the test when the output is too short; otherwise the subtraction below would wrap
        // round and substr would throw.
        ASSERT_GE(got.size(), last.size() + prompt.size() + erase.size()) << got;
        // Comparing the tail is enough to show that N ended the paging, as a further page would
        // come after the erase.
        EXPECT_EQ(got.substr(got.size() - last.size() - prompt.size() - erase.size()), last + prompt + erase)
            << "the page ends at Line " << who.rows - 1;
    }
}

// Names are given in lower case in some cases while the files are in upper case, so the lookup has
// to match regardless of case.
TEST(KitPager, AFileWithoutExtensionIsAnAnsiAndPlainPair) {
    const struct {
        const char* what;
        bool graphics;
        std::vector<std::pair<const char*, std::string>> files;
        const char* name;
        std::string want;
        // Tells a missing file from an empty text, as both would send nothing.
        tolmec::page_result result;
    } cases[] = {
        {"graphics: the ANSI one", true, {{"NEWS.ANS", "\x1b[1mansi\r\n"}, {"NEWS.ASC", "plain\r\n"}}, "news",
         "\x1b[1mansi\r\n", tolmec::page_result::shown},
        {"no graphics: the plain one", false, {{"NEWS.ANS", "\x1b[1mansi\r\n"}, {"NEWS.ASC", "plain\r\n"}}, "news",
         "plain\r\n", tolmec::page_result::shown},
        {"no plain one: the ANSI one without its sequences", false, {{"NEWS.ANS", "\x1b[1mansi\r\n"}}, "NEWS", "ansi\r\n",
         tolmec::page_result::shown},
        {"no ANSI one: the plain one", true, {{"NEWS.ASC", "plain\r\n"}}, "NEWS", "plain\r\n", tolmec::page_result::shown},
        {"an extension names one file", true, {{"NEWS.ANS", "ansi\r\n"}, {"NEWS.TXT", "text\r\n"}}, "news.txt", "text\r\n",
         tolmec::page_result::shown},
        {"Ctrl-Z ends the text: a SAUCE record is not shown", true, {{"ART.ANS", "art\r\n\x1aSAUCE00 title"s}}, "ART",
         "art\r\n", tolmec::page_result::shown},
        {"neither: nothing is sent", true, {{"OTHER.ANS", "x"}}, "NEWS", "", tolmec::page_result::no_file},
    };
    for (const auto& c : cases) {
        tolmec::page_result result{};
        // Naming graphics alone leaves the caller's other fields at their defaults. The last
        // argument puts the case's files on the board for the door to find.
        const std::string got = sent_by(
            {c.graphics}, "", [&](tolmec::session& door) { result = tolmec::page_file(door, c.name); },
            [&](tolmec::test::board& board) {
                for (const auto& [name, bytes] : c.files) board.write_file(name, bytes);
            });
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
    }
}

TEST(KitPager, AHangUpAtThePromptEndsThePaging) {
    tolmec::test::board board;
    board.write_file("DOOR.SYS", screen_test::door_sys({true, 5}));
    board.on_wait([&] {
        board.hang_up();
        return false;
    });
    tolmec::page_result result{};
    board.run({"DOOR.SYS"}, [&](tolmec::session& door) {
        result = tolmec::page_text(door, numbered(1, 20));
        return 0;
    });
    // A lost caller is told apart from one who pressed N or Esc, which gives stopped.
    EXPECT_EQ(result, tolmec::page_result::ended);
    const std::string sent = board.received();
    EXPECT_NE(sent.find(numbered(1, 5) + prompt), std::string::npos) << testing::PrintToString(sent);
    EXPECT_EQ(sent.find("Line 6"), std::string::npos);
}

// A sequence that spans two of the pager's pieces still reaches the sysop's screen whole:
// its tail never shows there as text.
TEST(KitPager, TheSysopsScreenGetsEverySequenceWhole) {
    tolmec::test::board board;
    board.write_file("DOOR.SYS", screen_test::door_sys({true, 60}));
    board.set_screen_size(24, 2000);  // so that nothing wraps and the piece ends where it is put
    std::vector<std::string> rows;
    board.run({"DOOR.SYS"}, [&](tolmec::session& door) {
        door.clear_screen();
        // The sequence is 10 bytes long and takes bytes 1021 to 1030. A cut after byte 1024 would
        // leave "33;40m" at the head of the next piece, which is the tail looked for below.
        tolmec::page_text(door, std::string(1020, 'x') + "\x1b[1;33;40myy\r\n");
        // Read while the door is still running, and over many rows because the long line wraps on
        // the sysop's narrower screen.
        for (int r = 1; r <= 23; ++r) rows.push_back(board.screen_row(r));
        return 0;
    });
    bool yy = false;
    for (const std::string& row : rows) {
        EXPECT_EQ(row.find("40m"), std::string::npos) << row;
        // The x before yy shows that the text goes on directly after the sequence. Without this
        // check an empty screen would pass the one above.
        yy = yy || row.find("xyy") != std::string::npos;
    }
    EXPECT_TRUE(yy) << "the text after the sequence is on the screen";
}
