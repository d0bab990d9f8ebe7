// The line-oriented drop files: line splitting and the DOOR.SYS, CALLINFO.BBS and DOOR32.SYS
// layouts, read from real files on the test machine.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "door/internal.h"
#include "pc/test/test_machine.h"
#include "tests/door/toolkit_fixture.h"

namespace {

// Puts drop files into the test machine's temporary directory, has read_text_drop_file or
// read_door32_sys parse them, and compares the global door_state with the values expected. The
// builders below return the lines of a well-formed file; a test swaps or cuts lines, then join and
// write turn them into bytes on disk. Because door_state is shared, tests that go through a table
// of cases reset it, or power the machine off and on, before each read. Refusals are checked by
// the return value and by the text left on the emulated screen.
class TextDropFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixed clock is what the readers take the logon time from: the tests expect
        // time_logged to be "14:35".
        door_test::power_on_fresh({2026, 12, 22, 14, 35, 0});
    }
    void TearDown() override { pc::test::power_off(); }

    // The stream is a temporary, so it is flushed and closed when the statement ends and the file
    // is complete before a reader opens it. Binary mode keeps CR LF, LF and control bytes exactly
    // as the test gave them.
    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(pc::test::temp_dir() + "/" + name, std::ios::binary) << bytes;
    }
};

std::vector<std::string> gap52() {
    return {
        "COM2:",            "19200",       "8",         "3",         "38400",        // 1-5
        "Y",                "N",           "Y",         "N",         "ALICE M SMITH",  // 6-10
        "SPRINGFIELD, IL",  "217-555-0100", "217-555-0199", "SECRET",  "110",        // 11-15
        "57",               "12/31/93",    "3600",      "60",        "GR",           // 16-20
        "24",               "Y",           "1,2,3",     "2",         "06/30/27",     // 21-25
        "42",               "Zmodem",      "12",        "340",       "100",          // 26-30
        "2048",             "04/01/70",    "C:\\BBS",   "C:\\GEN",   "JANE SYSOP",   // 31-35
        "JANE",             "04:30",       "Y",         "Y",         "N",            // 36-40
        "07",               "15",          "11/01/26",  "09:15",     "08:00",        // 41-45
        "3",                "50",          "123456",    "7890",      "Nice caller",  // 46-50
        "9",                "14",                                                    // 51-52
    };
}

// The end follows the last line as well, so n lines give n line ends, and an empty string in the
// list becomes a bare line end rather than vanishing.
std::string join(const std::vector<std::string>& lines, const std::string& end) {
    std::string out;
    for (const auto& l : lines) out += l + end;
    return out;
}

std::vector<std::string> callinfo38() {
    std::vector<std::string> l(38);
    l[0] = "BOB Q PUBLIC";
    l[1] = "3";
    l[2] = "AUSTIN, TX";
    l[3] = "20";
    l[4] = "45";
    l[5] = "COLOR";
    l[6] = "PASSWORD";
    l[7] = "77";
    l[8] = "5";
    l[9] = "10:00";
    l[11] = "1 2 3 4";
    l[16] = "512-555-0142";
    l[18] = "N";
    l[19] = "Xmodem";
    l[21] = "88";
    l[22] = "22";
    l[28] = "R";
    l[29] = "COM1";
    l[31] = "19200";
    l[33] = "Y";
    l[36] = "4";
    l[37] = "9";
    return l;
}

}  // namespace

