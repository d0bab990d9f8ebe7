// The USERS record reader: offsets, trimmed and plain copies, sign extension, errors.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "door/internal.h"
#include "pc/test/test_machine.h"
#include "tests/door/toolkit_fixture.h"

namespace {

// Builds synthetic USERS files in the test machine's directory and checks how read_users_record
// unpacks them, with copy_field tested on its own first. record400 lays out one record by byte
// offset, the fixture's write puts records in the file, and door_state.user_record picks which one
// is read, counting from 1. Results land both in the record passed in and in door_state, so tests
// look at both. Expected values depend on record400's offsets, so change the two together.
std::string pad(const std::string& s, size_t width) { return (s + std::string(width, ' ')).substr(0, width); }

// A 400-byte record with every field set to something recognisable.
std::string record400(const std::string& name) {
    std::string r(400, '\0');
    // Overwrites in place without a bounds check: off plus the length must stay within 400. Bytes
    // no call touches remain zero.
    auto put = [&](size_t off, const std::string& s) { std::copy(s.begin(), s.end(), r.begin() + long(off)); };
    put(0, pad(name, 25));
    put(25, pad("DALLAS", 24));
    put(49, pad("PW", 12));
    put(61, pad("214-555-0101", 13));
    put(74, pad("214", 13));
    put(87, "931231");
    put(93, "23:59");
    put(98, "N");
    put(99, "Z");
    put(102, "940101");
    r[108] = char(90);
    // Low byte first: 0x34 then 0x12 must read back as 0x1234.
    r[109] = char(0x34);
    r[110] = char(0x12);
    r[111] = char(21);
    // Two 0xFF bytes make a 16-bit -1, which the test expects widened with its sign to 4294967295,
    // not 65535.
    r[112] = char(0xFF);
    r[113] = char(0xFF);
    r[114] = char(7);
    r[115] = char(0);
    put(124, pad("FIRST COMMENT", 30));
    put(154, pad("", 30));
    put(186, "991231");
    r[193] = char(3);
    put(194, "\x01\x02\x03\x04\x05");
    put(225, "D");
    r[226] = char(0xAB);
    // 160 bytes after the 0xAB at 226, so the pair checks both ends of that span.
    r[386] = char(0xCD);
    return r;
}

class UsersFile : public ::testing::Test {
protected:
    void SetUp() override {
        door_test::power_on_fresh();
    }
    void TearDown() override { pc::test::power_off(); }
    static void write(const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // any read. Each call replaces the earlier file.
        std::ofstream(pc::test::temp_dir() + "/USERS", std::ios::binary) << bytes;
    }
};

}  // namespace

TEST(CopyField, TrimmedAndPlain) {
    const struct {
        const char* src;
        int width, trim;
        const char* want;
    } cases[] = {
        {"DALLAS    ", 10, 1, "DALLAS"}, {"          ", 10, 1, " "}, {"A B C     ", 10, 1, "A B C"},
        {"555-0101  ", 10, 0, "555-0101  "}, {"XYZ", 0, 0, ""},
    };
    for (const auto& c : cases) {
        char out[32];
        // The filler exposes a missing terminator: stray # characters would follow the text.
        std::memset(out, '#', sizeof out);
        copy_field(out, c.src, c.width, c.trim);
        EXPECT_STREQ(out, c.want) << c.src;
    }
}

TEST_F(UsersFile, Record400Offsets) {
    // Only the names differ, so the name proves which record was read: number 3 starts at 2 * 400
    // = 800.
    write(record400("SOMEONE") + record400("") + record400("CAROL KING"));
    door_state.user_record = 3;
    ASSERT_EQ(read_users_record("USERS", 400, &door_state.user), 1);
    const auto& u = door_state.user;
    EXPECT_STREQ(u.name, "CAROL KING");
    EXPECT_STREQ(u.city, "DALLAS");
    EXPECT_STREQ(u.pwrd, "PW");
    // The phone fields are plain copies: 12 characters in a 13-byte field keep one trailing blank.
    EXPECT_STREQ(u.bphone, "214-555-0101 ");
    EXPECT_STREQ(u.phone, "214          ");
    EXPECT_STREQ(u.last_date, "931231");
    EXPECT_STREQ(u.last_time, "23:59");
    EXPECT_STREQ(u.expert, "N");
    EXPECT_STREQ(u.protocol, "Z");
    EXPECT_STREQ(door_state.protocol, "Z");
    EXPECT_STREQ(u.filedate, "940101");
    EXPECT_EQ(u.security, 90);
    EXPECT_EQ(u.total_calls, 0x1234);
    EXPECT_EQ(u.page_length, 21);
    EXPECT_EQ(door_state.page_length, 21);
    EXPECT_EQ(u.uploads, 4294967295u);
    EXPECT_EQ(u.downloads, 7u);
    EXPECT_STREQ(u.comment1, "FIRST COMMENT");
    EXPECT_STREQ(u.comment2, " ");
    EXPECT_STREQ(u.expire_date, "991231");
    EXPECT_EQ(u.current_conf, 3);
    EXPECT_EQ(std::memcmp(u.conferences, "\x01\x02\x03\x04\x05\x00", 6), 0);
    EXPECT_STREQ(u.delete_user, "D");
    const auto* lr = reinterpret_cast<const uint8_t*>(u.last_read);
    EXPECT_EQ(lr[0], 0xAB);
    EXPECT_EQ(lr[160], 0xCD);
}

