// The caller's side of output and input: a remote session on COM1 of the test machine,
// the caller's bytes read off the in-memory line and the caller's keys sent down it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "door/internal.h"
#include "pc/test/test_line.h"
#include "pc/test/test_machine.h"
#include "tests/door/toolkit_fixture.h"

namespace {

uint8_t image[128];

class IoCaller : public ::testing::Test {
protected:
    void SetUp() override {
        door_test::power_on_fresh();
        door_state.display = 1;
        door_state.min_left = 1000;
        door_state.drop_file_image = image;
        std::strcpy(door_state.baud_rate, "2400");
        door_state.port = 1;
        door_state.local = 0;
        sio_open(1);
        answers.clear();
        idles = 0;
        // Answers wait until the More prompt stands on the sysop's screen (the machine also
        // idles between a display's abort checks, and a key sent then would be thrown
        // away). Bytes still on their way need the clock to move; a wait that goes on
        // with nothing more to come ends the session.
        pc::test::on_idle([] {
            if (!answers.empty()) {
                const bool at_prompt =
                    pc::test::row_text(pc::test::cursor_row()).find("More: ") != std::string::npos;
                if (!at_prompt) return true;
                caller().send(answers.front());
                answers.erase(answers.begin());
                idles = 0;
            } else if (++idles > 200) {
                door_state.DUMP_USER = 1;
                return true;
            }
            return false;
        });
        ASSERT_NE(port_open, 0);
    }
    void TearDown() override {
        pc::test::on_idle(nullptr);
        sio_close();
        pc::test::power_off();
    }

    static pc::test::line& caller() { return pc::test::com(1); }

    // Everything queued for the caller, once it has gone down the line.
    static std::string got() {
        for (int i = 0; i < 2000 && tqueue_len() > 0; ++i) pc::test::advance_ms(1);
        pc::test::advance_ms(5);
        return caller().take();
    }

    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(pc::test::temp_dir() + "/" + name, std::ios::binary) << bytes;
    }

    // Caller bytes arrive at line speed.
    static void arrive() { pc::test::advance_ms(5); }

