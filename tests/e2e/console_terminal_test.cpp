// The sysop's screen in a real terminal: the status rows, the sysop keys and the shell.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"

namespace {

const char* const clock_start = "2026-12-22T14:05:00";

std::string padded(std::string row) {
    row.resize(80, ' ');
    return row;
}

// A local call in an 80x25 tmux pane, taken as far as the main menu.
struct Terminal : ::testing::Test {
    e2e::temp_dir dir;
    std::unique_ptr<e2e::tmux_run> term;

    void SetUp() override {
        if (!e2e::tmux_run::available()) GTEST_SKIP() << "tmux is not installed";
    }

    void start(const e2e::env_list& extra = {}) {
        e2e::copy_sample_data(dir.path);
        e2e::pcboard_sys{}.write(dir.file("PCBOARD.SYS"));
        e2e::env_list env = {{"TOLMEC_CLOCK_START", clock_start}};
        env.insert(env.end(), extra.begin(), extra.end());
        term = std::make_unique<e2e::tmux_run>(TOLMEC1P, std::vector<std::string>{"PCBOARD.SYS"}, dir.path, env);
        ASSERT_TRUE(term->wait_for("Press any key"));
        term->send_key("Enter");
        ASSERT_TRUE(term->wait_for("Press (Enter) to continue"));
        term->send_key("Enter");
        ASSERT_TRUE(term->wait_for("Command? "));
    }

    std::string row(int screen_row) { return padded(term->capture()[size_t(screen_row - 1)]); }

