// The caller's screen size and the page length open_door fits to it: the rule as a table,
// then whole opens on the test machine with the caller's line telling a size or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/session/screen_size.h"
#include "pc/test/test_line.h"
#include "pc/test/test_machine.h"
#include "tests/door/toolkit_fixture.h"

namespace {

// A length above 0 is cut to one less than the rows, but not below 1: 25 on 25 rows gives 24, and
// 10 on 1 row gives 1, since 0 would turn the pauses off. A given 0 stays 0. The rows with
// assumed_screen_rows show that it cuts 30 to 23.
TEST(PageLengthForScreen, APageAndTheRowsAroundItFit) {
    const struct {
        int given, rows, want;
    } cases[] = {
        {23, 25, 23}, {24, 25, 24}, {25, 25, 24},  {255, 25, 24}, {0, 25, 0},
        {10, 25, 10}, {23, 24, 23}, {24, 24, 23},  {60, 50, 49},  {25, 60, 25},
        {10, 3, 2},   {10, 2, 1},   {10, 1, 1},    {0, 2, 0},     {23, assumed_screen_rows, 23},
        {30, assumed_screen_rows, 23}, {22, assumed_screen_rows, 22},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page_length_for_screen(uint8_t(c.given), c.rows), c.want) << c.given << " on " << c.rows << " rows";
}

std::string door_sys(bool remote, int page_length) {
    std::vector<std::string> l(31, "0");
    l[0] = remote ? "COM1:" : "COM0:";
    l[1] = "2400";
    l[9] = "PAT Q CALLER";
    l[18] = "60";
    l[19] = "GR";
    l[20] = std::to_string(page_length);
    std::string out;
    for (const auto& s : l) out += s + "\r\n";
    return out;
}

class ScreenSize : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("TOLMEC_PAGE_LENGTH");
        door_test::power_on_fresh({2026, 12, 22, 12, 0, 0});
    }
    void TearDown() override {
        pc::test::power_off();
        unsetenv("TOLMEC_PAGE_LENGTH");
    }
    static void open_with(bool remote, int page_length) {
        std::ofstream(pc::test::temp_dir() + "/DOOR.SYS", std::ios::binary) << door_sys(remote, page_length);
        open_door("DOOR.SYS", nullptr, nullptr);
    }
    // A machine of its own for each case: the caller's screen at the open, the sysop's setting.
    static void open_fresh(bool remote, int page_length, int rows, int cols, const char* forced) {
        pc::test::power_off();
        door_test::power_on_fresh({2026, 12, 22, 12, 0, 0});
        if (forced) setenv("TOLMEC_PAGE_LENGTH", forced, 1);
        else unsetenv("TOLMEC_PAGE_LENGTH");
        pc::test::com(1).set_screen_size(rows, cols);
        open_with(remote, page_length);
    }
};

