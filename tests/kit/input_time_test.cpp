// The kit's input beyond ASCII, keys with a time-out, yes/no on a key, the time and idle
// hooks, the door log, the sysop's chat, and the test board's own promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "tolmec/test.hpp"

namespace {

using tolmec::key_wait;
using namespace std::string_literals;

// A board with a DOOR.SYS for a caller on COM1 written, and a body run on it.
class KitInput : public ::testing::Test {
protected:
    void SetUp() override { board.write_file("DOOR.SYS", tolmec::test::door_sys()); }
    int run(const std::function<int(tolmec::session&)>& door) { return board.run({"DOOR.SYS"}, door); }
    tolmec::test::board board;
};

// The widest line the caller's screen shows for `sent`: colour codes take no column,
// a backspace takes one back.
int widest_line(const std::string& sent) {
    int widest = 0, column = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        const char c = sent[i];
        if (c == '\x1b') {
            while (i < sent.size() && sent[i] != 'm') ++i;
        } else if (c == '\r' || c == '\n') {
            column = 0;
        } else if (c == '\b') {
            --column;
        } else {
            widest = std::max(widest, ++column);
        }
    }
    return widest;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// What a caller's terminal brings that CP437 has is kept, as its CP437 byte.
TEST(KitLine, KeepsEveryCharacterTheCallersCharsetBringsIntoCp437) {
    const struct {
        bool utf8;
        std::string typed;
        std::string want;  // CP437
        std::string echo;  // as the caller's terminal gets it
    } cases[] = {
        {true, "Café crème\r", "Caf\x82 cr\x8Ame", "Café crème"},
        {true, "½ ≥ ß€\r", "\xAB \xF2 \xE1", "½ ≥ ß"},  // no euro sign in CP437
        {false, "Caf\x82\r", "Caf\x82", "Caf\x82"},      // an 8-bit terminal's own bytes
        {false, "a\x01\x1b[Db\x7f" "c\r", "ac", "ab\b \bc"},  // controls and arrows pass over
    };
    for (const auto& c : cases) {
        tolmec::test::board board;
        board.write_file("DOOR.SYS", tolmec::test::door_sys());
        board.set_utf8(c.utf8);
        board.send(c.typed);
        std::string line;
        board.run({"DOOR.SYS"}, [&](tolmec::session& door) {
            EXPECT_EQ(door.caller_charset(), c.utf8 ? tolmec::charset::utf8 : tolmec::charset::cp437);
            line = door.read_line(20);
            return 0;
        });
        EXPECT_EQ(line, c.want) << c.typed;
        EXPECT_NE(board.received().find(c.echo + "\r\n"), std::string::npos) << c.typed;
    }
}

TEST_F(KitInput, AMaskedLineEchoesTheMaskAndKeepsWhatWasTyped) {
    board.send("s3cr\x82t\rpw\r");
    std::vector<std::string> lines;
    run([&](tolmec::session& door) {
        lines.push_back(door.read_line(10, '*'));
        lines.push_back(door.read_line(10, '#'));
        return 0;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"s3cr\x82t", "pw"}));
    const std::string sent = board.received();
    EXPECT_NE(sent.find("******\r\n##\r\n"), std::string::npos) << testing::PrintToString(sent);
    EXPECT_EQ(sent.find("s3cr"), std::string::npos) << "the password never goes back";
}

// A key within the time, none within it, and a caller who has gone: three results.
TEST_F(KitInput, AKeyReadWithATimeOutTellsKeyTimedOutAndGoneApart) {
    board.send("x");
    std::vector<tolmec::timed_key> got;
    int key_waits = 0;
    board.on_key_wait([&] {
        ++key_waits;
        return false;  // no answer: the clock runs on to the time-out
    });
    run([&](tolmec::session& door) {
        got.push_back(door.read_key(2000));
        got.push_back(door.read_key(300));
        board.hang_up();
        got.push_back(door.read_key(60000));  // the carrier watch takes a few seconds
        return 0;
    });
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].result, key_wait::pressed);
    EXPECT_EQ(got[0].pressed, (tolmec::key{tolmec::key_code::character, 'x', false}));
    EXPECT_EQ(got[1].result, key_wait::timed_out);
    EXPECT_EQ(got[2].result, key_wait::gone);
    EXPECT_GE(key_waits, 1) << "the time-out came through a wait for a key";
}

