// The BIOS keyboard (INT 16h, the 16-key buffer), Ctrl-Break to INT 23h, and the
// translation of the sysop's terminal keys.
#include <ncursesw/curses.h>

#include <vector>

#include "pc/hardware.h"
#include "tests/pc/core_test_fixture.h"

namespace {

using Keyboard = CoreMachine;
using pc::core::term_key;
using kind = pc::core::pc_key_event::kind;

// Loads the function number into AH, runs INT 16h and returns the whole register set. Callers read
// the key from AX, scan code in the high byte and character in the low one (0x1E61 is 1Eh and
// 'a'), and "no key" from the zero flag.
pc::regs bios_key(uint8_t function) {
    pc::regs r;
    r.set_ah(function);
    pc::intr(0x16, r);
    return r;
}

// Needs no machine, since the decoder works on the codes alone. Alt arrives as Esc followed by a
// key, so those rows use two codes, while Esc followed by Esc uses one and leaves the second for
// the next call.
TEST(TerminalKeys, DecodeToPcKeys) {
    const int esc = 27;
    const struct {
        const char* name;
        // The true in a term_key marks a curses key code as opposed to a character: {127} and
        // {KEY_BACKSPACE, true} take different routes to the same 0x0E08.
        std::vector<term_key> codes;
        uint16_t key;
        size_t used;
    } cases[] = {
        {"a", {{'a'}}, 0x1E61, 1},
        {"A", {{'A'}}, 0x1E41, 1},
        {"Enter", {{13}}, 0x1C0D, 1},
        {"Esc alone", {{esc}}, 0x011B, 1},
        {"Backspace DEL", {{127}}, 0x0E08, 1},
        {"Backspace BS", {{8}}, 0x0E08, 1},
        {"Backspace key", {{KEY_BACKSPACE, true}}, 0x0E08, 1},
        {"Tab", {{9}}, 0x0F09, 1},
        {"space", {{' '}}, 0x3920, 1},
        {"1", {{'1'}}, 0x0231, 1},
        {"?", {{'?'}}, 0x353F, 1},
        {"Ctrl-A", {{1}}, 0x1E01, 1},
        {"F1", {{KEY_F(1), true}}, 0x3B00, 1},
        {"F5", {{KEY_F(5), true}}, 0x3F00, 1},
        {"F10", {{KEY_F(10), true}}, 0x4400, 1},
        {"Shift-F1", {{KEY_F(13), true}}, 0x5400, 1},
        {"Up", {{KEY_UP, true}}, 0x4800, 1},
        {"Down", {{KEY_DOWN, true}}, 0x5000, 1},
        {"Left", {{KEY_LEFT, true}}, 0x4B00, 1},
        {"Right", {{KEY_RIGHT, true}}, 0x4D00, 1},
        {"Home", {{KEY_HOME, true}}, 0x4700, 1},
        {"End", {{KEY_END, true}}, 0x4F00, 1},
        {"PgUp", {{KEY_PPAGE, true}}, 0x4900, 1},
        {"PgDn", {{KEY_NPAGE, true}}, 0x5100, 1},
        {"Ins", {{KEY_IC, true}}, 0x5200, 1},
        {"Del", {{KEY_DC, true}}, 0x5300, 1},
        {"Alt-H", {{esc}, {'h'}}, 0x2300, 2},
        {"Alt-H upper", {{esc}, {'H'}}, 0x2300, 2},
        {"Alt-N", {{esc}, {'n'}}, 0x3100, 2},
        {"Alt-X", {{esc}, {'x'}}, 0x2D00, 2},
        {"Alt-1", {{esc}, {'1'}}, 0x7800, 2},
        {"Alt-F1", {{esc}, {KEY_F(1), true}}, 0x6800, 2},
        {"Esc then Esc", {{esc}, {esc}}, 0x011B, 1},
        {"e acute", {{0xE9}}, 0x0082, 1},
    };
    for (const auto& c : cases) {
        const auto ev = pc::core::decode_terminal_key(c.codes);
        EXPECT_EQ(ev.what, kind::key) << c.name;
        EXPECT_EQ(ev.key, c.key) << c.name << " gave " << std::hex << ev.key;
        EXPECT_EQ(ev.used, c.used) << c.name;
    }
}

// Code 3 is what Ctrl-C types; it and curses' KEY_BREAK both become a break and not a key.
TEST(TerminalKeys, BreakKeysAndNoise) {
    EXPECT_EQ(pc::core::decode_terminal_key(std::vector<term_key>{{3}}).what, kind::brk);
    EXPECT_EQ(pc::core::decode_terminal_key(std::vector<term_key>{{KEY_BREAK, true}}).what, kind::brk);
    // A sequence the terminal description did not know is dropped whole, not typed as keys.
    const std::vector<term_key> csi = {{27}, {'['}, {'1'}, {';'}, {'5'}, {'Q'}, {'z'}};
    // The sequence ends at its letter: Esc [ 1 ; 5 Q is six codes, so the 'z' behind it is left
    // over as a key of its own.
    const auto ev = pc::core::decode_terminal_key(csi);
    EXPECT_EQ(ev.what, kind::none);
    EXPECT_EQ(ev.used, 6u);
    EXPECT_EQ(pc::core::decode_terminal_key(std::vector<term_key>{{KEY_RESIZE, true}}).what, kind::none);
}

TEST_F(Keyboard, PollShowsTheKeyWithoutTakingItAndReadTakesIt) {
    pc::regs r = bios_key(0x01);
    EXPECT_TRUE(r.zero());
    pc::test::type("ab");
    r = bios_key(0x01);
    EXPECT_FALSE(r.zero());
    EXPECT_EQ(r.ax, 0x1E61);
    r = bios_key(0x01);
    EXPECT_EQ(r.ax, 0x1E61);  // still there
    EXPECT_EQ(bios_key(0x00).ax, 0x1E61);
    EXPECT_EQ(bios_key(0x00).ax, 0x3062);
    EXPECT_TRUE(bios_key(0x01).zero());
    // Character 0 with scan code 3Fh makes the word 0x3F00, the same one the decoder gives for F5.
    pc::test::type_key(0, 0x3F);
    EXPECT_EQ(bios_key(0x00).ax, 0x3F00);
}

// The seventeenth key is refused with false and the sixteen already there stay in order. Each key
// word differs from the others, so a lost or swapped one would show.
TEST_F(Keyboard, BufferHoldsSixteenKeys) {
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(pc::push_key(uint16_t(0x1E61 + i))) << i;
    EXPECT_FALSE(pc::push_key(0x1F73));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bios_key(0x00).ax, 0x1E61 + i);
    EXPECT_TRUE(bios_key(0x01).zero());
}