TEST(SplitLines, LineEnds) {
    const struct {
        std::string in;
        // Counts the line ends found, not the pieces that can be read: "A\r\nB" counts 1 although
        // both A and B come back.
        int lines;
        std::vector<std::string> want;
    } cases[] = {
        {"A\r\nB\r\n", 2, {"A", "B"}},
        {"A\r\nB", 1, {"A", "B"}},
        {"A\x1a\nB\r", 1, {"A", "B"}},      // SUB LF ends a line; a last CR is dropped
        {"A\rB\r\nC\x1a", 1, {"A\rB", "C"}},  // a lone CR stays; a last SUB is dropped
        {"A\nB\nC\n", 3, {"A", "B", "C"}},  // LF alone ends a line too
        {"\r\n\r\nX", 2, {"", "", "X"}},
    };
    for (const auto& c : cases) {
        // The added NUL lies just past the length handed to split_lines. It has to be built as a
        // one-character string, since appending the literal "\0" would add nothing.
        std::string buf = c.in + std::string(1, '\0');
        split_lines(buf.data(), int(c.in.size()));
        EXPECT_EQ(drop_file_lines, c.lines) << c.in;
        char* line = buf.data();
        for (const auto& want : c.want) {
            char got[64];
            // The return value is where the next line starts, so passing it back in walks the
            // buffer line by line. The limit of 60 stays below the 64 bytes of `got`.
            line = next_line_field(got, 60, line);
            EXPECT_EQ(std::string(got), want) << c.in;
        }
        // Past the end every line is empty and the reader stays inside the copy.
        char got[8];
        char* end = next_line_field(got, 7, line);
        EXPECT_STREQ(got, "");
        // Reading at the end gives back the same pointer, so a caller asking for more lines than
        // the file has stays where it is.
        EXPECT_EQ(end, next_line_field(got, 7, end));
        // The furthest the pointer may stand is on the NUL added above, at offset c.in.size().
        EXPECT_LE(end, buf.data() + c.in.size());
    }
}

// Reads the complete 52-line file once and checks each conversion: numbers, Y/N flags, reordered
// dates, and fields that are kept both as text and as a number.
TEST_F(TextDropFile, Gap52LinesEveryConversion) {
    write("DOOR.SYS", join(gap52(), "\r\n"));
    ASSERT_EQ(read_text_drop_file("DOOR.SYS"), 0);
    const auto& d = door_state;
    EXPECT_EQ(d.GAP, 1);
    EXPECT_EQ(d.port, 2);
    EXPECT_STREQ(d.aport, "2");
    EXPECT_STREQ(d.baud_rate, "19200");
    EXPECT_EQ(d.parity, '8');
    EXPECT_STREQ(d.node, "3");
    EXPECT_STREQ(d.bps_open, "38400");
    EXPECT_EQ(d.display, 1);
    EXPECT_EQ(d.printer, 0);
    EXPECT_EQ(d.pagebell, 1);
    EXPECT_EQ(d.callalarm, 0);
    EXPECT_STREQ(d.fullname, "ALICE M SMITH");
    EXPECT_STREQ(d.firstname, "ALICE");
    EXPECT_STREQ(d.user.city, "SPRINGFIELD, IL");
    EXPECT_STREQ(d.user.phone, "217-555-0100");
    EXPECT_STREQ(d.user.bphone, "217-555-0199");
    EXPECT_STREQ(d.password, "SECRET");
    EXPECT_EQ(d.user.security, 110);
    EXPECT_STREQ(d.security_level, "110");
    EXPECT_EQ(d.user.total_calls, 57);
    // Dates in the user record are turned from MM/DD/YY into YYMMDD: 12/31/93 becomes 931231. The
    // birthday and the last file scan further down keep the file's own form.
    EXPECT_STREQ(d.user.last_date, "931231");
    EXPECT_STREQ(d.sec_remaining, "3600");
    EXPECT_STREQ(d.min_remaining, "60");
    EXPECT_EQ(d.min_left, 60);
    EXPECT_EQ(d.graphics, 1);
    EXPECT_EQ(d.page_length, 24);
    EXPECT_EQ(d.user.page_length, 24);
    EXPECT_EQ(d.expert, 1);
    EXPECT_STREQ(d.user.expert, "Y");
    // The conference list is a separate allocation behind a pointer, not an array inside the
    // state, so the test stops here if it was not made.
    ASSERT_NE(d.conferences, nullptr);
    EXPECT_STREQ(d.conferences, "1,2,3");
    EXPECT_EQ(d.current_conf, 2);
    EXPECT_EQ(d.user.current_conf, 2);
    EXPECT_STREQ(d.user.expire_date, "270630");
    EXPECT_EQ(d.user_record, 42);
    // One line fills two fields: the user record takes only the first letter of "Zmodem", the door
    // state the whole word.
    EXPECT_STREQ(d.user.protocol, "Z");
    EXPECT_STREQ(d.protocol, "Zmodem");
    EXPECT_STREQ(d.upload_total, "12");
    EXPECT_STREQ(d.dload_total, "340");
    EXPECT_STREQ(d.daily_bytes, "100");
    EXPECT_EQ(d.dload_limit, 2048);
    EXPECT_STREQ(d.caller_bday, "04/01/70");
    EXPECT_STREQ(d.main_dir, "C:\\BBS");
    EXPECT_STREQ(d.sysop_name, "JANE SYSOP");
    EXPECT_STREQ(d.event_time, "04:30");
    EXPECT_EQ(d.error_connection, 1);
    EXPECT_EQ(d.ansi_ng, 1);
    EXPECT_EQ(d.record_lock, 0);
    EXPECT_STREQ(d.default_color, "07");
    EXPECT_EQ(d.time_credit, 15);
    EXPECT_STREQ(d.last_file_scan, "11/01/26");
    EXPECT_STREQ(d.last_called, "08:00");
    EXPECT_STREQ(d.max_files, "50");
    EXPECT_STREQ(d.download_Kbytes, "123456");
    EXPECT_STREQ(d.user.comment1, "Nice caller");
    EXPECT_STREQ(d.total_doors, "9");
    EXPECT_STREQ(d.msgs_left, "14");
    // The logon time is the door's start, not the file's line 44.
    EXPECT_STREQ(d.time_logged, "14:35");
    EXPECT_EQ(d.text_drop_file, 1);
    EXPECT_EQ(d.prev_used, 0);
}

