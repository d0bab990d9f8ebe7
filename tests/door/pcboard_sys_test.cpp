// PCBOARD.SYS: both layouts field by field, the BASIC reals, the errors and the
// write-back, read from real files on the test machine.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "door/internal.h"
#include "pc/machine.h"
#include "pc/test/test_machine.h"
#include "tests/door/toolkit_fixture.h"

namespace {

// Blanks for the whole width are added before the cut, so text of any length comes out exactly
// width characters. "PAT" at 15 gains twelve blanks, and "ABCDEFGHIJ KLMNOPQRSTUVWXYZ" at 25 loses
// its last two letters.
std::string pad(const std::string& s, size_t width) { return (s + std::string(width, ' ')).substr(0, width); }

// Low byte first, as the PC stores a word. The detour through uint16_t gives negative values their
// two's complement bytes: -30 becomes E2 FF. The braces build a string of exactly two characters,
// so a zero byte counts as data and doesn't end the string.
std::string le16(int16_t v) { return {char(uint16_t(v) & 0xFF), char(uint16_t(v) >> 8)}; }

// Both answers are two characters wide, so switching a flag never moves the fields behind it.
std::string yes_no(bool v) { return v ? "-1" : " 0"; }

// A BASIC single-precision real: fraction in bytes 0-2 (sign in bit 7 of byte 2), exponent in byte 3.
std::string basic_real(double value) {
    // Zero needs its own exit: frexp gives exponent 0 for it, which would be stored as 128 and
    // read back as 0.5. An exponent byte of 0 is what marks zero.
    if (value == 0) return std::string(4, '\0');
    int exp = 0;
    const double frac = std::frexp(std::fabs(value), &exp);  // [0.5, 1)
    // Scaling by 2 to the 24th turns the fraction into a 24-bit integer whose top bit is set. For
    // 10, frexp gives 0.625 and exponent 4, and the mantissa is 0xA00000.
    uint32_t mantissa = uint32_t(std::llround(frac * 16777216.0));
    // Rounding can carry a fraction just under 1 up to 0x1000000, which needs 25 bits. Halving it
    // and raising the exponent keeps the value and restores the 24-bit form.
    if (mantissa >= 0x1000000u) {
        mantissa >>= 1;
        ++exp;
    }
    // The top mantissa bit is always set for a nonzero value, so it isn't stored and its place
    // holds the sign. For 10, 0xA00000 becomes 0x200000, and the four bytes come out as 00 00 20
    // 84.
    const uint32_t f = (mantissa & 0x7FFFFF) | (value < 0 ? 0x800000u : 0);
    // The exponent is stored with 128 added and has one byte, with no range check here. Callers
    // must keep to values whose frexp exponent lies between -127 and 127.
    return {char(f & 0xFF), char((f >> 8) & 0xFF), char((f >> 16) & 0xFF), char(exp + 128)};
}

// The newer layout (":" at byte 114).
struct newer_layout {
    std::string flags = "-1 0 0-1";  // display, printer, page bell, caller alarm
    char sysop_next = 'N';
    char error_corrected = '-';
    char graphics = 'Y';
    char netchat = 'U';
    std::string open_speed = "38400";
    std::string connect_speed = "2400";
    int16_t record = 42;
    std::string first = "PAT";
    std::string password = "SESAME";
    int16_t logon = 720;
    // Stored negative in the file; the reader is expected to hand it on as 30 minutes used.
    int16_t used = -30;
    std::string logon_text = "12:00";
    int16_t allowed = 60;
    int16_t dload = 2048;
    uint8_t conference = 3;
    int16_t added = 4;
    int16_t credit = 5;
    std::string language = ".FRE";
    std::string name = "PAT Q CALLER";
    int16_t left = 55;
    uint8_t node = 7;
    // The field begins at offset 112, so the colon of the time lands on byte 114, the byte that
    // tells the two layouts apart. A time without a colon in third place would make this image
    // read as the older layout.
    std::string event = "04:00";
    bool event_active = false;
    bool event_slide = false;
    std::string mem_msg = std::string("\x11\x22\x33\x44", 4);
    char port = '1';

    // Returning the object itself lets a test build, change and serialise a temporary in one
    // expression; the temporary lives until that whole expression is done.
    newer_layout& with_name(const std::string& n) { name = n; return *this; }
    newer_layout& with_record(int16_t r) { record = r; return *this; }

