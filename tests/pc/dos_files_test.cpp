// The DOS file layer: names, handles, read/write/seek, sharing, and the C runtime's text streams.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "pc/test/test_machine.h"

namespace {

// Each DOS call in these tests goes through here as INT 21h with AH as the function. ptr takes the
// place of DS:DX for calls that need a name or a buffer, while dx is a plain number, as in the low
// half of a seek offset. The registers come back by value: with carry set AX is the error code,
// otherwise it is the result, such as a handle or a byte count.
pc::regs dos(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, const void* ptr = nullptr, uint16_t dx = 0) {
    pc::regs r;
    r.ax = uint16_t(ah << 8 | al);
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.ptr = const_cast<void*>(ptr);
    pc::intr(0x21, r);
    return r;
}

// The temporary behind c_str() lives until the interrupt has returned, so a name built in the
// argument is still valid during the call. mode goes into AL, the access code and the sharing mode
// together.
pc::regs open_dos(const std::string& name, uint8_t mode) { return dos(0x3D, mode, 0, 0, name.c_str()); }
pc::regs create_dos(const std::string& name, uint16_t attr = 0) { return dos(0x3C, 0, 0, attr, name.c_str()); }
void close_dos(uint16_t h) { dos(0x3E, 0, h); }

// Reads from the handle's current position until a read gives 0 bytes. An error ends the loop the
// same way, so a failed read looks like a short file. With the text "mixed", 7 bytes are asked and
// 5 given, then 0. The handle stays open for the caller to close.
std::string read_all(uint16_t h) {
    std::string out;
    char buf[7];  // small on purpose: several reads per file
    for (;;) {
        const pc::regs r = dos(0x3F, 0, h, sizeof buf, buf);
        if (r.carry() || r.ax == 0) return out;
        out.append(buf, r.ax);
    }
}

// Writes straight to the host, past the DOS layer, and replaces what was there. Binary mode keeps
// CR, LF and Ctrl-Z as given, and the temporary stream closes at the end of the statement, so the
// bytes are in the file before the next open.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads the host's file without the DOS layer, to check what a DOS call really left there. A
// missing file also gives an empty string, so an empty result alone does not prove that the file
// exists.
std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The cast matters: toupper is undefined for a negative char other than EOF.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string backslashes(std::string s) {
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// The access code sits in the low bits and the sharing mode in bits 4 to 6, so one of each is
// or-ed into the open mode: read_write | deny_all is 0x12. A mode without a sharing value leaves
// those bits at 0, the old compatibility mode.
constexpr uint8_t read_only = 0x00, write_only = 0x01, read_write = 0x02;
constexpr uint8_t deny_all = 0x10, deny_write = 0x20, deny_none = 0x40;

// Gives each test a machine freshly powered on and the host path of its directory. DOS names
// without a path are looked up in that directory, so a file written as dir + "/usbbs.lst" is
// opened as plain "USBBS.LST".
class DosFiles : public ::testing::Test {
protected:
    void SetUp() override {
        pc::test::power_on();
        dir = pc::test::temp_dir();
    }
    void TearDown() override { pc::test::power_off(); }
    std::string dir;
};

TEST_F(DosFiles, NamesMatchCaseInsensitivelyPerComponent) {
    ASSERT_EQ(::mkdir((dir + "/Sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir + "/Sub/dir").c_str(), 0755), 0);
    write_file(dir + "/usbbs.lst", "list");
    write_file(dir + "/Sub/dir/MiXed.TxT", "mixed");
    // These two names differ in case alone, so the test needs a host file system that tells case
    // apart.
    write_file(dir + "/data.dat", "lower");
    write_file(dir + "/DATA.DAT", "upper");

    // The rows vary one thing at a time: case, either slash, a doubled separator, a drive letter
    // with and without a full path, and "." and ".." inside a path. The full path is upper-cased
    // too, so the directories above the test's own must also match without regard to case.
    const struct { std::string name; const char* want; } cases[] = {
        {"USBBS.LST", "list"},
        {"usbbs.lst", "list"},
        {"UsBbS.lSt", "list"},
        {"SUB\\DIR\\MIXED.TXT", "mixed"},
        {"sub/dir/mixed.txt", "mixed"},
        {"SUB\\\\DIR/MIXED.TXT", "mixed"},
        {"C:SUB\\DIR\\MIXED.TXT", "mixed"},
        {upper(dir) + "/SUB/DIR/MIXED.TXT", "mixed"},
        {"c:" + backslashes(upper(dir)) + "\\USBBS.LST", "list"},
        {"data.dat", "lower"},      // an exact match wins
        {"DATA.DAT", "upper"},
        {"SUB\\.\\DIR\\..\\DIR\\MIXED.TXT", "mixed"},
    };
    for (const auto& c : cases) {
        const pc::regs r = open_dos(c.name, read_only);
        ASSERT_FALSE(r.carry()) << c.name << " error " << r.ax;
        EXPECT_EQ(read_all(r.ax), c.want) << c.name;
        close_dos(r.ax);
    }
}

// A name that exists as written is that file; one that could be either of two files
// (a twin planted beside the real one) is neither, and the sysop is told which.
TEST_F(DosFiles, ANameThatCouldBeTwoFilesOpensNeither) {
    // The directories are twins as well, so a name can be ambiguous in the middle of a path and
    // not just in its last part.
    for (const char* d : {"/node", "/NODE"}) ASSERT_EQ(::mkdir((dir + d).c_str(), 0755), 0);
    write_file(dir + "/node/pcboard.sys", "real");
    write_file(dir + "/NODE/PCBOARD.SYS", "planted");
    write_file(dir + "/data.dat", "lower");
    write_file(dir + "/DATA.DAT", "upper");

    // An ambiguous directory gives error 3 (path not found) and an ambiguous last part error 2
    // (file not found). "NODE/pcboard.sys" is not ambiguous: NODE exists as written, and inside it
    // just one file matches.
    const struct {
        std::string name;
        const char* want;  // the contents read, or the refusal shown
        uint16_t error;
    } cases[] = {
        {"node/pcboard.sys", "real", 0},
        {"node\\PCBOARD.SYS", "real", 0},
        {"NODE/PCBOARD.SYS", "planted", 0},
        {"NODE/pcboard.sys", "planted", 0},
        {"data.dat", "lower", 0},
        {"Node/pcboard.sys", "Not opened: Node could be NODE or node", 3},
        {"Data.Dat", "Not opened: Data.Dat could be DATA.DAT or data.dat", 2},
    };
    for (const auto& c : cases) {
        // Clears the page so that row 0 can hold nothing but this case's message.
        pc::reset_screen();
        const pc::regs r = open_dos(c.name, read_write | deny_all);
        if (c.error == 0) {
            ASSERT_FALSE(r.carry()) << c.name << " error " << r.ax;
            EXPECT_EQ(read_all(r.ax), c.want) << c.name;
            close_dos(r.ax);
            continue;
        }
        EXPECT_TRUE(r.carry()) << c.name;
        EXPECT_EQ(r.ax, c.error) << c.name;
        EXPECT_NE(pc::test::row_text(0).find(c.want), std::string::npos) << c.name << "\n" << pc::test::row_text(0);
    }
    const pc::regs r = create_dos("Data.Dat");
    EXPECT_TRUE(r.carry()) << "a create must not pick one of the two either";
    // Both files are read back in one comparison: had the create emptied either one, its half of
    // "lowerupper" would be gone.
    EXPECT_EQ(file_text(dir + "/data.dat") + file_text(dir + "/DATA.DAT"), "lowerupper");
}

TEST_F(DosFiles, OpenErrors) {
    ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
    write_file(dir + "/usbbs.lst", "list");
    // Error 2 is for a missing last part, 3 for a directory part that is missing or is a plain
    // file, 5 for opening a directory and 12 for a bad mode byte. A wildcard is not expanded, so
    // "*.LST" fails although usbbs.lst would fit it.
    const struct { std::string name; uint8_t mode; uint16_t want; } cases[] = {
        {"NOFILE.TXT", read_only, 2},
        {"", read_only, 2},
        {"NODIR\\X.TXT", read_only, 3},
        {"USBBS.LST\\X.TXT", read_only, 3},
        {"*.LST", read_only, 2},
        {"SUB", read_only, 5},
        {"USBBS.LST", 0x03, 12},  // no such access code
        {"USBBS.LST", 0x50, 12},  // no such sharing mode
    };
    for (const auto& c : cases) {
        const pc::regs r = open_dos(c.name, c.mode);
        EXPECT_TRUE(r.carry()) << c.name;
        EXPECT_EQ(r.ax, c.want) << c.name;
    }
}

TEST_F(DosFiles, CreateKeepsTheGivenNameOrTruncatesTheMatchingFile) {
    ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
    write_file(dir + "/users.dat", "old contents");

    pc::regs r = create_dos("SUB\\NEWFILE.TXT");
    ASSERT_FALSE(r.carry()) << r.ax;
    const uint16_t h = r.ax;
    r = dos(0x40, 0, h, 5, "hello");
    EXPECT_EQ(r.ax, 5);
    close_dos(h);
    // The directory is found as the existing "sub", while the new file keeps the upper case it was
    // created with.
    EXPECT_EQ(file_text(dir + "/sub/NEWFILE.TXT"), "hello");

    r = create_dos("USERS.DAT");
    ASSERT_FALSE(r.carry());
    close_dos(r.ax);
    EXPECT_EQ(file_text(dir + "/users.dat"), "");
    EXPECT_NE(::access((dir + "/USERS.DAT").c_str(), F_OK), 0) << "no second file beside the first";

    r = create_dos("NODIR\\NEW.TXT");
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 3);
}

TEST_F(DosFiles, ReadWriteAndSeek) {
    pc::regs r = create_dos("SEEK.DAT");
    ASSERT_FALSE(r.carry());
    const uint16_t h = r.ax;
    EXPECT_EQ(dos(0x40, 0, h, 10, "0123456789").ax, 10);

    // The offset is signed and travels as CX:DX, high half first. Going through uint32_t keeps the
    // bit pattern: -2 is FFFFFFFEh, so CX is FFFFh and DX is FFFEh.
    const auto seek = [&](uint8_t origin, int32_t offset) {
        return dos(0x42, origin, h, uint16_t(uint32_t(offset) >> 16), nullptr, uint16_t(offset));
    };
    // The rows share one handle and depend on their order, since origin 1 counts from where the
    // previous read stopped. The first row reads "345" and leaves the position at 6, so -2 gives
    // 4; the last starts at 3, where reading "012" ended.
    const struct { uint8_t origin; int32_t offset; uint32_t want_pos; const char* want_read; } cases[] = {
        {0, 3, 3, "345"},
        {1, -2, 4, "456"},
        {2, 0, 10, ""},
        {2, -1, 9, "9"},
        {0, 0, 0, "012"},
        {1, 0, 3, "345"},
    };
    for (const auto& c : cases) {
        r = seek(c.origin, c.offset);
        ASSERT_FALSE(r.carry()) << int(c.origin) << " " << c.offset;
        EXPECT_EQ(uint32_t(r.dx) << 16 | r.ax, c.want_pos) << int(c.origin) << " " << c.offset;
        char buf[3];
        r = dos(0x3F, 0, h, 3, buf);
        // AX sets the length, because a read near the end is short: at position 9 one byte comes
        // back, and at 10 none.
        EXPECT_EQ(std::string(buf, r.ax), c.want_read) << int(c.origin) << " " << c.offset;
    }

    // Far past the end of the 10-byte file, which a seek allows. The position needs more than 16
    // bits, so it shows that DX brings back the high half.
    r = seek(0, 0x12345);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.dx, 0x0001);
    EXPECT_EQ(r.ax, 0x2345);

    r = seek(0, -128);  // a record number of 0 or less turns into this
    EXPECT_TRUE(r.carry());
    // Origins are 0, 1 and 2; any other is refused with error 1, invalid function.
    r = seek(3, 0);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 1);
    close_dos(h);
}

// Writing nothing cuts the file at the position, as DOS does: a file rewritten in place
// loses the tail of its longer past.
TEST_F(DosFiles, AWriteOfNothingCutsTheFileAtThePosition) {
    write_file(dir + "/wall.dat", "0123456789");
    pc::regs r = open_dos("WALL.DAT", read_write | deny_all);
    ASSERT_FALSE(r.carry());
    const uint16_t h = r.ax;
    EXPECT_EQ(dos(0x40, 0, h, 3, "abc").ax, 3);
    // The position is 3 after the write of "abc", so "3456789" is what goes.
    r = dos(0x40, 0, h, 0, "");
    EXPECT_FALSE(r.carry());
    close_dos(h);
    EXPECT_EQ(file_text(dir + "/wall.dat"), "abc");

    r = open_dos("WALL.DAT", read_only);
    ASSERT_FALSE(r.carry());
    EXPECT_TRUE(dos(0x40, 0, r.ax, 0, "").carry()) << "a file open to read is not cut";
    close_dos(r.ax);
    EXPECT_EQ(file_text(dir + "/wall.dat"), "abc");
}

// 5Bh creates only what is not there yet; 39h makes a directory the file calls then reach.
TEST_F(DosFiles, CreateNewRefusesATakenNameAndDirectoriesAreMade) {
    pc::regs r = dos(0x5B, 0, 0, 0, "FRESH.DAT");
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(dos(0x40, 0, r.ax, 2, "ok").ax, 2);
    close_dos(r.ax);
    r = dos(0x5B, 0, 0, 0, "fresh.dat");
    EXPECT_TRUE(r.carry()) << "the name matches the file already there";
    // Error 80 is "file exists", which sets this refusal apart from a sharing or access error.
    EXPECT_EQ(r.ax, 80);
    EXPECT_EQ(file_text(dir + "/FRESH.DAT"), "ok") << "a refused create leaves the file alone";

    // The order of the rows counts: the second and third need the NODE1 that the first one makes.
    const struct { const char* name; bool ok; uint16_t error; } cases[] = {
        {"NODE1", true, 0},
        {"node1", false, 5},         // there already, under any case
        {"NODE1\\WORK", true, 0},
        {"NONE\\WORK", false, 3},  // its parent is missing
    };
    for (const auto& c : cases) {
        r = dos(0x39, 0, 0, 0, c.name);
        EXPECT_EQ(r.carry(), !c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(r.ax, c.error) << c.name;
        }
    }
    r = create_dos("node1\\work\\scratch.tmp");
    ASSERT_FALSE(r.carry());
    close_dos(r.ax);
    EXPECT_TRUE(file_text(dir + "/NODE1/WORK/scratch.tmp").empty());
    // file_text gives an empty string for a missing file too, so the stat is what proves that the
    // file was made, in the directories as first named and with its own lower case.
    struct stat st {};
    EXPECT_EQ(::stat((dir + "/NODE1/WORK/scratch.tmp").c_str(), &st), 0);
}

TEST_F(DosFiles, HandleTable) {
    write_file(dir + "/a.txt", "a");
    std::vector<uint16_t> opened;
    // Opens the same file until the table is full. deny_none lets the opens stand side by side, so
    // what stops the loop is error 4, too many open files, and not a sharing refusal.
    for (;;) {
        const pc::regs r = open_dos("A.TXT", read_only | deny_none);
        if (r.carry()) {
            EXPECT_EQ(r.ax, 4);
            break;
        }
        opened.push_back(r.ax);
        // Keeps the loop finite should the table never report itself full.
        ASSERT_LT(opened.size(), 30u);
    }
    ASSERT_EQ(opened.size(), 15u) << "handles 5 to 19";
    EXPECT_EQ(opened.front(), 5);
    EXPECT_EQ(opened.back(), 19);
    close_dos(9);
    // This handle stays open, read-only, for the last row of the misuse table below.
    EXPECT_EQ(open_dos("A.TXT", read_only).ax, 9) << "the lowest free handle";

    // Handle 20 is the first number past the table and 200 is far outside it; both give error 6,
    // invalid handle. Handle 9 is valid but lacks the right to write, which is error 5, access
    // denied.
    const struct { uint8_t ah; uint16_t handle; uint16_t want; } misuse[] = {
        {0x3F, 20, 6}, {0x3E, 20, 6}, {0x40, 200, 6}, {0x42, 20, 6},
        {0x40, 9, 5},  // written while opened read-only
    };
    for (const auto& m : misuse) {
        char buf[1] = {'x'};
        const pc::regs r = dos(m.ah, 0, m.handle, 1, buf);
        EXPECT_TRUE(r.carry()) << std::hex << int(m.ah) << " " << m.handle;
        EXPECT_EQ(r.ax, m.want) << std::hex << int(m.ah) << " " << m.handle;
    }
    close_dos(9);
    pc::regs r = open_dos("A.TXT", write_only);
    char buf[1];
    // The handle in r.ax is passed before the assignment replaces r with the result of the read.
    r = dos(0x3F, 0, r.ax, 1, buf);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 5) << "read while opened write-only";

    close_dos(10);
    EXPECT_TRUE(dos(0x3E, 0, 10).carry()) << "closed twice";
}

TEST_F(DosFiles, StandardOutputAndErrorReachTheConsole) {
    pc::reset_screen();
    // Four visible characters and the four bytes of ESC [1m make 8. The sequence takes up no cell
    // but turns on bold, so "err", sent through handle 2, starts at column 4 with attribute 0x0F:
    // both handles write through the same driver state.
    pc::regs r = dos(0x40, 0, 1, 8, "out \x1b[1m");
    EXPECT_EQ(r.ax, 8);
    r = dos(0x40, 0, 2, 3, "err");
    EXPECT_EQ(r.ax, 3);
    // On a device a write of nothing succeeds and shows nothing; the cut at the position is for
    // files.
    r = dos(0x40, 0, 1, 0, "never");
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.ax, 0);
    std::string row;
    for (int c = 0; c < 10; ++c) row += char(pc::screen().cells[0][c].ch);
    EXPECT_EQ(row, "out err   ");
    EXPECT_EQ(pc::screen().cells[0][4].attr, 0x0F) << "through the ANSI driver";
}