TEST_F(TextDropFile, GapLineEndsAndLength) {
    // The same file with LF endings reads the same; 31 lines leave the extended fields alone.
    auto lines = gap52();
    // Written in lower case and opened in upper case, so the read also depends on the name being
    // found whatever its case.
    write("door.sys", join(lines, "\n"));
    ASSERT_EQ(read_text_drop_file("DOOR.SYS"), 0);
    EXPECT_STREQ(door_state.fullname, "ALICE M SMITH");
    EXPECT_STREQ(door_state.caller_bday, "04/01/70");

    reset_door_state();
    door_state.time_credit = 99;
    std::strcpy(door_state.caller_bday, "KEEP");
    lines.resize(31);
    // On a host with case-sensitive names this is a second file beside door.sys; the count of 31
    // below shows that the one with the exact name was read.
    write("DOOR.SYS", join(lines, "\r\n"));
    ASSERT_EQ(read_text_drop_file("DOOR.SYS"), 0);
    EXPECT_EQ(drop_file_lines, 31);
    EXPECT_EQ(door_state.dload_limit, 2048);
    EXPECT_EQ(door_state.time_credit, 99);
    EXPECT_STREQ(door_state.caller_bday, "KEEP");

    // A 32nd line, even empty, reads lines 32 to 52, the missing ones as empty.
    lines.push_back("");
    // There is no reset before this read, so 99 and KEEP are still in the state and the 0 and ""
    // checked below must come from the missing lines.
    write("DOOR.SYS", join(lines, "\r\n"));
    ASSERT_EQ(read_text_drop_file("DOOR.SYS"), 0);
    EXPECT_EQ(door_state.time_credit, 0);
    EXPECT_STREQ(door_state.caller_bday, "");
}

