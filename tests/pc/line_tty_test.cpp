// A tty device behind a UART (a pty here: a tty without modem lines), and stdio on pipes.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "tests/pc/uart_fixture.h"

namespace uart_test {
namespace {

// Runs a UART port whose line is a real host descriptor: the slave side of a pty opened by path,
// or a child process's own standard input and output. The test holds the far end (the pty's
// master, or the other ends of two pipes) and works the port through its registers. The bench's
// clock moves by hand while the host's descriptors follow real time, so the waiting loops mix
// simulated steps with short sleeps.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        slave = ptsname(master);
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
    // Each poll waits at most a second, so missing output gives a short string rather than a hang.
    // The result can be longer than n, which lets a comparison catch extra bytes too.
    std::string read_some(size_t n) const {
        std::string got;
        while (got.size() < n) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) break;
            char buf[256];
            const ssize_t r = read(master, buf, sizeof buf);
            if (r <= 0) break;
            got.append(buf, size_t(r));
        }
        return got;
    }
};

struct TtyBench : Bench {
    explicit TtyBench(const std::string& value) {
        const pc::line_setting s = pc::parse_line_setting(1, value.c_str());
        // The setting is captured by value because the port keeps this opener after the
        // constructor's local is gone.
        build(s.kind, [s](std::string& error) -> std::shared_ptr<pc::line_end> { return pc::open_host_line(s, error); });
    }
    std::string receive(size_t n) {
        std::string got;
        // At most 10000 steps of 100 us, one second on the bench's clock. The 1 ms sleep after
        // every 50th step adds up to about 200 ms of real time for the host to deliver.
        for (int i = 0; i < 10000 && got.size() < n; ++i) {
            step(100'000);
            while (in(uart::lsr) & uart::lsr_data_ready) got += char(in(uart::rbr));
            if (got.size() < n && i % 50 == 49) usleep(1000);
        }
        return got;
    }
};

termios settings_of(const std::string& path) {
    termios t{};
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0);
    tcgetattr(fd, &t);
    close(fd);
    return t;
}

