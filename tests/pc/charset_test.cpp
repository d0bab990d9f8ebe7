// The caller's character set as pure filters: CP437 to UTF-8 and back, the home after a
// clear, the terminal's cursor report taken out of its input.
#include <gtest/gtest.h>

#include <string>

#include "pc/core/cp437.h"
#include "pc/serial/charset.h"

namespace {

using namespace std::string_literals;

// A new encoder for each call, so no half-seen clear carries over. It gets one byte at a time and
// appends to wire.
std::string encode(const std::string& door, bool utf8) {
    pc::line_encoder e;
    e.utf8 = utf8;
    std::string wire;
    for (char c : door) e.put(uint8_t(c), wire);
    return wire;
}

// Hands over the whole text in one call; a character cut off at its end adds nothing to the
// result.
std::string decode(const std::string& wire) {
    pc::utf8_decoder d;
    std::string out;
    d.decode(wire, out);
    return out;
}

TEST(LineCharset, Cp437BytesGoAsUtf8AndControlsStayControls) {
    // Only bytes from 0x80 up are turned into characters, so escape sequences pass whole while the
    // \xCD between them becomes three bytes. The NUL case needs the s suffix, since a plain
    // literal would end at the NUL and test an empty string.
    const struct {
        std::string door, wire;
    } cases[] = {
        {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // ╔═╗
        {"\xBA", "\xE2\x95\x91"},                                // ║
        {"\xC4", "\xE2\x94\x80"},                                // ─
        {"\xDC\xDB\xDF", "\xE2\x96\x84\xE2\x96\x88\xE2\x96\x80"},  // ▄█▀
        {"\x82", "\xC3\xA9"},
        {"\xFF", "\xC2\xA0"},
        {"Menu", "Menu"},
        {"\r\n\b\a\t", "\r\n\b\a\t"},
        {"\x01\x02\x1A\x7F", "\x01\x02\x1A\x7F"},  // glyphs on the local screen, controls here
        {"\0"s, "\0"s},
        {"\x1b[1;33m\xCD\x1b[0m", "\x1b[1;33m\xE2\x95\x90\x1b[0m"},
    };
    for (const auto& c : cases) EXPECT_EQ(encode(c.door, true), c.wire) << c.door;
    // CP437 on the line: every byte as it is.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(encode(std::string(1, char(b)), false), std::string(1, char(b))) << b;
}

TEST(LineCharset, Utf8InBecomesCp437AndTheRestIsDropped) {
    // A smiling face is the glyph of CP437 byte 0x01; mapped back it would hand the door a
    // control, so it is dropped. C0 AF is a longer way to write "/" and must not arrive as one. A
    // lead byte inside an unfinished character drops that character and starts its own, so E2 E2
    // 95 90 still gives \xCD.
    const struct {
        const char* what;
        std::string wire, door;
    } cases[] = {
        {"ASCII", "Yes\r", "Yes\r"},
        {"DEL and ESC", "\x7F\x1b", "\x7F\x1b"},
        {"two bytes", "\xC3\xA9", "\x82"},
        {"three bytes", "\xE2\x95\x90", "\xCD"},
        {"no-break space", "\xC2\xA0", "\xFF"},
        {"not in CP437", "a\xE2\x82\xAC" "b", "ab"},  // €
        {"a control's glyph is not the control", "\xE2\x98\xBA", ""},
        {"four bytes, not in CP437", "\xF0\x9F\x98\x80", ""},
        {"C1 control", "\xC2\x85", ""},
        {"overlong two", "\xC0\xAF" "a", "a"},
        {"overlong three of \u00E9", "\xE0\x83\xA9", ""},
        {"overlong four of \u2550", "\xF0\x82\x95\x90", ""},
        {"surrogate", "\xED\xA0\x80", ""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", ""},
        {"F5 and up", "\xF5\x80\x80\x80\xFF", ""},
        {"stray continuation", "\x90\xBF" "a", "a"},
        {"broken by ASCII", "\xE2\x95" "A", "A"},
        {"broken by a new lead", "\xE2\xE2\x95\x90", "\xCD"},
        {"cut at the end", "\xE2\x95", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.wire), c.door) << c.what;
        // Split anywhere across reads: the same.
        for (size_t cut = 0; cut <= c.wire.size(); ++cut) {
            // One decoder takes both parts, so it has to keep an unfinished character between
            // calls. The first and last cuts leave one part empty.
            pc::utf8_decoder d;
            std::string out;
            d.decode(std::string_view(c.wire).substr(0, cut), out);
            d.decode(std::string_view(c.wire).substr(cut), out);
            EXPECT_EQ(out, c.door) << c.what << " cut at " << cut;
        }
    }
}

TEST(LineCharset, EveryByteComesBackAsItWent) {
    // The lower half comes back because controls and ASCII pass unchanged both ways, the upper
    // half because no two of its bytes share a character.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, char(b));
        EXPECT_EQ(decode(encode(one, true)), one) << b;
    }
}

// The encoder keeps the upper half worked out: each byte still goes as its own character.
TEST(LineCharset, EveryUpperByteGoesAsItsCharacterInUtf8) {
    // The expected bytes are worked out afresh for each value, as a check on what the encoder
    // keeps. Bytes below 0x80 are left out since they go unchanged.
    for (int b = 0x80; b < 0x100; ++b) {
        std::string want;
        pc::core::append_utf8(pc::core::cp437_to_unicode(uint8_t(b)), want);
        EXPECT_EQ(encode(std::string(1, char(b)), true), want) << b;
    }
}

TEST(LineCharset, AClearIsFollowedByAHome) {
    // The local console homes the cursor on a clear, but the standard sequence leaves it where it
    // is on a terminal, so a home is added. Only exactly ESC [2J counts: 12J ends in the same two
    // characters and gets none, while a doubled ESC still matches from the second one.
    const struct {
        std::string door, wire;
    } cases[] = {
        {"\x1b[2J", "\x1b[2J\x1b[H"},
        {"\x1b[0m\x1b[2J\x1b[1;1H", "\x1b[0m\x1b[2J\x1b[H\x1b[1;1H"},
        {"\x1b\x1b[2J", "\x1b\x1b[2J\x1b[H"},
        {"\x1b[2J\x1b[2J", "\x1b[2J\x1b[H\x1b[2J\x1b[H"},
        {"\x1b[J", "\x1b[J"},
        {"\x1b[1J", "\x1b[1J"},
        {"\x1b[12J", "\x1b[12J"},
        {"\x1b[2K", "\x1b[2K"},
        {"[2J", "[2J"},
        {"\x1b[2\xCDJ", "\x1b[2\xCDJ"},
    };
    for (const auto& c : cases) EXPECT_EQ(encode(c.door, false), c.wire) << c.door.substr(1);
    // The home is added in UTF-8 mode too, and comes before the character that follows the clear.
    EXPECT_EQ(encode("\x1b[2J\xCD", true), "\x1b[2J\x1b[H\xE2\x95\x90");
}

TEST(LineCharset, TheCursorReportIsTakenOutOfTheInput) {
    // A report is ESC [ row ; column R, and the column is what is kept: 1;3 gives 3, and the text
    // around it closes up to "abcd". Without a row it is no report and passes whole. After one
    // report has been taken, a second passes like other input.
    const struct {
        std::string in;
        bool answered;
        uint32_t column;
        std::string passed;  // to the door, the held start of a report given up at the end
    } cases[] = {
        {"\x1b[12;2R", true, 2, ""},
        {"ab\x1b[1;3Rcd", true, 3, "abcd"},
        {"\x1b[A", false, 0, "\x1b[A"},  // an arrow key
        {"\x1b\x1b[1;2R", true, 2, "\x1b"},
        {"\x1b[1;2Rx\x1b[1;5R", true, 2, "x\x1b[1;5R"},  // one report only
        {"\x1b[;2R", false, 0, "\x1b[;2R"},
        {"\x1b[3;", false, 0, "\x1b[3;"},
        {"", false, 0, ""},
    };
    for (const auto& c : cases) {
        // Every cut must give the same result, so a report may be split at any byte between two
        // reads.
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            pc::cursor_report r;
            std::string out;
            r.take(std::string_view(c.in).substr(0, cut), out);
            r.take(std::string_view(c.in).substr(cut), out);
            // Ends the wait: a start still held, such as ESC [3; with no end, now goes to the
            // door.
            r.give_up(out);
            EXPECT_EQ(r.answered(), c.answered) << c.in.substr(1);
            EXPECT_EQ(r.column(), c.column) << c.in.substr(1);
            EXPECT_EQ(out, c.passed) << c.in.substr(1) << " cut at " << cut;
        }
    }
}

