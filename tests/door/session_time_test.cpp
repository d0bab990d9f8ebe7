// Time accounting on the test machine: clock texts, the midnight wrap, the expiry below
// zero, the event cut at start, the credit cap and the figures put into the image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door/internal.h"
#include "pc/machine.h"
#include "pc/test/test_machine.h"
#include "tests/door/toolkit_fixture.h"

namespace {

constexpr int64_t minute_ms = 60 * 1000;

// The low byte comes first, and the cast back to a signed type makes FF FF read as -1, which the
// tests of overdrawn time rely on.
int16_t image_word(const uint8_t* image, int offset) { return int16_t(uint16_t(image[offset] | image[offset + 1] << 8)); }

std::string screen_text() {
    std::string all;
    for (int row = 0; row < 25; ++row) all += pc::test::row_text(row) + "\n";
    return all;
}

const char* const warning = "Warning, Time adjusted due to upcoming event!";

// A door session on a newer-layout image, started at the test machine's time.
class SessionTime : public ::testing::Test {
protected:
    // SetUp goes through begin, so tests with a table can call begin again and get the same start
    // for each row.
    void SetUp() override { begin({2026, 12, 22, 12, 0, 0}); }
    void TearDown() override { pc::test::power_off(); }

    // A fresh machine at `at` for each case of a table.
    void begin(const pc::test::options& at) {
        // The flag keeps the first call from switching off a machine that was never started.
        if (powered) pc::test::power_off();
        door_test::power_on_fresh(at);
        powered = true;
        // The filler makes stray writes visible: any byte that no longer reads 0xEE was written by
        // the code under test.
        std::memset(image, 0xEE, sizeof image);
        door_state.drop_file_image = image;
        door_state.PCB = 1;
        door_state.display = 1;
        // The clock is started last, and the minutes in the door count from this moment.
        start_clock(door_state.system_time_HHMMSS, door_state.todays_date_MMDDYY);
    }