TEST_F(TextDropFile, GapFieldRules) {
    const struct {
        int line;  // 1-based
        const char* value;
        // Serves as the failure label and also picks the checks further down, so a new label needs
        // a branch of its own or only the return value is tested.
        const char* what;
    } cases[] = {
        {1, "COM0:", "local"},         {20, "NG", "graphics off"}, {20, "GE", "graphics off"},
        {20, "GR", "graphics on"},     {1, "LOCAL", "no digit"},   {10, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "long name"},
        {10, "ABCDEFGHIJKLMNOPQRST", "one word"},
    };
    for (const auto& c : cases) {
        reset_door_state();
        auto lines = gap52();
        lines[size_t(c.line - 1)] = c.value;
        write("DOOR.SYS", join(lines, "\r\n"));
        ASSERT_EQ(read_text_drop_file("DOOR.SYS"), 0) << c.what;
        // Copied into a string so that == compares the text and not two pointers.
        std::string what = c.what;
        if (what == "local") {
            EXPECT_EQ(door_state.port, 0);
            EXPECT_STREQ(door_state.baud_rate, "Local");
            EXPECT_EQ(door_state.parity, '8');  // line 2 skipped, line 3 still the parity line
        } else if (what == "no digit") {
            EXPECT_EQ(door_state.port, 0);
        } else if (what == "graphics off") {
            EXPECT_EQ(door_state.graphics, 0);
        } else if (what == "graphics on") {
            EXPECT_EQ(door_state.graphics, 1);
        } else if (what == "long name") {
            // The value has 30 characters and the name keeps 25, so it ends at Y.
            EXPECT_STREQ(door_state.fullname, "ABCDEFGHIJKLMNOPQRSTUVWXY");
        } else if (what == "one word") {
            // With no space to end it, the first name is cut at 14 characters: A to N of the 20
            // letters.
            EXPECT_STREQ(door_state.firstname, "ABCDEFGHIJKLMN");
        }
    }
}

// Line 1 names the port with its colon or without (WWIV writes "COM1"), in any case.
TEST_F(TextDropFile, GapPortWithOrWithoutItsColon) {
    const struct {
        const char* value;
        int port;
    } cases[] = {{"COM1:", 1}, {"COM1", 1}, {"com2", 2}, {"COM4", 4}, {"COM0", 0}};
    for (const auto& c : cases) {
        reset_door_state();
        auto lines = gap52();
        lines[0] = c.value;
        write("DOOR.SYS", join(lines, "\r\n"));
        ASSERT_EQ(read_text_drop_file("DOOR.SYS"), 0) << c.value;
        EXPECT_EQ(door_state.port, c.port) << c.value;
    }
}

TEST_F(TextDropFile, CallinfoLayout) {
    door_state.WILDCAT = 1;
    // Set beforehand so that the 0 expected below has to come from the read.
    door_state.USERSFILE = 1;
    write("CALLINFO.BBS", join(callinfo38(), "\r\n"));
    ASSERT_EQ(read_text_drop_file("CALLINFO.BBS"), 0);
    const auto& d = door_state;
    EXPECT_EQ(d.USERSFILE, 0);
    EXPECT_EQ(d.display, 1);
    EXPECT_STREQ(d.fullname, "BOB Q PUBLIC");
    EXPECT_STREQ(d.firstname, "BOB");
    EXPECT_STREQ(d.baud_rate, "9600");
    EXPECT_STREQ(d.user.city, "AUSTIN, TX");
    EXPECT_EQ(d.user.security, 20);
    EXPECT_EQ(d.min_left, 45);
    EXPECT_EQ(d.graphics, 1);
    EXPECT_STREQ(d.monitor_type, "COLOR");
    EXPECT_EQ(d.user_record, 77);
    EXPECT_EQ(d.user.total_calls, 88);  // line 22 overrides line 9
    EXPECT_STREQ(d.conferences, "1 2 3 4");
    EXPECT_STREQ(d.user.phone, "512-555-0142");
    EXPECT_EQ(d.expert, 0);
    EXPECT_STREQ(d.protocol, "Xmodem");
    EXPECT_EQ(d.page_length, 22);
    EXPECT_EQ(d.local, 0);
    EXPECT_EQ(d.port, 1);
    EXPECT_STREQ(d.bps_open, "19200");
    EXPECT_EQ(d.name_in_use, 1);
    EXPECT_STREQ(d.node, "4");
    EXPECT_STREQ(d.door_opened, "9");
    EXPECT_STREQ(d.time_logged, "14:35");
}

