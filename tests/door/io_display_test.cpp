// The paged file display on the test machine: files written to the machine's
// directory, answers typed only once the door sits waiting at a prompt (keys typed
// earlier are eaten by the abort check), the result read off the sysop's screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "door/internal.h"
#include "pc/test/test_machine.h"
#include "tests/door/toolkit_fixture.h"

namespace {

uint8_t image[128];

class IoDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        door_test::power_on_fresh();
        door_state.display = 1;
        door_state.min_left = 1000;
        door_state.drop_file_image = image;
        answers.clear();
        prompts = 0;
        // The machine also idles between the abort checks of a display (they poll the
        // keyboard while nothing is drawn): no time passes there, and answers wait until
        // the More prompt stands on the cursor's row. A wait at a prompt with no answer
        // left, or one that never gets anywhere, ends the session.
        pc::test::on_idle([] {
            if (pc::test::keys_pending() > 0) return false;
            const bool at_prompt =
                pc::test::row_text(pc::test::cursor_row()).find("More: ") != std::string::npos;
            if (at_prompt && !answers.empty()) {
                ++prompts;
                pc::test::type(answers.front());
                answers.pop_front();
            } else if (at_prompt || ++idles > 1000000) {
                door_state.DUMP_USER = 1;
            }
            return true;
        });
        idles = 0;
    }
    void TearDown() override {
        pc::test::on_idle(nullptr);
        pc::test::power_off();
    }

    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(pc::test::temp_dir() + "/" + name, std::ios::binary) << bytes;
    }

    static std::string numbered_lines(int n) {
        std::string s;
        char line[24];
        for (int i = 1; i <= n; ++i) {
            std::snprintf(line, sizeof line, "line %02d..\r\n", i);  // 10 characters
            s += line;
        }
        return s;
    }

    static std::string trimmed(int row) {
        std::string s = pc::test::row_text(row);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    static std::string screen() {
        std::string s;
        for (int row = 0; row < 25; ++row) s += pc::test::row_text(row);
        return s;
    }

    static size_t count_of(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    static inline std::deque<std::string> answers;
    static inline int prompts = 0;
    static inline int idles = 0;
};

TEST_F(IoDisplay, EmptyFileWritesOnlyTheOpeningLineEnd) {
    write("EMPTY.TXT", "");
    EXPECT_EQ(display_file("EMPTY.TXT"), 0);
    EXPECT_EQ(pc::test::cursor_row(), 1);
    EXPECT_EQ(pc::test::cursor_col(), 0);
    EXPECT_EQ(screen(), std::string(2000, ' '));
    EXPECT_EQ(prompts, 0);
}

TEST_F(IoDisplay, ThirtyLinesPauseAfterTwentyThree) {
    write("MENU.ASC", numbered_lines(30));
    answers = {"\r"};
    EXPECT_EQ(display_file("MENU.ASC"), 0);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(door_state.DUMP_USER, 0);
    // The page scrolled: the last 24 lines stand in order above the empty last row,
    // each once, with the erased prompt leaving no trace.
    for (int row = 0; row < 24; ++row) {
        char want[24];
        std::snprintf(want, sizeof want, "line %02d..", row + 7);
        EXPECT_EQ(trimmed(row), want) << row;
    }
    EXPECT_EQ(trimmed(24), "");
    EXPECT_EQ(count_of(screen(), "More"), 0u);
}

TEST_F(IoDisplay, NonstopWordOrZeroPageLengthShowsWithoutPause) {
    const struct { const char* cmdline; uint8_t page_length; } cases[] = {
        {"I NS", 23}, {"I NSX", 23}, {"I", 0}, {"I NS", 0},
    };
    for (const auto& c : cases) {
        write("MENU.ASC", numbered_lines(30));
        std::strcpy(door_state.cmdline, c.cmdline);
        get_nextpar();  // the menu took its command word
        door_state.page_length = c.page_length;
        prompts = 0;
        EXPECT_EQ(display_file("MENU.ASC"), 0) << c.cmdline;
        EXPECT_EQ(prompts, 0) << c.cmdline << " " << int(c.page_length);
        EXPECT_EQ(door_state.DUMP_USER, 0) << c.cmdline << " " << int(c.page_length);
        EXPECT_EQ(trimmed(23), "line 30..") << c.cmdline;
        EXPECT_EQ(door_state.cmdline[0], 0);
    }
}

TEST_F(IoDisplay, NoAtTheMorePromptStopsTheFile) {
    write("MENU.ASC", numbered_lines(30));
    answers = {"n\r"};
    EXPECT_EQ(display_file("MENU.ASC"), 0);
    EXPECT_EQ(prompts, 1);
    const std::string s = screen();
    EXPECT_EQ(count_of(s, "line 23.."), 1u);
    EXPECT_EQ(count_of(s, "line 24.."), 0u);
    EXPECT_EQ(door_state.cmdline[0], 0);

    // The file was closed: it can be shown again, and NS at the prompt goes on to the end.
    answers = {"ns\r"};
    prompts = 0;
    EXPECT_EQ(display_file("MENU.ASC"), 0);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(trimmed(23), "line 30..");
}

TEST_F(IoDisplay, LongLineCountsOnceEvery82Bytes) {
    write("LONG.TXT", std::string(200, 'x') + "\r\ntail\r\n");
    door_state.page_length = 2;
    answers = {"n\r"};
    EXPECT_EQ(display_file("LONG.TXT"), 0);
    EXPECT_EQ(prompts, 1);
    const std::string s = screen();
    EXPECT_EQ(count_of(s, "x"), 164u);  // the page was full at the 164th byte
    EXPECT_EQ(count_of(s, "tail"), 0u);
}

TEST_F(IoDisplay, EightyCharacterLineWithCrLfCountsOnce) {
    std::string file;
    for (int i = 0; i < 3; ++i) file += std::string(80, char('a' + i)) + "\r\n";
    write("WIDE.TXT", file);
    door_state.page_length = 3;
    answers = {"n\r"};
    display_file("WIDE.TXT");
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(count_of(screen(), "c"), 80u);  // three lines, not two, before the pause
}

TEST_F(IoDisplay, TabsArriveAsSingleBlanks) {
    write("TABS.TXT", "a\tb\t\tc\r\n");
    display_file("TABS.TXT");
    EXPECT_EQ(trimmed(1), "a b  c");
}

TEST_F(IoDisplay, PiecesAndBlocksLoseNoByte) {
    // Lines of many lengths, over 4000 bytes: several blocks and many pieces, so line
    // ends fall across the borders of both.
    std::string lines[100];
    std::string file;
    for (int i = 0; i < 100; ++i) {
        char head[8];
        std::snprintf(head, sizeof head, "%03d:", i);
        lines[i] = head + std::string(size_t(7 + i * 37 % 60), char('A' + i % 26));
        file += lines[i] + "\r\n";
    }
    ASSERT_GT(file.size(), 4000u);
    write("BIG.TXT", file);
    door_state.page_length = 0;
    EXPECT_EQ(display_file("BIG.TXT"), 0);
    for (int row = 0; row < 24; ++row) EXPECT_EQ(trimmed(row), lines[76 + row]) << row;
    EXPECT_EQ(trimmed(24), "");
    // The abort checks of a piece are many empty polls in a row, and none was taken as
    // waiting: a display that sleeps between its bytes crawls.
    EXPECT_EQ(idles, 0);
}

TEST_F(IoDisplay, MissingFileMessages) {
    std::strcpy(door_state.cmdline, "I NS");
    EXPECT_EQ(display_file("NOSUCH.TXT"), 0);
    EXPECT_EQ(trimmed(2), "ERROR: Unable to open: NOSUCH.TXT");
    EXPECT_EQ(door_state.cmdline[0], 0);

    std::strcpy(door_state.error_msg11, "That screen is not here.");
    std::strcpy(door_state.cmdline, "X");
    EXPECT_EQ(display_file("NOSUCH.TXT"), 1);
    EXPECT_EQ(count_of(screen(), "ERROR"), 1u);
    EXPECT_EQ(count_of(screen(), "That screen is not here."), 1u);
    EXPECT_EQ(door_state.cmdline[0], 0);
}

TEST_F(IoDisplay, ReadOnlyFileIsShown) {
    write("RO.TXT", "read only\r\n");
    const std::string path = pc::test::temp_dir() + "/RO.TXT";
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    display_file("RO.TXT");
    EXPECT_EQ(trimmed(1), "read only");
}

TEST_F(IoDisplay, LocalCtrlKOrSessionEndStopsBeforeTheNextByte) {
    const struct { bool ctrl_k, dump; } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        write("MENU.ASC", numbered_lines(30));
        door_state.DUMP_USER = c.dump;
        if (c.ctrl_k) pc::test::type_key(11, 0x25);
        EXPECT_EQ(display_file("MENU.ASC"), 0);
        EXPECT_EQ(count_of(screen(), "line"), 0u) << c.ctrl_k;
        EXPECT_EQ(door_state.output_aborted, 0);
        EXPECT_EQ(prompts, 0);
    }
}

TEST_F(IoDisplay, CallersAbortFlagStopsAndIsCleared) {
    write("MENU.ASC", numbered_lines(3));
    door_state.output_aborted = 1;
    EXPECT_EQ(display_file("MENU.ASC"), 0);
    EXPECT_EQ(count_of(screen(), "line"), 0u);
    EXPECT_EQ(door_state.output_aborted, 0);
}

}  // namespace
