// PCBOARD.SYS after the door: the built programs run on a temporary drop file of either
// layout, and afterwards the file differs from what the BBS wrote only in the words the
// door writes back (newer layout: 78-79 and 109-110; older layout: 119-120).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

std::string pad(const std::string& s, size_t width) { return (s + std::string(width, ' ')).substr(0, width); }
std::string le16(int16_t v) { return {char(uint16_t(v) & 0xFF), char(uint16_t(v) >> 8)}; }
int16_t word_at(const std::string& b, size_t at) { return int16_t(uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8)); }

// The older layout for a caller at 2400 bps on COM1, logged on at 11:50.
std::string older_layout(int16_t credit, const std::string& allowed_real) {
    std::string b = "-1 0 0 0  ";
    b += "2400";
    b += pad("PAT Q CALLER", 25);
    b += "  ";
    b += pad("PAT", 15);
    b += "-1";
    b += pad("SESAME", 12);
    b += le16(42);
    b += std::string("\x00\x68\x26\x90", 4);  // 42600 s: 11:50
    b += allowed_real;
    b += "    ";
    b += "11:50";
    b += le16(1);
    b += std::string(18, ' ');
    b += le16(7);  // added minutes, where the newer layout keeps the minutes left
    b += std::string(8, ' ');
    b += le16(credit);
    b += "    ";
    b += "0 U";
    return b;
}
const std::string one_hour("\x00\x00\x61\x8C", 4);    // 3600 s
const std::string ten_minutes("\x00\x00\x16\x8A", 4); // 600 s

// Offsets where the two images may differ.
std::vector<size_t> differences(const std::string& a, const std::string& b) {
    std::vector<size_t> at;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) at.push_back(i);
    return at;
}

class PcboardWriteBack : public ::testing::Test {
protected:
    void SetUp() override { e2e::copy_sample_data(dir.path); }

    e2e::pcboard_sys remote() {
        e2e::pcboard_sys sys;
        sys.connect_speed = "2400";
        sys.port_digit = '1';
        sys.credit = 5;
        return sys;
    }

    void start(const std::string& program, const std::string& clock_start) {
        e2e::run_options options;
        options.env = {{"TOLMEC_CLOCK_START", clock_start}};
        door = std::make_unique<e2e::door_run>(program, std::vector<std::string>{"PCBOARD.SYS"}, dir.path, options);
    }

    // Through the start-up prompts to the menu, then the menu's X.
    void run_to_menu_and_leave() {
        ASSERT_TRUE(door->read_until("Press any key...."));
        door->send(" ");
        ASSERT_TRUE(door->read_until(" Press (Enter) to continue: "));
        door->send("\r");
        ASSERT_TRUE(door->read_until("Command? "));
        door->send("X\r");
        EXPECT_EQ(door->wait_exit(), 0);
    }

    std::string drop_file() { return e2e::read_file(dir.file("PCBOARD.SYS")); }

    e2e::temp_dir dir;
    std::unique_ptr<e2e::door_run> door;
};

// An active event 20 minutes after the logon cuts the minutes left from 60 to 20: that
// is what goes back at 109, and the credit the BBS gave goes back unchanged at 78.
TEST_F(PcboardWriteBack, NewerLayoutNormalEnd) {
    for (const char* program : {TOLMEC1P, TOLMEC1D}) {
        auto sys = remote();
        sys.event_active = true;
        sys.event_time = "12:20";
        sys.logon_time = "12:00";
        const std::string original = sys.bytes();
        e2e::write_file(dir.file("PCBOARD.SYS"), original);
        start(program, "2026-12-22T12:00:00");
        run_to_menu_and_leave();

        const std::string after = drop_file();
        ASSERT_EQ(after.size(), 128u) << program;
        EXPECT_EQ(word_at(after, 78), 5) << program;
        EXPECT_EQ(word_at(after, 109), 20) << program;
        for (size_t at : differences(original, after)) EXPECT_TRUE(at == 109 || at == 110) << program << " offset " << at;
    }
}

TEST_F(PcboardWriteBack, NewerLayoutCarrierLost) {
    auto sys = remote();
    sys.event_active = true;
    sys.event_time = "12:30";
    sys.logon_time = "12:00";
    sys.credit = -4;
    const std::string original = sys.bytes();
    e2e::write_file(dir.file("PCBOARD.SYS"), original);
    start(TOLMEC1P, "2026-12-22T12:00:00");
    ASSERT_TRUE(door->read_until("Press any key...."));
    door->close_caller();
    EXPECT_EQ(door->wait_exit(), 1);

    const std::string after = drop_file();
    ASSERT_EQ(after.size(), 128u);
    EXPECT_EQ(word_at(after, 78), -4);
    EXPECT_EQ(word_at(after, 109), 30);
    for (size_t at : differences(original, after)) EXPECT_TRUE(at == 109 || at == 110) << "offset " << at;
}