TEST_F(TextDropFile, CallinfoSpeedAndMonitor) {
    const struct {
        const char* speed;
        const char* line29;
        const char* monitor;
        const char* baud;
        int local, graphics;
    } cases[] = {
        {"5", "L", "M", "Local", 1, 0},
        {"5", "R", "C", "Local", 0, 1},  // line 29 decides local
        {"0", "R", "C", "2400", 0, 1},
        {"7", "R", "M", "7", 0, 0},      // not in the table: shown as written
    };
    for (const auto& c : cases) {
        reset_door_state();
        door_state.WILDCAT = 1;
        auto lines = callinfo38();
        lines[1] = c.speed;
        lines[28] = c.line29;
        lines[5] = c.monitor;
        write("CALLINFO.BBS", join(lines, "\r\n"));
        ASSERT_EQ(read_text_drop_file("CALLINFO.BBS"), 0);
        EXPECT_STREQ(door_state.baud_rate, c.baud) << c.speed;
        EXPECT_EQ(door_state.local, c.local) << c.speed << c.line29;
        EXPECT_EQ(door_state.graphics, c.graphics) << c.monitor;
    }
}

TEST_F(TextDropFile, BadFiles) {
    // BIN.SYS passes an explicit length of 12 so that the NULs inside the literal are kept.
    // MANY.SYS is 10000 lines of 7 bytes, 70000 in all, which is more than a 16-bit size can hold.
    const struct {
        const char* name;
        std::string bytes;
        int result;
    } cases[] = {
        {"EMPTY.SYS", "", 1},
        {"ONE.SYS", "X", 1},
        {"BIN.SYS", std::string("\x00\x01\xff\x00\r\n\x00\x00" "COM\x00", 12) + std::string(5000, '\xfe'), 0},
        {"LONG.SYS", std::string(5000, 'A') + "\r\n" + std::string(5000, 'B'), 0},
        {"MANY.SYS", [] { std::string s; for (int i = 0; i < 10000; ++i) s += "COM1:\r\n"; return s; }(), 0},
    };
    for (const auto& c : cases) {
        reset_door_state();
        write(c.name, c.bytes);
        EXPECT_EQ(read_text_drop_file(c.name), c.result) << c.name;
        // Whatever the input, also after a refusal, the texts must end within 25 and 5 characters;
        // the 5000-byte lines would run far past that if they were copied whole.
        EXPECT_LE(std::strlen(door_state.fullname), 25u);
        EXPECT_LE(std::strlen(door_state.baud_rate), 5u);
    }
    EXPECT_EQ(read_text_drop_file("MISSING.SYS"), 1);
    // The machine stays on through the whole loop, so the message for EMPTY.SYS is still on the
    // page together with the one for MISSING.SYS.
    std::string page;
    for (int row = 0; row < 25; ++row) page += pc::test::row_text(row) + "\n";
    EXPECT_NE(page.find("ERROR: Unable to open: MISSING.SYS"), std::string::npos) << page;
    EXPECT_NE(page.find("Error reading: EMPTY.SYS"), std::string::npos) << page;
}