TEST(KitYesNo, OneKeyAnswersAndAHangUpIsNeitherYesNorNo) {
    using tolmec::answer;
    const struct {
        std::string typed;
        bool default_yes;
        answer want;
        const char* echo;
    } cases[] = {
        {"y", false, answer::yes, "Yes\r\n"}, {"N", true, answer::no, "No\r\n"},
        {"\r", true, answer::yes, "Yes\r\n"}, {"\r", false, answer::no, "No\r\n"},
        {"q7\x1b[An", true, answer::no, "No\r\n"},  // other keys pass over
        {"", true, answer::gone, nullptr},            // the caller hangs up at the question
    };
    for (const auto& c : cases) {
        tolmec::test::board board;
        board.write_file("DOOR.SYS", tolmec::test::door_sys());
        board.send(c.typed);
        board.on_key_wait([&] {
            board.hang_up();
            return false;  // the clock runs on to the carrier watch
        });
        answer got{};
        board.run({"DOOR.SYS"}, [&](tolmec::session& door) {
            got = door.ask_yes_no_key("Vote now? ", c.default_yes);
            return 0;
        });
        EXPECT_EQ(got, c.want) << testing::PrintToString(c.typed);
        const std::string sent = board.received();
        EXPECT_NE(sent.find(c.default_yes ? "(Enter=yes) " : "(Enter=no) "), std::string::npos);
        if (c.echo) {
            EXPECT_NE(sent.find(c.echo), std::string::npos) << testing::PrintToString(sent);
        }
    }
}

// An idle caller on 60 minutes: every warning asked for comes once, a second call for the
// same minutes replaces the first, the minute hook sees each minute and the status row
// shows the minutes left before the door's text.
TEST_F(KitInput, TimeWarningsAddUpAndTheMinuteHookAndStatusRowFollowTheClock) {
    std::vector<std::string> warned;
    std::vector<int> minutes;
    std::vector<std::string> status_rows;
    run([&](tolmec::session& door) {
        door.set_status_text("Voting");
        door.on_time_warning(58, [&](int left) { warned.push_back("first 58 at " + std::to_string(left)); });
        door.on_time_warning(57, [&](int left) { warned.push_back("57 at " + std::to_string(left)); });
        door.on_time_warning(58, [&](int left) { warned.push_back("58 at " + std::to_string(left)); });
        door.on_time_warning(10);  // the toolkit's words, never reached
        door.on_minute([&](int left) {
            minutes.push_back(left);
            status_rows.push_back(board.screen_row(25));
        });
        door.read_key();  // until the idle limit ends the call
        return 0;
    });
    EXPECT_EQ(warned, (std::vector<std::string>{"58 at 58", "57 at 57"}));
    ASSERT_GE(minutes.size(), 4u);
    for (size_t i = 1; i < minutes.size(); ++i) EXPECT_EQ(minutes[i], minutes[i - 1] - 1) << i;
    for (size_t i = 0; i < minutes.size(); ++i) {
        const std::string want = std::to_string(minutes[i]) + " left  Voting";
        EXPECT_EQ(status_rows[i].substr(79 - want.size(), want.size()), want) << status_rows[i];
    }
    EXPECT_EQ(board.received().find("minutes left."), std::string::npos);
}

// The idle limit set to two minutes: the warning comes a minute before, once, and the call
// ends as a keyboard timeout well before the five minutes the toolkit keeps otherwise.
TEST_F(KitInput, TheIdleLimitIsTheDoorsAndItsWarningComesOnceBeforeTheEnd) {
    int warnings = 0, left_at_warning = 0, left_at_end = 0;
    tolmec::end_reason reason{};
    const int status = run([&](tolmec::session& door) {
        door.set_idle_limit(2);
        door.on_idle_warning([&] {
            ++warnings;
            left_at_warning = door.minutes_left();
            EXPECT_TRUE(door.online());
        });
        door.read_key();
        reason = door.ended();
        left_at_end = door.minutes_left();
        return 0;
    });
    EXPECT_EQ(reason, tolmec::end_reason::keyboard_timeout);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(warnings, 1);
    EXPECT_GE(left_at_end, 57) << "two idle minutes, not five";
    EXPECT_GE(left_at_warning, left_at_end);
}

TEST_F(KitInput, TheDoorLogTakesALinePerCallIntoTheFileTheSysopNames) {
    const std::string path = board.dir() + "/door.log";
    ::setenv("TOLMEC_DOOR_LOG", path.c_str(), 1);
    run([](tolmec::session& door) {
        door.log("voted for Cats");
        door.log("name\x1b]0;x\x07 tab\tend");
        return 0;
    });
    ::unsetenv("TOLMEC_DOOR_LOG");
    run([](tolmec::session& door) {
        door.log("not logged: no file named");
        return 0;
    });
    const std::string log = board.read_file("door.log");
    EXPECT_EQ(count_of(log, "\n"), 2u) << log;
    EXPECT_EQ(log.substr(0, 5), "time=");
    EXPECT_NE(log.find("\tnode=1\t"), std::string::npos) << log;
    EXPECT_NE(log.find("\ttext=voted for Cats\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\ttext=name\\x1B]0;x\\x07 tab\\tend\n"), std::string::npos) << log;
}