    // The fixture owns these bytes and door_state only points to them, so the pointer is good no
    // longer than the test itself.
    uint8_t image[128];
    bool powered = false;
};

TEST(ClockTexts, DateHasTwoDigitYear) {
    const struct {
        int year, month, day;
        const char* want;
    } cases[] = {
        {1999, 3, 5, "03/05/99"}, {2004, 3, 5, "03/05/04"}, {1980, 1, 1, "01/01/80"},
        {2000, 12, 31, "12/31/00"}, {2026, 12, 22, "12/22/26"},
    };
    for (const auto& c : cases) {
        pc::test::power_on({c.year, c.month, c.day, 10, 0, 0});
        char buf[9];
        // The filler shows a missing end mark: the date takes eight characters and the ninth must
        // be written as zero.
        std::memset(buf, 'x', sizeof buf);
        fill_date_MMDDYY(buf);
        EXPECT_STREQ(buf, c.want) << c.year;
        pc::test::power_off();
    }
}

TEST(ClockTexts, TimeOfDayAndSeconds) {
    // The seconds count from midnight: 09:05:07 is 9 * 3600 + 5 * 60 + 7 = 32707.
    const struct {
        int hour, minute, second;
        const char* text;
        uint32_t seconds;
    } cases[] = {
        {0, 0, 0, "00:00:00", 0}, {9, 5, 7, "09:05:07", 32707}, {23, 59, 59, "23:59:59", 86399},
        {12, 0, 0, "12:00:00", 43200},
    };
    for (const auto& c : cases) {
        pc::test::power_on({2026, 12, 22, c.hour, c.minute, c.second});
        char buf[9];
        fill_time_HHMMSS(buf);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(get_time(), c.seconds) << c.text;
        pc::test::power_off();
    }
}

TEST(ClockTexts, StartClockFillsAllThree) {
    door_test::power_on_fresh({1999, 3, 5, 8, 30, 15});
    // Two buffers are passed, yet the start time in door_state is filled as well; all three must
    // agree on the same moment.
    start_clock(door_state.system_time_HHMMSS, door_state.todays_date_MMDDYY);
    EXPECT_STREQ(door_state.todays_date_MMDDYY, "03/05/99");
    EXPECT_STREQ(door_state.system_time_HHMMSS, "08:30:15");
    EXPECT_STREQ(door_state.door_start_HHMMSS, "08:30:15");
    pc::test::power_off();
}

TEST(HhmmToMinutes, Forms) {
    // Hours times 60 plus minutes, with seconds ignored: 12:34 gives 754. A text without a colon
    // gives 0, while missing minutes count as 0 and a single digit as itself, so "12:" is 720 and
    // "12:5" is 725.
    const struct {
        const char* text;
        int16_t want;
    } cases[] = {
        {"00:00", 0}, {"12:34", 754}, {"23:59", 1439}, {"23:59:59", 1439}, {"7:05", 425},
        {"04:00:30", 240},
        // Texts a drop file may hold instead of a time.
        {"", 0}, {"1234", 0}, {"     ", 0}, {"12:", 720}, {"12:5", 725},
    };
    for (const auto& c : cases) EXPECT_EQ(hhmm_to_minutes(c.text), c.want) << '"' << c.text << '"';
    EXPECT_EQ(hhmm_to_minutes(nullptr), 0);
}

// Without ':' the reader must stay inside the text: here the text is the whole buffer.
TEST(HhmmToMinutes, StaysInsideTheText) {
    const struct {
        const char* text;
    } cases[] = {{"1234"}, {"12:"}, {"1"}, {""}};
    for (const auto& c : cases) {
        // The block is exactly as long as the text with its end mark, so reading even one byte
        // further leaves the allocation.
        const size_t n = std::strlen(c.text) + 1;
        char* exact = new char[n];
        std::memcpy(exact, c.text, n);
        hhmm_to_minutes(exact);  // AddressSanitizer builds see any byte past the end
        EXPECT_EQ(std::memcmp(exact, c.text, n), 0) << c.text;
        delete[] exact;
    }
}

TEST(MinutesInDoor, WrapsAtMidnight) {
    door_test::power_on_fresh({2026, 12, 22, 23, 58, 0});
    start_clock(door_state.system_time_HHMMSS, door_state.todays_date_MMDDYY);
    EXPECT_EQ(minutes_in_door(), 0);
    // From 23:58 to 00:01 the minutes of the day go from 1438 to 1. The plain difference is -1437,
    // and a day of 1440 added gives 3.
    pc::test::advance_ms(3 * minute_ms);
    EXPECT_EQ(minutes_in_door(), 3);
    // Asking for the minutes also refreshes the stored time of day, so the text already shows the
    // new one.
    EXPECT_STREQ(door_state.system_time_HHMMSS, "00:01:00");
    pc::test::power_off();
}

TEST_F(SessionTime, SessionEndsBelowZeroNotAtZero) {
    door_state.min_left = 10;
    start_time_accounts();
    // All ten minutes are used and 0 are left, which still counts as within the time. One minute
    // later the figure is -1, and only then are both flags set.
    pc::test::advance_ms(10 * minute_ms);
    EXPECT_EQ(check_time_left(), 0);
    EXPECT_EQ(door_state.DUMP_USER, 0);
    EXPECT_EQ(door_state.time_expired, 0);
    EXPECT_EQ(image_word(image, 109), 0);

    pc::test::advance_ms(minute_ms);
    EXPECT_EQ(check_time_left(), -1);
    EXPECT_EQ(door_state.DUMP_USER, 1);
    EXPECT_EQ(door_state.time_expired, 1);
    EXPECT_EQ(image_word(image, 109), -1);
}

TEST_F(SessionTime, CreditCountsTowardsTimeLeft) {
    door_state.min_left = 10;
    door_state.time_credit = 7;  // the file's credit: set aside, not spent
    start_time_accounts();
    EXPECT_EQ(door_state.time_credit_old, 7);
    EXPECT_EQ(door_state.time_credit, 0);
    // Ten minutes and 2 granted last for the 12 that pass: 10 - 12 + 2 = 0. The file's 7 don't
    // count, or 7 would be left.
    adjust_time_allowed(2);
    pc::test::advance_ms(12 * minute_ms);
    EXPECT_EQ(check_time_left(), 0);
    EXPECT_EQ(door_state.DUMP_USER, 0);
    EXPECT_EQ(image_word(image, 109), -2);  // the word holds the minutes alone
}

TEST_F(SessionTime, MinutesLeftWordOnlyForTheNewerLayout) {
    const struct {
        flag pcb12;
        uint8_t text;
        bool written;
    } cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}};
    for (const auto& c : cases) {
        // The filler is put back for each row, as the first one writes the word and its 30 would
        // make the others look written too.
        std::memset(image, 0xEE, sizeof image);
        door_state.min_left = 30;
        door_state.PCB12 = c.pcb12;
        door_state.text_drop_file = c.text;
        check_time_left();
        EXPECT_EQ(image_word(image, 109) == 30, c.written) << int(c.pcb12) << int(c.text);
        // The bytes on both sides of the word at 109 and 110 must keep the filler, so exactly two
        // bytes were written.
        EXPECT_EQ(image[111], 0xEE);
        EXPECT_EQ(image[108], 0xEE);
    }
}