namespace {

// In order: comm type, comm handle, baud rate, BBS name, user record, name, alias, security level,
// minutes left, emulation and node. The alias matters when the name line is empty, as it then
// becomes the full name.
std::vector<std::string> door32_11() {
    return {"2", "7", "38400", "Mystic BBS 1.12 A48", "31", "Dana Reyes", "dreyes", "50", "75", "1", "3"};
}

// The newline after each row means a search matches only text that lies within one row. It doubles
// as the failure message, showing what the reader put on the screen.
std::string page_text() {
    std::string page;
    for (int row = 0; row < 25; ++row) page += pc::test::row_text(row) + "\n";
    return page;
}

}  // namespace

TEST_F(TextDropFile, Door32EveryLineWithEitherLineEnd) {
    for (const char* end : {"\r\n", "\n"}) {
        reset_door_state();
        write("door32.sys", join(door32_11(), end));
        ASSERT_EQ(read_door32_sys("DOOR32.SYS"), 0) << page_text();
        const auto& d = door_state;
        const struct {
            const char* got;
            const char* want;
        } texts[] = {
            {d.aport, "1"},         {d.baud_rate, "38400"},      {d.bps_open, "38400"},   {d.fullname, "Dana Reyes"},
            {d.firstname, "Dana"},  {d.security_level, "50"},    {d.min_remaining, "75"}, {d.sec_remaining, "4500"},
            {d.node, "3"},          {d.time_logged, "14:35"},
        };
        for (const auto& t : texts) EXPECT_STREQ(t.got, t.want) << t.want;
        // The comm type and handle are globals outside door_state. The port is 1 although the
        // handle is 7: the handle is not used as a port number.
        const struct {
            int got, want;
            const char* what;
        } numbers[] = {
            {door32_comm_type, 2, "comm type"}, {door32_comm_handle, 7, "handle"}, {d.port, 1, "port"},
            {d.user_record, 31, "record"},      {d.user.security, 50, "security"}, {d.min_left, 75, "minutes"},
            {d.graphics, 1, "graphics"},        {d.display, 1, "display"},         {d.text_drop_file, 1, "text file"},
            {d.GAP, 1, "a line file to the status rows and sysop keys"},
        };
        for (const auto& n : numbers) EXPECT_EQ(n.got, n.want) << n.what;
    }
}

TEST_F(TextDropFile, Door32LineRules) {
    const struct {
        int line;  // 1-based; 12 cuts the last line end
        const char* value;
        int type, handle, port;
        // Holds five characters, so 115200 is kept as "11520".
        const char* baud;
        int min_left;
        // Minutes times 60, held to five digits: 1666 gives 99960, while 99999 minutes would give
        // 5999940 and stops at "99999". The minutes themselves stop at 32767, the largest signed
        // 16-bit value.
        const char* sec_remaining;
        int graphics;
        const char* fullname;
    } cases[] = {
        {1, "0", 0, 7, 0, "Local", 75, "4500", 1, "Dana Reyes"},
        {1, " 1 ", 1, 7, 1, "38400", 75, "4500", 1, "Dana Reyes"},
        {2, "-1", 2, -1, 1, "38400", 75, "4500", 1, "Dana Reyes"},
        {3, "115200", 2, 7, 1, "11520", 75, "4500", 1, "Dana Reyes"},
        {6, "", 2, 7, 1, "38400", 75, "4500", 1, "dreyes"},
        {9, "0", 2, 7, 1, "38400", 0, "0", 1, "Dana Reyes"},
        {9, "1666", 2, 7, 1, "38400", 1666, "99960", 1, "Dana Reyes"},
        {9, "99999", 2, 7, 1, "38400", 32767, "99999", 1, "Dana Reyes"},
        {10, "0", 2, 7, 1, "38400", 75, "4500", 0, "Dana Reyes"},
        {10, "4", 2, 7, 1, "38400", 75, "4500", 1, "Dana Reyes"},
        {12, "", 2, 7, 1, "38400", 75, "4500", 1, "Dana Reyes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + ": \"" + c.value + "\"");
        reset_door_state();
        auto lines = door32_11();
        std::string bytes;
        if (c.line <= 11) {
            lines[size_t(c.line - 1)] = c.value;
            bytes = join(lines, "\r\n");
        } else {
            bytes = join(lines, "\r\n");
            // Takes off the final CR LF, two bytes, so the file ends right after the node number.
            // The last line must count as present even without a line end.
            bytes.resize(bytes.size() - 2);
        }
        write("DOOR32.SYS", bytes);
        ASSERT_EQ(read_door32_sys("DOOR32.SYS"), 0) << page_text();
        EXPECT_EQ(door32_comm_type, c.type);
        EXPECT_EQ(door32_comm_handle, c.handle);
        EXPECT_EQ(door_state.port, c.port);
        EXPECT_STREQ(door_state.baud_rate, c.baud);
        EXPECT_EQ(door_state.min_left, c.min_left);
        EXPECT_STREQ(door_state.sec_remaining, c.sec_remaining);
        EXPECT_EQ(door_state.graphics, c.graphics);
        EXPECT_STREQ(door_state.fullname, c.fullname);
    }
}

