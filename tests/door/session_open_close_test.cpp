// Door open and close on the test machine: the reader chosen by the name, the start-up
// failures and their exit status, the closing message by reason, and what goes back.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/internal.h"
#include "pc/machine.h"
#include "pc/test/test_machine.h"
#include "tests/door/toolkit_fixture.h"

namespace {

// Makes a field of exactly this width: short text is filled with spaces on the right and long text
// is cut. The images below depend on it, since one wrong width would shift all later offsets.
std::string pad(const std::string& s, size_t width) { return (s + std::string(width, ' ')).substr(0, width); }
// Two bytes, low byte first: 720 is 0x02D0 and becomes D0 02. The conversion to unsigned before
// the shift keeps a negative value from spreading its sign bit.
std::string le16(int16_t v) { return {char(uint16_t(v) & 0xFF), char(uint16_t(v) >> 8)}; }

// A local newer-layout PCBOARD.SYS: logon 12:00, 60 minutes left, credit 5.
std::string newer_image(const std::string& event = "04:00", bool event_active = false) {
    // The fields are appended in file order and add up to 128 bytes, so changing a width moves
    // everything after it. The tests count on the time credit at offset 78 and the minutes left at
    // 109.
    std::string b;
    b += "-1 0 0 0";  // display on, the rest off
    b += ' ';         // sysop-next
    b += " 0";        // not error corrected
    b += 'N';         // plain text
    b += 'U';
    b += pad("38400", 5);
    b += pad("Local", 5);
    b += le16(42);
    b += pad("PAT", 15);
    b += pad("SESAME", 12);
    // The logon time in minutes since midnight, 12 * 60. It has to agree with the text 12:00
    // further on.
    b += le16(720);
    b += le16(0);
    b += "12:00";
    b += le16(60);
    b += le16(1024);
    b += char(0);
    b += std::string(10, '\0');
    b += le16(0);
    b += le16(5);
    b += "    ";
    b += pad("PAT Q CALLER", 25);
    b += le16(60);
    b += char(1);
    b += pad(event, 5);
    // Flags are two characters wide, -1 for on and a space with 0 for off, so either choice keeps
    // the later offsets in place.
    b += event_active ? "-1" : " 0";
    b += " 0";
    b += std::string(4, '\0');
    b += '0';
    b += "  ";
    return b;
}

// A local older-layout PCBOARD.SYS: logon 11:50 (42600 s), 60 minutes allowed, credit 5.
std::string older_image() {
    // Also 128 bytes, but with the fields in other places than in the newer layout: here the time
    // credit sits at offset 119.
    std::string b = "-1 0 0 0  ";
    // The field has room for four characters, so Local is cut short. The reader is still expected
    // to report the whole word as the baud rate.
    b += "Loca";
    b += pad("PAT Q CALLER", 25);
    b += "  ";
    b += pad("PAT", 15);
    b += " 0";
    b += pad("SESAME", 12);
    b += le16(42);
    // The length of 4 is needed because the literal begins with a zero byte; without it the string
    // would end there and come out empty. 42600 s is 710 minutes, or 11:50, matching the text
    // below.
    b += std::string("\x00\x68\x26\x90", 4);  // 42600
    b += std::string("\x00\x00\x61\x8C", 4);  // 3600
    b += "    ";
    b += "11:50";
    b += le16(1);
    b += std::string(18, ' ');
    b += le16(0);
    b += std::string(8, ' ');
    b += le16(5);
    b += "    ";
    b += "0 U";
    return b;
}

// Ends each line with CR and LF, the last one included, so the result can be compared byte for
// byte with the file after the close.
std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// Puts each test on a new machine whose clock stands at noon, and gives it helpers to write drop
// files, read them back and look at the screen. The logon and event times in the images are chosen
// against that noon.
class DoorSession : public ::testing::Test {
protected:
    void SetUp() override {
        door_test::power_on_fresh({2026, 12, 22, 12, 0, 0});
        door_state.FORCEOFFHOOK = 1;
    }
    void TearDown() override { pc::test::power_off(); }