TEST_F(SessionTime, EventCutAtStart) {
    // The cut applies only if the event is active, can't slide, lies later in the day than the
    // logon, and the file has the newer layout. A blank event time reads as 0 minutes, which is
    // before the logon.
    const struct {
        const char* what;
        flag active, slide, pcb12;
        uint8_t text;
        const char* logged;
        const char* event;
        int16_t min_left, want;
    } cases[] = {
        {"cut to the event", 1, 0, 0, 0, "12:00", "12:20", 60, 20},
        {"counted from the logon", 1, 0, 0, 0, "11:50", "12:20", 60, 30},
        {"already shorter", 1, 0, 0, 0, "12:00", "12:20", 15, 15},
        {"equal is no cut", 1, 0, 0, 0, "12:00", "12:20", 20, 20},
        {"event earlier in the day", 1, 0, 0, 0, "12:00", "11:00", 60, 60},
        {"event at the logon", 1, 0, 0, 0, "12:00", "12:00", 60, 60},
        {"not active", 0, 0, 0, 0, "12:00", "12:20", 60, 60},
        {"may slide", 1, 1, 0, 0, "12:00", "12:20", 60, 60},
        {"older layout", 1, 0, 1, 0, "12:00", "12:20", 60, 60},
        {"text drop file", 1, 0, 0, 1, "12:00", "12:20", 60, 60},
        {"blank event", 1, 0, 0, 0, "12:00", "", 60, 60},
    };
    for (const auto& c : cases) {
        // The machine reads 12:05 while the logon says 12:00. The expected 20 minutes to 12:20
        // show that the cut counts from the logon; counted from now it would be 15.
        begin({2026, 12, 22, 12, 5, 0});
        door_state.event_active = c.active;
        door_state.event_slide = c.slide;
        door_state.PCB12 = c.pcb12;
        door_state.text_drop_file = c.text;
        std::strcpy(door_state.time_logged, c.logged);
        std::strcpy(door_state.event_time, c.event);
        door_state.min_left = c.min_left;
        start_time_accounts();
        EXPECT_EQ(door_state.min_left, c.want) << c.what;
        const bool warned = screen_text().find(warning) != std::string::npos;
        // The warning must appear exactly when the minutes were changed, so an event that leaves
        // them as they are stays silent.
        EXPECT_EQ(warned, c.want != c.min_left) << c.what;
    }
}

TEST_F(SessionTime, CreditCappedByTheEvent) {
    // At 12:00 an event at 12:50 leaves 50 minutes, of which 40 are taken, so 10 of the 30 granted
    // remain. An event at 04:00 has already passed today and sets no limit, and a negative grant
    // isn't capped.
    const struct {
        const char* what;
        flag pcb12;
        int16_t min_left;
        const char* event;  // the machine's clock reads 12:00
        int16_t grant, want;
        int offset;
    } cases[] = {
        {"cut back to the event", 0, 40, "12:50", 30, 10, 78},
        {"fits before the event", 0, 40, "12:50", 5, 5, 78},
        {"exactly to the event", 0, 40, "12:50", 10, 10, 78},
        {"older layout has no cap", 1, 40, "12:50", 30, 30, 119},
        {"event tomorrow morning", 0, 40, "04:00", 30, 30, 78},
        {"taking time away", 0, 40, "12:50", -15, -15, 78},
    };
    for (const auto& c : cases) {
        begin({2026, 12, 22, 12, 0, 0});
        door_state.PCB12 = c.pcb12;
        door_state.min_left = c.min_left;
        std::strcpy(door_state.event_time, c.event);
        door_state.event_active = 0;  // the cap holds whether or not the event is flagged
        start_time_accounts();
        adjust_time_allowed(c.grant);
        EXPECT_EQ(door_state.time_credit, c.want) << c.what;
        EXPECT_EQ(image_word(image, c.offset), c.want) << c.what;
        // The credit word of the other layout must stay untouched, since in this layout those
        // bytes belong to another field.
        const int other = c.offset == 78 ? 119 : 78;
        EXPECT_EQ(image[other], 0xEE) << c.what;
        const bool warned = screen_text().find(warning) != std::string::npos;
        EXPECT_EQ(warned, c.want != c.grant) << c.what;
    }
}

TEST_F(SessionTime, TextDropFileIgnoresCredit) {
    door_state.text_drop_file = 1;
    door_state.min_left = 40;
    adjust_time_allowed(30);
    EXPECT_EQ(door_state.time_credit, 0);
    // Settling the accounts would normally write the figures into the image; with a text drop file
    // the whole image must keep its filler.
    settle_time_accounts();
    for (int i = 0; i < 128; ++i) EXPECT_EQ(image[i], 0xEE) << i;
}

TEST_F(SessionTime, Pcb12MinutesLeftFromLogon) {
    // The time since the logon is taken from the limit. 12:00 less 11:50 is 10, leaving 50; from
    // 23:50 to 00:10 is 20 across midnight, leaving 40. Two hours on a limit of 60 give -60, which
    // isn't raised to 0.
    const struct {
        int hour, minute;
        const char* logged;
        int16_t limit, want;
    } cases[] = {
        {12, 0, "11:50", 60, 50},
        {0, 10, "23:50", 60, 40},  // logged on before midnight
        {12, 0, "10:00", 60, -60},
    };
    for (const auto& c : cases) {
        begin({2026, 12, 22, c.hour, c.minute, 0});
        door_state.PCB12 = 1;
        door_state.time_limit = c.limit;
        std::strcpy(door_state.time_logged, c.logged);
        pcb12_min_left();
        EXPECT_EQ(door_state.min_left, c.want) << c.logged;
    }
}