TEST_F(ScreenSize, OpenFitsTheDropFilesPageLengthToTheCallersScreen) {
    const struct {
        const char* what;
        bool remote;
        int rows, cols;  // what the caller's line says; 0 rows: nothing
        int given;
        const char* forced;  // TOLMEC_PAGE_LENGTH
        int want;
        bool known;
    } cases[] = {
        {"unknown, 23 stands", true, 0, 0, 23, nullptr, 23, false},
        {"unknown, 25 fits 24 rows", true, 0, 0, 25, nullptr, 23, false},
        {"unknown, 0 stays no pauses", true, 0, 0, 0, nullptr, 0, false},
        {"25 rows, 25 would scroll", true, 25, 80, 25, nullptr, 24, true},
        {"25 rows, 20 fits", true, 25, 80, 20, nullptr, 20, true},
        {"20 rows, 23 would scroll", true, 20, 80, 23, nullptr, 19, true},
        {"50 rows, 40 fits", true, 50, 132, 40, nullptr, 40, true},
        {"the sysop forces a longer page", true, 25, 80, 25, "40", 40, true},
        {"the sysop forces no pauses", true, 0, 0, 23, "0", 0, false},
        {"set but empty counts as unset", true, 25, 80, 25, "", 24, true},
        {"a local session has no caller's screen", false, 20, 80, 23, nullptr, 23, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open_fresh(c.remote, c.given, c.rows, c.cols, c.forced);
        EXPECT_EQ(door_state.page_length, c.want);
        int rows = -1, cols = -1;
        EXPECT_EQ(caller_screen_size(rows, cols), c.known);
        if (c.known) {
            EXPECT_EQ(rows, c.rows);
            EXPECT_EQ(cols, c.cols);
        }
    }
}

// Asked afresh: a caller who resizes is seen at the new size.
TEST_F(ScreenSize, TheCallersScreenIsReadAsItIsNow) {
    pc::test::com(1).set_screen_size(25, 80);
    open_with(true, 23);
    // The change comes after the open, so an answer remembered from then would still be 25 by 80.
    pc::test::com(1).set_screen_size(40, 100);
    int rows = 0, cols = 0;
    ASSERT_TRUE(caller_screen_size(rows, cols));
    EXPECT_EQ(rows, 40);
    EXPECT_EQ(cols, 100);
}

// Each page fits the screen as the caller's line tells it when that page starts: a caller
// who resizes (a NAWS, a pty's window), or whose size comes only after the open, gets
// pages of the new size, never longer than the drop file's; the sysop's forced length
// and a drop file's 0 stand. Counted in what the caller receives, pages of a display.
TEST_F(ScreenSize, EachPageFitsTheScreenAsItIsWhenThePageStarts) {
    const struct {
        const char* what;
        int at_open, given;  // rows the line tells at the open (0: nothing), the drop file's page
        const char* forced;
        int before, at_prompt;  // rows told before the display, and while its first prompt waits
        int first, second;      // lines on the first and second page (0: no prompt)
    } cases[] = {
        {"80x40 to 80x6 at the menu", 40, 23, nullptr, 6, 6, 5, 5},
        {"back to 80x40 at the prompt", 40, 23, nullptr, 6, 40, 5, 23},
        {"a small screen grows, up to the drop file's", 6, 23, nullptr, 40, 60, 23, 23},
        {"a size told after the open", 0, 23, nullptr, 10, 10, 9, 9},
        {"no size told at all", 0, 23, nullptr, 0, 0, 23, 23},
        {"the sysop's length stands", 40, 23, "20", 6, 6, 20, 20},
        {"no pauses stand", 40, 0, nullptr, 6, 6, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open_fresh(true, c.given, c.at_open, 80, c.forced);
        auto& caller = pc::test::com(1);
        std::string lines;
        for (int i = 1; i <= 60; ++i) lines += "line " + std::to_string(i) + "\r\n";
        std::ofstream(pc::test::temp_dir() + "/PAGES.TXT", std::ios::binary) << lines;
        caller.set_screen_size(c.before, 80);
        caller.take();
        std::string got;
        int prompts = 0;
        // At each More prompt: the first gets Enter (with the caller's window resized while
        // it waits), the second N.
        pc::test::on_idle([&] {
            got += caller.take();
            if (pc::test::keys_pending() > 0) return false;
            if (std::count(got.begin(), got.end(), ':') > prompts) {
                if (++prompts == 1) caller.set_screen_size(c.at_prompt, 80);
                pc::test::type(prompts == 1 ? "\r" : "n\r");
            } else {
                door_state.DUMP_USER = 1;  // waiting on nothing: the display is over
            }
            return true;
        });
        display_file("PAGES.TXT");
        pc::test::on_idle(nullptr);
        got += caller.take();
        std::vector<int> pages(1, 0);
        for (size_t at = 0; at < got.size(); ++at) {
            if (got.compare(at, 6, "More: ") == 0) pages.push_back(0);
            if (got.compare(at, 5, "line ") == 0) ++pages.back();
        }
        if (c.first == 0) {
            EXPECT_EQ(pages.size(), 1u) << got;
            continue;
        }
        ASSERT_GE(pages.size(), 3u) << got;
        EXPECT_EQ(pages[0], c.first);
        EXPECT_EQ(pages[1], c.second);
    }
    unsetenv("TOLMEC_PAGE_LENGTH");
}

TEST_F(ScreenSize, AMalformedPageLengthSettingEndsTheStart) {
    const std::string last = pc::test::temp_dir() + "/last-screen";
    const struct {
        const char* bad;
        const char* shown;
    } cases[] = {{"abc", "abc"}, {"256", "256"}, {"-1", "-1"}, {"20 ", "\"20 \""}, {"99999999999", "99999999999"}};
    for (const auto& [bad, shown] : cases) {
        SCOPED_TRACE(bad);
        std::remove(last.c_str());
        EXPECT_EXIT(
            {
                setenv("TOLMEC_LAST_SCREEN", last.c_str(), 1);
                setenv("TOLMEC_PAGE_LENGTH", bad, 1);
                open_with(true, 23);
            },
            ::testing::ExitedWithCode(1), "");
        std::ifstream in(last);
        const std::string screen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(screen.find(std::string("TOLMEC_PAGE_LENGTH=") + shown + ": the page length must be a number from 0 to 255"),
                  std::string::npos)
            << screen;
    }
}

}  // namespace