// Alt-C at a wait: the sysop and the caller type lines to each other until the sysop's
// Esc, and the door's wait goes on after it; the door's own hook never sees Alt-C.
TEST_F(KitInput, TheSysopsChatCarriesLinesBothWaysUntilTheSysopsEsc) {
    board.type_extended(0x2E);
    board.type("hi there\r");
    std::string long_line;
    for (int i = 1; i <= 30; ++i) long_line += "word" + std::to_string(i) + " ";
    std::deque<std::function<void()>> steps = {
        [&] { board.send("hello sysop\r" + long_line + "\r"); },
        [&] { board.type("\x1b"); },
        [&] { board.send("q"); },
    };
    board.on_key_wait([&] {
        if (steps.empty()) return false;
        steps.front()();
        steps.pop_front();
        return true;
    });
    std::vector<tolmec::key> hooked;
    tolmec::key read{};
    run([&](tolmec::session& door) {
        door.on_sysop_key([&](tolmec::key k) {
            hooked.push_back(k);
            return false;
        });
        read = door.read_key();
        return 0;
    });
    EXPECT_EQ(read, (tolmec::key{tolmec::key_code::character, 'q', false}));
    EXPECT_TRUE(hooked.empty());
    const std::string sent = board.received();
    const size_t start = sent.find("The sysop is here to chat with you.");
    const size_t sysop = sent.find("hi there\r\n", start);
    const size_t caller = sent.find("hello sysop\r\n", sysop);
    const size_t end = sent.find("The chat is over.", caller);
    EXPECT_NE(start, std::string::npos);
    EXPECT_NE(sysop, std::string::npos);
    EXPECT_NE(caller, std::string::npos);
    EXPECT_NE(end, std::string::npos) << testing::PrintToString(sent);
    EXPECT_LT(widest_line(sent), 80) << "a long line wraps";
    for (int i = 1; i <= 30; ++i)  // a word cut by the edge is written again whole
        EXPECT_NE(sent.find("word" + std::to_string(i) + " ", caller), std::string::npos) << i;
}

// ---- The test board ----------------------------------------------------------------------

// The guide's order, answers queued and then the door's drop_typeahead: they survive it.
// Typeahead proper (bytes that come while the door starts) is still dropped.
TEST_F(KitInput, AnswersQueuedBeforeRunSurviveDropTypeaheadWhileTypeaheadDoesNot) {
    board.send("Y\r");
    std::vector<bool> answers;
    run([&](tolmec::session& door) {
        door.write("Welcome");
        door.drop_typeahead();
        answers.push_back(door.ask_yes_no("Again? ", false));
        board.send("Y\r");  // typed before the door asks
        board.advance_ms(50);
        door.drop_typeahead();
        board.send("N\r");
        answers.push_back(door.ask_yes_no("Again? ", true));
        return 0;
    });
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

// The hook comes once per question, with the prompt already sent, and never while the
// last answer's bytes are still on their way.
TEST_F(KitInput, TheKeyWaitHookComesWhenTheDoorWaitsForItsNextAnswer) {
    std::deque<std::string> answers = {"y", "Robin Wall\r", "\r"};
    std::vector<std::string> prompts;
    board.on_key_wait([&] {
        if (answers.empty()) return false;
        const std::string sent = board.received();
        prompts.push_back(sent.substr(sent.rfind('\n') + 1));
        board.send(answers.front());
        answers.pop_front();
        return true;
    });
    tolmec::answer vote{};
    std::string name;
    run([&](tolmec::session& door) {
        vote = door.ask_yes_no_key("\r\nVote? ", false);
        door.write("Your name: ");
        name = door.read_line(30);
        door.write("Bye.");
        door.pause();
        return 0;
    });
    EXPECT_EQ(vote, tolmec::answer::yes);
    EXPECT_EQ(name, "Robin Wall");
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_NE(prompts[0].find("(Enter=no) "), std::string::npos) << prompts[0];
    EXPECT_EQ(prompts[1], "Your name: ");
    EXPECT_EQ(prompts[2], "Bye.");
}

// A drop file that is not there: run() says so and returns 1, the test program goes on,
// and the same board runs a door again.
TEST_F(KitInput, ASessionThatCannotOpenFailsTheRunWithItsReason) {
    bool ran = false;
    EXPECT_EQ(board.run({"NOSUCH.SYS"}, [&](tolmec::session&) {
        ran = true;
        return 0;
    }), 1);
    EXPECT_FALSE(ran);
    EXPECT_NE(board.start_failure().find("ERROR: Unable to open: NOSUCH.SYS"), std::string::npos)
        << board.start_failure();
    EXPECT_EQ(run([](tolmec::session& door) { return door.online() ? 3 : 4; }), 3);
    EXPECT_EQ(board.start_failure(), "");
}