TEST_F(SessionTime, SettleWritesBothWords) {
    // The file's credit and the grant are added with their signs: 5 + 10 gives 15 and 0 - 20 gives
    // -20.
    const struct {
        flag pcb12;
        int16_t file_credit, granted;
    } cases[] = {{0, 5, 10}, {1, 5, 10}, {0, 0, -20}};
    for (const auto& c : cases) {
        begin({2026, 12, 22, 12, 0, 0});
        // An event earlier in the day keeps the cap out of the way, so the whole grant counts.
        std::strcpy(door_state.event_time, "04:00");
        door_state.PCB12 = c.pcb12;
        door_state.min_left = 45;
        door_state.time_credit = c.file_credit;
        start_time_accounts();
        adjust_time_allowed(c.granted);
        pc::test::advance_ms(5 * minute_ms);
        settle_time_accounts();
        const int16_t total = int16_t(c.file_credit + c.granted);
        // The total becomes the old credit and the session's own goes back to 0, so the grant
        // isn't held in both figures after settling.
        EXPECT_EQ(door_state.time_credit_old, total);
        EXPECT_EQ(door_state.time_credit, 0);
        EXPECT_EQ(image_word(image, c.pcb12 ? 119 : 78), total);
        if (c.pcb12) {
            // The older layout gets its credit word only; neither the minutes nor the newer
            // layout's credit offset may be touched.
            EXPECT_EQ(image[109], 0xEE);
            EXPECT_EQ(image[78], 0xEE);
        } else {
            // 45 minutes less the 5 that passed.
            EXPECT_EQ(image_word(image, 109), 40);
            EXPECT_EQ(image[119], 0xEE);
        }
    }
}

TEST_F(SessionTime, DisplayTimePlain) {
    // Used is the earlier use plus the 7 minutes that pass, and left is the minutes less 7 plus
    // credit. In the last row 7 - 20 gives -13 used and 5 - 7 + 3 gives 1 left; negative figures
    // are shown as they are.
    const struct {
        int16_t min_left, prev_used, credit;
        const char* want;
    } cases[] = {
        {60, 10, 0, "(17 used, 53 left) "},
        {5, 0, 0, "(7 used, -2 left) "},
        {5, -20, 3, "(-13 used, 1 left) "},
    };
    for (const auto& c : cases) {
        begin({2026, 12, 22, 12, 0, 0});
        std::strcpy(door_state.event_time, "04:00");
        door_state.graphics = 0;
        door_state.min_left = c.min_left;
        door_state.prev_used = c.prev_used;
        start_time_accounts();
        // The credit goes in after the accounts are started, because the start would move it into
        // the old credit, where it doesn't count towards the time left.
        if (c.credit != 0) adjust_time_allowed(c.credit);
        pc::test::advance_ms(7 * minute_ms);
        display_time();
        EXPECT_NE(screen_text().find(c.want), std::string::npos) << c.want << "\n" << screen_text();
    }
}

TEST_F(SessionTime, DisplayTimeColours) {
    door_state.graphics = 1;
    door_state.min_left = 60;
    door_state.prev_used = 10;
    pc::test::advance_ms(7 * minute_ms);
    display_time();
    const std::string text = "(17 used, 53 left) ";
    int row = -1;
    size_t col = std::string::npos;
    // The loop ends at the first row that holds the text, and row then still names that row. The
    // colours are looked up from there, so the test doesn't depend on where the line is shown.
    for (int r = 0; r < 25 && col == std::string::npos; ++r) {
        col = pc::test::row_text(r).find(text);
        row = r;
    }
    ASSERT_NE(col, std::string::npos) << screen_text();
    // The mask keeps the foreground colour and leaves out the background bits.
    auto attr = [&](size_t i) { return pc::test::at(row, int(col + i)).attr & 0x0F; };
    // The positions count from the opening bracket: the minutes used start at 1, the word after
    // them at 4, the minutes left at 10 and the closing bracket is at 17. They hold only while
    // both figures have two digits.
    EXPECT_EQ(attr(0), 14);   // "("
    EXPECT_EQ(attr(1), 10);   // used
    EXPECT_EQ(attr(4), 10);   // " used, "
    EXPECT_EQ(attr(10), 12);  // left
    EXPECT_EQ(attr(13), 12);  // " left"
    EXPECT_EQ(attr(17), 14);  // ")"
}

}  // namespace
