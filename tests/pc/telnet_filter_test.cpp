// The telnet filter: bytes in, data and answers out, the same however the input is split.
#include <gtest/gtest.h>

#include <string>

#include "pc/serial/telnet.h"

namespace {

using namespace std::string_literals;

// Feeds byte strings to the telnet filter and compares the data it passes on with the replies it
// wants sent back. The tables cover a line where we negotiate, before or after our greeting, and
// one the BBS has already negotiated. The filter keeps its state between calls, so the inputs are
// also cut at varying points and must give the same joined result. Further tests cover the window
// size a client reports and the encoding of outgoing bytes.
struct Out {
    std::string data, reply;
};

Out run(pc::telnet_filter& f, const std::string& in) {
    Out o;
    f.receive({reinterpret_cast<const uint8_t*>(in.data()), in.size()}, o.data, o.reply);
    return o;
}

// The greeting's text is dropped, but the call matters: afterwards a DO ECHO is the answer to our
// offer and gets no reply, while before it the same bytes are a request that gets WILL ECHO.
pc::telnet_filter fresh(bool greeted) {
    pc::telnet_filter f;
    if (greeted) f.greeting();
    return f;
}

const std::string IAC = "\xFF", WILL = "\xFB", WONT = "\xFC", DO = "\xFD", DONT = "\xFE", SB = "\xFA", SE = "\xF0";
// BINARY needs the s suffix: built from a plain literal, the string would end at the NUL and be
// empty.
const std::string ECHO = "\x01", SGA = "\x03", BINARY = "\x00"s, NAWS = "\x1F", TTYPE = "\x18", NOP = "\xF1";

struct Case {
    const char* what;
    bool greeted;  // our offers are out
    std::string in, data, reply;
};

// Literals are split after some hex escapes because an escape takes in any hex digits that follow:
// "\xFF" "b" in one piece would be a single oversized character. Replies depend on what was agreed
// before: in the DONT case DO ECHO accepts our offer, the first DONT ends it and gets WONT, and
// the second changes nothing and gets silence.
const Case cases[] = {
    {"plain text", true, "hello", "hello", ""},
    {"doubled IAC is one 255", true, "a" + IAC + IAC + "b", "a\xFF" "b", ""},
    {"CR NUL is the line's to drop", true, "x\r\0y"s, "x\r\0y"s, ""},
    {"CR LF reads as CR", true, "x\r\ny", "x\ry", ""},
    {"CR CR LF", true, "\r\r\n", "\r\r", ""},
    {"bare CR kept", true, "\rz", "\rz", ""},
    {"LF alone kept", true, "a\nb", "a\nb", ""},
    {"two-byte commands dropped", true, "a" + IAC + "\xF1" + IAC + "\xF6" + IAC + "\xF9" + "b", "ab", ""},
    {"subnegotiation dropped", true, "a" + IAC + SB + TTYPE + "\x00xterm"s + IAC + SE + "b", "ab", ""},
    {"escaped 255 inside subnegotiation", true, IAC + SB + NAWS + "\x00\xFF\xFF\x00\x18"s + IAC + SE + "k", "k", ""},
    {"answers to our offers say nothing", true,
     IAC + DO + ECHO + IAC + DO + SGA + IAC + WILL + SGA + IAC + DO + BINARY + IAC + WILL + BINARY + "ok", "ok", ""},
    {"unknown DO refused", true, IAC + DO + TTYPE, "", IAC + WONT + TTYPE},
    {"unknown WILL refused", true, IAC + WILL + TTYPE, "", IAC + DONT + TTYPE},
    {"the window size is welcome", false, IAC + WILL + NAWS, "", IAC + DO + NAWS},
    {"agreeing to tell the size says nothing back", true, IAC + WILL + NAWS + IAC + SB + NAWS + "\0\x50\0\x19"s + IAC + SE,
     "", ""},
    {"the caller may not echo too", true, IAC + WILL + ECHO, "", IAC + DONT + ECHO},
    {"refusal of our offer is not answered", true, IAC + DONT + ECHO + IAC + WONT + SGA, "", ""},
    {"DONT after agreeing is confirmed once", true, IAC + DO + ECHO + IAC + DONT + ECHO + IAC + DONT + ECHO, "",
     IAC + WONT + ECHO},
    {"caller asks first", false, IAC + DO + ECHO + IAC + WILL + SGA, "", IAC + WILL + ECHO + IAC + DO + SGA},
    {"repeated requests answered once", false, IAC + DO + SGA + IAC + DO + SGA + IAC + WILL + BINARY + IAC + WILL + BINARY,
     "", IAC + WILL + SGA + IAC + DO + BINARY},
    {"CR then a command", true, "\r" + IAC + "\xF1" + "\0"s, "\r\0"s, ""},
    {"SB without SE ends at the next command", true, IAC + SB + TTYPE + "ab" + IAC + DO + TTYPE + "z", "z", IAC + WONT + TTYPE},
};

TEST(TelnetFilter, Table) {
    for (const auto& c : cases) {
        auto f = fresh(c.greeted);
        const Out o = run(f, c.in);
        EXPECT_EQ(o.data, c.data) << c.what;
        EXPECT_EQ(o.reply, c.reply) << c.what;
    }
}

// A read can end inside a command, a subnegotiation or a CR LF pair, so the filter has to remember
// where it stood. With "x\r\ny" cut at 2, the LF opens the second read and must still be dropped.
TEST(TelnetFilter, AnySplitAcrossReadsGivesTheSameResult) {
    for (const auto& c : cases) {
        for (size_t cut = 1; cut < c.in.size(); ++cut) {
            // A new filter for each cut, since options agreed in one run would change the replies
            // of the next.
            auto f = fresh(c.greeted);
            Out a = run(f, c.in.substr(0, cut));
            const Out b = run(f, c.in.substr(cut));
            EXPECT_EQ(a.data + b.data, c.data) << c.what << " cut at " << cut;
            EXPECT_EQ(a.reply + b.reply, c.reply) << c.what << " cut at " << cut;
        }
        auto f = fresh(c.greeted);
        Out all;
        // One byte a call puts a boundary at all positions at once, which a single cut cannot do.
        for (char ch : c.in) {
            const Out o = run(f, std::string(1, ch));
            all.data += o.data;
            all.reply += o.reply;
        }
        EXPECT_EQ(all.data, c.data) << c.what << " byte by byte";
        EXPECT_EQ(all.reply, c.reply) << c.what << " byte by byte";
    }
}

TEST(TelnetFilter, GreetingOffersEchoSgaAndBinary) {
    pc::telnet_filter f;
    // ECHO is offered one way, SGA and BINARY are both offered and asked for, and NAWS is asked of
    // the client alone.
    EXPECT_EQ(f.greeting(),
              IAC + WILL + ECHO + IAC + WILL + SGA + IAC + DO + SGA + IAC + WILL + BINARY + IAC + DO + BINARY + IAC + DO + NAWS);
}

// What the caller's client says of its window, as width then height, and what is not a size.
TEST(TelnetFilter, WindowSizeIsTakenFromNaws) {
    // Width then height, each 16 bits with the high byte first: 0x0050 is 80 columns, 0x0019 is 25
    // rows.
    const std::string w80h25 = IAC + SB + NAWS + "\0\x50\0\x19"s + IAC + SE;
    // known and awaited are separate: a zero height or a WONT ends the wait without giving a size,
    // while a malformed or interrupted report leaves it open. In the doubled case 01 FF FF 00 FF
    // FF shrinks to 01 FF 00 FF, which is 511 columns by 255 rows.
    const struct {
        const char* what;
        std::string in;
        bool known;
        int rows, cols;
        bool awaited;  // still waiting for it afterwards
    } cases[] = {
        {"nothing said yet", "", false, 0, 0, true},
        {"80 by 25", IAC + WILL + NAWS + w80h25, true, 25, 80, false},
        {"size without WILL first", w80h25, true, 25, 80, false},
        {"IAC inside doubled", IAC + SB + NAWS + "\x01\xFF\xFF\0\xFF\xFF"s + IAC + SE, true, 255, 511, false},
        {"the latest size counts", w80h25 + IAC + SB + NAWS + "\0\x84\0\x3C"s + IAC + SE, true, 60, 132, false},
        {"zero height: the client does not know", IAC + SB + NAWS + "\0\x50\0\0"s + IAC + SE, false, 0, 0, false},
        {"too short", IAC + SB + NAWS + "\0\x50\0"s + IAC + SE, false, 0, 0, true},
        {"too long", IAC + SB + NAWS + "\0\x50\0\x19\0"s + IAC + SE, false, 0, 0, true},
        {"another option's subnegotiation", IAC + SB + TTYPE + "\0\x50\0\x19"s + IAC + SE, false, 0, 0, true},
        {"cut off by a command", IAC + SB + NAWS + "\0\x50\0\x19"s + IAC + NOP, false, 0, 0, true},
        {"refused", IAC + WONT + NAWS, false, 0, 0, false},
    };
    for (const auto& c : cases) {
        auto f = fresh(true);
        // The extra k must come out as data, which shows that the filter has left the
        // subnegotiation, even one cut off by a command.
        const Out o = run(f, c.in + "k");
        EXPECT_EQ(o.data, "k") << c.what;
        // Both start at zero because the rows without a known size expect zeros after the call.
        int rows = 0, cols = 0;
        EXPECT_EQ(f.window_size(rows, cols), c.known) << c.what;
        EXPECT_EQ(rows, c.rows) << c.what;
        EXPECT_EQ(cols, c.cols) << c.what;
        EXPECT_EQ(f.window_size_awaited(), c.awaited) << c.what;
    }
}

// The BBS negotiated: nothing is asked, so nothing is awaited, and a size the client
// sends of itself (a resize) is still taken, without a word back.
TEST(TelnetFilter, ANegotiatedLineTakesTheSizeTheClientSends) {
    pc::telnet_filter f(pc::telnet_filter::negotiator::bbs);
    EXPECT_EQ(f.greeting(), "");
    EXPECT_FALSE(f.window_size_awaited());
    // 0x50 is 80 columns and 0x2B is 43 rows.
    const Out o = run(f, IAC + SB + NAWS + "\0\x50\0\x2B"s + IAC + SE + "k");
    EXPECT_EQ(o.data, "k");
    EXPECT_EQ(o.reply, "");
    int rows = 0, cols = 0;
    ASSERT_TRUE(f.window_size(rows, cols));
    EXPECT_EQ(rows, 43);
    EXPECT_EQ(cols, 80);
}

// Outgoing CR gets no NUL or LF added, and 0xFE, though a telnet command code, passes single
// because it means nothing without an IAC before it.
TEST(TelnetFilter, OutputDoublesIacOnly) {
    const struct {
        uint8_t byte;
        std::string wire;
    } cases[] = {{'A', "A"}, {0xFF, "\xFF\xFF"}, {'\r', "\r"}, {0x00, "\0"s}, {0xFE, "\xFE"}};
    const pc::telnet_filter f;
    for (const auto& c : cases) {
        std::string out;
        f.encode(c.byte, out);
        EXPECT_EQ(out, c.wire) << int(c.byte);
    }
}

// A line whose BBS negotiated before the handover: nothing offered or answered, and no
// IAC on the wire, whether or not the BBS between us decodes and escapes telnet.
TEST(TelnetFilter, OnALineTheBbsNegotiatedWeSayNothing) {
    pc::telnet_filter f(pc::telnet_filter::negotiator::bbs);
    EXPECT_EQ(f.greeting(), "");
    // Here a 255 may be data that the BBS has already decoded, so one followed by a byte that is
    // no command is kept: IAC a IAC CR LF comes out as 255 a 255 CR. Real commands and doubled
    // IACs are still taken out or reduced.
    const Case handed_over[] = {
        {"requests and answers unanswered", true, IAC + DO + ECHO + IAC + WILL + NAWS + IAC + DONT + SGA + "k", "k", ""},
        {"window size taken out", true, IAC + SB + NAWS + "\x00\x50\x00\x19"s + IAC + SE + "k", "k", ""},
        {"two-byte commands dropped", true, "a" + IAC + "\xF1" + "b", "ab", ""},
        {"doubled IAC is one 255", true, IAC + IAC + "b", "\xFF" "b", ""},
        {"a 255 decoded already stays", true, IAC + "a" + IAC + "\r\n", "\xFF" "a\xFF\r", ""},
        {"CR LF reads as CR", true, "x\r\ny"s, "x\ry", ""},
    };
    for (const auto& c : handed_over) {
        // Cuts 0 and size are included, so the whole input in one read is tested too, with an
        // empty read before or after it.
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            pc::telnet_filter g(pc::telnet_filter::negotiator::bbs);
            Out a = run(g, c.in.substr(0, cut));
            const Out b = run(g, c.in.substr(cut));
            EXPECT_EQ(a.data + b.data, c.data) << c.what << " cut at " << cut;
            EXPECT_EQ(a.reply + b.reply, c.reply) << c.what << " cut at " << cut;
        }
    }
    // Doubling would show as two characters if the BBS does not decode telnet, and a single 255
    // could be taken for a command if it does, so a space goes out instead.
    const struct {
        uint8_t byte;
        std::string wire;
    } out_cases[] = {{'A', "A"}, {0xFF, " "}, {0xFE, "\xFE"}, {0x00, "\0"s}};
    for (const auto& c : out_cases) {
        std::string out;
        f.encode(c.byte, out);
        EXPECT_EQ(out, c.wire) << int(c.byte);
    }
}

}  // namespace
