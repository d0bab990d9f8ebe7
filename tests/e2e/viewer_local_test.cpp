// A local session as the sysop sees it: the door in a real 80x25 terminal, keys from its keyboard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

class Local : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::tmux_run::available()) GTEST_SKIP() << "tmux is not installed";
        e2e::copy_sample_data(dir.path);  // the local PCBOARD.SYS among them
    }

    // From the first "Press any key...." (already on the screen) to the menu's prompt.
    static bool past_banner(e2e::tmux_run& t) {
        t.send_keys(" ");
        if (!t.wait_for(" Press (Enter) to continue: ")) return false;
        t.send_key("Enter");
        return t.wait_for("Command? ");
    }
    // A line typed at the keyboard, ended with Enter.
    static void type_line(e2e::tmux_run& t, const std::string& line) {
        t.send_keys(line);
        t.send_key("Enter");
    }

    // Row `row` (1-based) of the screen.
    static std::string row(e2e::tmux_run& t, int row) { return t.capture()[size_t(row - 1)]; }

    e2e::temp_dir dir;
};

}  // namespace

// scripts/start-local's session, on this build's door: its pages on the 23-row local
// window, a search's first match still in sight when More asks, and its copy of the
// sample data gone when the session ends.
TEST_F(Local, TheStartLocalSessionsPagesFitTheWindow) {
    e2e::temp_dir tmp;
    e2e::tmux_run t("/bin/bash", {std::string(TOLMEC_DATA) + "/../scripts/start-local", TOLMEC_BUILD_DIR}, dir.path,
                    {{"TMPDIR", tmp.path}});
    ASSERT_TRUE(t.answer("Press any key...."));
    ASSERT_TRUE(t.answer(" Press (Enter) to continue: "));
    ASSERT_TRUE(t.answer("Command? ", "S"));
    ASSERT_TRUE(t.answer("Please Enter Two Letter State Code:", "FL"));
    ASSERT_TRUE(t.wait_for("More: (Y)es or (N)o?"));
    const std::vector<std::string> rows = t.capture();
    EXPECT_EQ(rows[0].rfind("305-555-0102 FL Zephyr Hideout Online", 0), 0u) << t.screen();
    EXPECT_EQ(rows[22].rfind("More: (Y)es or (N)o?", 0), 0u) << t.screen();
    t.send_keys("N");
    t.send_key("Enter");
    ASSERT_TRUE(t.answer("Search Aborted...Press any Key"));
    ASSERT_TRUE(t.answer("Command? ", "X"));
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path)) << "start-local left its copy in " << tmp.path;
}

TEST_F(Local, SessionInOrderThenX) {
    e2e::tmux_run t(TOLMEC1P, {"PCBOARD.SYS"}, dir.path);
    ASSERT_TRUE(t.wait_for("TOLMEC DOOR Version 1.1"));
    ASSERT_TRUE(t.wait_for("Press any key...."));
    EXPECT_NE(t.screen().find("command paramameter PCBOARD.SYS"), std::string::npos) << t.screen();
    t.send_keys(" ");
    // The banner in block letters, shown as Unicode in the terminal.
    ASSERT_TRUE(t.wait_for("\u2584\u2584\u2584\u2584\u2584"));
    ASSERT_TRUE(t.wait_for("Ver. 1.1"));
    ASSERT_TRUE(t.wait_for("The Ultimate Door For Online Viewing Of TOLMEC's BBS List"));
    ASSERT_TRUE(t.wait_for(" Press (Enter) to continue: "));
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_for("TOLMEC DOOR  -  Main Menu"));
    ASSERT_TRUE(t.wait_for("Command? "));
    EXPECT_EQ(row(t, 16).rfind("Command?", 0), 0u) << t.screen();  // captured rows lose trailing blanks
    // The status rows name the program at the right end of row 25.
    std::string status = row(t, 25);
    EXPECT_NE(status.find("Tolmec Door"), std::string::npos) << t.screen();
    t.send_keys("X");
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_for("Thanks for using TOLMEC DOOR!"));
    EXPECT_EQ(t.wait_exit(), 0);
}

// With a screen, the missing files are named on it, between the start line and the banner.
TEST_F(Local, MissingFilesAreNamedOnTheLocalScreen) {
    std::remove(dir.file("inst.doc").c_str());
    e2e::tmux_run t(TOLMEC1P, {"PCBOARD.SYS"}, dir.path);
    ASSERT_TRUE(t.wait_for("Press any key...."));
    const std::string screen = t.screen();
    const size_t start = screen.find("command paramameter PCBOARD.SYS");
    const size_t warning = screen.find("Warning: missing in the current directory: inst.doc\n");
    EXPECT_NE(warning, std::string::npos) << screen;
    EXPECT_LT(start, warning) << screen;
    EXPECT_LT(warning, screen.find("TOLMEC DOOR Version 1.1")) << screen;
    ASSERT_TRUE(past_banner(t));
    type_line(t, "X");
    EXPECT_EQ(t.wait_exit(), 0);
}

TEST_F(Local, WrongCommandRedrawsOnlyThePromptRows) {
    e2e::tmux_run t(TOLMEC1D, {"PCBOARD.SYS"}, dir.path);
    ASSERT_TRUE(t.wait_for("Press any key...."));
    ASSERT_TRUE(past_banner(t));
    t.send_keys("Q");
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_for("(Q) is not a command! Please Try again:"));
    ASSERT_TRUE(t.wait_for("press any key.."));
    t.send_keys(" ");
    // Rows 16 to 18 are cleared and the prompt stands on row 16 again, the menu above it untouched.
    for (int i = 0; i < 200 && row(t, 17).find("press any key") != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(row(t, 16), "Command?") << t.screen();
    EXPECT_EQ(row(t, 17), "") << t.screen();
    EXPECT_NE(t.screen().find("TOLMEC DOOR  -  Main Menu"), std::string::npos);
    t.send_keys("x");
    t.send_key("Enter");
    EXPECT_EQ(t.wait_exit(), 0);
}

TEST_F(Local, AreaSearchOnTheSampleList) {
    e2e::tmux_run t(TOLMEC1P, {"PCBOARD.SYS"}, dir.path);
    ASSERT_TRUE(t.wait_for("Press any key...."));
    ASSERT_TRUE(past_banner(t));
    t.send_keys("a");
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_for("Please Enter Three Digit Area Code: "));
    t.send_keys("703");
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_for("End Of List.  Press any key..."));
    std::string page = t.screen();
    EXPECT_NE(page.find("703-555-01"), std::string::npos) << page;
    EXPECT_EQ(page.find("212-555-01"), std::string::npos) << page;
    t.send_keys(" ");
    ASSERT_TRUE(t.wait_for("Command? "));
    // The 9600 systems fill more than the 23 lines of a page.
    t.send_keys("B");
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_for("(Y or N)"));
    t.send_keys("Y");
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_for("More: (Y)es or (N)o? "));
    t.send_keys("N");
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_for("Search Aborted...Press any Key"));
    t.send_keys(" ");
    ASSERT_TRUE(t.wait_for("Command? "));
    t.send_keys("X");
    t.send_key("Enter");
    EXPECT_EQ(t.wait_exit(), 0);
}