// A caller's flood that looks like the start of a report is bounded and dropped with its
// rest; a report after the wait (a caller far away) is dropped and answers nothing; what
// was held for a rest that never came goes on when it is released.
TEST(LineCharset, TheReportIsBoundedAndALateOneIsNoKey) {
    const std::string digits(100000, '7');
    // Five digits a number are the limit: 12345 is taken, while 123456 drops the sequence and only
    // the k after it passes. An ESC ends a flood, so a true report behind it still answers. A
    // start handed on when the wait ends takes its rest along, so 24 and ;2R both reach the door;
    // a report that comes whole after the wait is dropped.
    const struct {
        const char* what;
        std::string in_wait, after_wait;
        bool answered;
        uint32_t column;
        std::string passed;
    } cases[] = {
        {"digits without end", "\x1b[" + digits + "k", "", false, 0, "k"},
        {"two numbers without end", "\x1b[" + digits + ";" + digits + "Rk", "", false, 0, "k"},
        {"the longest report", "\x1b[12345;12345R", "", true, 12345, ""},
        {"one digit too many", "\x1b[123456;1Rk", "", false, 0, "k"},
        {"a flood, then the answer", "\x1b[" + digits + "\x1b[1;2R", "", true, 2, ""},
        {"a flood on after the wait", "\x1b[" + digits, digits + ";" + digits + "k", false, 0, "k"},
        {"late", "", "\x1b[24;2Rk", false, 0, "k"},
        {"late and one only", "", "\x1b[24;2R\x1b[1;3R", false, 0, "\x1b[1;3R"},
        {"an escape after the wait", "", "\x1b", false, 0, "\x1b"},
        {"an arrow after the wait", "", "\x1b[A", false, 0, "\x1b[A"},
        {"begun in the wait, ended after", "\x1b[24", ";2R", false, 0, "\x1b[24;2R"},
    };
    for (const auto& c : cases) {
        // The last size feeds everything in one piece: adding npos to 0 puts the position past any
        // end, so the loop stops after one round.
        for (const size_t piece : {size_t(1), size_t(5), size_t(4096), std::string::npos}) {
            pc::cursor_report r;
            std::string out;
            bool bounded = true;
            const auto feed = [&](std::string_view in) {
                for (size_t at = 0; at < in.size(); at += piece) {
                    r.take(in.substr(at, piece), out);
                    // Looked at after every piece, so the output may at no point be longer than
                    // what should pass in the end.
                    bounded = bounded && out.size() <= c.passed.size();
                }
            };
            feed(c.in_wait);
            // The wait ends between the two feeds, and the same object goes on, so a flood begun
            // before is still being dropped after.
            r.give_up(out);
            feed(c.after_wait);
            // After the wait a lone ESC is still held, as it may begin a late report; this lets it
            // go, and nothing may be held afterwards.
            r.release(out);
            EXPECT_TRUE(bounded) << c.what << ": a flood reached the door";
            EXPECT_EQ(r.answered(), c.answered) << c.what;
            EXPECT_EQ(r.column(), c.column) << c.what;
            EXPECT_EQ(out, c.passed) << c.what << " in pieces of " << piece;
            EXPECT_FALSE(r.holding()) << c.what;
        }
    }
}

}  // namespace