    // Waits until the row shows `text` at a 1-based column.
    bool row_shows(int screen_row, int col, const std::string& text, double timeout_s = 10) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(timeout_s)) {
            if (row(screen_row).compare(size_t(col - 1), text.size(), text) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "row " << screen_row << " never showed \"" << text << "\" at column " << col
                      << ":\n" << term->screen();
        return false;
    }

    void expect_caller_lines() {
        const std::string r24 = row(24), r25 = row(25);
        EXPECT_EQ(r24.substr(0, 2), "1 ") << r24;
        EXPECT_EQ(r24.substr(2, 8), "(Local) ") << r24;
        EXPECT_EQ(r24.substr(68, 4), "14:0") << r24;  // the minute may have moved on since 14:05
        EXPECT_EQ(r24[72] >= '5' && r24[72] <= '9', true) << r24;
        EXPECT_EQ(r24.substr(74, 5), "12:00") << r24;
        EXPECT_EQ(r25.substr(0, 8), "12/22/26") << r25;
        EXPECT_EQ(r25.substr(45, 10), "ALT-H=Help") << r25;
        EXPECT_EQ(r25.substr(68, 11), "Tolmec Door") << r25;
    }

    std::string drop_file_after_exit() {
        EXPECT_EQ(term->wait_exit(), 1);
        return e2e::read_file(dir.file("PCBOARD.SYS"));
    }
};

TEST_F(Terminal, StatusRowsShowTheCall) {
    start();
    expect_caller_lines();
}

TEST_F(Terminal, AltHStepsThroughTheViews) {
    start();
    term->send_key("M-h");
    ASSERT_TRUE(row_shows(24, 3, " Alt ->  N=Next X=DOS H=Com port status"));
    EXPECT_EQ(row(25).substr(2, 10), " F3=Print ");
    term->send_key("M-h");
    ASSERT_TRUE(row_shows(24, 3, " DTE Baud: 38400"));
    EXPECT_EQ(row(25).substr(19, 13), " Uart   : N/A");
    term->send_key("M-h");
    ASSERT_TRUE(row_shows(25, 46, "ALT-H=Help"));
    expect_caller_lines();
}

TEST_F(Terminal, F9BlanksTheScreenAndBringsItBack) {
    start();
    term->send_key("F9");
    const auto start_wait = std::chrono::steady_clock::now();
    while (term->screen().find_first_not_of('\n') != std::string::npos &&
           std::chrono::steady_clock::now() - start_wait < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(term->screen().find_first_not_of('\n'), std::string::npos) << term->screen();
    term->send_key("F9");
    ASSERT_TRUE(row_shows(1, 1, "<Screen Display On>"));
    ASSERT_TRUE(row_shows(25, 46, "ALT-H=Help"));
    expect_caller_lines();
    term->send_key("F8");
    EXPECT_EQ(drop_file_after_exit().substr(0, 2), "-1");
}

TEST_F(Terminal, FlagKeysMarkTheStatusRowAndReachTheDropFile) {
    start();
    term->send_key("F3");
    ASSERT_TRUE(row_shows(25, 19, "(P)"));
    term->send_key("F4");
    ASSERT_TRUE(row_shows(25, 19, "(B)(P)"));
    term->send_key("F7");
    ASSERT_TRUE(row_shows(25, 19, "(A)(B)(P)"));
    term->send_key("M-n");
    ASSERT_TRUE(row_shows(24, 74, "N"));
    term->send_key("M-x");
    ASSERT_TRUE(row_shows(24, 74, "X"));
    term->send_key("F8");
    ASSERT_TRUE(term->wait_for("Sysop has requested your return to the board..."));
    const std::string image = drop_file_after_exit();
    ASSERT_EQ(image.size(), 128u);
    EXPECT_EQ(image.substr(0, 9), "-1-1-1-1X");
}

TEST_F(Terminal, LongListLeavesTheStatusRowsAlone) {
    start();
    const std::string before24 = row(24), before25 = row(25);
    // V NS runs only the introduction without pauses; the list itself pages, and NS at
    // its first More prompt sends the rest of its 300-odd lines past the window at once.
    term->send_keys("V NS");
    term->send_key("Enter");
    ASSERT_TRUE(term->wait_for("Press any key..", 30));
    term->send_key("Enter");
    ASSERT_TRUE(term->wait_for("More: ", 30));
    term->send_keys("NS");
    term->send_key("Enter");
    ASSERT_TRUE(term->wait_for("End of list.", 30));  // the list's own last line
    ASSERT_TRUE(term->wait_for("Press any key..", 30));
    // Only the time of day may differ, should a minute pass and the row be refreshed.
    const std::string after24 = row(24);
    EXPECT_EQ(after24.substr(0, 68), before24.substr(0, 68));
    EXPECT_EQ(after24.substr(73), before24.substr(73));
    EXPECT_EQ(row(25), before25);
}

TEST_F(Terminal, F5RunsTheShellAndComesBack) {
    const std::string marker = dir.file("shell-ran");
    e2e::write_file(dir.file("shell.sh"), "#!/bin/sh\necho \"in the sysop's shell\"\necho ran > '" + marker + "'\n");
    ASSERT_EQ(system(("chmod +x '" + dir.file("shell.sh") + "'").c_str()), 0);
    start({{"COMSPEC", dir.file("shell.sh")}});
    term->send_key("F5");
    ASSERT_TRUE(term->wait_for("Sysop has returned. Thanks for waiting, PAT."));
    EXPECT_EQ(e2e::read_file(marker), "ran\n");
    EXPECT_NE(term->screen().find("Sysop has exited to DOS, please standby ..."), std::string::npos);
    ASSERT_TRUE(row_shows(25, 46, "ALT-H=Help"));
    expect_caller_lines();
}

// The shell's minutes are the sysop's: six machine minutes in it, and the caller is still
// there afterwards with the whole inactivity allowance, not timed out on the sysop's return.
TEST_F(Terminal, TheShellsTimeIsNotTheCallersIdleTime) {
    e2e::write_file(dir.file("shell.sh"), "#!/bin/sh\nsleep 6\n");
    ASSERT_EQ(system(("chmod +x '" + dir.file("shell.sh") + "'").c_str()), 0);
    start({{"COMSPEC", dir.file("shell.sh")}, {"TOLMEC_CLOCK_RATE", "60"}});
    term->send_key("F5");
    ASSERT_TRUE(term->wait_for("Sysop has returned. Thanks for waiting, PAT.", 30));
    ASSERT_TRUE(term->wait_for("Command? "));
    term->send_keys("X");
    term->send_key("Enter");
    EXPECT_EQ(term->wait_exit(), 0) << term->screen();
    EXPECT_EQ(term->screen().find("Keyboard Timeout"), std::string::npos) << term->screen();
}

// The caller's side of the line: extended keys sent as NUL and a scan code are not the sysop's.
TEST(CallerKeys, NulScanCodesNeverReachTheSysopKeys) {
    e2e::temp_dir dir;
    e2e::copy_sample_data(dir.path);
    e2e::pcboard_sys drop;
    drop.connect_speed = "2400";
    drop.port_digit = '1';
    drop.write(dir.file("PCBOARD.SYS"));
    const std::string marker = dir.file("shell-ran");
    e2e::write_file(dir.file("shell.sh"), "#!/bin/sh\necho ran > '" + marker + "'\n");
    ASSERT_EQ(system(("chmod +x '" + dir.file("shell.sh") + "'").c_str()), 0);
    e2e::run_options options;
    options.env = {{"COMSPEC", dir.file("shell.sh")}};
    e2e::door_run door(TOLMEC1P, {"PCBOARD.SYS"}, dir.path, options);

    ASSERT_TRUE(door.read_until("Press any key"));
    door.send("\r");
    ASSERT_TRUE(door.read_until("Press (Enter) to continue"));
    door.send("\r");
    ASSERT_TRUE(door.read_until("Command? "));
    // Each reads as Enter: an empty command, then the key that ends its answer.
    door.send(std::string("\0\x3F", 2));  // F5
    ASSERT_TRUE(door.read_until("press any key.."));
    door.send(std::string("\0\x42", 2));  // F8
    ASSERT_TRUE(door.read_until("Command? "));
    door.send(std::string("\0\x43", 2));  // F9
    ASSERT_TRUE(door.read_until("press any key.."));
    door.send(" ");
    ASSERT_TRUE(door.read_until("Command? "));
    EXPECT_TRUE(door.running());
    EXPECT_EQ(door.received().find("Sysop has"), std::string::npos);
    EXPECT_FALSE(e2e::file_exists(marker));

    door.send("X\r");
    ASSERT_TRUE(door.read_until("Thanks for using TOLMEC DOOR!"));
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_FALSE(e2e::file_exists(marker));
    EXPECT_EQ(e2e::read_file(dir.file("PCBOARD.SYS")).substr(0, 2), "-1");  // F9 left the display on
}

}  // namespace
