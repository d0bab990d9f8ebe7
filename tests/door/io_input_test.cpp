// The key stream, line editor, word splitting and prompts, with keys typed on the test
// machine's keyboard and the echo read off its screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door/internal.h"
#include "pc/test/test_machine.h"
#include "tests/door/toolkit_fixture.h"

namespace {

uint8_t image[128];

class IoInput : public ::testing::Test {
protected:
    void SetUp() override {
        door_test::power_on_fresh();
        door_state.display = 1;
        // Plenty of time, and an image for the time accounts to write into.
        door_state.min_left = 1000;
        door_state.drop_file_image = image;
        // A wait that runs out of typed keys would wait for ever: end the session instead.
        pc::test::on_idle([] {
            ++stalls;
            door_state.DUMP_USER = 1;
            return true;
        });
        stalls = 0;
    }
    void TearDown() override {
        pc::test::on_idle(nullptr);
        pc::test::power_off();
    }

    static std::string trimmed(int row) {
        std::string s = pc::test::row_text(row);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    static inline int stalls = 0;
};

// ---- Key sources ---------------------------------------------------------------------

TEST_F(IoInput, KeystatSortsOrdinaryAndExtendedKeys) {
    EXPECT_EQ(keystat(), 0);
    EXPECT_EQ(last_key, 0);

    pc::test::type("q");
    EXPECT_EQ(keystat(), 1);
    EXPECT_EQ(last_key, 'q');
    EXPECT_EQ(ext_key, 0);
    EXPECT_EQ(door_state.scan_code, 0);

    pc::test::type_key(0, 0x3F);  // F5
    EXPECT_EQ(keystat(), 2);
    EXPECT_EQ(last_key, 13);
    EXPECT_EQ(ext_key, 1);
    EXPECT_EQ(door_state.scan_code, 0x3F00);

    EXPECT_EQ(keystat(), 0);  // a poll clears what the last key left
    EXPECT_EQ(ext_key, 0);
    EXPECT_EQ(door_state.scan_code, 0);
}

TEST_F(IoInput, InkeyAndGetkeyTellWhereTheKeyCameFrom) {
    pc::test::type("ab");
    door_state.key_source = 2;
    EXPECT_EQ(inkey(), 'a');
    EXPECT_EQ(door_state.key_source, 1);
    EXPECT_EQ(getkey(), 'b');
    EXPECT_EQ(door_state.key_source, 1);
    EXPECT_EQ(inkey(), 0);
    EXPECT_EQ(door_state.key_source, 0);
    EXPECT_EQ(sio_getbyte(), 0);  // no caller bytes in a local session
}

// ---- Line editor ---------------------------------------------------------------------

TEST_F(IoInput, LineIsUpperCasedAndEchoedAsTyped) {
    pc::test::type("area 217\r");
    get_cmdline();
    EXPECT_STREQ(door_state.cmdline, "AREA 217");
    EXPECT_EQ(trimmed(0), "area 217");
    EXPECT_EQ(stalls, 0);
}

TEST_F(IoInput, LineStopsAt128WithBellAndStaysTerminated) {
    std::memset(door_state.cmdline, 'x', sizeof door_state.cmdline);  // no terminator anywhere
    std::string typed;
    for (int i = 0; i < 128; ++i) typed += char('a' + i % 26);
    pc::test::type(typed + "Z7\r");
    get_cmdline();
    std::string want;
    for (char c : typed) want += char(c - 'a' + 'A');
    EXPECT_EQ(std::strlen(door_state.cmdline), 128u);
    EXPECT_EQ(std::string(door_state.cmdline), want);
    // 80 echoed on the first row, the other 48 on the next; nothing after them.
    EXPECT_EQ(trimmed(0), typed.substr(0, 80));
    EXPECT_EQ(trimmed(1), typed.substr(80));
}

TEST_F(IoInput, BackspaceRemovesOnlyWhatWasTyped) {
    local_puts("12345");
    pc::test::type("\b\bab\bc\r");
    get_cmdline();
    EXPECT_STREQ(door_state.cmdline, "AC");
    EXPECT_EQ(trimmed(0), "12345ac");
    EXPECT_EQ(pc::test::cursor_col(), 7);
}

TEST_F(IoInput, ControlAndHighCodesAreIgnoredAndDeleteRubsOut) {
    pc::test::type("ac");
    pc::test::type_key(1, 0x1E);     // Ctrl-A
    pc::test::type_key(27, 0x01);    // Esc
    pc::test::type_key(200, 0);      // a byte above 127
    pc::test::type_key(127, 0x0E);   // Ctrl-Backspace gives 127
    pc::test::type("b\r");
    get_cmdline();
    EXPECT_STREQ(door_state.cmdline, "AB");
    EXPECT_EQ(trimmed(0), "ab");
    EXPECT_EQ(pc::test::cursor_col(), 2);
}

TEST_F(IoInput, UnclaimedLocalExtendedKeyEndsTheLine) {
    pc::test::type("ab");
    pc::test::type_key(0, 0x48);  // up arrow: not a sysop key
    pc::test::type("cd\r");
    get_cmdline();
    EXPECT_STREQ(door_state.cmdline, "AB");
    EXPECT_EQ(pc::test::keys_pending(), 3u);
}

TEST_F(IoInput, F9DuringTheLineTogglesTheDisplayAndTheLineGoesOn) {
    pc::test::type("a");
    pc::test::type_key(0, 0x43);  // F9
    pc::test::type("b\r");
    get_cmdline();
    EXPECT_STREQ(door_state.cmdline, "AB");
    EXPECT_EQ(door_state.display, 0);
}

TEST_F(IoInput, SessionEndLeavesWhatWasTypedSoFar) {
    pc::test::type("abc");
    get_cmdline();  // the idle hook ends the session once the keys are used up
    EXPECT_EQ(door_state.DUMP_USER, 1);
    EXPECT_STREQ(door_state.cmdline, "ABC");
}

TEST_F(IoInput, RawLineErasesItselfAndTheCharactersBefore) {
    local_puts("Pick: ");
    pc::test::type("xy\r");
    get_cmdline_raw(6);
    EXPECT_STREQ(door_state.cmdline, "XY");
    EXPECT_EQ(trimmed(0), "");
    EXPECT_EQ(pc::test::cursor_col(), 0);
}

// ---- Word splitting ------------------------------------------------------------------

TEST_F(IoInput, WordsSplitOnBlanksAndSemicolons) {
    pc::test::type("a;b  x\r");
    get_cmdline();
    EXPECT_STREQ(door_state.cmdline, "A;B  X");
    for (const char* want : {"A", "B", "X"}) {
        EXPECT_EQ(get_nextpar(), 1) << want;
        EXPECT_STREQ(door_state.par, want);
    }
    EXPECT_EQ(get_nextpar(), 0);
    EXPECT_STREQ(door_state.par, "");
    EXPECT_EQ(get_nextpar(), 0);
    EXPECT_EQ(door_state.cmdline[0], 0);
}

TEST_F(IoInput, NewLineRestartsTheWordsAndEmptyLineGivesNoWord) {
    pc::test::type("one two\r");
    get_cmdline();
    ASSERT_EQ(get_nextpar(), 1);
    EXPECT_STREQ(door_state.par, "ONE");

    pc::test::type("three\r");  // "TWO" is never reached
    get_cmdline();
    ASSERT_EQ(get_nextpar(), 1);
    EXPECT_STREQ(door_state.par, "THREE");

    pc::test::type(" ;; \r");
    get_cmdline();
    EXPECT_EQ(get_nextpar(), 0);
    EXPECT_STREQ(door_state.par, "");

    // A line the program puts there itself is walked from its start as well.
    pc::test::type("first second\r");
    get_cmdline();
    ASSERT_EQ(get_nextpar(), 1);
    std::strcpy(door_state.cmdline, "NS X");
    ASSERT_EQ(get_nextpar(), 1);
    EXPECT_STREQ(door_state.par, "NS");
}

// ---- Prompts -------------------------------------------------------------------------

TEST_F(IoInput, NomoreAnswers) {
    const struct { const char* typed; int want; } cases[] = {
        {"ns\r", 0}, {"nsx\r", 0}, {"NS\r", 0}, {"n\r", 2}, {"no\r", 2}, {"n s\r", 2},
        {"y\r", 1},  {"x\r", 1},   {"\r", 1},   {" n\r", 2}, {"s n\r", 1},
    };
    for (const auto& c : cases) {
        door_state.graphics = 0;
        pc::test::type(c.typed);
        EXPECT_EQ(nomore(), c.want) << '"' << c.typed << '"';
        EXPECT_EQ(door_state.DUMP_USER, 0) << c.typed;
    }
}

TEST_F(IoInput, NomoreErasesItsPromptAndNothingBeforeIt) {
    for (int graphics : {0, 1}) {
        door_state.graphics = int16_t(graphics);
        pc::regs r;
        r.ax = 0x0200;
        r.dx = 0x0500;
        pc::intr(0x10, r);
        local_puts("xxxx");
        pc::test::type("yes\r");
        nomore();
        EXPECT_EQ(trimmed(5), "xxxx") << graphics;
        EXPECT_EQ(pc::test::cursor_col(), 4) << graphics;
    }
}

TEST_F(IoInput, PromptColoursAndRestore) {
    door_state.graphics = 1;
    color(11);
    prompt_def("Name? ", "hint ");
    EXPECT_EQ(pc::test::at(0, 0).attr, 14);
    EXPECT_EQ(pc::test::at(0, 6).attr, 10);
    EXPECT_EQ(local_attr, 11);
    EXPECT_EQ(trimmed(0), "Name? hint");
}

TEST_F(IoInput, DefaultPromptsShowTheirHints) {
    const struct { int which; const char* screen; } cases[] = {
        {0, "City? [x] (Enter=none)? ab"},
        {1, "City? (Enter=none)? ab"},
        {2, "City? (Enter=yes) ab"},
        {3, "City? (Enter=no) ab"},
        {4, "City? [x] ab"},
    };
    for (const auto& c : cases) {
        pc::regs r;
        r.ax = 0x0200;
        r.dx = uint16_t(c.which << 8);
        pc::intr(0x10, r);
        pc::test::type("ab\r");
        switch (c.which) {
            case 0: get_defn("City? ", "[x] "); break;
            case 1: get_defen("City? "); break;
            case 2: get_defyn("City? ", 1); break;
            case 3: get_defyn("City? ", 0); break;
            case 4: get_def("City? ", "[x] "); break;
        }
        EXPECT_EQ(trimmed(c.which), c.screen);
        EXPECT_STREQ(door_state.cmdline, "AB");  // the default is never filled in
    }
}

TEST_F(IoInput, ForceEnterWaitsForEnterAndErasesItself) {
    for (int graphics : {0, 1}) {
        door_state.graphics = int16_t(graphics);
        pc::regs r;
        r.ax = 0x0200;
        r.dx = 0x0300;
        pc::intr(0x10, r);
        pc::test::type("ab\rc");
        force_enter();
        EXPECT_EQ(pc::test::keys_pending(), 1u) << graphics;  // a and b thrown away, c left
        EXPECT_EQ(trimmed(3), "") << graphics;
        EXPECT_EQ(pc::test::cursor_col(), 0) << graphics;
        EXPECT_EQ(stalls, 0);
        while (getkey()) {
        }
    }
}

TEST_F(IoInput, ForceEnterReturnsAtSessionEnd) {
    door_state.DUMP_USER = 1;
    pc::test::type("z");
    force_enter();
    EXPECT_EQ(pc::test::keys_pending(), 1u);
}

// ---- Polls and waits -----------------------------------------------------------------

TEST_F(IoInput, WaitKeypressResults) {
    pc::test::type("q");
    EXPECT_EQ(wait_keypress(), 'q');
    pc::test::type_key(0, 0x50);  // down arrow, not claimed by the sysop keys
    EXPECT_EQ(wait_keypress(), 1);
    pc::test::type_key(0, 0x43);  // F9 is claimed: the wait goes on to the next key
    pc::test::type("k");
    EXPECT_EQ(wait_keypress(), 'k');
    door_state.DUMP_USER = 1;
    pc::test::type("m");
    EXPECT_EQ(wait_keypress(), 1);
}

TEST_F(IoInput, CheckKeypressAndAbort) {
    EXPECT_EQ(check_keypress('a'), 0);
    pc::test::type("ab");
    EXPECT_EQ(check_keypress('b'), 0);  // the a is used up all the same
    EXPECT_EQ(check_keypress('b'), 1);

    pc::test::type_key(0, 0x4B);  // left arrow reads as Enter
    EXPECT_EQ(check_CR(), 1);

    pc::test::type_key(11, 0x25);  // Ctrl-K
    EXPECT_EQ(check_abort(), 1);
    EXPECT_EQ(check_abort(), 0);
    door_state.output_aborted = 1;
    EXPECT_EQ(check_abort(), 1);
}

}  // namespace