    std::string bytes() const {
        // The fields follow one another without offsets, so their order and widths are the layout.
        // Changing one width shifts everything after it, including the colon at 114 and the
        // offsets 78 and 109 that the write-back tests patch.
        std::string b;
        b += pad(flags, 8);
        b += sysop_next;
        b += error_corrected;
        // Together with the character before it this forms "-1" when the connection is error
        // corrected. With a blank in front the pair reads " 1", and the reader still has to report
        // no error correction, so the first character decides.
        b += '1';
        b += graphics;
        b += netchat;
        b += pad(open_speed, 5);
        b += pad(connect_speed, 5);
        b += le16(record);
        b += pad(first, 15);
        b += pad(password, 12);
        b += le16(logon);
        b += le16(used);
        b += pad(logon_text, 5);
        b += le16(allowed);
        b += le16(dload);
        b += char(conference);
        // These ten bytes, 66 to 75, get distinct values instead of blanks, so the byte by byte
        // comparison after a write-back would show any of them lost or moved.
        b += std::string("\x01\x02\x03\x04\x05", 5);
        b += std::string("\x06\x07\x08\x09\x0A", 5);
        // Offset 76 holds the added minutes and offset 78 the credit, which is one of the two
        // words that the write-back changes.
        b += le16(added);
        b += le16(credit);
        b += pad(language, 4);
        b += pad(name, 25);
        // Offset 109, the other word that a write-back changes in this layout.
        b += le16(left);
        b += char(node);
        b += pad(event, 5);
        b += yes_no(event_active);
        b += yes_no(event_slide);
        b += mem_msg;
        b += port;
        b += "  ";
        return b;
    }
};

// The older layout (PCBoard 12).
struct older_layout {
    std::string flags = " 0-1-1 0";
    char sysop_next = 'X';
    std::string connect_speed = "2400";
    std::string name = "PAT Q CALLER";
    std::string first = "PAT";
    bool graphics = true;
    std::string password = "SESAME";
    int16_t record = 42;
    // Times are in seconds here, not minutes: 43200 is noon and must come out as minute 720, in
    // step with the "12:00" text.
    double logon_seconds = 43200;
    double allowed_seconds = 3600;
    std::string logon_text = "12:00";
    // A full word in this layout, where the newer one has a single byte, so the sample uses a
    // number above 255 to show that both bytes are read.
    int16_t conference = 300;
    int16_t added = 6;
    int16_t credit = 5;
    std::string language = ".SPA";
    char error_corrected = '1';
    char netchat = 'A';

    older_layout& with_name(const std::string& n) { name = n; return *this; }

    std::string bytes() const {
        std::string b;
        b += pad(flags, 8);
        b += sysop_next;
        b += ' ';
        // Only four characters wide, which is why "Local" can't be stored whole and arrives as
        // "Loca".
        b += pad(connect_speed, 4);
        b += pad(name, 25);
        b += "  ";
        b += pad(first, 15);
        b += yes_no(graphics);
        b += pad(password, 12);
        b += le16(record);
        b += basic_real(logon_seconds);
        b += basic_real(allowed_seconds);
        b += "    ";
        b += pad(logon_text, 5);
        b += le16(conference);
        // Filler from offset 91 to 108, which puts the added minutes at 109.
        b += std::string(18, ' ');
        b += le16(added);
        // Filler from 111 to 118. Byte 114 falls inside it and is therefore a blank, not a colon,
        // which marks the layout as the older one. The credit word follows at 119.
        b += std::string(8, ' ');
        b += le16(credit);
        b += pad(language, 4);
        b += error_corrected;
        b += ' ';
        b += netchat;
        return b;
    }
};

class PcboardSys : public ::testing::Test {
protected:
    void SetUp() override {
        door_test::power_on_fresh();
    }
    void TearDown() override {
        // An image together with PCB set means that a read succeeded and its DOS handle is still
        // open. Tests that have already written back clear the image pointer so that the handle
        // isn't closed a second time here.
        if (door_state.drop_file_image != nullptr && door_state.PCB == 1) {
            pc::regs r;
            // Function 3Eh of interrupt 21h closes the handle given in BX.
            r.ax = 0x3E00;
            r.bx = uint16_t(door_state.drop_file_handle);
            pc::intr(0x21, r);
        }
        pc::test::power_off();
    }