// Each refusal names the line, its meaning and the range allowed. Only the handle may be negative.
// 1234567890 is refused although it would fit in 32 bits. A quoted value shows a control byte as
// "?" and is cut to 20 characters followed by "..", which keeps an escape sequence in the file
// from acting on the screen.
TEST_F(TextDropFile, Door32ShortOrGarbledFilesAreRefusedAsUnreadable) {
    const struct {
        int line;  // 1-based; 0 cuts the file to `value` lines
        const char* value;
        const char* why;  // on the row after the message
    } cases[] = {
        {0, "10", "line 11 (node) is missing"},
        {0, "1", "line 2 (comm handle) is missing"},
        {11, "", "line 11 (node): \"\" is not a whole number from 0 to 999"},
        {1, "3", "line 1 (comm type): \"3\" is not a whole number from 0 to 2"},
        {1, "telnet", "line 1 (comm type): \"telnet\" is not a whole number from 0 to 2"},
        {2, "7a", "line 2 (comm handle): \"7a\" is not a whole number"},
        {3, "fast", "line 3 (baud rate): \"fast\" is not a number of 0 or more"},
        {5, "1e3", "line 5 (user record): \"1e3\" is not a number of 0 or more"},
        {8, "-5", "line 8 (security level): \"-5\" is not a number of 0 or more"},
        {9, "45 min", "line 9 (minutes left): \"45 min\" is not a number of 0 or more"},
        {9, "1234567890", "line 9 (minutes left): \"1234567890\" is not a number of 0 or more"},
        {9, "\x1b[2J sixty minutes or so", "line 9 (minutes left): \"?[2J sixty minutes o..\" is not a number of 0 or more"},
        {10, "ANSI", "line 10 (emulation): \"ANSI\" is not a number of 0 or more"},
        {11, "1000", "line 11 (node): \"1000\" is not a whole number from 0 to 999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + ": \"" + c.value + "\"");
        // A new machine for each case starts with a clean page, so a message found below cannot be
        // left over from the case before.
        pc::test::power_off();
        door_test::power_on_fresh({2026, 12, 22, 14, 35, 0});
        auto lines = door32_11();
        // Cutting to n lines makes line n + 1 the first one missing, and that is the line the
        // message must name.
        if (c.line == 0) lines.resize(size_t(std::stoi(c.value)));
        else lines[size_t(c.line - 1)] = c.value;
        write("DOOR32.SYS", join(lines, "\n"));
        EXPECT_EQ(read_door32_sys("DOOR32.SYS"), 1);
        // A refused file must not leave the state marked as read from a text drop file.
        EXPECT_EQ(door_state.text_drop_file, 0);
        EXPECT_NE(page_text().find("Error reading: DOOR32.SYS"), std::string::npos) << page_text();
        // The page is 80 columns: the reason may go on to the next row.
        std::string joined;
        // Rows are joined without the newline that page_text adds, so a reason broken at column 80
        // is still found as one string.
        for (int row = 0; row < 25; ++row) joined += pc::test::row_text(row);
        EXPECT_NE(joined.find(std::string("DOOR32.SYS: ") + c.why), std::string::npos) << page_text();
    }
}