    static size_t count_of(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    static inline std::vector<std::string> answers;
    static inline int idles = 0;
};

TEST_F(IoCaller, ColourAndCursorSequences) {
    const struct { int graphics; void (*call)(); const char* want; } cases[] = {
        {1, [] { color(18); }, "\x1b[0;37;40m"},
        {1, [] { color(-1); }, "\x1b[0;37;40m"},
        {1, [] { color(1); }, "\x1b[34;40;40m"},
        {1, [] { color(17); }, "\x1b[0;31;47m"},
        {0, [] { color(14); }, ""},
        {1, [] { pos_cursor(25, 80); }, "\x1b[25;80H"},
        {1, [] { pos_cursor(3, 7); }, "\x1b[3;7H"},
        {1, [] { pos_cursor(26, 1); }, ""},
        {1, [] { pos_cursor(1, 0); }, ""},
        {1, [] { clear_row(4); }, "\x1b[4;1H\x1b[K"},
        {0, [] { clear_row(4); }, ""},
        {1, [] { clr_screen(); }, "\x1b[2J"},
        {0, [] { clr_screen(); }, "\f"},
        {1, [] { back_space(2); }, "\b \b\b \b"},
        {1, [] { newline(); }, "\r\n"},
    };
    for (const auto& c : cases) {
        door_state.graphics = int16_t(c.graphics);
        c.call();
        EXPECT_EQ(got(), c.want);
    }
}

// A rub-out of n characters is handed on in runs: the caller and the sysop's screen get
// what n single rub-outs gave them, at any length, a row's run or more, and past a full
// queue.
TEST_F(IoCaller, BackSpaceRunsGiveWhatSingleRubOutsGave) {
    struct result {
        std::string caller;
        std::vector<std::string> rows;
        int row, col;
    };
    auto after = [](int n, void (*rub_out)(int)) {
        pc::regs r;
        r.ax = 0x0200;
        r.dx = 5 << 8 | 60;  // row 5: the longer runs back up to the row's start
        pc::intr(0x10, r);
        local_puts("0123456789");
        rub_out(n);
        result out{got(), {}, pc::test::cursor_row(), pc::test::cursor_col()};
        for (int row = 0; row < 25; ++row) out.rows.push_back(pc::test::row_text(row));
        return out;
    };
    for (int n : {1, 2, 12, 79, 80, 81, 161, 1400}) {
        SCOPED_TRACE(n);
        const result single = after(n, [](int k) {
            for (int i = 0; i < k; ++i) s_puts("\b \b");
        });
        const result run = after(n, back_space);
        EXPECT_EQ(run.caller, single.caller);
        EXPECT_EQ(run.caller.size(), size_t(n) * 3);
        EXPECT_EQ(run.rows, single.rows);
        EXPECT_EQ(run.row, single.row);
        EXPECT_EQ(run.col, single.col);
    }
}

TEST_F(IoCaller, DisplayOffStillReachesTheCallerAndCarrierLossStopsIt) {
    door_state.display = 0;
    s_puts("one ");
    s_putc('2');
    s_putstd(" three");
    s_putsn("never");
    s_putv(" four", " five", nullptr);
    EXPECT_EQ(got(), "one 2 three four five");

    door_state.carrier_lost = 1;
    const int16_t before = door_state.linenum;
    s_puts("gone");
    s_putc('x');
    newline();
    clr_screen();
    EXPECT_EQ(got(), "");
    EXPECT_EQ(door_state.linenum, before + 1);
}

TEST_F(IoCaller, NulAndScanCodeReadAsEnter) {
    caller().send(std::string("\0;", 2));  // F1 from the caller's terminal
    arrive();
    EXPECT_EQ(inkey(), 0);
    EXPECT_EQ(door_state.key_source, 2);
    EXPECT_EQ(inkey(), 13);
    EXPECT_EQ(door_state.scan_code, 0x3B00);
    EXPECT_EQ(remote_ext_pending, 0);

    // In separate polls, with a 14 between that is swallowed.
    caller().send(std::string("\0", 1));
    arrive();
    EXPECT_EQ(inkey(), 0);
    caller().send("\x0e" "D");
    arrive();
    EXPECT_EQ(inkey(), 0);
    EXPECT_EQ(remote_ext_pending, 1);
    EXPECT_EQ(inkey(), 13);
    EXPECT_EQ(door_state.scan_code, 0x4400);
    EXPECT_EQ(inkey(), 0);  // nothing left
}

TEST_F(IoCaller, CallersExtendedKeyEndsTheLineAndNeverReachesTheSysopKeys) {
    const int16_t display = door_state.display;
    caller().send(std::string("ab\0C", 4));  // NUL then F9's scan code
    get_cmdline();
    EXPECT_STREQ(door_state.cmdline, "AB");
    EXPECT_EQ(door_state.display, display);  // F9 from the caller toggles nothing
    EXPECT_EQ(door_state.scan_code, 0x4300);
}

TEST_F(IoCaller, LineEditorEchoesToTheCallerAndRingsAtTheLimit) {
    caller().send("ab\x01\xc8" "cde\bx\r");
    char buffer[5];
    std::memset(buffer, 'z', sizeof buffer);
    input(buffer, 4);
    EXPECT_STREQ(buffer, "abcx");
    EXPECT_EQ(got(), "abcd\a\b \bx");
}

// A terminal's Backspace key sends BS or DEL; either rubs out one character, and nothing
// once the line is empty.
TEST_F(IoCaller, BackspaceAndDeleteBothRubOut) {
    const struct {
        const char* typed;
        const char* line;
        const char* echo;
    } cases[] = {
        {"q\x7fs\r", "S", "q\b \bs"},
        {"q\bs\r", "S", "q\b \bs"},
        {"\x7f" "a\r", "A", "a"},
        {"ab\x7f\x7f\x7f" "c\r", "C", "ab\b \b\b \bc"},
        {"a\b\x7f" "b\r", "B", "a\b \bb"},
        {"a\x01\x1b\xc8\xff" "b\r", "AB", "ab"},
        {"a~b\r", "A~B", "a~b"},
    };
    for (const auto& c : cases) {
        caller().send(c.typed);
        get_cmdline();
        EXPECT_STREQ(door_state.cmdline, c.line) << c.typed;
        EXPECT_EQ(got(), c.echo) << c.typed;
    }
}

// Bytes the caller sent before a door's first prompt are dropped; an LF or NUL right
// after a dropped CR goes with it, anything else after it is a key as always.
TEST_F(IoCaller, TypeaheadIsDroppedWithTheRestOfItsEnter) {
    const std::string nul(1, '\0');
    const struct {
        std::string before, after;
        std::vector<int> keys;
    } cases[] = {
        {"\r", "\na", {'a'}},
        {"\r", nul + "a", {'a'}},
        {"x\r\n", "a", {'a'}},
        {"\r", "\r", {13}},
        {"\r", "b\n", {'b', 10}},
        {"\n", "\n", {10}},
        {"", "\n", {10}},
        {"ab", nul + "a", {13}},  // no CR dropped: NUL and scan code, an extended key
    };
    for (const auto& c : cases) {
        caller().send(c.before);
        pc::test::advance_ms(10);
        drop_typeahead();
        caller().send(c.after);
        pc::test::advance_ms(10);
        std::vector<int> keys;
        while (r_count() > 0)
            if (const int k = inkey()) keys.push_back(k);
        EXPECT_EQ(keys, c.keys) << testing::PrintToString(c.before) << " " << testing::PrintToString(c.after);
    }
}

TEST_F(IoCaller, NomoreErasesExactlyWhatItWrote) {
    door_state.graphics = 0;
    caller().send("no\r");
    EXPECT_EQ(nomore(), 2);
    std::string erase;
    for (int i = 0; i < 44 + 2; ++i) erase += "\b \b";
    EXPECT_EQ(got(), "More:  (Enter) or (Y)es, (N)o, (NS)nonstop? no" + erase);
}

TEST_F(IoCaller, ForceEnterTakesTheCallersEnter) {
    door_state.graphics = 1;
    caller().send("x\r");
    force_enter();
    std::string erase;
    for (int i = 0; i < 28; ++i) erase += " \x1b[2D";
    EXPECT_EQ(got(), " Press (Enter) to continue: " + erase);
    EXPECT_EQ(door_state.DUMP_USER, 0);
}

TEST_F(IoCaller, FileReachesTheCallerOnceWithOnePause) {
    std::string file;
    for (int i = 1; i <= 30; ++i) file += "line " + std::to_string(100 + i) + "\r\n";
    file[3] = '\t';
    write("PAGED.TXT", file);
    answers = {"\r"};
    EXPECT_EQ(display_file("PAGED.TXT"), 0);
    const std::string s = got();
    std::string shown = file;
    shown[3] = ' ';
    const size_t prompt = s.find("More: ");
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_EQ(s.substr(0, 2), "\r\n");
    EXPECT_EQ(s.substr(2, prompt - 2), shown.substr(0, 23 * 10));
    EXPECT_EQ(s.substr(s.size() - 7 * 10), shown.substr(23 * 10));
    EXPECT_EQ(count_of(s, "More: "), 1u);
}

TEST_F(IoCaller, CallersCtrlKCutsTheFileShort) {
    std::string file;
    while (file.size() < 3000) file += "0123456789abcdefghijklmnopqrstuvwxyz\r\n";
    write("LONG.TXT", file);
    door_state.page_length = 0;
    caller().send("\x0b");
    EXPECT_EQ(display_file("LONG.TXT"), 0);
    EXPECT_LT(got().size(), file.size() / 2);
    EXPECT_EQ(door_state.output_aborted, 0);
}

}  // namespace