    static std::string path() { return pc::test::temp_dir() + "/PCBOARD.SYS"; }
    static void write(const std::string& bytes) { std::ofstream(path(), std::ios::binary) << bytes; }
    static std::string contents() {
        std::ifstream in(path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Reads an image through the reader; between cases the file is let go again.
    static int load(const std::string& bytes) {
        // The handle has to be closed while door_state still describes the previous read, that is
        // before the reset below. Otherwise every case in a loop would leave one more open, locked
        // file behind.
        if (door_state.drop_file_image != nullptr && door_state.PCB == 1) {
            pc::regs r;
            r.ax = 0x3E00;
            r.bx = uint16_t(door_state.drop_file_handle);
            pc::intr(0x21, r);
        }
        // Whatever a test put into door_state before calling load is reset here. A test that wants
        // to see its own values survive a read has to call the reader directly.
        reset_door_state();
        write(bytes);
        return read_pcboard_sys("PCBOARD.SYS", 128);
    }
    static std::string screen_text() {
        std::string all;
        // A line end after each row keeps a search from matching text that runs from the end of
        // one row into the next.
        for (int row = 0; row < 25; ++row) all += pc::test::row_text(row) + "\n";
        return all;
    }
};

// Guards the builders themselves: if a field width slips, this fails first and explains the odd
// failures in the tests that rely on fixed offsets. It needs no machine, so it doesn't use the
// fixture.
TEST(PcboardFixtures, BothLayoutsAre128Bytes) {
    EXPECT_EQ(newer_layout{}.bytes().size(), 128u);
    EXPECT_EQ(newer_layout{}.bytes()[114], ':');
    EXPECT_EQ(older_layout{}.bytes().size(), 128u);
    EXPECT_NE(older_layout{}.bytes()[114], ':');
}

TEST(BasicReal, WholePartTowardZero) {
    // Raw bytes check the decoder independently of basic_real, and the built values cover range
    // and rounding. In the fourth row only the sign bit of byte 2 is set and the exponent is 0x81,
    // so the fraction is 0.5, doubled once and negated: -1.
    const struct {
        std::string bytes;
        int16_t want;
    } cases[] = {
        {std::string("\0\0\0\0", 4), 0},
        {std::string("\x12\x34\x56\x00", 4), 0},  // exponent 0 is zero whatever the fraction
        {std::string("\0\0\0\x81", 4), 1},
        {std::string("\0\0\x80\x81", 4), -1},
        {std::string("\0\0\x20\x84", 4), 10},  // 1.25 * 8
        {std::string("\0\0\0\x80", 4), 0},     // 0.5
        {basic_real(59.9), 59},
        {basic_real(-59.9), -59},
        {basic_real(36000), 32767},            // beyond 16 bits: held at the limit, not wrapped
        {basic_real(-100000), -32768},
        {basic_real(32767), 32767},
        {basic_real(12345), 12345},
        {basic_real(1e30), 32767},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(basic_single_to_int(reinterpret_cast<const uint8_t*>(c.bytes.data())), c.want)
            << "exponent byte " << int(uint8_t(c.bytes[3]));
    }
}

TEST_F(PcboardSys, NewerLayoutEveryField) {
    ASSERT_EQ(load(newer_layout{}.bytes()), 0);
    const auto& d = door_state;
    EXPECT_EQ(d.PCB, 1);
    EXPECT_EQ(d.PCB12, 0);
    EXPECT_EQ(d.display, 1);
    EXPECT_EQ(d.printer, 0);
    EXPECT_EQ(d.pagebell, 0);
    EXPECT_EQ(d.callalarm, 1);
    EXPECT_STREQ(d.sysop_next, "N");
    EXPECT_EQ(d.error_connection, 1);
    EXPECT_EQ(d.graphics, 1);
    EXPECT_STREQ(d.netchat, "U");
    EXPECT_STREQ(d.bps_open, "38400");
    EXPECT_STREQ(d.baud_rate, "2400");
    EXPECT_EQ(d.user_record, 42);
    EXPECT_STREQ(d.firstname, "PAT");
    EXPECT_STREQ(d.password, "SESAME");
    EXPECT_EQ(d.time_on, 720);
    // The file holds -30; the sign is turned on the way in.
    EXPECT_EQ(d.prev_used, 30);
    EXPECT_STREQ(d.time_logged, "12:00");
    EXPECT_EQ(d.time_limit, 60);
    EXPECT_EQ(d.dload_limit, 2048);
    EXPECT_EQ(d.current_conf, 3);
    EXPECT_EQ(d.time_added, 4);
    EXPECT_EQ(d.time_credit, 5);
    EXPECT_STREQ(d.language, ".FRE");
    // Only the first two words of "PAT Q CALLER" are kept.
    EXPECT_STREQ(d.fullname, "PAT Q");
    EXPECT_EQ(d.min_left, 55);
    EXPECT_STREQ(d.node, "7");
    EXPECT_STREQ(d.event_time, "04:00");
    EXPECT_EQ(d.event_active, 0);
    EXPECT_EQ(d.event_slide, 0);
    EXPECT_EQ(std::memcmp(d.mem_msg, "\x11\x22\x33\x44", 4), 0);
    // The port is kept twice, as the character from the file and as a number.
    EXPECT_STREQ(d.aport, "1");
    EXPECT_EQ(d.port, 1);
    // The layout has none of these: they keep what they held.
    EXPECT_STREQ(d.min_remaining, "12345");
    EXPECT_EQ(d.page_length, 23);
    EXPECT_EQ(d.text_drop_file, 0);
    ASSERT_NE(d.drop_file_image, nullptr);
    // The image has to be an exact copy of the file, because the write-back sends these bytes out
    // again with only a few of them changed.
    EXPECT_EQ(std::memcmp(d.drop_file_image, newer_layout{}.bytes().data(), 128), 0);
}

TEST_F(PcboardSys, NewerLayoutSmallFields) {
    newer_layout base;
    base.event_active = true;
    base.event_slide = true;
    base.error_corrected = ' ';
    base.conference = 200;
    base.connect_speed = "Local";
    // First name and password end at their first blank, so only the first word of each is expected
    // below, though the field holds both.
    base.password = "OPEN SESAME";
    base.first = "MARY ANN";
    ASSERT_EQ(load(base.bytes()), 0);
    EXPECT_EQ(door_state.event_active, 1);
    EXPECT_EQ(door_state.event_slide, 1);
    EXPECT_EQ(door_state.error_connection, 0);
    EXPECT_EQ(door_state.current_conf, 200);  // unsigned byte
    EXPECT_STREQ(door_state.baud_rate, "Local");
    EXPECT_STREQ(door_state.password, "OPEN");
    EXPECT_STREQ(door_state.firstname, "MARY");

    // Of these letters only Y turns graphics on; the 7 stands for any other character and has to
    // count as off, not as an error.
    const struct {
        char letter;
        flag want;
    } graphics[] = {{'Y', 1}, {'N', 0}, {'7', 0}};
    for (const auto& c : graphics) {
        newer_layout img;
        img.graphics = c.letter;
        ASSERT_EQ(load(img.bytes()), 0);
        EXPECT_EQ(door_state.graphics, c.want) << c.letter;
    }
}

TEST_F(PcboardSys, FullNameKeepsTwoWords) {
    // The blank after the first word is kept even when no second word follows, hence "JOHN " with
    // its trailing blank. The result never passes the 25 characters of the field: 24 letters leave
    // room for that blank, 25 letters don't.
    const struct {
        const char* field;
        const char* want;
    } cases[] = {
        {"JOHN", "JOHN "},
        {"JOHN Q", "JOHN Q"},
        {"JOHN Q PUBLIC", "JOHN Q"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},   // fills the field
        {"ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX "},    // the blank still fits
        {"ABCDEFGHIJ KLMNOPQRSTUVWXYZ", "ABCDEFGHIJ KLMNOPQRSTUVWX"}, // cut at the field's end
    };
    for (const auto& c : cases) {
        ASSERT_EQ(load(newer_layout{}.with_name(c.field).bytes()), 0);
        EXPECT_STREQ(door_state.fullname, c.want) << "newer: " << c.field;
        // Both layouts are held to the same results, although the name begins at offset 84 in one
        // and 14 in the other.
        ASSERT_EQ(load(older_layout{}.with_name(c.field).bytes()), 0);
        EXPECT_STREQ(door_state.fullname, c.want) << "older: " << c.field;
    }
}

TEST_F(PcboardSys, RecordOneIsTheSysop) {
    newer_layout n;
    n.record = 1;
    ASSERT_EQ(load(n.bytes()), 0);
    EXPECT_STREQ(door_state.fullname, "SYSOP");
    EXPECT_STREQ(door_state.firstname, "SYSOP");

    older_layout o;
    o.record = 1;
    ASSERT_EQ(load(o.bytes()), 0);
    EXPECT_STREQ(door_state.fullname, "SYSOP");
    EXPECT_STREQ(door_state.firstname, "SYSOP");

    // The same image with record 2 gets its own name back, so the replacement hangs on the number
    // 1 alone and nothing of SYSOP is left from the loads before.
    n.record = 2;
    ASSERT_EQ(load(n.bytes()), 0);
    EXPECT_STREQ(door_state.fullname, "PAT Q");
}

TEST_F(PcboardSys, NodeByteInDecimal) {
    // The values sit on the borders between one, two and three digits. 10 and 100 show that zeros
    // after the first digit are kept, and 255 that the byte is taken as unsigned.
    const struct {
        uint8_t node;
        const char* want;
    } cases[] = {{0, "0"}, {9, "9"}, {10, "10"}, {42, "42"}, {100, "100"}, {123, "123"}, {255, "255"}};
    for (const auto& c : cases) {
        newer_layout img;
        img.node = c.node;
        ASSERT_EQ(load(img.bytes()), 0);
        EXPECT_STREQ(door_state.node, c.want) << int(c.node);
    }
}

TEST_F(PcboardSys, PortDigit) {
    const struct {
        char digit;
        int16_t port;
    } cases[] = {{'0', 0}, {'1', 1}, {'2', 2}, {'9', 9}, {'X', 0}, {' ', 0}};  // no digit: no port
    for (const auto& c : cases) {
        newer_layout img;
        img.port = c.digit;
        ASSERT_EQ(load(img.bytes()), 0);
        EXPECT_EQ(door_state.port, c.port) << c.digit;
        // The character is stored as it came, even when it is no digit and the port number falls
        // back to 0.
        EXPECT_EQ(door_state.aport[0], c.digit);
        EXPECT_EQ(door_state.aport[1], '\0');
    }
}

TEST_F(PcboardSys, OlderLayoutEveryField) {
    door_state.min_left = 77;
    ASSERT_EQ(load(older_layout{}.bytes()), 0);
    const auto& d = door_state;
    EXPECT_EQ(d.PCB, 1);
    EXPECT_EQ(d.PCB12, 1);
    EXPECT_EQ(d.display, 0);
    EXPECT_EQ(d.printer, 1);
    EXPECT_EQ(d.pagebell, 1);
    EXPECT_EQ(d.callalarm, 0);
    EXPECT_STREQ(d.sysop_next, "X");
    EXPECT_STREQ(d.baud_rate, "2400");
    // This layout has no port digit; the 1 follows from a speed that isn't local, as the speed
    // cases further down show.
    EXPECT_EQ(d.port, 1);
    EXPECT_STREQ(d.fullname, "PAT Q");
    EXPECT_STREQ(d.firstname, "PAT");
    EXPECT_EQ(d.graphics, 1);
    EXPECT_STREQ(d.password, "SESAME");
    EXPECT_EQ(d.user_record, 42);
    // 43200 seconds divided by 60; the limit on the next line is 3600 seconds in the same way.
    EXPECT_EQ(d.time_on, 720);
    EXPECT_EQ(d.time_limit, 60);
    EXPECT_STREQ(d.time_logged, "12:00");
    EXPECT_EQ(d.current_conf, 300);
    EXPECT_EQ(d.time_added, 6);
    EXPECT_EQ(d.time_credit, 5);
    EXPECT_STREQ(d.language, ".SPA");
    EXPECT_EQ(d.error_connection, 1);
    EXPECT_STREQ(d.netchat, "A");
    EXPECT_STREQ(d.node, " ");
    EXPECT_STREQ(d.bps_open, "");
    EXPECT_STREQ(d.aport, "");
}

TEST_F(PcboardSys, OlderLayoutLeavesMissingFieldsAlone) {
    // The reset is done by hand and load is avoided, because load would reset the state after the
    // marker values are set and the test would prove nothing.
    reset_door_state();
    door_state.min_left = 77;
    door_state.prev_used = 8;
    std::strcpy(door_state.event_time, "01:23");
    write(older_layout{}.bytes());
    ASSERT_EQ(read_pcboard_sys("PCBOARD.SYS", 128), 0);
    EXPECT_EQ(door_state.min_left, 77);
    EXPECT_EQ(door_state.prev_used, 8);
    EXPECT_STREQ(door_state.event_time, "01:23");
    EXPECT_STREQ(door_state.min_remaining, "12345");
}

TEST_F(PcboardSys, OlderLayoutSpeedAndPort) {
    // "Loca" is all that fits of "Local", and the reader has to restore the word and choose port
    // 0. "300" is padded to four characters in the file, and that blank must not show up in the
    // speed.
    const struct {
        const char* field;
        const char* baud;
        int16_t port;
    } cases[] = {{"Loca", "Local", 0}, {"2400", "2400", 1}, {"9600", "9600", 1}, {"300", "300", 1}};
    for (const auto& c : cases) {
        older_layout img;
        img.connect_speed = c.field;
        ASSERT_EQ(load(img.bytes()), 0);
        EXPECT_STREQ(door_state.baud_rate, c.baud) << c.field;
        EXPECT_EQ(door_state.port, c.port) << c.field;
    }
}

TEST_F(PcboardSys, OlderLayoutTimesAreWholeMinutes) {
    // Fractions are dropped after the division: 5399 seconds are 89.98 minutes and give 89. The
    // seconds must not pass through a 16-bit value first, since 86340 held at 32767 would give 546
    // minutes instead of 1439.
    const struct {
        double logon_seconds, allowed_seconds;
        int16_t time_on, time_limit;
    } cases[] = {
        {36000, 3600, 600, 60},
        {0, 0, 0, 0},
        {59.9, 5399, 0, 89},
        {86340, 7200, 1439, 120},  // past 16 bits of seconds: still exact
        {86399, 32767, 1439, 546},
        {45296.5, 90.7, 754, 1},
    };
    for (const auto& c : cases) {
        older_layout img;
        img.logon_seconds = c.logon_seconds;
        img.allowed_seconds = c.allowed_seconds;
        ASSERT_EQ(load(img.bytes()), 0);
        EXPECT_EQ(door_state.time_on, c.time_on) << c.logon_seconds;
        EXPECT_EQ(door_state.time_limit, c.time_limit) << c.allowed_seconds;
    }
}

TEST_F(PcboardSys, BadFilesAreRefused) {
    std::string blank_names = newer_layout{}.bytes();
    // Blanks out 20 bytes from offset 9 and leaves the length at 128, so it is the content that
    // gets this file refused and not its size.
    blank_names.replace(9, 20, std::string(20, ' '));
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"empty", "", "Error reading: PCBOARD.SYS"},
        {"one byte", "-", "Error reading: PCBOARD.SYS"},
        {"blanks at 9 to 28", blank_names, "Error reading: PCBOARD.SYS"},
        {"ends before the names", "-1 0 0-1N  ", "Error reading: PCBOARD.SYS"},
    };
    for (const auto& c : cases) {
        // A fresh machine for each case clears the screen; otherwise the message of an earlier
        // case would satisfy the search of a later one.
        pc::test::power_off();
        door_test::power_on_fresh();
        write(c.bytes);
        // Taken just before the read and compared afterwards, so the check asks for exactly one
        // bell from the error report itself.
        const uint64_t bells = pc::screen().bells;
        EXPECT_EQ(read_pcboard_sys("PCBOARD.SYS", 128), 1) << c.what;
        EXPECT_NE(screen_text().find(c.message), std::string::npos) << c.what << "\n" << screen_text();
        EXPECT_EQ(pc::screen().bells, bells + 1) << c.what;
        EXPECT_EQ(door_state.drop_file_image, nullptr) << c.what;
        // The file was let go: someone else may lock it now.
        const int fd = ::open(path().c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        // A flock belongs to the open file, so this second open would clash with one the reader
        // had left behind, even within the same process. LOCK_NB makes a clash fail at once where
        // a plain request would hang the test.
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << c.what;
        ::close(fd);
    }
}

TEST_F(PcboardSys, FilesThatCannotBeOpened) {
    // Missing.
    EXPECT_EQ(read_pcboard_sys("PCBOARD.SYS", 128), 1);
    EXPECT_NE(screen_text().find("ERROR: Unable to open: PCBOARD.SYS"), std::string::npos) << screen_text();
    EXPECT_EQ(door_state.drop_file_image, nullptr);

    // Held exclusively by another program.
    pc::test::power_off();
    door_test::power_on_fresh();
    write(newer_layout{}.bytes());
    const int fd = ::open(path().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Held through the test's own descriptor while the reader tries. The reader must give up with
    // the open error and must not wait, since the lock is only released after it returns.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(read_pcboard_sys("PCBOARD.SYS", 128), 1);
    EXPECT_NE(screen_text().find("ERROR: Unable to open: PCBOARD.SYS"), std::string::npos) << screen_text();
    ::close(fd);

    // A directory of that name: it can't be read as a file.
    pc::test::power_off();
    door_test::power_on_fresh();
    // Only the return value and the untouched state are checked here, not which of the messages
    // appears.
    ASSERT_EQ(::mkdir(path().c_str(), 0755), 0);
    EXPECT_EQ(read_pcboard_sys("PCBOARD.SYS", 128), 1);
    EXPECT_EQ(door_state.PCB, 0);
    EXPECT_EQ(door_state.drop_file_image, nullptr);

    // No name at all.
    pc::test::power_off();
    door_test::power_on_fresh();
    // A null name is reported like any other file that can't be opened, with nothing after the
    // colon and its blank.
    EXPECT_EQ(read_pcboard_sys(nullptr, 128), 1);
    EXPECT_NE(screen_text().find("ERROR: Unable to open: "), std::string::npos) << screen_text();
}

TEST_F(PcboardSys, WhileOpenTheFileIsLocked) {
    ASSERT_EQ(load(newer_layout{}.bytes()), 0);
    const int fd = ::open(path().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The expected result is a refusal: the reader's handle stays open from the read until the
    // write-back and holds its lock all that time.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST_F(PcboardSys, ErrorReporterTexts) {
    const struct {
        int kind;
        const char* path;
        const char* want;  // the row after BEL CR LF
    } cases[] = {
        {0, "C:\\PCB\\PCBOARD.SYS", "Unable to allocate memory"},
        {1, "C:\\PCB\\PCBOARD.SYS", "ERROR: Unable to open: C:\\PCB\\PCBOARD.SYS"},
        {2, "C:\\PCB\\PCBOARD.SYS", "Error reading: C:\\PCB\\PCBOARD.SYS"},
        {1, nullptr, "ERROR: Unable to open: "},
    };
    for (const auto& c : cases) {
        pc::test::power_off();
        door_test::power_on_fresh();
        // Without an image in place beforehand, the later check that kinds 1 and 2 clear the
        // pointer would pass without testing anything.
        door_state.drop_file_image = new uint8_t[128];
        const uint64_t bells = pc::screen().bells;
        report_drop_file_error(c.kind, c.path);
        EXPECT_EQ(pc::screen().bells, bells + 1) << c.kind;
        // The text is looked for on row 1 because the report begins with BEL CR LF, which leaves
        // row 0 empty.
        std::string row = pc::test::row_text(1);
        row.erase(row.find_last_not_of(' ') + 1);
        // Trimming the row also removes the blank that ends the message when there is no path, so
        // it is put back for that case. Whether the blank was really written shows in the cursor
        // column below, which must be 23 there.
        EXPECT_EQ(row + (c.path == nullptr ? " " : ""), c.want) << c.kind;
        EXPECT_EQ(pc::test::row_text(0).find_first_not_of(' '), std::string::npos) << c.kind;
        if (c.kind != 0) {
            // No line end after the path.
            EXPECT_EQ(pc::test::cursor_row(), 1) << c.kind;
            EXPECT_EQ(pc::test::cursor_col(), int(std::strlen(c.want))) << c.kind;
        }
        if (c.kind == 0) {
            delete[] door_state.drop_file_image;  // kind 0 leaves it alone
        } else {
            EXPECT_EQ(door_state.drop_file_image, nullptr) << c.kind;
        }
        // Needed for kind 0 above all, where the pointer would still refer to memory that was just
        // freed.
        door_state.drop_file_image = nullptr;
    }
}

// What goes back: the credit word and, newer layout only, the minutes left; nothing else.
TEST_F(PcboardSys, WriteBackNewerLayout) {
    const std::string original = newer_layout{}.bytes();  // credit 5, 55 minutes left, event 04:00
    ASSERT_EQ(load(original), 0);
    start_clock(door_state.system_time_HHMMSS, door_state.todays_date_MMDDYY);
    start_time_accounts();
    // The ten minutes go on top of the credit of 5 from the file, which makes the 15 expected at
    // offset 78. They are not added to the minutes left.
    adjust_time_allowed(10);
    // The clock moves only after the accounts have been started, so exactly seven minutes are used
    // and 48 of the 55 remain to be written.
    pc::test::advance_ms(7 * 60 * 1000);
    write_pcboard_sys();

    const std::string after = contents();
    ASSERT_EQ(after.size(), 128u);
    std::string expected = original;
    expected.replace(78, 2, le16(15));
    expected.replace(109, 2, le16(55 - 7));
    for (size_t i = 0; i < 128; ++i) EXPECT_EQ(uint8_t(after[i]), uint8_t(expected[i])) << "offset " << i;
    // Writing back also moves the total of 15 into the old credit and sets the current one to
    // zero.
    EXPECT_EQ(door_state.time_credit_old, 15);
    EXPECT_EQ(door_state.time_credit, 0);

    // Closed: the lock is gone.
    const int fd = ::open(path().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    // The write-back has closed the file already; with the pointer cleared, TearDown doesn't close
    // that handle again.
    door_state.drop_file_image = nullptr;
}

// A write-back the host refuses (a file size limit here) leaves the file as it was, ends
// as usual, and is the call log's error: the BBS learns its minutes were not written.
TEST_F(PcboardSys, AWriteBackTheHostRefusesIsTheCallLogsError) {
    const std::string original = newer_layout{}.bytes();
    ASSERT_EQ(load(original), 0);
    const std::string log = pc::test::temp_dir() + "/calls.log";
    // The block runs in a child process that must end with status 0, so its environment, signal
    // and limit changes never reach the other tests. SIGXFSZ is ignored because it would otherwise
    // kill the child; with it ignored, the write fails with the "File too large" error. Only the
    // soft limit is lowered, which allows it to be raised again for the log.
    EXPECT_EXIT(
        {
            setenv("TOLMEC_LOG", log.c_str(), 1);
            note_call_start("PCBOARD.SYS");
            start_time_accounts();
            signal(SIGXFSZ, SIG_IGN);
            rlimit was{};
            getrlimit(RLIMIT_FSIZE, &was);
            rlimit none = was;
            none.rlim_cur = 0;
            setrlimit(RLIMIT_FSIZE, &none);
            close_door();
            setrlimit(RLIMIT_FSIZE, &was);  // the log itself must have room
            end_door(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent reads the files the child left behind. Its own door_state is untouched by the
    // child, so its handle is still open and TearDown closes it.
    EXPECT_EQ(contents(), original);
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    // The refused write must not change how the call ends: the reason stays normal and the status
    // 0, and the failure shows only in the error field.
    EXPECT_NE(line.find("\treason=normal\tstatus=0\t"), std::string::npos) << line;
    EXPECT_NE(line.find("\terror=not written back: File too large"), std::string::npos) << line;
}

TEST_F(PcboardSys, WriteBackOlderLayout) {
    // Grants may be negative, and the sum goes back as a signed word: 0 and -3 are stored as FD
    // FF. The last row grants nothing, so the credit from the file has to come back unchanged.
    const struct {
        int16_t file_credit, granted, want;
    } cases[] = {{5, 10, 15}, {0, -3, -3}, {-2, 0, -2}};
    for (const auto& c : cases) {
        older_layout img;
        img.credit = c.file_credit;
        const std::string original = img.bytes();
        ASSERT_EQ(load(original), 0);
        start_clock(door_state.system_time_HHMMSS, door_state.todays_date_MMDDYY);
        start_time_accounts();
        if (c.granted != 0) adjust_time_allowed(c.granted);
        // This layout has no field for the minutes left, so the three minutes that pass must leave
        // no trace in the file.
        pc::test::advance_ms(3 * 60 * 1000);
        write_pcboard_sys();

        const std::string after = contents();
        ASSERT_EQ(after.size(), 128u);
        std::string expected = original;
        // The credit word is at 119 here, not at 78 as in the newer layout.
        expected.replace(119, 2, le16(c.want));
        for (size_t i = 0; i < 128; ++i) EXPECT_EQ(uint8_t(after[i]), uint8_t(expected[i])) << "offset " << i;
        door_state.drop_file_image = nullptr;
    }
}

TEST_F(PcboardSys, WriteBackKeepsSysopToggles) {
    ASSERT_EQ(load(newer_layout{}.bytes()), 0);
    // Changes the image in memory and not the file. The write-back sends out the whole image, so
    // edits made during the session arrive along with the credit and the minutes.
    std::memcpy(door_state.drop_file_image + 2, "-1", 2);  // as the sysop's printer key leaves it
    door_state.drop_file_image[8] = 'X';
    start_clock(door_state.system_time_HHMMSS, door_state.todays_date_MMDDYY);
    start_time_accounts();
    write_pcboard_sys();
    const std::string after = contents();
    ASSERT_EQ(after.size(), 128u);
    EXPECT_EQ(after.substr(2, 2), "-1");
    EXPECT_EQ(after[8], 'X');
    // No minutes were granted and the clock wasn't moved, so both words keep the values they were
    // read with.
    EXPECT_EQ(after.substr(78, 2), le16(5));
    EXPECT_EQ(after.substr(109, 2), le16(55));
    door_state.drop_file_image = nullptr;
}

// A file shorter than the image reads as if zeros followed; the door writes a whole image back.
TEST_F(PcboardSys, ShortFileReadsZerosAndGrowsTo128) {
    // The cut falls inside the logon time text at 56 to 60 and leaves "12:0". The names come
    // before it, so the reader accepts this file, while the 11 bytes in the refused cases end too
    // early.
    const std::string original = newer_layout{}.bytes().substr(0, 60);
    ASSERT_EQ(load(original), 0);
    // The image was built in the newer layout, but its colon lies past the cut and reads as zero,
    // so the fields are taken from the older layout's places.
    EXPECT_EQ(door_state.PCB12, 1);  // byte 114 is not ':'
    EXPECT_EQ(door_state.time_credit, 0);
    EXPECT_EQ(door_state.time_added, 0);
    EXPECT_STREQ(door_state.language, "");
    start_clock(door_state.system_time_HHMMSS, door_state.todays_date_MMDDYY);
    start_time_accounts();
    write_pcboard_sys();
    const std::string after = contents();
    ASSERT_EQ(after.size(), 128u);
    EXPECT_EQ(after.substr(0, 60), original);
    // Even the credit word at 119 stays zero, since it was read as 0 and nothing was granted; the
    // added 68 bytes are therefore all zeros.
    EXPECT_EQ(after.substr(60), std::string(68, '\0'));
    door_state.drop_file_image = nullptr;
}

}  // namespace