TEST(TtyLine, RawWhileOpenRestoredAtCloseSpeedAndFormatUntouched) {
    Pty pty;
    const termios before = settings_of(pty.slave);
    ASSERT_TRUE(before.c_lflag & ICANON);
    {
        TtyBench b(pty.slave);
        EXPECT_TRUE(b.in(uart::msr) & uart::msr_dcd) << b.reported;
        const termios during = settings_of(pty.slave);
        EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(during.c_iflag & ICRNL);
        EXPECT_FALSE(during.c_oflag & OPOST);
        EXPECT_EQ(during.c_cflag, before.c_cflag) << "size, parity and CLOCAL as found";
        EXPECT_EQ(cfgetospeed(&during), cfgetospeed(&before));

        ASSERT_EQ(write(pty.master, "a\rb\x03", 4), 4);
        EXPECT_EQ(b.receive(4), "a\rb\x03") << "no CR translation, no signals: raw";
        ASSERT_EQ(write(pty.master, "\r\0ST", 4), 4);  // a telnet client's Enter, passed on by a BBS's pump
        EXPECT_EQ(b.receive(4), "\rST") << "the NUL after CR is no key";
        b.put('x');
        b.put('\n');
        b.step(200'000);
        EXPECT_EQ(pty.read_some(2), "x\n") << "no output processing";
    }
    const termios after = settings_of(pty.slave);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(TtyLine, WithoutModemLinesTheOtherEndClosingDropsCarrier) {
    Pty pty;
    TtyBench b(pty.slave);
    EXPECT_TRUE(b.in(uart::msr) & uart::msr_dcd);
    EXPECT_TRUE(b.in(uart::msr) & uart::msr_cts);
    close(pty.master);
    // Keeps ~Pty from closing the same descriptor number a second time.
    pty.master = -1;
    b.step(200'000);
    // Read once and kept: reading MSR clears its delta bits, so a second read would lose the DCD
    // change.
    const uint8_t msr = b.in(uart::msr);
    EXPECT_FALSE(msr & uart::msr_dcd);
    EXPECT_TRUE(msr & uart::msr_ddcd);
    EXPECT_TRUE(b.port->caller_gone()) << "a pty hung up is the host's word, not a modem's DCD";
}

// A pty's window is the caller's screen, read as it is now: a BBS resizes it as the
// caller's terminal is resized. A window of no size (a serial port's) says nothing.
TEST(TtyLine, ThePtysWindowIsTheCallersScreen) {
    Pty pty;
    TtyBench b(pty.slave);
    EXPECT_TRUE(b.in(uart::msr) & uart::msr_dcd);  // the line opens
    const struct {
        unsigned short rows, cols;
        bool known;
    } cases[] = {{25, 80, true}, {60, 132, true}, {0, 0, false}, {24, 0, false}, {24, 80, true}};
    for (const auto& c : cases) {
        winsize w{};
        w.ws_row = c.rows;
        w.ws_col = c.cols;
        ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &w), 0);
        int rows = -1, cols = -1;
        EXPECT_EQ(b.port->screen_size(rows, cols), c.known) << c.rows << "x" << c.cols;
        if (c.known) {
            EXPECT_EQ(rows, c.rows);
            EXPECT_EQ(cols, c.cols);
        }
    }
}

// A BBS's pty that is 80x25 whatever the caller's window: with ,size=ask the terminal's
// answer is the caller's screen, and with no answer the pty's word is not taken either.
TEST(TtyLine, SizeAskStandsOverAPtyThatLies) {
    const struct {
        const char* answer;
        bool known;
    } cases[] = {{"\x1b[24;80R", true}, {"", false}};
    for (const auto& c : cases) {
        Pty pty;
        winsize w{};
        w.ws_row = 25;
        w.ws_col = 80;
        ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &w), 0);
        ASSERT_EQ(write(pty.master, c.answer, strlen(c.answer)), ssize_t(strlen(c.answer)));
        TtyBench b(pty.slave + ",size=ask");
        EXPECT_TRUE(b.in(uart::msr) & uart::msr_dcd);  // the line opens and asks
        int rows = -1, cols = -1;
        EXPECT_EQ(b.port->screen_size(rows, cols), c.known) << c.answer;
        if (c.known) {
            EXPECT_EQ(rows, 24);
            EXPECT_EQ(cols, 80);
        }
    }
}

// In a child whose standard input and output are pipes: what comes in goes back out
// upper-cased, and end of input must drop the carrier.
int stdio_child() {
    TtyBench b("stdio");
    if (!(b.in(uart::msr) & uart::msr_dcd)) return 10;
    const std::string got = b.receive(5);
    if (got != "hello") return 11;
    for (char c : got) b.put(uint8_t(std::toupper(uint8_t(c))));
    // End of input shows up in real time, so this allows 50 rounds of at least 1 ms each and stops
    // as soon as DCD falls.
    for (int i = 0; i < 50 && (b.in(uart::msr) & uart::msr_dcd); ++i) {
        b.step(200'000);
        usleep(1000);
    }
    if (b.in(uart::msr) & uart::msr_dcd) return 12;
    return 0;
}

TEST(StdioLine, PipesAsTheCallerBothWaysAndEndOfInputDropsCarrier) {
    int to_child[2], from_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(from_child), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[0]);
        // If the child kept this write end, its own input would never reach end of file.
        close(to_child[1]);
        close(from_child[0]);
        close(from_child[1]);
        // _exit leaves without running the exit handlers and buffered output the child inherited
        // from the test runner.
        _exit(stdio_child());
    }
    close(to_child[0]);
    // The read loop below ends only when every write end is closed, this copy included.
    close(from_child[1]);
    ASSERT_EQ(write(to_child[1], "hello", 5), 5);
    close(to_child[1]);
    std::string out;
    char buf[64];
    for (ssize_t n; (n = read(from_child[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(from_child[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(out, "HELLO");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no carrier at open, 11: input lost, 12: EOF kept the carrier";
}

}  // namespace
}  // namespace uart_test
