// Host backends behind a UART: real descriptors, sockets and their failures.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "pc/hardware.h"
#include "pc/test/test_machine.h"
#include "tests/pc/uart_fixture.h"

namespace uart_test {
namespace {

using namespace std::string_literals;

// A UART whose line is a host backend built from a TOLMEC_COMn value.
struct HostBench : Bench {
    std::shared_ptr<pc::line_end> line;

    explicit HostBench(const std::string& value, int com = 1) {
        const pc::line_setting s = pc::parse_line_setting(com, value.c_str());
        build(s.kind, [this, s](std::string& error) -> std::shared_ptr<pc::line_end> {
            line = pc::open_host_line(s, error);
            return line;
        });
    }
    bool carrier() { return in(uart::msr) & uart::msr_dcd; }
    void send(const std::string& s) {
        for (char c : s) put(uint8_t(c));
    }
    // Steps machine time (0.1 ms at a time, so the line looks at the host) until `n`
    // bytes were read from RBR or a second of machine time has gone.
    std::string receive(size_t n) {
        std::string got;
        for (int i = 0; i < 10000 && got.size() < n; ++i) {
            step(100'000);
            while (in(uart::lsr) & uart::lsr_data_ready) got += char(in(uart::rbr));
            if (got.size() < n && i % 50 == 49) usleep(1000);  // let the other end's bytes land
        }
        return got;
    }
};

// The caller's end of a socket pair.
struct Pair {
    int door = -1, caller = -1;
    Pair() {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        door = sv[0];
        caller = sv[1];
    }
    ~Pair() {
        if (caller >= 0) close(caller);
    }
    std::string setting(const std::string& opts = "") const { return "fd:" + std::to_string(door) + opts; }
    void write_all(const std::string& s) const { ASSERT_EQ(write(caller, s.data(), s.size()), ssize_t(s.size())); }
    // What the door sent, waiting up to a second for `n` bytes or end of file.
    std::string read_some(size_t n, bool* eof = nullptr) const {
        std::string got;
        while (got.size() < n) {
            pollfd p{caller, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) break;
            char buf[4096];
            const ssize_t r = read(caller, buf, sizeof buf);
            if (r <= 0) {
                if (eof) *eof = true;
                break;
            }
            got.append(buf, size_t(r));
        }
        return got;
    }
};

TEST(FdLine, BytesBothWaysAndEndOfFileDropsCarrier) {
    Pair p;
    HostBench b(p.setting());
    EXPECT_TRUE(b.carrier());
    b.send("hello, caller");
    b.step(200'000);
    EXPECT_EQ(p.read_some(13), "hello, caller");

    p.write_all("hi door");
    EXPECT_EQ(b.receive(7), "hi door");

    b.in(uart::msr);
    p.write_all("bye");
    close(p.caller);
    p.caller = -1;
    EXPECT_EQ(b.receive(3), "bye") << "what the caller sent before hanging up still arrives";
    b.step(200'000);
    const uint8_t msr = b.in(uart::msr);
    EXPECT_FALSE(msr & uart::msr_dcd);
    EXPECT_TRUE(msr & uart::msr_ddcd);
    EXPECT_TRUE(msr & uart::msr_cts) << "CTS stays up: flow control is not the hang-up";
}

// What a look at the host finds came in since the look before: it is dated inside that
// span, and never more than a character before it was found, so that bytes found after a
// long sleep are still paced from the moment they were found.
TEST(FdLine, BytesFoundAreDatedBetweenTheLastLookAndThisOne) {
    const int64_t gaps_ns[] = {150'000, 1'000'000, 30'000'000};
    for (const int64_t gap : gaps_ns) {
        Pair p;
        std::string why;
        const std::shared_ptr<pc::line_end> line = pc::open_host_line(pc::parse_line_setting(1, p.setting().c_str()), why);
        ASSERT_TRUE(line) << why;
        const int64_t before = 1'000'000'000;
        line->service(before);
        p.write_all("k");
        ASSERT_EQ(line->rx_pending(), 0u);
        const int64_t found = before + gap;
        line->service(found);
        ASSERT_EQ(line->rx_pending(), 1u) << gap;
        EXPECT_GE(line->rx_front_time(), before) << gap;
        EXPECT_LE(line->rx_front_time(), found) << gap;
        EXPECT_GE(line->rx_front_time(), found - char_ns_115200) << gap;
        EXPECT_LT(line->rx_front_time(), found) << "a byte found by polling came in before the look: " << gap;
        line->close();
    }
}

// End of file is the host's word that the caller is gone, which the door may act on at
// once; but not before the caller's last bytes have reached the UART.
TEST(FdLine, EndOfFileSaysTheCallerIsGoneOnceTheirBytesAreTaken) {
    Pair p;
    HostBench b(p.setting());
    ASSERT_TRUE(b.carrier());
    EXPECT_FALSE(b.port->caller_gone());
    p.write_all("bye");
    close(p.caller);
    p.caller = -1;
    // The line alone looks at the host: the UART takes nothing from it meanwhile.
    for (int i = 0; i < 100 && b.line->rx_pending() < 3; ++i) {
        usleep(1000);
        b.now += 200'000;
        b.line->service(b.now);
    }
    ASSERT_EQ(b.line->rx_pending(), 3u);
    EXPECT_FALSE(b.port->caller_gone()) << "with \"bye\" still to come";
    EXPECT_EQ(b.receive(3), "bye");
    b.step(200'000);
    EXPECT_TRUE(b.port->caller_gone());
}

// The BBS's caller hung up before the door ran: the very first look at the modem lines,
// with no machine time gone, finds no carrier (the door tests it once at open).
TEST(FdLine, ACallerGoneBeforeTheOpenShowsNoCarrierAtTheFirstLook) {
    Pair p;
    close(p.caller);
    p.caller = -1;
    HostBench b(p.setting());
    EXPECT_FALSE(b.carrier());
}

TEST(FdLine, DroppingDtrHangsUpAfterTheLastBytes) {
    Pair p;
    HostBench b(p.setting());
    b.out(uart::mcr, 0x0B);
    b.send("last words");
    b.out(uart::mcr, 0x08);
    bool eof = false;
    EXPECT_EQ(p.read_some(100, &eof), "last words");
    EXPECT_TRUE(eof) << "the connection was closed";
    EXPECT_FALSE(b.carrier());
}

TEST(FdLine, DtrLowAtStartIsNotAHangUp) {
    // The BBS hands over the line with MCR 0; only a drop from high ends the call.
    Pair p;
    HostBench b(p.setting());
    b.out(uart::mcr, 0x00);
    b.out(uart::mcr, 0x02);
    EXPECT_TRUE(b.carrier());
    b.send("still here");
    b.step(200'000);
    EXPECT_EQ(p.read_some(10), "still here");
}

TEST(FdLine, HostBufferIsBoundedAndTheRestStaysInTheSocket) {
    Pair p;
    int big = 1 << 20;
    setsockopt(p.caller, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    fcntl(p.caller, F_SETFL, O_NONBLOCK);
    const std::string chunk(4096, 'q');
    size_t written = 0;
    for (int i = 0; i < 100; ++i) {
        const ssize_t n = write(p.caller, chunk.data(), chunk.size());
        if (n <= 0) break;
        written += size_t(n);
    }
    ASSERT_GT(written, 64u * 1024 + 4096) << "the socket took too little to show the bound";
    HostBench b(p.setting());
    b.in(uart::lsr);  // the line opens on first access and looks at the host at once
    EXPECT_EQ(b.line->rx_pending(), 64u * 1024);
    b.step(200'000);
    int unread = 0;
    ioctl(p.door, FIONREAD, &unread);
    EXPECT_EQ(size_t(unread), written - 64 * 1024);
}

TEST(FdLine, FullSocketHoldsThreLow) {
    Pair p;
    int small = 4096;
    setsockopt(p.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    HostBench b(p.setting());
    b.out(uart::fcr, 0xC1);
    size_t sent = 0;
    for (int i = 0; i < 1'000'000 && (b.in(uart::lsr) & uart::lsr_thre); ++i) {
        b.put('z');
        ++sent;
        if (i % 16 == 0) b.step(200'000);
    }
    ASSERT_FALSE(b.in(uart::lsr) & uart::lsr_thre) << "the socket never filled";
    const std::string got = p.read_some(sent + 64);
    for (int i = 0; i < 5; ++i) b.step(200'000);
    const std::string rest = p.read_some(sent - got.size());
    EXPECT_EQ(got.size() + rest.size(), sent) << "every byte the UART took arrives";
    EXPECT_TRUE(b.in(uart::lsr) & uart::lsr_thre) << "the caller read: THRE is back";
}

TEST(FdLine, TelnetOnTheLine) {
    Pair p;
    HostBench b(p.setting(",telnet"));
    EXPECT_TRUE(b.carrier());  // first access: the line opens and makes its offers
    EXPECT_EQ(p.read_some(18), "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00\xFF\xFD\x1F"s);
    p.write_all("\xFF\xFD\x01" "a\xFF\xFF" "b\r\0c"s);
    EXPECT_EQ(b.receive(5), "a\xFF" "b\rc");
    b.send("\xFF!");
    b.step(200'000);
    EXPECT_EQ(p.read_some(3), "\xFF\xFF!");
}

// The NUL a telnet client sends after CR is dropped on every line, telnet or not (a BBS's
// pump passes it on as it is), even when the CR and the NUL come in reads of their own;
// any other NUL is the start of a caller's extended key and stays, also one typed after
// the door answered the CR.
TEST(FdLine, ANulRightAfterACrIsDroppedOnEveryLine) {
    const struct {
        const char* what;
        std::vector<std::string> pieces;  // each read by the line on its own
        std::string keys;
    } cases[] = {
        {"CR NUL", {"A\r\0"s + "ST"}, "A\rST"},
        {"split between reads", {"A\r", "\0"s + "ST"}, "A\rST"},
        {"an extended key", {"\0\x48"s + "k"}, "\0\x48k"s},
        {"an extended key after CR NUL", {"\r\0\0\x48"s}, "\r\0\x48"s},
        {"CR CR NUL", {"\r\r\0"s + "k"}, "\r\rk"},
        {"an extended key after the door answered", {"\r", "echo", "\0\x3F"s}, "\r\0\x3F"s},
    };
    for (const char* opts : {"", ",telnet", ",telnet=negotiated", ",charset=utf8"}) {
        for (const auto& c : cases) {
            Pair p;
            HostBench b(p.setting(opts));
            b.out(uart::fcr, 0xC1);  // the line opens; a FIFO holds what the pieces bring
            EXPECT_TRUE(b.carrier());
            for (const auto& piece : c.pieces) {
                if (piece == "echo") {  // the door answers what came so far
                    b.send("\r\n");
                    continue;
                }
                p.write_all(piece);
                for (int i = 0; i < 20; ++i) {  // 2 ms of machine time: the line reads the piece
                    b.step(100'000);
                    usleep(500);
                }
            }
            EXPECT_EQ(b.receive(c.keys.size()), c.keys) << c.what << " on fd:N" << opts;
            EXPECT_FALSE(b.in(uart::lsr) & uart::lsr_data_ready) << c.what << " on fd:N" << opts << ": a byte more";
            EXPECT_EQ(b.line->rx_pending(), 0u) << c.what << " on fd:N" << opts << ": a byte more";
        }
    }
}

// A line handed over after the BBS's own negotiation: no offer, no answer, no IAC at all.
TEST(FdLine, TelnetTheBbsNegotiatedSendsNoIac) {
    Pair p;
    HostBench b(p.setting(",telnet=negotiated"));
    EXPECT_TRUE(b.carrier());
    p.write_all("\xFF\xFD\x01k\r\0"s);
    EXPECT_EQ(b.receive(3), "k\r");
    b.send("\xFFok");
    b.step(200'000);
    EXPECT_EQ(p.read_some(4), " ok");
}

// The caller's client tells its window size in answer to the greeting: the line waits
// for that at open, so the size is known before the door's first byte; a later NAWS (a
// resize) replaces it. A client that refuses, or a plain line, tells nothing.
TEST(FdLine, TelnetClientsWindowSize) {
    const std::string IAC = "\xFF", WILL = "\xFB", WONT = "\xFC", SB = "\xFA", SE = "\xF0", NAWS = "\x1F";
    const std::string w80h25 = IAC + SB + NAWS + "\0\x50\0\x19"s + IAC + SE;
    const struct {
        const char* what;
        std::string opts, answer;
        bool known;
    } cases[] = {
        {"told at once", ",telnet", IAC + WILL + NAWS + w80h25 + "k", true},
        {"refused", ",telnet", IAC + WONT + NAWS + "k", false},
        {"no telnet on the line", "", w80h25 + "k", false},
    };
    for (const auto& c : cases) {
        Pair p;
        p.write_all(c.answer);  // there before the line opens, as a quick client's answer is
        HostBench b(p.setting(c.opts));
        b.out(uart::fcr, 0xC1);  // the line opens
        int rows = 0, cols = 0;
        EXPECT_EQ(b.port->screen_size(rows, cols), c.known) << c.what;
        if (c.known) {
            EXPECT_EQ(rows, 25) << c.what;
            EXPECT_EQ(cols, 80) << c.what;
        }
        if (c.opts.empty()) continue;
        EXPECT_EQ(b.receive(1), "k") << c.what;  // the caller's key after the answer stays theirs
        p.write_all(IAC + SB + NAWS + "\0\x84\0\x3C"s + IAC + SE);
        b.receive(1);  // the line reads it
        EXPECT_TRUE(b.port->screen_size(rows, cols)) << c.what;
        EXPECT_EQ(rows, 60) << c.what;
        EXPECT_EQ(cols, 132) << c.what;
    }
}

// Output: the door's bytes are transcoded first and telnet doubles IAC in what goes on
// the wire (UTF-8 has no FFh, so nothing doubles). Input: telnet is taken out first,
// so a command inside a character's bytes leaves the character whole.
TEST(FdLine, TelnetAndUtf8Compose) {
    const struct {
        std::string opts, door, wire, caller, data;
    } cases[] = {
        {",telnet,charset=utf8", "\xFF\xCD", "\xC2\xA0\xE2\x95\x90", "\xE2\x95\xFF\xFD\x01\x90" "\xFF\xFF" "a", "\xCD" "a"},
        {",charset=utf8", "\xFF", "\xC2\xA0", "\xC3\xA9\xFF" "a", "\x82" "a"},
        {",telnet", "\xFF\xCD", "\xFF\xFF\xCD", "\xE2\xFF\xFF", "\xE2\xFF"},
    };
    for (const auto& c : cases) {
        Pair p;
        HostBench b(p.setting(c.opts));
        EXPECT_TRUE(b.carrier());
        if (c.opts.find("telnet") != std::string::npos) p.read_some(18);  // the offers
        b.send(c.door);
        b.step(200'000);
        EXPECT_EQ(p.read_some(c.wire.size()), c.wire) << c.opts;
        p.write_all(c.caller);
        EXPECT_EQ(b.receive(c.data.size() + 1), c.data) << c.opts;
    }
}

// A clear from the door reaches the caller with a home after it, in every character set,
// however the door's writes fall.
TEST(FdLine, AClearIsFollowedByAHomeAcrossWrites) {
    for (const char* opts : {"", ",charset=utf8", ",charset=cp437"}) {
        Pair p;
        HostBench b(p.setting(opts));
        for (const char* piece : {"x\x1b", "[", "2", "J", "y"}) {
            b.send(piece);
            b.step(200'000);
        }
        EXPECT_EQ(p.read_some(9), "x\x1b[2J\x1b[Hy") << opts;
    }
}

// charset=auto: the terminal is asked before the door's first byte; its answer (and only
// its answer) is taken out of the input, what the caller typed meanwhile reaches the
// door in the chosen character set.
TEST(FdLine, AutoCharsetAsksTheTerminal) {
    const std::string question = "\r\xC3\xA9\x1b[6n", erase = "\r      \r";
    const std::string greeting = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00\xFF\xFD\x1F"s;
    const struct {
        const char* what;
        std::string opts, answer, report, wire, data;
    } cases[] = {
        {"a UTF-8 terminal", ",charset=auto", "k\x1b[7;2R\xC3\xA9", "COM1: caller's terminal answers as UTF-8; sending UTF-8",
         "\xE2\x95\x90", "k\x82"},
        {"an 8-bit terminal", ",charset=auto", "\x1b[7;3Rk\x82", "COM1: caller's terminal answers as 8-bit (column 3); sending CP437",
         "\xCD", "k\x82"},
        {"no answer", ",charset=auto", "k", "COM1: caller's terminal did not say how it counts columns; sending CP437",
         "\xCD", "k"},
        {"half an answer", ",charset=auto", "\x1b[7", "COM1: caller's terminal did not say how it counts columns; sending CP437",
         "\xCD", "\x1b[7"},
        {"telnet first", ",telnet,charset=auto", "\xFF\xFD\x01\x1b[1;2R", "COM1: caller's terminal answers as UTF-8; sending UTF-8",
         "\xE2\x95\x90", ""},
    };
    for (const auto& c : cases) {
        Pair p;
        p.write_all(c.answer);  // typed ahead: the line reads only once it has asked
        HostBench b(p.setting(c.opts));
        b.out(uart::fcr, 0xC1);  // the line opens; what came in waits in the FIFO
        EXPECT_TRUE(b.carrier());
        EXPECT_EQ(b.reported, c.report) << c.what;
        EXPECT_EQ(std::string(b.line->charset()), c.wire == "\xE2\x95\x90" ? "utf8" : "cp437")
            << c.what << ": the door is told what the line sends";
        b.send("\xCD");
        b.step(200'000);
        const std::string before = c.opts.find("telnet") != std::string::npos ? greeting : "";
        const std::string want = before + question + erase + c.wire;
        EXPECT_EQ(p.read_some(want.size()), want) << c.what;
        EXPECT_EQ(b.receive(c.data.size() + 1), c.data) << c.what;
    }
}

// The answer after the wait, and a flood that only looks like one, never reach the door
// as keys: what the caller types after them does.
TEST(FdLine, AutoCharsetKeepsALateOrEndlessAnswerFromTheKeys) {
    const std::string digits(50000, '4');
    const struct {
        const char* what;
        std::string in_wait;
        std::vector<std::string> after_wait;  // each read by the line on its own
        std::string keys;
    } cases[] = {
        {"a late answer", "", {"\x1b[24;2Rk"}, "k"},
        {"a late answer in two pieces", "", {"\x1b[24", ";2Rk"}, "k"},
        {"digits without end", "\x1b[" + digits, {digits + ";" + digits + "Rk"}, "k"},
        {"an escape after the wait", "", {"\x1b"}, "\x1b"},  // once its rest is overdue
    };
    for (const auto& c : cases) {
        Pair p;
        if (!c.in_wait.empty()) p.write_all(c.in_wait);
        HostBench b(p.setting(",charset=auto"));
        b.out(uart::fcr, 0xC1);
        EXPECT_TRUE(b.carrier());  // the line opens: the wait is over
        EXPECT_EQ(b.reported, "COM1: caller's terminal did not say how it counts columns; sending CP437") << c.what;
        for (const auto& piece : c.after_wait) {
            p.write_all(piece);
            for (int i = 0; i < 20; ++i) {  // 2 ms of machine time: the line reads the piece
                b.step(100'000);
                usleep(500);
            }
        }
        EXPECT_EQ(b.receive(c.keys.size() + 1), c.keys) << c.what;
    }
}

// ,size=: the terminal is asked the size of its screen (the cursor to the far corner, its
// position asked, the cursor put back) when the setting says so, in the charset question's
// wait when both are asked; the answer is the line's screen size and never a key. Without
// the word nothing is asked, and a report the caller sends is theirs.
TEST(FdLine, SizeAskAsksTheTerminalItsScreenOnlyWhenTold) {
    const std::string size_q = "\x1b[s\x1b[999;999H\x1b[6n\x1b[u", charset_q = "\r\xC3\xA9\x1b[6n";
    const std::string blank20 = "\r" + std::string(20, ' ') + "\r", blank26 = "\r" + std::string(26, ' ') + "\r";
    const std::string naws = "\xFF\xFB\x1F\xFF\xFA\x1F\0\x50\0\x19\xFF\xF0"s;
    const std::string greeting = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00\xFF\xFD\x1F"s;
    const struct {
        const char* what;
        std::string opts, typed, asked, report;
        int rows, cols;  // the line's screen size after (0: none)
        std::string keys;
    } cases[] = {
        {"asked and answered", ",size=ask", "k\x1b[24;80R", size_q + blank20,
         "COM1: caller's terminal says its screen is 24 rows by 80 columns", 24, 80, "k"},
        {"asked, no answer", ",size=ask", "k", size_q + blank20, "COM1: caller's terminal did not say its screen size", 0,
         0, "k"},
        {"with the character set, one wait", ",charset=auto,size=ask", "\x1b[3;2R\x1b[30;100Rk", charset_q + size_q + blank26,
         "COM1: caller's terminal answers as UTF-8; sending UTF-8; caller's terminal says its screen is 30 rows by 100 "
         "columns",
         30, 100, "k"},
        {"auto on a line that tells nothing", ",size=auto", "\x1b[50;132R", size_q + blank20,
         "COM1: caller's terminal says its screen is 50 rows by 132 columns", 50, 132, ""},
        {"auto on a client that tells", ",telnet,size=auto", naws + "k", greeting, "", 25, 80, "k"},
        {"not told to ask", "", "\x1b[24;80R", "", "", 0, 0, "\x1b[24;80R"},
        {"told not to ask", ",size=line", "k", "", "", 0, 0, "k"},
    };
    for (const auto& c : cases) {
        Pair p;
        p.write_all(c.typed);  // typed ahead: the line reads only once it has asked
        HostBench b(p.setting(c.opts));
        b.out(uart::fcr, 0xC1);  // the line opens
        EXPECT_TRUE(b.carrier()) << c.what;
        EXPECT_EQ(b.reported, c.report) << c.what;
        b.send("!");
        b.step(200'000);
        EXPECT_EQ(p.read_some(c.asked.size() + 1), c.asked + "!") << c.what << ": what the caller's terminal got";
        int rows = 0, cols = 0;
        EXPECT_EQ(b.port->screen_size(rows, cols), c.rows > 0) << c.what;
        EXPECT_EQ(rows, c.rows) << c.what;
        EXPECT_EQ(cols, c.cols) << c.what;
        EXPECT_EQ(b.receive(c.keys.size()), c.keys) << c.what;
        EXPECT_EQ(b.receive(1), "") << c.what << ": nothing more reached the door";
    }
}

// The terminal's answer to the size question, coming after the wait, answers nothing and
// is no key either.
TEST(FdLine, ALateSizeAnswerIsNoKey) {
    Pair p;
    HostBench b(p.setting(",size=ask"));
    b.out(uart::fcr, 0xC1);
    EXPECT_TRUE(b.carrier());
    EXPECT_EQ(b.reported, "COM1: caller's terminal did not say its screen size");
    p.write_all("\x1b[24;80Rk");
    EXPECT_EQ(b.receive(1), "k");
    int rows = 0, cols = 0;
    EXPECT_FALSE(b.port->screen_size(rows, cols));
}

// A caller who negotiates without end and never reads: what the line holds for it stays
// bounded, its bytes wait in the socket, and once it reads the line takes them again.
TEST(FdLine, TelnetNegotiationFromACallerWhoNeverReadsIsBounded) {
    const std::string DO = "\xFF\xFD", DONT = "\xFF\xFE", WILL = "\xFF\xFB", WONT = "\xFF\xFC";
    const struct {
        const char* what;
        std::string flood;  // every round of it is answered
    } cases[] = {
        {"echo on and off", DO + "\x01" + DONT + "\x01"},
        {"an option we refuse", DO + "\x18"},
        {"the caller's go-ahead on and off", WONT + "\x03" + WILL + "\x03"},
        {"with keys among them", DO + "\x18" "k" + DO + "\x18\xFF\xFF"},
    };
    for (const auto& c : cases) {
        Pair p;
        int big = 1 << 20;
        setsockopt(p.caller, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
        fcntl(p.caller, F_SETFL, O_NONBLOCK);
        HostBench b(p.setting(",telnet"));
        b.out(uart::fcr, 0xC1);
        std::string block;
        while (block.size() < 16 * 1024) block += c.flood;
        size_t held = 0;
        for (int round = 0; round < 400; ++round) {
            (void)!write(p.caller, block.data(), block.size());
            b.step(200'000);
            while (b.in(uart::lsr) & uart::lsr_data_ready) b.in(uart::rbr);
            held = std::max(held, b.line->held_for_peer());
        }
        EXPECT_LE(held, pc::peer_hold_limit) << c.what;
        EXPECT_GT(held, pc::peer_hold_limit / 2) << c.what << ": the flood never filled the line";
        int unread = 0;
        ioctl(p.door, FIONREAD, &unread);
        EXPECT_GT(unread, 0) << c.what << ": the line kept reading a caller who does not";

        // The caller reads its answers: the line reads on.
        char buf[1 << 16];
        while (read(p.caller, buf, sizeof buf) > 0) {
        }
        b.step(200'000);
        int now_unread = 0;
        ioctl(p.door, FIONREAD, &now_unread);
        EXPECT_LT(now_unread, unread) << c.what;
    }
}

// The door's bytes in runs, as the UART hands its FIFO over, against the same bytes one at
// a time: the caller gets the same bytes, and after every run the line holds the same for
// it, so each write to the host came after the same byte. Also at the hold's limit, with a
// caller who does not read: the same byte is the first refused.
struct SpanCase {
    std::string opts, door;
};

std::vector<SpanCase> span_cases() {
    const std::string clear = "\x1b[2J";
    std::string text;
    for (int i = 0; i < 40; ++i) text += "Line " + std::to_string(i) + " of the bulletin\r\n" + (i % 7 ? "" : clear);
    // Every byte the encoders look at, often, in an order no one chose.
    const std::string alphabet = "ab \r\n\x1b[2J;\xFF\xCD\x80\x7F\x01\x1b\x1b[2J"s + "\0"s;
    std::string mixed;
    uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245 + 12345;
        mixed += alphabet[(seed >> 16) % alphabet.size()];
    }
    const std::string streams[] = {
        std::string(2500, 'x'),  // plain, through several writes to the host
        text,
        "x" + clear + "y\x1b" + clear + "\x1b[2" + clear + clear + "\x1b[0m\x1b[H\x1b[2Q\x1b",
        "\xFF\xFF a\xFF\r\n\xFF",
        "\xB0\xB1\xB2\xDB\xCD\x80\xFF caf\x82\r\n\x1b[1;33m\xC9\xCD\xBB",
        mixed,
    };
    std::vector<SpanCase> cases;
    for (const char* opts : {"", ",charset=utf8", ",telnet", ",telnet=negotiated", ",telnet,charset=utf8"})
        for (const auto& s : streams) cases.push_back({opts, s});
    return cases;
}

// A line on a fresh socket pair whose telnet client, if any, has refused to tell its size.
struct SpanLine {
    Pair pair;
    std::shared_ptr<pc::line_end> line;
    explicit SpanLine(const std::string& opts, int sndbuf = 0) {
        if (sndbuf) setsockopt(pair.door, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
        if (opts.find("telnet") != std::string::npos) pair.write_all("\xFF\xFC\x1F");
        std::string report;
        line = pc::open_host_line(pc::parse_line_setting(1, pair.setting(opts).c_str()), report);
        EXPECT_TRUE(line) << report;
    }
    // All the caller has been sent so far.
    std::string sent() {
        line->hand_over();
        fcntl(pair.caller, F_SETFL, O_NONBLOCK);
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = read(pair.caller, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
        return got;
    }
};

const std::vector<size_t> span_lengths[] = {{1}, {16}, {3, 1, 7, 16, 2, 5, 11, 4}, {15, 1, 9}, {1u << 20}};

TEST(FdLine, RunsGiveTheCallerWhatSingleBytesGive) {
    for (const auto& c : span_cases()) {
        for (const auto& lengths : span_lengths) {
            SpanLine bytes(c.opts), runs(c.opts);
            size_t at = 0;
            for (size_t k = 0; at < c.door.size(); ++k) {
                const size_t n = std::min(lengths[k % lengths.size()], c.door.size() - at);
                for (size_t i = at; i < at + n; ++i) {
                    ASSERT_TRUE(bytes.line->tx_ready());
                    bytes.line->tx_put(uint8_t(c.door[i]));
                }
                ASSERT_EQ(runs.line->tx_put_span(reinterpret_cast<const uint8_t*>(c.door.data() + at), n), n);
                ASSERT_EQ(runs.line->held_for_peer(), bytes.line->held_for_peer())
                    << c.opts << ", run of " << n << " at " << at;
                at += n;
            }
            const std::string want = bytes.sent();
            EXPECT_GE(want.size(), c.door.size()) << c.opts;
            const std::string got = runs.sent();
            EXPECT_TRUE(got == want) << c.opts << ", runs of " << lengths.front() << ": " << got.size() << " bytes against "
                                     << want.size();
        }
    }
}

TEST(FdLine, RunsMeetTheHoldLimitAtTheSameByte) {
    for (const auto& c : span_cases()) {
        std::string door;
        while (door.size() < 64 * 1024) door += c.door;
        for (const auto& lengths : span_lengths) {
            SpanLine bytes(c.opts, 4096), runs(c.opts, 4096);
            size_t one_by_one = 0;
            while (one_by_one < door.size() && bytes.line->tx_ready()) bytes.line->tx_put(uint8_t(door[one_by_one++]));
            ASSERT_LT(one_by_one, door.size()) << c.opts << ": the socket never filled";
            size_t at = 0;
            for (size_t k = 0;; ++k) {
                const size_t n = std::min(lengths[k % lengths.size()], door.size() - at);
                const size_t took = runs.line->tx_put_span(reinterpret_cast<const uint8_t*>(door.data() + at), n);
                at += took;
                if (took < n) break;
            }
            EXPECT_EQ(at, one_by_one) << c.opts << ", runs of " << lengths.front();
            EXPECT_FALSE(runs.line->tx_ready()) << c.opts;
            EXPECT_EQ(runs.line->tx_put_span(reinterpret_cast<const uint8_t*>(door.data() + at), 1), 0u) << c.opts;
            EXPECT_EQ(runs.line->held_for_peer(), bytes.line->held_for_peer()) << c.opts;
            const std::string got = runs.sent(), want = bytes.sent();
            EXPECT_TRUE(got == want) << c.opts << ": " << got.size() << " bytes against " << want.size();  // no 64 kB diff
        }
    }
}

uint16_t unused_tcp_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

TEST(HostLine, FailedOpenIsReportedAndLeavesNoCarrier) {
    const std::string refused = "tcp:127.0.0.1:" + std::to_string(unused_tcp_port());
    // Files no line can be: each is neither read as keys nor written to.
    char dir_template[] = "/tmp/line-kinds-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template, plain = dir + "/plain";
    const std::string held = "the BBS's own file";
    { std::FILE* f = std::fopen(plain.c_str(), "w"); ASSERT_NE(f, nullptr); std::fputs(held.c_str(), f); std::fclose(f); }
    const int plain_fd = open(plain.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(plain_fd, 0);
    const std::string plain_n = "fd:" + std::to_string(plain_fd);
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    const struct {
        int com;
        std::string value, report;
    } cases[] = {
        {1, refused, "TOLMEC_COM1=" + refused + ": connection refused"},
        {2, "/nonexistent/ttyS9", "TOLMEC_COM2=/nonexistent/ttyS9: no such file or directory"},
        {3, "fd:987", "TOLMEC_COM3=fd:987: not an open descriptor"},
        {1, plain_n, "TOLMEC_COM1=" + plain_n + ": a regular file, not a socket, a terminal, a pipe or a FIFO"},
        {2, plain, "TOLMEC_COM2=" + plain + ": a regular file, not a terminal"},
        {3, dir, "TOLMEC_COM3=" + dir + ": a directory, not a terminal"},
        {4, "/dev/null", "TOLMEC_COM4=/dev/null: a character device, not a terminal"},
        {4, "unix:/nonexistent/bbs.sock", "TOLMEC_COM4=unix:/nonexistent/bbs.sock: no such file or directory"},
        {1, "fd:0,bps=fast", "TOLMEC_COM1=fd:0,bps=fast: bad line speed \"bps=fast\""},
        {1, "tcp:127.0.0.1", "TOLMEC_COM1=tcp:127.0.0.1: expected tcp:HOST:PORT"},
        {1, "fd:0,charset=latin1",
         "TOLMEC_COM1=fd:0,charset=latin1: unknown character set \"charset=latin1\" (cp437, utf8 or auto)"},
    };
    for (const auto& c : cases) {
        HostBench b(c.value, c.com);
        b.out(uart::mcr, 0x0B);
        EXPECT_EQ(b.reported, c.report);
        EXPECT_EQ(b.in(uart::msr) & (uart::msr_dcd | uart::msr_cts), 0) << c.value;
        b.put('x');
        EXPECT_TRUE(b.in(uart::lsr) & uart::lsr_thre) << c.value << ": a dead line still takes bytes";
        b.in(uart::lsr);
        EXPECT_EQ(b.reported, c.report) << "reported once";
    }
    char got[64] = {};
    EXPECT_EQ(pread(plain_fd, got, sizeof got, 0), ssize_t(held.size()));
    EXPECT_EQ(std::string(got), held) << "the file is as it was";
    for (const int fd : {plain_fd, pipe_fds[0], pipe_fds[1]}) close(fd);
    unlink(plain.c_str());
    rmdir(dir.c_str());
}

TEST(HostLine, TcpConnectAndUnixConnect) {
    // tcp: a BBS serving the caller on a local port.
    const int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    listen(l, 1);
    {
        HostBench b("tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
        EXPECT_TRUE(b.carrier());
        EXPECT_EQ(b.reported, "");
        const int c = accept(l, nullptr, nullptr);
        ASSERT_GE(c, 0);
        ASSERT_EQ(write(c, "tcp", 3), 3);
        EXPECT_EQ(b.receive(3), "tcp");
        close(c);
    }
    close(l);

    // unix: the same over a Unix socket.
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/uart_test_" +
                             std::to_string(getpid()) + ".sock";
    const int u = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un ua{};
    ua.sun_family = AF_UNIX;
    std::snprintf(ua.sun_path, sizeof ua.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(u, reinterpret_cast<sockaddr*>(&ua), sizeof ua), 0);
    listen(u, 1);
    {
        HostBench b("unix:" + path);
        EXPECT_TRUE(b.carrier());
        const int c = accept(u, nullptr, nullptr);
        ASSERT_GE(c, 0);
        b.send("unix");
        b.step(200'000);
        char buf[8] = {};
        EXPECT_EQ(read(c, buf, sizeof buf), 4);
        EXPECT_STREQ(buf, "unix");
        close(c);
    }
    close(u);
    unlink(path.c_str());
}

TEST(HostLine, ListenWaitsForOneCallerAtOpen) {
    const uint16_t port = unused_tcp_port();
    std::thread caller([port] {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        for (int i = 0; i < 500; ++i) {
            const int s = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                (void)!write(s, "ring", 4);
                char buf[16];
                (void)!read(s, buf, sizeof buf);  // until the door hangs up
                close(s);
                return;
            }
            close(s);
            usleep(10'000);
        }
    });
    {
        HostBench b("listen:127.0.0.1:" + std::to_string(port));
        EXPECT_TRUE(b.carrier()) << b.reported;
        EXPECT_EQ(b.receive(4), "ring");
        b.out(uart::mcr, 0x01);
        b.out(uart::mcr, 0x00);  // hang up: the caller's read ends
    }
    caller.join();
}

TEST(LineSetting, OptionsAfterTheTarget) {
    using pc::line_charset;
    using pc::uart_kind;
    const struct {
        int com;
        const char* value;
        std::string target;
        bool telnet;
        uint32_t bps;
        uart_kind kind;
        std::string label;
        line_charset charset = line_charset::cp437;
        bool negotiated = false;
    } cases[] = {
        {1, nullptr, "/dev/ttyS0", false, 115200, uart_kind::ns16550a, "COM1 (TOLMEC_COM1 unset) /dev/ttyS0"},
        {4, "", "/dev/ttyS3", false, 115200, uart_kind::ns16550a, "COM4 (TOLMEC_COM4 unset) /dev/ttyS3"},
        {2, "tcp:bbs.example:23,telnet,bps=2400", "tcp:bbs.example:23", true, 2400, uart_kind::ns16550a,
         "TOLMEC_COM2=tcp:bbs.example:23,telnet,bps=2400"},
        {1, "fd:3,uart=16450", "fd:3", false, 115200, uart_kind::ns16450, "TOLMEC_COM1=fd:3,uart=16450"},
        {1, "/dev/ttyUSB0,UART=8250,Telnet", "/dev/ttyUSB0", true, 115200, uart_kind::ns16450,
         "TOLMEC_COM1=/dev/ttyUSB0,UART=8250,Telnet"},
        {3, "unix:/run/a,b.sock", "unix:/run/a,b.sock", false, 115200, uart_kind::ns16550a, "TOLMEC_COM3=unix:/run/a,b.sock"},
        {1, "listen:2323,uart=16550a,bps=9600", "listen:2323", false, 9600, uart_kind::ns16550a,
         "TOLMEC_COM1=listen:2323,uart=16550a,bps=9600"},
        {1, "fd:3,telnet,charset=utf8", "fd:3", true, 115200, uart_kind::ns16550a, "TOLMEC_COM1=fd:3,telnet,charset=utf8",
         line_charset::utf8},
        {1, "fd:3,Charset=AUTO,bps=9600", "fd:3", false, 9600, uart_kind::ns16550a, "TOLMEC_COM1=fd:3,Charset=AUTO,bps=9600",
         line_charset::ask},
        {1, "fd:3,charset=utf8,charset=cp437", "fd:3", false, 115200, uart_kind::ns16550a,
         "TOLMEC_COM1=fd:3,charset=utf8,charset=cp437", line_charset::utf8},
        {1, "fd:5,Telnet=Negotiated", "fd:5", true, 115200, uart_kind::ns16550a, "TOLMEC_COM1=fd:5,Telnet=Negotiated",
         line_charset::cp437, true},
        {1, "fd:3,charset=UTF-8", "fd:3", false, 115200, uart_kind::ns16550a, "TOLMEC_COM1=fd:3,charset=UTF-8",
         line_charset::utf8},
        {1, "fd:3,charset=IBM437", "fd:3", false, 115200, uart_kind::ns16550a, "TOLMEC_COM1=fd:3,charset=IBM437"},
        {1, "listen:127.0.0.1:0", "listen:127.0.0.1:0", false, 115200, uart_kind::ns16550a,
         "TOLMEC_COM1=listen:127.0.0.1:0"},
        {1, "tcp:[::1]:65535", "tcp:[::1]:65535", false, 115200, uart_kind::ns16550a, "TOLMEC_COM1=tcp:[::1]:65535"},
        {2, "/dev/serial/by-id/a,b,telnet", "/dev/serial/by-id/a,b", true, 115200, uart_kind::ns16550a,
         "TOLMEC_COM2=/dev/serial/by-id/a,b,telnet"},
    };
    for (const auto& c : cases) {
        const pc::line_setting s = pc::parse_line_setting(c.com, c.value);
        EXPECT_EQ(s.target, c.target) << s.value;
        EXPECT_EQ(s.telnet, c.telnet) << s.value;
        EXPECT_EQ(s.telnet_negotiated, c.negotiated) << s.value;
        EXPECT_EQ(s.bps, c.bps) << s.value;
        EXPECT_EQ(s.kind, c.kind) << s.value;
        EXPECT_EQ(s.charset, c.charset) << s.value;
        EXPECT_EQ(s.label(), c.label);
        EXPECT_EQ(s.error, "") << s.value;
    }
    const char* bad[] = {"fd:3,bps=0", "fd:3,bps=12x", "fd:3,uart=16750", ",telnet", "fd:3,charset=utf-16", "fd:3,charset=auto8"};
    for (const char* v : bad) EXPECT_NE(pc::parse_line_setting(1, v).error, "") << v;
}

TEST(LineSetting, SizeWordSaysWhetherTheTerminalIsAsked) {
    using pc::size_probe;
    const struct {
        const char* value;
        size_probe size;
        bool given;
    } cases[] = {
        {"stdio", size_probe::line, false},         {"stdio,size=ask", size_probe::ask, true},
        {"fd:3,telnet,SIZE=Auto", size_probe::unknown, true}, {"fd:3,size=line,charset=auto", size_probe::line, true},
    };
    for (const auto& c : cases) {
        const pc::line_setting s = pc::parse_line_setting(1, c.value);
        EXPECT_EQ(s.error, "") << c.value;
        EXPECT_EQ(s.size, c.size) << c.value;
        EXPECT_EQ(s.size_given, c.given) << c.value;
    }
    for (const char* v : {"stdio,size=big", "stdio,size=24x80"}) EXPECT_NE(pc::parse_line_setting(1, v).error, "") << v;
}

// What is wrong with a value is said as it is: a word no option has, a port no TCP port is.
TEST(LineSetting, MalformedValuesSayWhatIsWrong) {
    const std::string options = " (line options: telnet, telnet=negotiated, bps=N, uart=, charset=, size=)";
    const struct {
        const char* value;
        std::string error;
    } cases[] = {
        {"fd:3,telnt", "unknown word \"telnt\"" + options},
        {"fd:3,telnt,telnet", "unknown word \"telnt\"" + options},
        {"stdio,raw,telnet", "unknown word \"raw\"" + options},
        {"tcp:127.0.0.1:2323,Telnet,nagle", "unknown word \"nagle\"" + options},
        {"listen:99999", "port 99999 is outside 1-65535"},
        {"listen:[::]:65536,telnet", "port 65536 is outside 1-65535"},
        {"tcp:127.0.0.1:0", "port 0 is outside 1-65535"},
        {"tcp:bbs.example:4294967319", "port 4294967319 is outside 1-65535"},
        {"fd:3,uart=16750", "unknown UART \"uart=16750\" (16550a, 16550, 16450 or 8250)"},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::parse_line_setting(1, c.value).error, c.error) << c.value;
}

// A character set as sysops spell it, in any case.
TEST(LineSetting, CharsetNamesAsTheyAreTyped) {
    using pc::line_charset;
    const struct {
        const char* name;
        std::optional<line_charset> set;
    } cases[] = {
        {"utf8", line_charset::utf8},   {"UTF-8", line_charset::utf8},   {"utf_8", line_charset::utf8},
        {"Utf-8", line_charset::utf8},  {"cp437", line_charset::cp437}, {"CP-437", line_charset::cp437},
        {"ibm437", line_charset::cp437}, {"437", line_charset::cp437},   {"AUTO", line_charset::ask},
        {"utf-16", std::nullopt},       {"utf", std::nullopt},         {"latin1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::charset_named(c.name), c.set) << c.name;
}

// ---- A line the program names: pc::set_com_line -------------------------------------------

// TOLMEC_COM1-4 cleared for a test and put back as it found them.
struct com_variables {
    std::string saved[4];
    bool had[4] = {};
    static std::string name(int n) { return "TOLMEC_COM" + std::to_string(n); }
    com_variables() {
        for (int n = 1; n <= 4; ++n) {
            const char* v = std::getenv(name(n).c_str());
            had[n - 1] = v != nullptr;
            if (v) saved[n - 1] = v;
            unsetenv(name(n).c_str());
        }
    }
    ~com_variables() {
        for (int n = 1; n <= 4; ++n) {
            if (had[n - 1]) setenv(name(n).c_str(), saved[n - 1].c_str(), 1);
            else unsetenv(name(n).c_str());
        }
    }
};

// The line the host board would open for COM1 now: the first three bytes it sent to `p`.
std::string host_board_com1_greets(const Pair& p) {
    pc::uart_kind kind;
    std::string error;
    std::shared_ptr<pc::line_end> line = pc::line_from_settings(1, kind)(error);
    if (!line) return "no line: " + error;
    line->close();
    return p.read_some(3).substr(0, 3);
}

TEST(SetComLine, NamesTheLineOfAnUnusedPortUnlessItsVariableIsSet) {
    const std::string will_echo = "\xff\xfb\x01";  // the first thing a telnet line sends
    Pair named, from_env, not_a_tty;
    ASSERT_LT(fcntl(917, F_GETFD), 0);
    const std::string closed = "fd:917";
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    const std::string pipe_n = "fd:" + std::to_string(pipe_fds[0]);
    const struct {
        const char* what;
        std::string env;  // TOLMEC_COM1, "" unset
        std::string setting;
        bool ok;
        std::string why;
        const Pair* greeted;  // whose far end COM1's line then reaches, with telnet
        pc::line_kind want = pc::line_kind::any;
    } cases[] = {
        {"a socket as a telnet line", "", named.setting(",telnet"), true, "", &named},
        {"a closed descriptor", "", closed + ",telnet", false,
         "COM1 (TOLMEC_COM1 unset) " + closed + ",telnet: not an open descriptor", nullptr},
        {"a telnet handle that is no socket", "", pipe_n + ",telnet", false,
         "COM1 (TOLMEC_COM1 unset) " + pipe_n + ",telnet: a pipe or FIFO, not a socket", nullptr, pc::line_kind::socket},
        {"a serial handle that is no tty", "", not_a_tty.setting(), false,
         "COM1 (TOLMEC_COM1 unset) " + not_a_tty.setting() + ": a socket, not a terminal", nullptr, pc::line_kind::tty},
        {"the BBS's handle -1", "", "fd:-1", false, "COM1 (TOLMEC_COM1 unset) fd:-1: not a descriptor number", nullptr},
        {"a malformed option", "", named.setting(",bps=fast"), false,
         "COM1 (TOLMEC_COM1 unset) " + named.setting(",bps=fast") + ": bad line speed \"bps=fast\"", nullptr},
        {"TOLMEC_COM1 wins, even over a closed one", from_env.setting(",telnet"), closed, true, "", &from_env},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        com_variables vars;
        if (!c.env.empty()) setenv("TOLMEC_COM1", c.env.c_str(), 1);
        pc::test::power_on();
        char why[160] = "untouched";
        EXPECT_EQ(pc::set_com_line(1, c.setting.c_str(), why, sizeof why, c.want), c.ok);
        EXPECT_EQ(std::string(why), c.ok ? "untouched" : c.why);
        if (c.greeted) {
            EXPECT_EQ(host_board_com1_greets(*c.greeted), will_echo);
        }
        pc::test::power_off();
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

TEST(SetComLine, APortInUseOrMissingIsRefusedAndAPowerCycleForgetsTheLine) {
    com_variables vars;
    Pair p, later;
    pc::test::power_on();
    char why[80];
    EXPECT_FALSE(pc::set_com_line(5, p.setting().c_str(), why, sizeof why));
    EXPECT_STREQ(why, "COM5: no such port");
    pc::inb(com::of(2).base + uart::msr);  // COM2's line opens at its first register access
    EXPECT_FALSE(pc::set_com_line(2, p.setting().c_str(), why, sizeof why));
    EXPECT_STREQ(why, "COM2 is in use already");
    // 8250 as named: the FIFO enable lands on a read-only IIR.
    EXPECT_TRUE(pc::set_com_line(3, p.setting(",uart=8250").c_str(), nullptr, 0));
    pc::outb(com::of(3).base + uart::fcr, uart::fcr_enable);
    EXPECT_EQ(pc::inb(com::of(3).base + uart::iir) & uart::iir_fifo_on, 0);
    EXPECT_TRUE(pc::set_com_line(1, p.setting(",telnet").c_str(), nullptr, 0));
    pc::test::power_off();
    // Named once and powered off: the next power-on's COM1 is TOLMEC_COM1's again.
    setenv("TOLMEC_COM1", later.setting(",telnet").c_str(), 1);
    pc::test::power_on();
    EXPECT_EQ(host_board_com1_greets(later), "\xff\xfb\x01");
    pc::test::power_off();
}

TEST(SetComLine, ALocalSessionNamesEachComVariableThatGoesUnused) {
    for (int set : {0, 1, 2}) {
        SCOPED_TRACE(set);
        com_variables vars;
        if (set >= 1) setenv("TOLMEC_COM1", "fd:9", 1);
        if (set >= 2) setenv("TOLMEC_COM4", "stdio", 1);
        pc::test::power_on();
        EXPECT_EQ(pc::note_com_lines_unused("DOOR.SYS says COM0: (a local session)"), set);
        std::string page;
        for (int row = 0; row < 25; ++row) page += pc::test::row_text(row) + "\n";
        const bool com1 = page.find("DOOR.SYS says COM0: (a local session); TOLMEC_COM1 is set but not used") !=
                          std::string::npos;
        const bool com4 = page.find("DOOR.SYS says COM0: (a local session); TOLMEC_COM4 is set but not used") !=
                          std::string::npos;
        EXPECT_EQ(com1, set >= 1) << page;
        EXPECT_EQ(com4, set >= 2) << page;
        pc::test::power_off();
    }
}

}  // namespace
}  // namespace uart_test