// Why a file was refused, on the row after the message: the host's words, or the size.
TEST_F(TextDropFile, ARefusedFileSaysWhy) {
    const struct {
        const char* name;
        const char* bytes;  // null: nothing of that name; "/": a folder
        const char* message;
        const char* why;
    } cases[] = {
        {"MISSING.SYS", nullptr, "ERROR: Unable to open: MISSING.SYS", "MISSING.SYS: No such file or directory"},
        {"NOWHERE/DOOR.SYS", nullptr, "ERROR: Unable to open: NOWHERE/DOOR.SYS",
         "NOWHERE/DOOR.SYS: No such file or directory"},
        {"FOLDER.SYS", "/", "ERROR: Unable to open: FOLDER.SYS", "FOLDER.SYS: Is a directory"},
        {"EMPTY.SYS", "", "Error reading: EMPTY.SYS", "EMPTY.SYS: the file is empty"},
        {"ONE.SYS", "X", "Error reading: ONE.SYS", "ONE.SYS: the file holds one byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::test::power_off();
        door_test::power_on_fresh({2026, 12, 22, 14, 35, 0});
        // The null test comes first because a std::string cannot be built from a null pointer. The
        // folder needs mkdir, since write can only make plain files.
        if (c.bytes != nullptr && std::string(c.bytes) == "/")
            ASSERT_EQ(::mkdir((pc::test::temp_dir() + "/" + c.name).c_str(), 0755), 0);
        else if (c.bytes != nullptr)
            write(c.name, c.bytes);
        EXPECT_EQ(read_text_drop_file(c.name), 1);
        // row_text counts from 0, so these are the second and third rows of a page that was blank
        // before the read. Only the start of each row is compared, as the rest is not part of the
        // message.
        EXPECT_EQ(pc::test::row_text(1).substr(0, std::strlen(c.message)), c.message) << page_text();
        EXPECT_EQ(pc::test::row_text(2).substr(0, std::strlen(c.why)), c.why) << page_text();
    }
}

// A reader keeps the image and the conference list, nothing more: a door that reads its
// drop file again (or a fuzzer's millions of reads) must not grow by a working copy a time.
TEST_F(TextDropFile, ReadsKeepNoWorkingCopy) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#endif
    write("DOOR.SYS", join(gap52(), "\r\n"));
    // Reads the file once, then releases the three things a read leaves with its caller: the open
    // handle, the image and the conference list. Whatever still grows after that was kept by the
    // reader itself.
    auto read_and_let_go = [] {
        // Starts from the initial values and drops the pointers that the previous pass deleted.
        door_state = door_state_t{};
        EXPECT_EQ(read_text_drop_file("DOOR.SYS"), 0);
        pc::regs r;
        // INT 21h function 3Eh closes the handle in BX; without it each pass would leave one more
        // file open.
        r.ax = 0x3E00;
        r.bx = uint16_t(door_state.drop_file_handle);
        pc::intr(0x21, r);
        delete[] door_state.drop_file_image;
        delete[] door_state.conferences;
    };
    // Bytes currently allocated, according to glibc's malloc. The cast to a signed type lets the
    // difference below go negative if memory was given back.
    const auto in_use = [] { return static_cast<long long>(mallinfo2().uordblks); };
    // One read before the measurement, so that allocations made only the first time are not
    // counted as growth.
    read_and_let_go();
    const long long before = in_use();
    for (int i = 0; i < 100; ++i) read_and_let_go();
    // Leaves under 41 bytes for each of the 100 reads. The line ends of the file alone are 104
    // bytes, so a copy kept per read would add at least 10400.
    EXPECT_LT(in_use() - before, 4096);
}
