// The built program with a remote caller on COM1, the caller on a socket pair.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tests/e2e/harness.h"

namespace {

// Runs the door for a remote caller in a temporary directory and checks both what the caller
// receives and how the run ends. A test calls start(), which writes the drop file and launches the
// door, then to_menu(), which answers the two opening prompts. The tests for a lost and an idle
// caller wait for the exit before they look at the drop file.
struct RemoteCaller : ::testing::Test {
    e2e::temp_dir dir;
    // Declared after dir, so it is destroyed first.
    std::unique_ptr<e2e::door_run> door;

    void start(const e2e::env_list& env = {}) {
        e2e::copy_sample_data(dir.path);
        e2e::pcboard_sys sys;
        sys.connect_speed = "2400";
        sys.port_digit = '1';
        sys.graphics = true;
        sys.write(dir.file("PCBOARD.SYS"));
        // Back-date the drop file, so its write-back shows in the modification time.
        utimbuf old{946684800, 946684800};
        // Must come after the write, which sets a fresh time, and before the door starts.
        ASSERT_EQ(utime(dir.file("PCBOARD.SYS").c_str(), &old), 0);
        e2e::run_options options;
        options.env = env;
        door = std::make_unique<e2e::door_run>(TOLMEC1P, std::vector<std::string>{"PCBOARD.SYS"}, dir.path, options);
    }

    void to_menu() {
        ASSERT_TRUE(door->read_until("Press any key"));
        door->send("\r");
        ASSERT_TRUE(door->read_until("Press (Enter) to continue"));
        door->send("\r");
        ASSERT_TRUE(door->read_until("Command? "));
    }

    // True only if the time has moved past the 946684800 stamp and the file is exactly 128 bytes;
    // a failed stat gives false.
    bool drop_file_written_back() {
        struct stat st {};
        return stat(dir.file("PCBOARD.SYS").c_str(), &st) == 0 && st.st_mtime > 946684800 && st.st_size == 128;
    }
};

TEST_F(RemoteCaller, TheBannerReachesTheCallerInColourAndTypedKeysEcho) {
    start();
    to_menu();
    EXPECT_NE(door->received().find("\x1b["), std::string::npos) << "ANSI colour sequences";
    door->send("Q");
    EXPECT_TRUE(door->read_until("Q", 5)) << "the key is echoed";
    // Takes back the Q, so that X alone is the command entered.
    door->send("\b");
    door->send("X\r");
    EXPECT_EQ(door->wait_exit(), 0);
}

TEST_F(RemoteCaller, HangingUpEndsTheSessionWithCarrierLostShownOnlyLocally) {
    start({{"TOLMEC_CLOCK_RATE", "10"}});
    to_menu();
    door->close_caller();
    EXPECT_EQ(door->wait_exit(30), 1);
    EXPECT_NE(door->last_screen().find("CARRIER LOST!!"), std::string::npos) << door->last_screen();
    EXPECT_EQ(door->received().find("CARRIER LOST!!"), std::string::npos);
    EXPECT_TRUE(drop_file_written_back());
}

TEST_F(RemoteCaller, AnIdleCallerHearsBeepsAtMinutesTwoThreeAndFourAndIsCutOffAtFive) {
    // At rate 60 the five idle minutes pass in about five real seconds, well inside the 20 allowed
    // below.
    start({{"TOLMEC_CLOCK_RATE", "60"}});
    to_menu();
    // Marks where the idle stretch begins, so bells sent before the menu prompt are not counted.
    const size_t from = door->received().size();
    ASSERT_TRUE(door->read_until("Automatic disconnect, Keyboard Timeout!", 20));
    const std::string idle = door->received().substr(from);
    // The closing message brings a bell of its own.
    const std::string before_notice = idle.substr(0, idle.find("\aAutomatic disconnect"));
    EXPECT_EQ(std::count(before_notice.begin(), before_notice.end(), '\a'), 3) << "minutes 2, 3 and 4";
    EXPECT_EQ(door->wait_exit(), 1);
    EXPECT_TRUE(drop_file_written_back());
}

}  // namespace
