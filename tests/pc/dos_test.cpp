// INT 21h outside the file layer: console output, vectors, date and time, programs, and
// the C runtime's standard output.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/test/test_machine.h"

namespace {

// Issues software interrupts to the emulated machine and checks what comes back: registers, screen
// cells, host files and exit statuses. dos() loads the registers, raises INT 21h and returns them
// as the service left them, while row_chars() reads printed text back from the screen's cells.
// Tests on the Dos fixture run between a power-on and a power-off, so one that needs a different
// clock has to power-cycle the machine itself. The vector hooks are plain functions, so what they
// record lives in namespace-scope variables.
pc::regs dos(uint8_t ah, uint8_t al = 0, uint16_t dx = 0, const void* ptr = nullptr, uint16_t cx = 0) {
    pc::regs r;
    r.ax = uint16_t(ah << 8 | al);
    r.dx = dx;
    r.cx = cx;
    r.ptr = const_cast<void*>(ptr);
    pc::intr(0x21, r);
    return r;
}

std::string row_chars(int row, int n) {
    std::string s;
    for (int c = 0; c < n; ++c) s += char(pc::screen().cells[row][c].ch);
    return s;
}

// Keeps the host environment as the test found it.
class scoped_env {
public:
    scoped_env(const char* name, const char* value) : name_(name) {
        // Copied before the variable changes, since setenv or unsetenv may invalidate the pointer
        // from getenv. had_ tells a variable that was unset from one that was set but empty.
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~scoped_env() {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

class Dos : public ::testing::Test {
protected:
    void SetUp() override {
        pc::test::power_on();
    }
    void TearDown() override { pc::test::power_off(); }
};

TEST_F(Dos, CharacterOutputGoesThroughTheAnsiDriver) {
    for (unsigned char b : std::string("\x1b[1;31mR\x1b[0m-")) dos(0x02, 0, b);
    // Function 09h stops at the dollar sign, so the cell after "ok" must stay blank.
    dos(0x09, 0, 0, "ok$ignored");
    EXPECT_EQ(row_chars(0, 5), "R-ok ");
    // Red is colour 4 and bold adds 8, giving 0Ch; the reset before the dash brings back 07h.
    EXPECT_EQ(pc::screen().cells[0][0].attr, 0x0C);
    EXPECT_EQ(pc::screen().cells[0][1].attr, 0x07);
}

int user_calls = 0;
void user_handler(pc::regs& r) {
    ++user_calls;
    r.bx = 0xBEEF;
}

TEST_F(Dos, SetAndGetVector) {
    const pc::handler bios_video = pc::get_vector(0x10);
    pc::regs r = dos(0x35, 0x10);
    EXPECT_EQ(r.fn, bios_video);

    r = pc::regs{};
    // AH=25h sets vector AL, here 60h. The handler travels in fn, which dos() does not fill.
    r.ax = 0x2560;
    r.fn = user_handler;
    pc::intr(0x21, r);
    EXPECT_EQ(dos(0x35, 0x60).fn, user_handler);
    pc::regs call;
    pc::intr(0x60, call);
    EXPECT_EQ(user_calls, 1);
    EXPECT_EQ(call.bx, 0xBEEF);
}

TEST_F(Dos, DateAndTimeFromTheMachineClock) {
    // SetUp has already started the machine with the default clock.
    pc::test::power_off();
    pc::test::options o;
    o.year = 1999, o.month = 12, o.day = 31, o.hour = 23, o.minute = 59, o.second = 58;
    pc::test::power_on(o);

    pc::regs d = dos(0x2A), t = dos(0x2C);
    EXPECT_EQ(d.cx, 1999);
    EXPECT_EQ(d.dh(), 12);
    EXPECT_EQ(d.dl(), 31);
    // Weekdays count from Sunday as 0.
    EXPECT_EQ(d.al(), 5) << "Friday";
    EXPECT_EQ(t.ch(), 23);
    EXPECT_EQ(t.cl(), 59);
    EXPECT_EQ(t.dh(), 58);

    // 23:59:58 plus 2.5 s is half a second past midnight, so every date field rolls over and DL,
    // in hundredths, reads at least 50.
    pc::test::advance_ms(2500);
    d = dos(0x2A), t = dos(0x2C);
    EXPECT_EQ(d.cx, 2000);
    EXPECT_EQ(d.dh(), 1);
    EXPECT_EQ(d.dl(), 1);
    EXPECT_EQ(d.al(), 6) << "Saturday";
    EXPECT_EQ(t.ch(), 0);
    EXPECT_EQ(t.cl(), 0);
    EXPECT_EQ(t.dh(), 0);
    EXPECT_GE(t.dl(), 50);
    EXPECT_LT(t.dl(), 60);
}

// Any DOS service call the C runtime makes, seen from a hook on 21h.
std::vector<pc::regs> dos_calls;
pc::handler dos_service = nullptr;
void dos_recorder(pc::regs& r) {
    // Recorded before the real service runs, so the copy holds the caller's registers and not the
    // results.
    dos_calls.push_back(r);
    dos_service(r);
}

TEST_F(Dos, PrintfAndPutsWriteStandardOutputThroughInt21) {
    // The recorder chains through dos_service, so it must be set before the hook goes in.
    dos_service = pc::get_vector(0x21);
    dos_calls.clear();
    pc::set_vector(0x21, dos_recorder);
    // 21 visible characters plus the newline.
    EXPECT_EQ(pc::printf("command paramameter %s\n", "X"), 22);
    EXPECT_EQ(pc::puts_stdout("tail"), 4);
    pc::set_vector(0x21, dos_service);

    // One call per string, not one per character.
    ASSERT_EQ(dos_calls.size(), 2u);
    for (const pc::regs& r : dos_calls) {
        // 40h writes to the handle in BX, and handle 1 is standard output.
        EXPECT_EQ(r.ah(), 0x40);
        EXPECT_EQ(r.bx, 1);
    }
    EXPECT_EQ(row_chars(0, 22), "command paramameter X ");
    EXPECT_EQ(row_chars(1, 5), "tail ");
}

TEST_F(Dos, LongPrintfArrivesWhole) {
    const std::string text(3000, 'w');
    EXPECT_EQ(pc::printf("[%s]", text.c_str()), 3002);
    // 3002 characters fill 37 rows and a half: the page has scrolled, the tail is on row 24.
    EXPECT_EQ(pc::screen().cur_row, 24);
    // 37 full rows take 2960 characters and leave 42, so the bracket sits in column 41 and the
    // cursor in 42.
    EXPECT_EQ(pc::screen().cur_col, 3002 % 80);
    EXPECT_EQ(pc::screen().cells[24][3002 % 80 - 1].ch, ']');
    EXPECT_EQ(pc::screen().cells[23][79].ch, 'w');
}

TEST_F(Dos, SystemRunsTheCommandProcessor) {
    scoped_env comspec("COMSPEC", "/bin/sh");
    // A shell killed by a signal reports 128 plus the signal number; SIGTERM is 15, so 143.
    const struct { const char* command; int want; } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"false", 1},
        {"kill -TERM $$", 128 + 15},
        {"test \"$0\" = /bin/sh", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::system(c.command), c.want) << c.command;

    pc::system("echo made here > made.txt");
    std::ifstream made(pc::test::temp_dir() + "/made.txt");
    std::string line;
    std::getline(made, line);
    EXPECT_EQ(line, "made here") << "runs in the current directory";
}

TEST_F(Dos, SystemFindsItsCommandProcessor) {
    {
        // Each case has its own block, so the variables are restored before the next one starts.
        scoped_env comspec("COMSPEC", nullptr), shell("SHELL", nullptr);
        EXPECT_EQ(pc::system("exit 4"), 4) << "/bin/sh when neither is set";
    }
    {
        scoped_env comspec("COMSPEC", ""), shell("SHELL", "/bin/sh");
        EXPECT_EQ(pc::system("exit 5"), 5) << "$SHELL";
    }
    {
        scoped_env comspec("COMSPEC", "sh");
        EXPECT_EQ(pc::system("exit 6"), 6) << "a bare name is looked up in PATH";
    }
    {
        scoped_env comspec("COMSPEC", "/BIN/SH");
        EXPECT_EQ(pc::system("exit 7"), 7) << "a DOS name, matched like any other";
    }
    {
        scoped_env comspec("COMSPEC", "C:\\COMMAND.COM");
        EXPECT_EQ(pc::system("exit 0"), -1);
    }
    {
        scoped_env comspec("COMSPEC", "/dev/null");
        EXPECT_EQ(pc::system("exit 0"), -1) << "found but not runnable";
    }
    {
        // No command: the shell runs interactively, here on a closed input.
        scoped_env comspec("COMSPEC", "/bin/true");
        EXPECT_EQ(pc::system(nullptr), 0);
    }
}

TEST_F(Dos, ExecArgumentsAndReturnCode) {
    // The literal is split because \0 followed by 20 or 22 would be read as one octal escape.
    // After -c and the script, "sh" becomes $0, so $1 + $2 is 20 + 22 = 42.
    const char with_args[] = "/bin/sh\0-c\0exit $(($1 + $2))\0sh\0" "20\0" "22";  // last one unterminated
    // CX covers the arguments alone: it leaves out the literal's own terminator and the 8 bytes of
    // "/bin/sh" with its NUL.
    pc::regs r = dos(0x4B, 0, 0, with_args, sizeof with_args - 1 - 8);
    ASSERT_FALSE(r.carry()) << r.ax;
    EXPECT_EQ(r.ax, 42);
    EXPECT_EQ(dos(0x4D).ax, 42);

    r = dos(0x4B, 0, 0, "NOSUCH\\PROGRAM.EXE\0", 0);
    EXPECT_TRUE(r.carry());
    // Error 3 is path not found: the directory is missing, not just the file.
    EXPECT_EQ(r.ax, 3);
}

TEST_F(Dos, ProgramsDoNotInheritTheDoorsFiles) {
    scoped_env comspec("COMSPEC", "/bin/sh");
    std::ofstream(pc::test::temp_dir() + "/pcboard.sys") << "image";
    pc::regs r = dos(0x3D, 0x12, 0, "PCBOARD.SYS");
    ASSERT_FALSE(r.carry());
    int fd = -1;
    // The host descriptor behind the DOS handle is found by looking for the link that leads to the
    // opened file.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path(), ec).filename() == "pcboard.sys")
            fd = std::stoi(e.path().filename().string());
    }
    ASSERT_GE(fd, 0);
    const std::string probe = "test -e /proc/$$/fd/" + std::to_string(fd);
    EXPECT_EQ(pc::system(probe.c_str()), 1);
    EXPECT_EQ(pc::system("test -e /proc/$$/fd/0"), 0) << "the probe itself works";
}

TEST_F(Dos, ExitEndsTheProgramWithTheStatusInAl) {
    // The exit check runs the call in a child process, so the test runner survives it.
    EXPECT_EXIT(dos(0x4C, 9), ::testing::ExitedWithCode(9), "");
}

}  // namespace