    static std::string file(const std::string& name) { return pc::test::temp_dir() + "/" + name; }
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before the test goes on to open the door.
    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    // Reads in binary so that zero bytes and line ends come back unchanged. A file that does not
    // exist gives an empty string, not an error.
    static std::string contents(const std::string& name) {
        std::ifstream in(file(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Puts a line feed after each row, so a message counts as found only if it stands whole on one
    // row.
    static std::string screen_text() {
        std::string all;
        for (int row = 0; row < 25; ++row) all += pc::test::row_text(row) + "\n";
        return all;
    }
};

TEST_F(DoorSession, NewerLayoutRoundTrip) {
    const std::string original = newer_image();
    write("PCBOARD.SYS", original);
    open_door("pcboard.sys", nullptr, nullptr);  // upper-cased before it is looked at
    EXPECT_EQ(door_state.PCB, 1);
    EXPECT_EQ(door_state.local, 1);
    EXPECT_NE(get_file_buffer(), nullptr);
    EXPECT_STREQ(door_state.todays_date_MMDDYY, "12/22/26");
    EXPECT_STREQ(door_state.door_start_HHMMSS, "12:00:00");
    // The credit read from the file is kept apart from what this session adds, which starts at 0.
    // The close writes the sum, 5 + 0.
    EXPECT_EQ(door_state.time_credit_old, 5);
    EXPECT_EQ(door_state.time_credit, 0);
    EXPECT_EQ(get_local_attr(), 7);

    pc::test::advance_ms(4 * 60 * 1000);
    close_door();
    EXPECT_EQ(door_state.option, 0);
    EXPECT_NE(screen_text().find("Returning to system, Please wait..."), std::string::npos) << screen_text();
    const std::string after = contents("PCBOARD.SYS");
    // Stops the test if the size is wrong, because the loop below indexes all 128 bytes.
    ASSERT_EQ(after.size(), 128u);
    std::string expected = original;
    expected.replace(78, 2, le16(5));
    // 60 minutes less the 4 spent in the door. Apart from this field and the credit, which stays
    // at 5, the close must give back the bytes it found.
    expected.replace(109, 2, le16(56));
    for (size_t i = 0; i < 128; ++i) EXPECT_EQ(uint8_t(after[i]), uint8_t(expected[i])) << "offset " << i;
}

TEST_F(DoorSession, OlderLayoutMinutesFromLogon) {
    const std::string original = older_image();
    write("PCBOARD.SYS", original);
    open_door("PCBOARD.SYS", nullptr, nullptr);
    EXPECT_EQ(door_state.PCB12, 1);
    EXPECT_STREQ(door_state.baud_rate, "Local");
    EXPECT_EQ(door_state.local, 1);
    // The clock stands at 12:00, ten minutes after the logon, and 60 - 10 leaves 50.
    EXPECT_EQ(door_state.min_left, 50);  // 60 allowed, on since 11:50
    close_door();
    const std::string after = contents("PCBOARD.SYS");
    ASSERT_EQ(after.size(), 128u);
    std::string expected = original;
    expected.replace(119, 2, le16(5));
    for (size_t i = 0; i < 128; ++i) EXPECT_EQ(uint8_t(after[i]), uint8_t(expected[i])) << "offset " << i;
}

TEST_F(DoorSession, EventCutAtOpen) {
    write("PCBOARD.SYS", newer_image("12:20", true));
    open_door("PCBOARD.SYS", nullptr, nullptr);
    // From noon to the event at 12:20 there are 20 minutes, fewer than the 60 in the file, so the
    // event sets the limit.
    EXPECT_EQ(door_state.min_left, 20);
    EXPECT_NE(screen_text().find("Warning, Time adjusted due to upcoming event!"), std::string::npos);
    close_door();
    // The shortened time goes back to the file as well; the 40 minutes cut off are not restored at
    // the close.
    EXPECT_EQ(contents("PCBOARD.SYS").substr(109, 2), le16(20));
}

TEST_F(DoorSession, LineOrientedFilesAreLeftAlone) {
    // Indexes count from 0, so callinfo[28] is the 29th line of the file. Lines not set here stay
    // empty but still take up their place.
    std::vector<std::string> callinfo(38);
    callinfo[0] = "PAT Q CALLER";
    callinfo[1] = "5";  // local
    callinfo[4] = "60";
    callinfo[5] = "MONO";
    callinfo[28] = "L";
    callinfo[29] = "COM0";
    const std::string callinfo_bytes = join(callinfo);
    write("CALLINFO.BBS", callinfo_bytes);
    open_door("callinfo.bbs", nullptr, nullptr);
    EXPECT_EQ(door_state.WILDCAT, 1);
    EXPECT_EQ(door_state.text_drop_file, 1);
    EXPECT_EQ(door_state.local, 1);
    // Changes the session's time so that there would be something to write back. The file must
    // stay as it was even then.
    adjust_time_allowed(10);
    close_door();
    EXPECT_EQ(contents("CALLINFO.BBS"), callinfo_bytes);

    pc::test::power_off();
    // A new machine clears the flags of the first session; without it WILDCAT would still be set
    // when the second file is checked.
    door_test::power_on_fresh({2026, 12, 22, 12, 0, 0});
    std::vector<std::string> gap(31, "0");
    gap[0] = "COM0:";
    gap[9] = "PAT Q CALLER";
    gap[18] = "60";
    const std::string gap_bytes = join(gap);
    write("DOOR.SYS", gap_bytes);
    open_door("door.sys", nullptr, nullptr);
    EXPECT_EQ(door_state.WILDCAT, 0);
    EXPECT_EQ(door_state.GAP, 1);
    EXPECT_EQ(door_state.text_drop_file, 1);
    close_door();
    EXPECT_EQ(contents("DOOR.SYS"), gap_bytes);
}

// The reason flags at close, each later rule over the earlier ones.
TEST_F(DoorSession, ClosingMessageByReason) {
    // The flags rank sysop, timeout, expired, carrier from weakest to strongest, while their
    // option numbers are 3, 2, 4 and 1, so the highest number does not win. With no flag set, a
    // known option such as 2 is kept and an unknown one such as 9 falls back to 0.
    const struct {
        const char* what;
        int16_t option;
        flag sysop, timeout, expired, carrier;
        int16_t want;
        const char* text;
    } cases[] = {
        {"normal", 0, 0, 0, 0, 0, 0, "Returning to system, Please wait...      "},
        {"sysop", 0, 1, 0, 0, 0, 3, "Sysop has requested your return to the board..."},
        {"timeout over sysop", 0, 1, 1, 0, 0, 2, "Automatic disconnect, Keyboard Timeout!"},
        {"expired over timeout", 0, 0, 1, 1, 0, 4, " Returning to system, time Expired!"},
        {"carrier over all", 0, 1, 1, 1, 1, 1, "CARRIER LOST!!"},
        {"option kept", 2, 0, 0, 0, 0, 2, "Automatic disconnect, Keyboard Timeout!"},
        {"stray option", 9, 0, 0, 0, 0, 0, "Returning to system, Please wait...      "},
    };
    for (const auto& c : cases) {
        pc::test::power_off();
        door_test::power_on_fresh({2026, 12, 22, 12, 0, 0});
        // No door was opened here, so there is no drop file to update; marked as a text one, it is
        // left alone by the close.
        door_state.text_drop_file = 1;
        door_state.display = 1;
        door_state.option = c.option;
        door_state.sysop_return = c.sysop;
        door_state.kbd_timed_out = c.timeout;
        door_state.time_expired = c.expired;
        door_state.carrier_lost = c.carrier;
        // The bell counter is a running total, so the check below uses the difference.
        const uint64_t bells = pc::screen().bells;
        close_door();
        EXPECT_EQ(door_state.option, c.want) << c.what;
        const std::string screen = screen_text();
        EXPECT_NE(screen.find(c.text), std::string::npos) << c.what << "\n" << screen;
        // Every message but the normal one rings the bell.
        EXPECT_EQ(pc::screen().bells - bells, c.want == 0 ? 0u : 1u) << c.what;
    }
}

TEST_F(DoorSession, CarrierLostShowsTheEndLocally) {
    door_state.text_drop_file = 1;
    door_state.display = 0;  // the sysop had the screen off
    door_state.carrier_lost = 1;
    close_door();
    EXPECT_EQ(door_state.display, 1);
    EXPECT_NE(screen_text().find("CARRIER LOST!!"), std::string::npos) << screen_text();
}

// Start-up failures end the program with status 1 before anything else happens.
TEST_F(DoorSession, StartUpFailuresExitWithOne) {
    // EXPECT_EXIT runs the call in a child process. The exit does not end the test, and what the
    // child changes is not seen here, so the later cases start from the state this process set up.
    EXPECT_EXIT(open_door(nullptr, nullptr, nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(open_door("PCBOARD.SYS", nullptr, nullptr), ::testing::ExitedWithCode(1), "");
    write("PCBOARD.SYS", "");
    // The PORT option is well formed, so the failure must come from the empty drop file. The next
    // case has a file of a single byte.
    EXPECT_EXIT(open_door("PCBOARD.SYS", "PORT:02F8:3", nullptr), ::testing::ExitedWithCode(1), "");
    write("PCBOARD.SYS", "-");
    EXPECT_EXIT(open_door("PCBOARD.SYS", nullptr, nullptr), ::testing::ExitedWithCode(1), "");
    std::string blank = newer_image();
    // Blanks offsets 9 to 28, which hold both baud rate fields along with their neighbours. The
    // file keeps its full size, so it is the content that is refused.
    blank.replace(9, 20, std::string(20, ' '));
    write("PCBOARD.SYS", blank);
    EXPECT_EXIT(open_door("PCBOARD.SYS", nullptr, nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(open_door("CALLINFO.BBS", nullptr, nullptr), ::testing::ExitedWithCode(1), "");
    // A good file again, so that the malformed PORT option is the one thing left to fail.
    write("PCBOARD.SYS", newer_image());
    EXPECT_EXIT(open_door("PCBOARD.SYS", "PORT:XYZ", nullptr), ::testing::ExitedWithCode(1), "");
    // Set in the parent and inherited by the children. The drop file is good in both runs; what is
    // missing is the users file, first with no name given and then with the name of a file that
    // was never written.
    door_state.USERSFILE = 1;
    EXPECT_EXIT(open_door("PCBOARD.SYS", nullptr, nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(open_door("PCBOARD.SYS", "NOUSERS", nullptr), ::testing::ExitedWithCode(1), "");
}

// A local session needs someone at the console; with nobody watching the door would wait
// unseen for the keyboard timeout. It stops at the open, saying why.
TEST_F(DoorSession, ALocalSessionWithNobodyAtTheConsoleEndsAtTheOpen) {
    const struct {
        const char* name;
        std::string bytes;
        const char* told;
    } cases[] = {
        {"PCBOARD.SYS", newer_image(), "PCBOARD.SYS says Local (a local session), and there is no console for it"},
        {"DOOR.SYS", join({"COM0:", "0", "8", "1"}), "DOOR.SYS says COM0: (a local session), and there is no console for it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::test::power_off();
        pc::test::options nobody;
        nobody.sysop = false;
        door_test::power_on_fresh(nobody);
        write(c.name, c.bytes);
        const std::string last = file("last-screen");
        // The call ends in the child. If open_door returned after all, the child would leave with
        // 0 through _Exit, and the expected status of 1 would expose it.
        ASSERT_EXIT(
            {
                setenv("TOLMEC_LAST_SCREEN", last.c_str(), 1);
                open_door(c.name, nullptr, nullptr);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(1), "");
        // The child's screen is gone once it exits, so its message is read from the file named in
        // the environment variable.
        EXPECT_NE(contents("last-screen").find(c.told), std::string::npos) << contents("last-screen");
    }
    // With the sysop there, the same file opens a local session.
    pc::test::power_off();
    // Without options the machine has a sysop at the console. This shows that the refusals above
    // came from the empty console and not from the drop file.
    door_test::power_on_fresh();
    write("PCBOARD.SYS", newer_image());
    open_door("PCBOARD.SYS", nullptr, nullptr);
    EXPECT_EQ(door_state.local, 1);
}

TEST_F(DoorSession, NoArgumentsGivesTheOpenMessage) {
    const std::string last = file("last-screen");
    ASSERT_EXIT(
        {
            setenv("TOLMEC_LAST_SCREEN", last.c_str(), 1);
            open_door(nullptr, nullptr, nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    // Even with no file name to print, the message must appear in the saved screen, so the user is
    // not left with a bare exit status.
    EXPECT_NE(contents("last-screen").find("ERROR: Unable to open:"), std::string::npos) << contents("last-screen");
}

}  // namespace