// A child process stands for another program on the machine (the BBS, a second node).
// Its DOS error, 0 for none, or -1 when it hung (the alarm ended it).
int error_in_other_process(const std::function<pc::regs()>& call) {
    // The child starts as a copy of the running machine, so it can make DOS calls without a
    // power-on. The file it opens is a new open of its own, and flock treats that as a separate
    // holder although the parent is the same program.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);
        // The result leaves the child as its exit status, which holds 8 bits; the codes expected
        // here, up to 32, fit. An open that succeeds is closed by the exit, so it leaves no lock
        // behind for the next check.
        const pc::regs r = call();
        ::_exit(r.carry() ? r.ax : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by the alarm's signal did not exit by itself, so WIFEXITED is false and the
    // result is -1, which no DOS error can be mistaken for.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int open_in_other_process(const std::string& name, uint8_t mode) {
    return error_in_other_process([&] { return open_dos(name, mode); });
}

TEST_F(DosFiles, DenyAllKeepsOtherProgramsOut) {
    write_file(dir + "/pcboard.sys", std::string(128, ' '));
    pc::regs r = open_dos("PCBOARD.SYS", read_write | deny_all);
    ASSERT_FALSE(r.carry());
    const uint16_t h = r.ax;
    // Error 32 is a sharing violation. Even a plain read and a deny_none open must get it, since
    // the holder's deny_all rules out others whatever they ask for.
    for (uint8_t mode : {uint8_t(read_only), uint8_t(read_only | deny_none), uint8_t(read_write | deny_all),
                         uint8_t(read_write | deny_write)})
        EXPECT_EQ(open_in_other_process(dir + "/PCBOARD.SYS", mode), 32) << std::hex << int(mode);
    close_dos(h);
    EXPECT_EQ(open_in_other_process("PCBOARD.SYS", read_write | deny_all), 0) << "released on close";

    // Shared opens live side by side; a deny-all among them is refused.
    r = open_dos("PCBOARD.SYS", read_only | deny_none);
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(open_in_other_process("PCBOARD.SYS", read_write | deny_none), 0);
    // The first program is still reading with deny_none, so a request to have the file alone has
    // to fail.
    EXPECT_EQ(open_in_other_process("PCBOARD.SYS", read_write | deny_all), 32);
    close_dos(r.ax);
}

// Power off takes DOS down: the files the program left open are closed and their locks let
// go, and INT 21h does nothing until power on loads DOS afresh, handles 0-4 alone in use.
TEST_F(DosFiles, PowerOffClosesWhatTheProgramLeftOpen) {
    write_file(dir + "/pcboard.sys", "x");
    ASSERT_FALSE(open_dos("PCBOARD.SYS", read_write | deny_all).carry());
    // A descriptor opened on the host, outside DOS, probes the lock from beside the machine.
    // LOCK_NB makes flock fail at once instead of waiting for the holder.
    const int fd = ::open((dir + "/pcboard.sys").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "held while the machine is on";
    pc::test::power_off();
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "let go at power off";
    ::flock(fd, LOCK_UN);
    ::close(fd);
    // Error 1 is what DOS gives for a function it does not have. The host file error must stay
    // empty as well, so the refused call does not pass for a failure of the file.
    pc::regs r = open_dos(dir + "/pcboard.sys", read_only);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 1) << "no DOS while the machine is off";
    EXPECT_STREQ(pc::host_file_error(), "");
    pc::test::power_on();
    r = create_dos(pc::test::temp_dir() + "/after.txt");
    ASSERT_FALSE(r.carry());
    // The open before power off had taken a handle as well; getting 5 again shows that the table
    // started empty.
    EXPECT_EQ(r.ax, 5) << "the first handle past the devices";
    close_dos(r.ax);
}

TEST_F(DosFiles, ALockHeldOutsideIsRespected) {
    write_file(dir + "/users", "x");
    const int fd = ::open((dir + "/users").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // An exclusive lock on the host keeps out even an open that denies nothing to others.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    pc::regs r = open_dos("USERS", read_write | deny_none);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 32);
    r = create_dos("USERS");
    EXPECT_TRUE(r.carry()) << "a create must not empty a locked file";
    // The contents are checked because an open that truncates before it tests the lock would
    // report the refusal and still have emptied the file.
    EXPECT_EQ(file_text(dir + "/users"), "x");

    // The same descriptor turns its exclusive lock into a shared one. A deny_all open still
    // collides with it, while a plain read-only open can share the file.
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    r = open_dos("USERS", read_only | deny_all);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 32);
    r = open_dos("USERS", read_only);
    EXPECT_FALSE(r.carry());
    close_dos(r.ax);
    ::close(fd);
}

// Anything but a plain file under a name reads as no file at all, at once: a FIFO would
// hold the door in open() or its first read, and /dev/zero would never end.
TEST_F(DosFiles, OnlyPlainFilesOpen) {
    // The links cover the other way in: a name whose target is a device must be refused just like
    // the FIFO itself.
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (dir + "/null").c_str()), 0);
    // Each kind of open is tried on each name, in a child process, because the failure to catch is
    // a hang: the alarm turns it into -1, which is not the expected 2.
    const struct {
        const char* what;
        std::function<pc::regs(const std::string&)> call;
    } calls[] = {
        {"read", [](const std::string& n) { return open_dos(n, read_only); }},
        {"write", [](const std::string& n) { return open_dos(n, write_only | deny_none); }},
        {"deny all", [](const std::string& n) { return open_dos(n, read_write | deny_all); }},
        {"create", [](const std::string& n) { return create_dos(n); }},
    };
    for (const char* name : {"FIFO", "ZERO", "NULL"})
        for (const auto& c : calls)
            EXPECT_EQ(error_in_other_process([&] { return c.call(name); }), 2) << name << " " << c.what;
    // Checked after the create calls, which must not have put a plain file in the FIFO's place.
    struct stat st;
    ASSERT_EQ(::stat((dir + "/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}

// ---- text streams ----------------------------------------------------------------------

std::vector<std::string> read_lines(const char* name, int size) {
    // Collects what fgets gives, piece by piece, until it returns null. Each piece is taken as a C
    // string, so a NUL in the file hides the rest of its line: "a\0b\r\n" is listed as "a".
    std::vector<std::string> lines;
    pc::stream* s = pc::fopen(name, "rt");
    // A marker instead of an empty list, so that a failed open cannot pass for an empty file.
    if (!s) return {"<no stream>"};
    // The buffer is 8 bytes longer than the size told to fgets, so a write slightly past that
    // limit stays within the vector.
    std::vector<char> buf(size_t(size) + 8, '#');
    while (pc::fgets(buf.data(), size, s)) lines.emplace_back(buf.data());
    pc::fclose(s);
    return lines;
}

TEST_F(DosFiles, TextStreams) {
    // With 511 bytes in front, a CR is the 512th byte and its LF falls into the next block.
    // Followed by "yz", the text itself runs over the edge: y ends the first block and z begins
    // the second.
    const std::string boundary(511, 'x');
    // size counts the closing NUL, so 4 gives pieces of up to 3 bytes: "abcdefghij" comes as
    // "abc", "def", "ghi" and "j\n". CR LF counts as one character, which is why "abc\r\n" leaves
    // "\n" as a piece of its own.
    const struct {
        const char* name;
        std::string bytes;
        int size;
        std::vector<std::string> want;
    } cases[] = {
        {"CR LF reads as LF", "one\r\ntwo\r\n\r\nlast", 80, {"one\n", "two\n", "\n", "last"}},
        {"Ctrl-Z ends the file", "one\r\ntw\x1ao\r\nnever\r\n", 80, {"one\n", "tw"}},
        {"Ctrl-Z at a line start", "one\n\x1a\r\nnever", 80, {"one\n"}},
        {"lone CR and bare LF stay", "a\rb\nc\n", 80, {"a\rb\n", "c\n"}},
        {"long lines split at size-1", "abcdefghij\r\nkl\r\n", 4, {"abc", "def", "ghi", "j\n", "kl\n"}},
        {"size 2 gives one byte each", "ab\r\n", 2, {"a", "b", "\n"}},
        {"CR LF across the read buffer", boundary + "\r\nnext\r\n", 1024, {boundary + "\n", "next\n"}},
        {"a piece ends just before CR LF", "abc\r\nd\r\n", 4, {"abc", "\n", "d\n"}},
        {"NUL is an ordinary byte", std::string("a\0b\r\nc", 7), 80, {"a", "c"}},
        {"Ctrl-Z after CR", "ab\r\x1a\ncd", 80, {"ab\r"}},
        {"a piece across the read buffer", boundary + "yz\r\n", 600, {boundary + "yz\n"}},
        {"Ctrl-Z past the read buffer", boundary + "yz\x1a\r\n", 600, {boundary + "yz"}},
        {"empty file", "", 80, {}},
    };
    for (const auto& c : cases) {
        write_file(dir + "/usbbs.lst", c.bytes);
        EXPECT_EQ(read_lines("USBBS.LST", c.size), c.want) << c.name;
    }
}

// A hook on 21h sees every read a text stream makes: blocks of 512, one of 511 after a
// CR that ends a block (the CR stays in front of it), and none after the end.
std::vector<std::pair<uint16_t, uint16_t>> stream_reads;  // asked (CX), given (AX)
// A global, because the handler is a plain function and has nowhere else to keep the vector it
// chains to.
pc::handler dos_below = nullptr;
// AH and CX are saved before chaining, since on return AX holds the count of bytes read and no
// longer the function number.
void read_recorder(pc::regs& r) {
    const bool read = r.ah() == 0x3F;
    const uint16_t asked = r.cx;
    dos_below(r);
    if (read) stream_reads.emplace_back(asked, r.ax);
}

TEST_F(DosFiles, TextStreamReadsAsAHookSeesThem) {
    // In the first case, 511 a's and the CR fill the first block. The next read asks for 511 and
    // gets the LF and 510 b's; the other 90 b's and CR LF make 92, and a read of 0 shows the end.
    // In the second, Ctrl-Z is byte 512, so the b's are not read.
    const std::string a(511, 'a'), b(600, 'b');
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::pair<uint16_t, uint16_t>> want;
    } cases[] = {
        {"CR at a block's end", a + "\r\n" + b + "\r\n", {{512, 512}, {511, 511}, {512, 92}, {512, 0}}},
        {"Ctrl-Z stops reading", a + "\x1a" + b, {{512, 512}}},
        {"plain blocks", b, {{512, 512}, {512, 88}, {512, 0}}},
    };
    for (const auto& c : cases) {
        write_file(dir + "/usbbs.lst", c.bytes);
        dos_below = pc::get_vector(0x21);
        stream_reads.clear();
        pc::set_vector(0x21, read_recorder);
        read_lines("USBBS.LST", 80);
        // The old vector must be back before the next round: otherwise dos_below would be set to
        // read_recorder itself, which would then call itself without end.
        pc::set_vector(0x21, dos_below);
        EXPECT_EQ(stream_reads, c.want) << c.name;
    }
}

TEST_F(DosFiles, StreamOpenRules) {
    write_file(dir + "/intro.lst", "hello\r\n");
    EXPECT_EQ(pc::fopen("NOPE.LST", "r"), nullptr);
    // The file exists, so it is the mode that is refused here and not the name.
    EXPECT_EQ(pc::fopen("INTRO.LST", "w"), nullptr) << "read-only streams here";
    pc::stream* s = pc::fopen("INTRO.LST", "r");
    ASSERT_NE(s, nullptr);
    char buf[16];
    ASSERT_NE(pc::fgets(buf, sizeof buf, s), nullptr);
    EXPECT_STREQ(buf, "hello\n");
    // The one line has been read, so fgets returns null, and a further call must do the same
    // instead of starting over or giving the old line again.
    EXPECT_EQ(pc::fgets(buf, sizeof buf, s), nullptr);
    EXPECT_EQ(pc::fgets(buf, sizeof buf, s), nullptr) << "stays at the end";
    EXPECT_EQ(pc::fclose(s), 0);
}

}  // namespace
