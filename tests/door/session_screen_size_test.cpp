// The caller's screen size and the page length open_door fits to it: the rule as a table,
// then whole opens on the test machine with the caller's line telling a size or not.
#include <gtest/gtest.h>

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
        pc::test::power_off();
        door_test::power_on_fresh({2026, 12, 22, 12, 0, 0});
        if (c.forced) setenv("TOLMEC_PAGE_LENGTH", c.forced, 1);
        else unsetenv("TOLMEC_PAGE_LENGTH");
        pc::test::com(1).set_screen_size(c.rows, c.cols);
        open_with(c.remote, c.given);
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
    pc::test::com(1).set_screen_size(40, 100);
    int rows = 0, cols = 0;
    ASSERT_TRUE(caller_screen_size(rows, cols));
    EXPECT_EQ(rows, 40);
    EXPECT_EQ(cols, 100);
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