TEST_F(UsersFile, Record256AndSysop) {
    // Records of 256 bytes for the older layout: record 3 starts at offset 512.
    std::string older(256 * 3, ' ');
    older.replace(512, 25, pad("DAN", 25));
    older.replace(512 + 25, 24, pad("RENO", 24));
    older.replace(512 + 87, 8, "12-31-93");
    older.replace(512 + 95, 5, "10:10");
    older.replace(512 + 100, 2, "YG");
    // Brings the file to 768 + 144 = 912 bytes, exactly 400 past offset 512, matching the size
    // passed to the reader.
    write(older + std::string(144, ' '));
    door_state.PCB12 = 1;
    door_state.user_record = 3;
    door_state.page_length = 23;
    ASSERT_EQ(read_users_record("USERS", 400, &door_state.user), 1);
    EXPECT_STREQ(door_state.user.name, "DAN");
    EXPECT_STREQ(door_state.user.city, "RENO");
    // The older layout's 12-31-93 comes back in year, month, day order.
    EXPECT_STREQ(door_state.user.last_date, "931231");
    EXPECT_STREQ(door_state.user.expert, "Y");
    EXPECT_STREQ(door_state.protocol, "G");
    EXPECT_EQ(door_state.page_length, 23);  // older records don't carry it

    door_state.PCB12 = 0;
    door_state.user_record = 1;
    write(record400("REAL NAME"));
    ASSERT_EQ(read_users_record("USERS", 400, &door_state.user), 1);
    // Record 1 yields SYSOP whatever name is stored in it.
    EXPECT_STREQ(door_state.user.name, "SYSOP");
}

TEST_F(UsersFile, Errors) {
    write(record400("A"));
    const struct {
        int16_t record;
        const char* file;
        const char* message;
    } cases[] = {
        {1, "NOFILE", "Unable to open USERS file!"},
        {0, "USERS", "Error finding USER record!"},
        {-5, "USERS", "Error finding USER record!"},
        {9, "USERS", "Error reading USERS"},
    };
    for (const auto& c : cases) {
        // Clears the previous case's message, so each one is looked for on row 0.
        pc::reset_screen();
        door_state.user_record = c.record;
        EXPECT_EQ(read_users_record(c.file, 400, &door_state.user), 0) << c.message;
        // rfind from position 0 is a starts-with test, which tolerates whatever follows on the
        // row.
        EXPECT_EQ(pc::test::row_text(0).rfind(c.message, 0), 0u) << pc::test::row_text(0);
    }
}

// The read buffer goes once the record is unpacked: reading the record again and again
// (the door after a sysop edit, a fuzzer's millions of reads) must not grow the heap.
TEST_F(UsersFile, ReadsKeepNoBuffer) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#endif
    write(record400("ALICE") + record400("BOB"));
    door_state.user_record = 2;
    pcbuserstype record{};
    // The reader leaves the USERS file open; the handles are ours to give back here.
    auto read_and_close = [&] {
        EXPECT_EQ(read_users_record("USERS", 400, &record), 1);
        // Handles 0 to 4 are the DOS standard devices, so the sweep starts above them.
        for (uint16_t handle = 5; handle < 20; ++handle) {
            pc::regs close_call;
            close_call.ax = 0x3E00;
            close_call.bx = handle;
            pc::intr(0x21, close_call);
        }
    };
    const auto in_use = [] { return static_cast<long long>(mallinfo2().uordblks); };
    // One read before the baseline keeps first-use allocations out of the measurement.
    read_and_close();
    const long long before = in_use();
    for (int i = 0; i < 100; ++i) read_and_close();
    // A 400-byte buffer kept per read would add 40000 bytes over 100 reads, far above this
    // allowance for noise.
    EXPECT_LT(in_use() - before, 4096);
    EXPECT_STREQ(record.name, "BOB");
}