// Twenty-six keys cannot fit in a buffer of sixteen. keys_pending counts the ones still in the
// script too, and each read has to make room for more until all have come through in order.
TEST_F(Keyboard, ScriptWaitsForRoomInTheBuffer) {
    pc::test::type("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(pc::test::keys_pending(), 26u);
    std::string got;
    for (int i = 0; i < 26; ++i) got += char(bios_key(0x00).al());
    EXPECT_EQ(got, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(pc::test::keys_pending(), 0u);
}

TEST_F(Keyboard, ReadWaitsIdlyForAKey) {
    int idles = 0;
    // The callback runs each time the machine idles inside the read. Idles one and two find no key
    // and let the clock jump; the third types 'q', which ends the wait, hence at least two ticks
    // gone by.
    pc::test::on_idle([&] {
        if (++idles == 3) pc::test::type("q");
        return false;  // let the clock jump as it would
    });
    const int64_t before = pc::test::ticks();
    EXPECT_EQ(bios_key(0x00).ax, 0x1071);
    EXPECT_EQ(idles, 3);
    // Each idle jumped to the next tick, so time went by while waiting.
    EXPECT_GE(pc::test::ticks() - before, 2);
}

TEST_F(Keyboard, PollingLoopSleepsUntilTheNextTick) {
    // Ticks are about 55 ms apart, so a loop that never slept would be expected to leave on the 5
    // ms bound without seeing one.
    const int64_t before = pc::test::ticks();
    // Empty polls for a few milliseconds: the program waits, and the machine sleeps
    // through to the next tick.
    const int64_t start = pc::now_ns();
    while (pc::now_ns() - start < 5'000'000 && pc::test::ticks() == before) (void)bios_key(0x01);
    EXPECT_GE(pc::test::ticks() - before, 1);
    // From then on every empty poll sleeps to the next tick.
    const int64_t settled = pc::test::ticks();
    for (int i = 0; i < 3; ++i) (void)bios_key(0x01);
    EXPECT_GE(pc::test::ticks() - settled, 3);
}

// The counterpart of the sleeping loop: output between the polls marks the program as busy, so
// empty polls must not move the clock on to a tick.
TEST_F(Keyboard, PollingLoopThatDrawsBetweenPollsDoesNotSleep) {
    for (int i = 0; i < 50; ++i) {
        (void)bios_key(0x01);
        pc::regs r;
        r.ax = 0x0E00 | 'x';  // teletype: the program is working, not waiting
        pc::intr(0x10, r);
    }
    // The clock still standing before the first tick's instant shows that none of the fifty polls
    // jumped ahead.
    EXPECT_LT(pc::now_ns(), pc::core::tick_due_ns(1));
}

// A handler receives only the registers, so the count lives outside it and each test that uses it
// sets it to zero first.
int breaks = 0;
void count_break(pc::regs&) { ++breaks; }

TEST_F(Keyboard, CtrlBreakReachesInt23AtTheNextDeliveryPoint) {
    breaks = 0;
    pc::set_vector(0x23, count_break);
    pc::test::type_break();
    // Typing the break only makes it pending. The peek below is a delivery point, where the
    // handler runs once; ten more peeks must not run it again.
    EXPECT_EQ(breaks, 0);
    (void)pc::peekb(bios_data::segment, bios_data::shift_flags);
    EXPECT_EQ(breaks, 1);
    for (int i = 0; i < 10; ++i) (void)pc::peekb(bios_data::segment, bios_data::shift_flags);
    EXPECT_EQ(breaks, 1);

    pc::cli();
    pc::raise_break();
    (void)pc::peekb(bios_data::segment, bios_data::shift_flags);
    EXPECT_EQ(breaks, 1);  // held while interrupts are off
    // sti is itself a delivery point, so the held break arrives here with no further call.
    pc::sti();
    EXPECT_EQ(breaks, 2);
}

TEST_F(Keyboard, BreakInTheScriptComesAfterTheKeysBeforeIt) {
    breaks = 0;
    pc::set_vector(0x23, count_break);
    // Twenty keys overfill the buffer, which keeps the break behind keys in the script. It is not
    // seen after four reads but is after nine, with eleven keys still unread: it keeps its place
    // in the script but does not wait for the program to read everything before it.
    for (int i = 0; i < 20; ++i) pc::test::type("k");
    pc::test::type_break();
    for (int i = 0; i < 4; ++i) (void)bios_key(0x00);
    EXPECT_EQ(breaks, 0);  // four keys still wait in the script ahead of it
    for (int i = 0; i < 5; ++i) (void)bios_key(0x00);
    EXPECT_EQ(breaks, 1);
}

TEST_F(Keyboard, DefaultCtrlBreakEndsTheProgramWithStatusOne) {
    // EXPECT_EXIT runs the block in a child process, so ending the program leaves the test itself
    // running. The loop has no exit of its own; only the default break handler ends it.
    EXPECT_EXIT(
        {
            pc::test::type_break();
            for (;;) (void)pc::peekb(bios_data::segment, bios_data::tick_count);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