// No minutes left and the clock about to turn the minute: the next check finds -1.
TEST_F(PcboardWriteBack, NewerLayoutTimeExpired) {
    auto sys = remote();
    sys.minutes_left = 0;
    const std::string original = sys.bytes();
    e2e::write_file(dir.file("PCBOARD.SYS"), original);
    start(TOLMEC1P, "2026-12-22T12:00:58");
    ASSERT_TRUE(door->read_until(" Returning to system, time Expired!", 20));
    EXPECT_EQ(door->wait_exit(), 1);

    const std::string after = drop_file();
    ASSERT_EQ(after.size(), 128u);
    EXPECT_EQ(word_at(after, 78), 5);
    EXPECT_EQ(word_at(after, 109), -1);
    for (size_t at : differences(original, after)) EXPECT_TRUE(at == 109 || at == 110) << "offset " << at;
}

// The older layout has no minutes-left word: only the credit goes back, at 119, and the
// added minutes at 109 stay as they were.
TEST_F(PcboardWriteBack, OlderLayoutNormalEnd) {
    for (const char* program : {TOLMEC1P, TOLMEC1D}) {
        const std::string original = older_layout(5, one_hour);
        e2e::write_file(dir.file("PCBOARD.SYS"), original);
        start(program, "2026-12-22T12:00:00");
        run_to_menu_and_leave();
        const std::string after = drop_file();
        ASSERT_EQ(after.size(), 128u) << program;
        EXPECT_EQ(word_at(after, 119), 5) << program;
        EXPECT_EQ(word_at(after, 109), 7) << program;
        EXPECT_EQ(after, original) << program;
    }
}

// Ten minutes allowed from 11:50: none left at 12:00, expired when the minute turns.
TEST_F(PcboardWriteBack, OlderLayoutTimeExpired) {
    const std::string original = older_layout(-3, ten_minutes);
    e2e::write_file(dir.file("PCBOARD.SYS"), original);
    start(TOLMEC1P, "2026-12-22T12:00:58");
    ASSERT_TRUE(door->read_until(" Returning to system, time Expired!", 20));
    EXPECT_EQ(door->wait_exit(), 1);
    const std::string after = drop_file();
    ASSERT_EQ(after.size(), 128u);
    EXPECT_EQ(word_at(after, 119), -3);
    EXPECT_EQ(after, original);
}

// Files the door cannot run on: the reason on the sysop's (here headless) screen, status 1.
TEST_F(PcboardWriteBack, BadDropFilesEndWithStatusOne) {
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"empty", "", "Error reading: PCBOARD.SYS"},
        {"one byte", "-", "Error reading: PCBOARD.SYS"},
        {"no names", std::string(128, ' '), "Error reading: PCBOARD.SYS"},
    };
    for (const auto& c : cases) {
        e2e::write_file(dir.file("PCBOARD.SYS"), c.bytes);
        start(TOLMEC1P, "2026-12-22T12:00:00");
        EXPECT_EQ(door->wait_exit(), 1) << c.what;
        EXPECT_NE(door->stderr_text().find(c.message), std::string::npos) << c.what << "\n" << door->stderr_text();
        EXPECT_EQ(drop_file(), c.bytes) << c.what;
        door.reset();
    }
    // Held exclusively by another program.
    e2e::write_file(dir.file("PCBOARD.SYS"), remote().bytes());
    const int fd = ::open(dir.file("PCBOARD.SYS").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    start(TOLMEC1P, "2026-12-22T12:00:00");
    EXPECT_EQ(door->wait_exit(), 1);
    EXPECT_NE(door->stderr_text().find("ERROR: Unable to open: PCBOARD.SYS"), std::string::npos) << door->stderr_text();
    ::close(fd);
    EXPECT_EQ(drop_file(), remote().bytes());

    // Started without arguments.
    e2e::door_run none(TOLMEC1P, {}, dir.path);
    EXPECT_EQ(none.wait_exit(), 1);
    EXPECT_NE(none.stderr_text().find("ERROR: Unable to open:"), std::string::npos) << none.stderr_text();
}

}  // namespace
