// The list viewer on the test machine: a caller on COM1 types, the test reads what the
// caller was sent and what the local screen shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/list_fixture.h"
#include "door/internal.h"
#include "pc/test/test_line.h"
#include "pc/test/test_machine.h"
#include "tests/door/toolkit_fixture.h"
#include "viewer/viewer.h"

namespace {

// A newer-layout PCBOARD.SYS for a 2400 bps caller on COM1.
std::string remote_pcboard_sys(bool graphics) {
    // Blanks fill the whole record first, so a short text field such as the name at 25 is padded
    // to its field width without further work.
    std::string im(128, ' ');
    // Replaces as many bytes as it inserts, so the record keeps its 128 bytes and later offsets
    // stay put. This holds only while at + s.size() is within 128; past that the string would
    // grow.
    auto text = [&](size_t at, const std::string& s) { im.replace(at, s.size(), s); };
    // Low byte first: 720 is 0x02D0, so word(52, 720) stores D0 at 52 and 02 at 53.
    auto word = [&](size_t at, int v) {
        im[at] = char(v & 0xFF);
        im[at + 1] = char((v >> 8) & 0xFF);
    };
    text(0, "-1 0 0 0 ");
    text(9, " 0");
    // The one field that depends on the argument. It decides whether a test sees the plain or the
    // ANSI output.
    im[11] = graphics ? 'Y' : 'N';
    im[12] = 'N';
    // Ten characters fill 13 to 22 exactly, up to the word at 23; a longer text would be partly
    // overwritten by it.
    text(13, "2400 2400 ");
    word(23, 42);
    text(25, "PAT");
    text(40, "SESAME");
    // 720 is 12 * 60, the minutes of the day for the 12:00 spelled out at 56. Keep the two in step
    // when changing either.
    word(52, 720);
    word(54, 0);
    text(56, "12:00");
    word(61, 60);
    word(63, 1024);
    // These bytes need real zeros: the blanks from the fill would read as 0x20 each.
    for (int i = 65; i < 76; ++i) im[i] = 0;
    word(76, 0);
    word(78, 0);
    text(84, "PAT CALLER");
    word(109, 60);
    im[111] = 1;
    text(112, "04:00");
    text(117, " 0 0");
    for (int i = 121; i < 125; ++i) im[i] = 0;
    im[125] = '1';
    return im;
}

// Creates or replaces a file in the test machine's directory. The stream closes on return, so the
// bytes are there before the door opens the file.
void write_host_file(const std::string& name, const std::string& bytes) {
    // Binary mode keeps CR LF, and a missing last line end, exactly as the test spelled them.
    std::ofstream out(pc::test::temp_dir() + "/" + name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    while (n--) out += s;
    return out;
}

// The bytes that rub out n columns: back one, overwrite with a blank, back again. Zero gives an
// empty string.
std::string erase(size_t n) { return repeat("\b \b", n); }

using list_fixture::count;
using list_fixture::list_line;

// Each test gets a fresh machine with an open door and a plain caller. run() plays the caller
// through a script and collects the bytes sent; screen_text() reads the sysop's side. A test that
// needs ANSI, or a clean local screen, must call close_door(), power_off() and start() again, in
// that order.
class Viewer : public ::testing::Test {
protected:
    void SetUp() override { start(false); }
    void TearDown() override {
        // The door closes while its machine is still powered.
        close_door();
        pc::test::power_off();
    }

    // The order matters: the machine comes up first, then the drop file is written, and only then
    // can open_door read it.
    void start(bool graphics) {
        door_test::power_on_fresh();
        write_host_file("PCBOARD.SYS", remote_pcboard_sys(graphics));
        char path[] = "PCBOARD.SYS";
        open_door(path, nullptr, nullptr);
        // Set after the open, which fits a page length of its own. Zero keeps page prompts out of
        // the searches; ViewerPaging puts its own value in afterwards.
        real_page_length = 0;
        door_state.page_length = 0;
        pc::test::advance_ms(100);  // the start-up line end leaves the UART
        caller().take();
    }

    // Looked up on each call, so no test holds a reference across a power cycle.
    static pc::test::line& caller() { return pc::test::com(1); }

    // Runs one viewer routine; whenever the door waits, the next answer of the script goes
    // out once its prompt has reached the caller (keys typed ahead would be eaten by a
    // file display's abort check). Returns what the caller was sent.
public:
    // One step of a script: wait until `after` has been sent to the caller, then type `keys`. It
    // is public because the free helpers below build scripts from it.
    struct answer {
        std::string after;
        std::string keys;
    };

protected:
    std::string run(void (*routine)(), std::vector<answer> script) {
        // Drops bytes left from earlier activity, so the result holds this routine's output alone.
        caller().take();
        std::string out;
        // `next` is the answer now due and `pos` the place just past the last matched prompt. A
        // script with \": \" twice therefore needs two separate prompts; the first cannot satisfy
        // both.
        size_t next = 0, pos = 0;
        pc::test::on_idle([&] {
            // Output piles up over the idle calls, so a prompt that arrives in two parts is still
            // found once it is complete.
            out += caller().take();
            // With the script used up nothing more is typed; the result tells the machine whether
            // keys were sent.
            if (next >= script.size()) return false;
            size_t at = out.find(script[next].after, pos);
            if (at == std::string::npos) return false;
            pos = at + script[next].after.size();
            caller().send(script[next++].keys);
            return true;
        });
        routine();
        // The callback above refers to this function's locals, so it must be replaced before they
        // go out of scope.
        pc::test::on_idle([] { return false; });
        pc::test::advance_ms(100);  // let the transmit queue drain
        out += caller().take();
        // Catches a prompt that never came. Reading `next` here is sound because the callback
        // advances it only when it sends an answer.
        EXPECT_EQ(next, script.size()) << "the door never asked for answer " << next << ":\n" << out;
        return out;
    }

    // The 25 rows joined by line feeds, so text that runs over several rows must be searched for
    // with a line feed at each row end.
    std::string screen_text() {
        std::string s;
        for (int r = 0; r < 25; ++r) s += pc::test::row_text(r) + "\n";
        return s;
    }
};

const std::string header = "Scanning \"Tolmec's BBS List\"....\r\n";
const std::string end_message = "End Of List.  Press any key...";

// The answers of one search: its entry, then a key at the end message.
std::vector<Viewer::answer> entry(const std::string& keys, bool ends = true) {
    // The entry prompts of the searches end in a colon and a blank, so one pattern serves them
    // all. Pass ends = false where the search leaves without the end message; otherwise run()
    // reports an unanswered step.
    std::vector<Viewer::answer> s{{": ", keys}};
    if (ends) s.push_back({end_message, " "});
    return s;
}
// Same as entry(), for the 9600 search, which asks a yes or no question instead of taking a code.
std::vector<Viewer::answer> question(const std::string& keys, bool ends = true) {
    std::vector<Viewer::answer> s{{"(Y or N)", keys}};
    if (ends) s.push_back({end_message, " "});
    return s;
}

}  // namespace

// ---- Column tests ------------------------------------------------------------------------------

TEST(ViewerColumns, ComparesOnlyColumnsTheLineHas) {
    // A line with every tested column filled. The table cuts it just before or inside a column: 52
    // characters keep the first modem column (H matches) but lose the second (V does not).
    const std::string full = list_line("703", "VA", 'W', '9', "HV", "\n");
    // Has no 9 in the baud column and a modem letter only in the second of its two columns, so H
    // matches here only if both columns are looked at.
    const std::string modem_right = list_line("703", "VA", 'W', ' ', " H", "\n");
    // The matchers share one signature, so one table can drive them. baud_matches gets the Y of
    // the caller's answer as its word, although the list column holds a 9.
    const struct {
        bool (*matches)(const char*, const char*);
        std::string line, word;
        bool want;
    } cases[] = {
        {areacode_matches, full, "703", true},
        {areacode_matches, full, "704", false},
        {areacode_matches, "703\n", "703", true},
        {areacode_matches, "703", "703", true},      // last line, no line feed
        {areacode_matches, "70\n", "70", false},     // too short for three columns
        {areacode_matches, "70", "70", false},
        {areacode_matches, "7 03xx\n", "7", false},  // a shorter word never matches a longer line
        {areacode_matches, "ABC board\n", "ABC", true},
        {state_matches, full, "VA", true},
        {state_matches, full, "VT", false},
        {state_matches, "703-555-0100 V", "V", false},  // ends inside the state column
        {state_matches, "703-555-0100 VA", "VA", true},
        {type_matches, full, "W", true},
        {type_matches, full, "X", false},
        {type_matches, full.substr(0, 45), "W", false},
        {type_matches, full, "", false},
        {baud_matches, full, "Y", true},
        {baud_matches, modem_right, "Y", false},
        {baud_matches, full.substr(0, 50), "Y", false},
        {modem_matches, full, "H", true},
        {modem_matches, full, "V", true},
        {modem_matches, full, "U", false},
        {modem_matches, modem_right, "H", true},  // column 53 alone
        {modem_matches, full.substr(0, 52), "V", false},
        {modem_matches, full.substr(0, 52), "H", true},
        {modem_matches, full, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.matches(c.line.c_str(), c.word.c_str()), c.want) << '"' << c.line << "\" / \"" << c.word << '"';
}

// ---- Searches ----------------------------------------------------------------------------------

TEST_F(Viewer, ShortLineIsNotDecidedByTheLineBeforeIt) {
    // The long line leaves a 9 in column 51 of the read buffer; the short one after it is no 9600 system.
    const std::string fast = list_line("703", "VA", 'W', '9', "HV", "fast");
    write_host_file("USBBS.LST", fast + "\r\nshort line\r\n");
    // The list is searched for 9600 systems, so only the baud column decides.
    std::string out = run(baud_supp, question("Y\r"));
    // The line feed in the pattern makes this count whole shown lines. The file has CR LF, but the
    // door sends a listed line with the line feed alone.
    EXPECT_EQ(count(out, fast + "\n"), 1u) << out;
    EXPECT_EQ(count(out, "short line"), 0u) << out;
}

// Two matches with a stranger between them show that a listed line is rubbed out before the next
// one appears, and that a skipped line leaves no bytes at all.
TEST_F(Viewer, AreaCodeListsMatchesEachErasedOnItsOwnRow) {
    const std::string a = list_line("212", "NY", 'B', '9', "HV", "first");
    const std::string b = list_line("415", "CA", 'W', ' ', "U ", "other");
    const std::string c = list_line("212", "NY", 'Q', ' ', "  ", "second");
    write_host_file("USBBS.LST", a + "\r\n" + b + "\r\n" + c + "\r\n");
    std::string out = run(areacode_search, entry("212\r"));
    // One rub-out for each character and one more for the line feed read with the line. A last
    // line without a line feed gets no extra one, as the end of LongLinesAreTestedAndShownWhole
    // checks.
    std::string want = header + a + "\n" + erase(a.size() + 1) + c + "\n" + erase(c.size() + 1) + end_message + "\r\n";
    ASSERT_NE(out.find("Please Enter Three Digit Area Code: 212"), std::string::npos) << out;
    ASSERT_NE(out.find("Please wait..." + header), std::string::npos) << out;
    // Compares everything from the header to the end, so stray output anywhere in the listing
    // fails too.
    EXPECT_EQ(out.substr(out.find(header)), want);
}

// A list line is tested and shown whole, whatever its length: the pieces the reads cut
// it into belong to it, and a long line that does not match hides no match in its tail.
TEST_F(Viewer, LongLinesAreTestedAndShownWhole) {
    // Builds a matching line of exactly `length` characters. The filler letter depends on its
    // position, so a piece that is lost, doubled or shifted changes the text.
    auto system = [](size_t length) {
        std::string l = list_line("415", "CA", 'W', '9', "HV", "");
        while (l.size() < length) l += char('a' + l.size() % 26);
        return l.substr(0, length);
    };
    // The lengths fall on both sides of 79 and of the 80-column row; 158 is twice 79, and 200
    // needs three rows.
    for (size_t length : {size_t(60), size_t(78), size_t(79), size_t(80), size_t(158), size_t(200)}) {
        SCOPED_TRACE(length);
        const std::string mine = system(length);
        // 79 characters of another system, then a tail that would match on its own.
        const std::string other = std::string(79, 'x').replace(0, 3, "212") + "415 and more";
        // The matching line stands between two others, so a leftover from the line before it, or a
        // tail taken for a line of its own, shows up in the output.
        write_host_file("USBBS.LST", other + "\r\n" + mine + "\r\n" + other + "\r\n");
        std::string out = run(areacode_search, entry("415\r"));
        EXPECT_EQ(out.substr(out.find(header)), header + mine + "\n" + erase(length + 1) + end_message + "\r\n");
        // The sysop's screen keeps the whole line, row after row, and nothing of the others.
        std::string screen = screen_text();
        std::string rows;
        // Cuts the line as the screen wraps it, with a line feed only after a full row. For 200
        // characters that is 80, 80 and 40; the last 40 get none because the screen row goes on
        // with other cells.
        for (size_t at = 0; at < mine.size(); at += 80) rows += mine.substr(at, 80) + (mine.size() - at >= 80 ? "\n" : "");
        EXPECT_NE(screen.find(rows), std::string::npos) << screen;
        EXPECT_EQ(screen.find("415 and more"), std::string::npos) << screen;

        // The same file searched for the other system: its tail must come out joined to its first
        // 79 characters, which also proves the tail was there to be hidden above.
        out = run(areacode_search, entry("212\r"));
        EXPECT_EQ(count(out, other + "\n"), 2u) << out;
    }
    // The last line of a list may end without a line feed.
    write_host_file("USBBS.LST", system(120));
    std::string out = run(areacode_search, entry("415\r"));
    // No line feed was read, so none is shown and the rub-out count is 120, not 121.
    EXPECT_EQ(out.substr(out.find(header)), header + system(120) + erase(120) + end_message + "\r\n");
}

// No line matches, yet the header and the key wait still come.
TEST_F(Viewer, EmptyListGivesHeaderThenEndMessage) {
    write_host_file("USBBS.LST", "");
    std::string out = run(state_search, entry("va\r"));
    // The echo keeps the case as typed, though the search itself takes va for VA.
    EXPECT_NE(out.find("Please Enter Two Letter State Code: va"), std::string::npos) << out;
    // state_search ends with one more line end than areacode_search does.
    EXPECT_EQ(out.substr(out.find(header)), header + end_message + "\r\n\r\n");
}

TEST_F(Viewer, EachSearchComparesItsOwnColumns) {
    const std::vector<std::string> lines = {
        list_line("703", "VA", 'W', '9', "HV", "L1"), list_line("212", "NY", 'X', ' ', " H", "L2"),
        list_line("703", "NY", 'B', '9', "U ", "L3"), list_line("804", "VA", 'X', ' ', "FM", "L4"),
    };
    std::string list;
    for (const auto& l : lines) list += l + "\r\n";
    write_host_file("USBBS.LST", list);
    // `want` holds indexes into `lines`. An empty set, as for Z, means a valid entry that finds
    // nothing, which still has to reach the end message.
    const struct {
        void (*search)();
        std::vector<Viewer::answer> script;
        std::vector<int> want;
    } cases[] = {
        {areacode_search, entry("703\r"), {0, 2}}, {state_search, entry("va\r"), {0, 3}},
        {state_search, entry("NY\r"), {1, 2}},     {type_search, entry("x\r"), {1, 3}},
        {baud_supp, question("YES\r"), {0, 2}},    {modem_type, entry("H\r"), {0, 1}},
        {modem_type, entry("M\r"), {3}},           {modem_type, entry("Z\r"), {}},
    };
    for (const auto& c : cases) {
        std::string out = run(c.search, c.script);
        ASSERT_NE(out.find(end_message), std::string::npos) << c.script[0].keys << out;
        for (size_t i = 0; i < lines.size(); ++i) {
            bool want = std::find(c.want.begin(), c.want.end(), int(i)) != c.want.end();
            // Demands exactly one showing of a wanted line and none of the rest, so misses,
            // repeats and false matches all fail.
            EXPECT_EQ(count(out, lines[i] + "\n"), want ? 1u : 0u) << c.script[0].keys << " line " << i;
        }
    }
}

// Each case gives a wrong entry, presses a key at the message, then gives a good one to show that
// the same search asks again.
TEST_F(Viewer, WrongEntriesAreNamedAndAskedAgain) {
    write_host_file("USBBS.LST", "");
    // Letters come back in upper case in the message (v gives (V)), while blanks and a fourth
    // digit are shown as entered, not trimmed or cut.
    const struct {
        void (*search)();
        const char* entry;
        const char* message;
        const char* good;  // an entry that then finishes the search
    } cases[] = {
        {areacode_search, "70", "(70) is not a valid area code! Please try again", "703\r"},
        {areacode_search, "7031", "(7031) is not a valid area code! Please try again", "703\r"},
        {areacode_search, "   ", "(   ) is not a valid area code! Please try again", "703\r"},
        {areacode_search, "", "() is not a valid area code! Please try again", "703\r"},
        {state_search, "v", "(V) is not a valid code! Please try again", "VA\r"},
        {state_search, " ;", "( ;) is not a valid code! Please try again", "VA\r"},
        {modem_type, "HV", "(HV) is not a valid Modem Type! Please try again", "R\r"},
        {modem_type, " ", "( ) is not a valid Modem Type! Please try again", "R\r"},
        {type_search, "wx", "(WX) is not a valid BBS Type! Please try again", "R\r"},
        {type_search, ";", "(;) is not a valid BBS Type! Please try again", "R\r"},
    };
    for (const auto& c : cases) {
        // In this table R is the good entry for the two chart searches only, and it leaves them
        // without an end message. 703 and VA run a real search over the empty list.
        bool ends = c.good[0] != 'R';
        std::vector<Viewer::answer> script{{": ", std::string(c.entry) + "\r"}, {"press any key..", " "}, {": ", c.good}};
        if (ends) script.push_back({end_message, " "});
        std::string out = run(c.search, script);
        // The leading line end makes sure the message starts on a row of its own, not behind the
        // echoed entry.
        size_t at = out.find(std::string("\r\n") + c.message + "\r\npress any key..");
        EXPECT_NE(at, std::string::npos) << c.entry << ":\n" << out;
    }
}

TEST_F(Viewer, ReturnKeyLeavesWithoutOpeningTheList) {
    // No list at all: an attempt to open it would say so on the local screen.
    for (auto search : {modem_type, type_search}) {
        // A small r counts as well as the R the charts print.
        std::string out = run(search, entry("r\r", false));
        EXPECT_EQ(out.find(end_message), std::string::npos) << out;
        EXPECT_EQ(out.find("Scanning"), std::string::npos) << out;
        EXPECT_EQ(screen_text().find("cannot open"), std::string::npos);
    }
}

// The first character decides, in either case: yes passes, while XY and a blank before the Y are
// refused although both contain a Y.
TEST_F(Viewer, NineSixHundredQuestionNeedsY) {
    write_host_file("USBBS.LST", list_line("703", "VA", 'W', '9', "HV", "fast") + "\r\n");
    for (const char* a : {"N\r", "\r", "NO\r", "XY\r", " Y\r"}) {
        std::string out = run(baud_supp, question(a, false));
        EXPECT_EQ(out.find("Please wait"), std::string::npos) << a;
        EXPECT_EQ(out.find("fast"), std::string::npos) << a;
    }
    // The same list does give its line on a yes, so the absences above come from the refusal and
    // not from a list without matches.
    EXPECT_NE(run(baud_supp, question("yes\r")).find("fast\n"), std::string::npos);
}

// This test writes no USBBS.LST. Two things differ by search: who reads the failure, and whether
// the end message still follows. For 9600 the caller is told nothing but still gets the end
// message.
TEST_F(Viewer, OpenFailureAnswersByTable) {
    const struct {
        void (*search)();
        std::vector<Viewer::answer> script;
        bool caller_told;  // the caller reads the failure (else the local screen only)
    } cases[] = {
        {areacode_search, entry("703\r"), true}, {baud_supp, question("Y\r"), false},
        {modem_type, entry("H\r", false), false}, {state_search, entry("VA\r", false), false},
        {type_search, entry("B\r", false), false},
    };
    for (const auto& c : cases) {
        // A new machine for each case; otherwise the failure text left on the local screen by one
        // case could satisfy the screen check of the next.
        close_door();
        pc::test::power_off();
        start(false);
        std::string out = run(c.search, c.script);
        const std::string& what = c.script[0].keys;
        // Compares presence with the table in both directions, so a caller told too much fails
        // just like one told too little.
        EXPECT_EQ(out.find("cannot open USBBS.LST..NOTIFY SYSOP!!") != std::string::npos, c.caller_told) << what;
        if (!c.caller_told) {
            EXPECT_EQ(out.find("cannot open"), std::string::npos) << what;
        }
        EXPECT_NE(screen_text().find("cannot open USBBS.LST"), std::string::npos) << what << screen_text();
        EXPECT_EQ(out.find("Scanning"), std::string::npos);
    }
}

TEST_F(Viewer, AnsiCallerSeesEachSearchsColoursInOrder) {
    // With graphics on every colour call reaches the caller, so its place among the texts shows.
    const std::string cls = "\x1B[2J", green = "\x1B[1;32;40m", red = "\x1B[1;31;40m", yellow = "\x1B[1;33;40m",
                      white = "\x1B[1;37;40m";
    // Without the line end that `header` carries, because here a colour code may come between the
    // text and its line end.
    const std::string scanning = "Scanning \"Tolmec's BBS List\"....";
    // A script for one wrong entry, the key at the message and a good entry. The strings bring
    // their own carriage return.
    auto wrong_then = [](const char* entry, const char* good, bool ends) {
        std::vector<answer> s{{": ", entry}, {"press any key..", " "}, {": ", good}};
        if (ends) s.push_back({end_message, " "});
        return s;
    };
    // The colour order differs by search and is checked byte for byte. After the scanning line
    // type_search sends the line end and then white, the others white and then the line end; an R
    // leaves modem_type with the wait text but type_search without it.
    const struct {
        void (*search)();
        std::vector<answer> script;
        std::string shown;   // somewhere in the output
        std::string ending;  // how the output ends
    } cases[] = {
        {areacode_search, wrong_then("70\r", "703\r", true),
         cls + yellow + "Please Enter Three Digit Area Code: 70\r\n(70) is not a valid area code! Please try again\r\n"
                        "press any key..",
         yellow + "Please wait..." + green + scanning + white + "\r\n" + yellow + end_message + "\r\n"},
        {baud_supp, question("Y\r"),
         cls + green + "Search For 9600 Baud BBSs? The list may be Quite Long! (Y or N)Y" + cls + yellow + "Please wait...",
         green + scanning + white + "\r\n" + yellow + end_message + "\r\n"},
        {modem_type, wrong_then("HV\r", "R\r", false),
         "\r\n\r\n" + green + "Please Enter Modem Type-Code to search for: HV\r\n" + red +
             "(HV) is not a valid Modem Type! Please try again" + green + "\r\npress any key..",
         "search for: R" + cls + yellow + "Please wait...\r\n"},
        {state_search, wrong_then("v\r", "va\r", true),
         cls + green + "Please Enter Two Letter State Code: v\r\n" + red + "(V) is not a valid code! Please try again" +
             green + "\r\npress any key..",
         green + scanning + white + "\r\n" + yellow + end_message + "\r\n\r\n"},
        {type_search, wrong_then("wx\r", "x\r", true),
         red + "                     R - Return to Main Menu\r\n\r\n" + green +
             "Please Enter BBS Type-Code to search for: wx\r\n" + red + "(WX) is not a valid BBS Type! Please try again" +
             green + "\r\npress any key..",
         yellow + "Please wait..." + green + scanning + "\r\n" + white + yellow + end_message + "\r\n\r\n"},
        {type_search, entry("R\r", false), "search for: R" + cls, "search for: R" + cls + "\r\n"},
    };
    for (const auto& c : cases) {
        close_door();
        pc::test::power_off();
        start(true);
        // Written after start(), which brings up the fresh machine. An empty list puts the end
        // message right behind the header, so `ending` can span both.
        write_host_file("USBBS.LST", "");
        std::string out = run(c.search, c.script);
        const std::string& what = c.script[0].keys;
        EXPECT_NE(out.find(c.shown), std::string::npos) << what << ":\n" << out;
        // Guards the subtraction below: with a shorter output the unsigned difference would wrap
        // and substr would throw.
        ASSERT_GE(out.size(), c.ending.size()) << what;
        EXPECT_EQ(out.substr(out.size() - c.ending.size()), c.ending) << what << ":\n" << out;
    }
}

// ---- The page prompt -------------------------------------------------------------------------

class ViewerPaging : public Viewer {
protected:
    void SetUp() override {
        // Must come first: start() resets the page length to 0, which would undo the 3 set below.
        Viewer::SetUp();
        // Five matching lines against a page of three: one prompt after #3, then two lines that do
        // not fill a second page.
        for (int i = 1; i <= 5; ++i) lines.push_back(list_line("703", "VA", 'W', '9', "HV", "#" + std::to_string(i)));
        std::string list;
        for (const auto& l : lines) list += l + "\r\n";
        write_host_file("USBBS.LST", list);
        real_page_length = 3;
    }
    // In file order from index 0, so lines[2] is the last before the prompt and lines[3] the first
    // after it.
    std::vector<std::string> lines;
};

const std::string more = "More: (Y)es or (N)o? ";

TEST_F(ViewerPaging, PromptAfterThirdLineYClearsAndGoesOn) {
    std::string out = run(areacode_search, {{": ", "703\r"}, {more, "Y\r"}, {end_message, " "}});
    size_t prompt = out.find(more);
    ASSERT_NE(prompt, std::string::npos) << out;
    EXPECT_NE(out.rfind(lines[2] + "\n", prompt), std::string::npos);
    // The first showing in the whole output equals the first one after the prompt, so the line was
    // not shown earlier. Both would also be equal if it never came; the checks further down rule
    // that out.
    EXPECT_EQ(out.find(lines[3]), out.find(lines[3], prompt));
    // Y clears the caller's screen (a form feed without graphics), then lines four and five.
    std::string after = out.substr(prompt + more.size());
    // The echoed Y comes first, then the form feed.
    EXPECT_EQ(after.substr(0, 2), "Y\f");
    EXPECT_NE(after.find(lines[3] + "\n"), std::string::npos);
    EXPECT_NE(after.find(lines[4] + "\n"), std::string::npos);
    EXPECT_NE(after.find(end_message), std::string::npos);
    EXPECT_EQ(count(out, more), 1u);
}

// The page length the door holds as the open fitted it follows the caller's screen as it is
// when the search's page starts: a caller who shrank the window to four rows at the menu
// gets pages of three, and the page after the prompt fits again.
TEST_F(ViewerPaging, PagesFitTheCallersScreenAsItIsWhenTheSearchRuns) {
    // At 23 the five lines would bring no prompt, so the prompt below can only come from fitting
    // the page again.
    real_page_length = 23;  // the drop file's, as the open fitted it to an unknown screen
    caller().set_screen_size(4, 80);
    std::string out = run(areacode_search, {{": ", "703\r"}, {more, "Y\r"}, {end_message, " "}});
    const size_t prompt = out.find(more);
    ASSERT_NE(prompt, std::string::npos) << out;
    EXPECT_NE(out.rfind(lines[2] + "\n", prompt), std::string::npos) << out;
    EXPECT_EQ(out.find(lines[3]), out.find(lines[3], prompt)) << out;
    EXPECT_EQ(count(out, more), 1u) << out;
}

// Stricter than the 9600 question: YES and a blank before the Y are refused here, because the
// answer has to be a single character.
TEST_F(ViewerPaging, OnlyOneCharacterAnswersCount) {
    std::string out = run(areacode_search, {{": ", "703\r"},
                                            {more, "\r"},
                                            {more, "YES\r"},
                                            {more, "Q\r"},
                                            {more, " Y\r"},
                                            {more, "Y\r"},
                                            {end_message, " "}});
    // Four refused answers and the accepted one make five prompts.
    EXPECT_EQ(count(out, more), 5u) << out;
    EXPECT_NE(out.find(lines[4] + "\n"), std::string::npos);
    // Each refused answer moves to a new line before asking again.
    EXPECT_NE(out.find(more + "\r\n" + more + "YES\r\n" + more + "Q\r\n" + more + " Y\r\n" + more + "Y"),
              std::string::npos)
        << out;
}

TEST_F(ViewerPaging, NAbortsTheSearch) {
    // Waits only for the start of the abort text; run() still collects the rest of it before
    // returning.
    std::string out = run(areacode_search, {{": ", "703\r"}, {more, "n\r"}, {"Search Aborted", " "}});
    size_t prompt = out.find(more);
    ASSERT_NE(prompt, std::string::npos);
    // Compares up to the very end, so neither a further list line nor an end message may follow
    // the abort.
    EXPECT_EQ(out.substr(prompt + more.size()), "n\r\nSearch Aborted...Press any Key");  // the echo is as typed
    EXPECT_EQ(out.find(lines[3]), std::string::npos);
}

TEST_F(ViewerPaging, ZeroPageLengthNeverPauses) {
    real_page_length = 0;
    std::string out = run(areacode_search, entry("703\r"));
    EXPECT_EQ(out.find("More:"), std::string::npos);
    EXPECT_NE(out.find(lines[4] + "\n"), std::string::npos);
}

// ---- Charts -----------------------------------------------------------------------------------

TEST_F(Viewer, ChartsUseCodePage437LineDrawing) {
    // R leaves right after the chart, so no list file is needed. The expected text starts with the
    // form feed that clears a plain caller's screen.
    std::string modem = run(modem_type, entry("R\r", false));
    EXPECT_NE(modem.find("\f             Modem Type Chart\r\n            " + std::string(19, '\xC4') + "\r\n"),
              std::string::npos)
        << modem;
    // The rule is 62 columns wide, 31 and 30 dashes around the joint that meets the vertical bar
    // of the chart.
    EXPECT_NE(modem.find(" " + std::string(31, '\xC4') + "\xC1" + std::string(30, '\xC4') + "\r\n"), std::string::npos);
    EXPECT_NE(modem.find("  Microcom                M     \xB3\r\n                    R - Return to Main Menu\r\n\r\n"
                         "Please Enter Modem Type-Code to search for: R"),
              std::string::npos);
    std::string type = run(type_search, entry("R\r", false));
    EXPECT_NE(type.find("\f              BBS Type Chart\r\n              " + std::string(14, '\xC4') + "\r\n"),
              std::string::npos);
    EXPECT_NE(type.find("                                \xB3   Spitfire or Custom\r\n"
                        "                     R - Return to Main Menu\r\n\r\nPlease Enter BBS Type-Code to search for: "),
              std::string::npos)
        << type;
    // Counts the bars of the whole chart, so a row lost or doubled fails even where its text is
    // not checked above.
    EXPECT_EQ(count(type, "\xB3"), 9u);
}

// ---- Start banner -----------------------------------------------------------------------------

namespace {
// Gives only lines that were ended: whatever follows the last CR LF is dropped, so \"a\\r\\nb\"
// gives just a.
std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t e; (e = s.find("\r\n", at)) != std::string::npos; at = e + 2) out.push_back(s.substr(at, e - at));
    return out;
}
// An empty string passes, which is why the banner test also asks for a character that is not
// blank.
bool only(const std::string& s, const std::string& allowed) { return s.find_first_not_of(allowed) == std::string::npos; }
}  // namespace

TEST_F(Viewer, BannerPlainAndAnsiDrawTheSameLetters) {
    std::vector<std::string> plain = split_lines(run(show_banner, {}));
    close_door();
    pc::test::power_off();
    start(true);
    std::vector<std::string> ansi = split_lines(run(show_banner, {}));
    // ANSI output has one line more, the one that resets the colours. Both sizes are asserted
    // because the loop indexes the vectors directly.
    ASSERT_EQ(plain.size(), 15u);
    ASSERT_EQ(ansi.size(), 16u);
    // The characters allowed in a letter's rows: lower half blocks on top, full blocks between,
    // upper half blocks at the bottom, each with the blank.
    const std::string top = " \xDC", middle = " \xDB", bottom = " \xDF";
    for (int r = 0; r < 14; ++r) {
        // Fourteen rows make two words of seven rows, indented by 4 and 14. Row 9, for example, is
        // row 2 of the second word.
        bool tolmec = r < 7;
        int row = r % 7;
        std::string indent(tolmec ? 4 : 14, ' ');
        ASSERT_EQ(plain[r].substr(0, indent.size()), indent) << r;
        std::string core = plain[r].substr(indent.size());
        // The last row also carries the version text, ten characters with its two blanks. It is
        // cut off so that the checks below see only the letters.
        if (r == 13) {
            ASSERT_GE(core.size(), 10u);
            EXPECT_EQ(core.substr(core.size() - 10), "  Ver. 1.1");
            core.resize(core.size() - 10);
        }
        EXPECT_TRUE(only(core, row == 0 ? top : row == 6 ? bottom : middle)) << r;
        EXPECT_NE(core.find_first_not_of(' '), std::string::npos) << r;
        // 35 is six letters of five columns with five gaps, and 23 is four letters with three
        // gaps.
        if (r != 13) {
            EXPECT_EQ(core.size(), tolmec ? 35u : 23u) << r;  // five-column letters, one blank apart
        }
        // The ANSI row is built from the plain row's `core`, which is what proves that both draw
        // the same letters. Cursor moves replace the indent blanks. Row 0 sets bright yellow once;
        // the rows after it switch only the background, except the last, which changes colour for
        // the version text.
        std::string want;
        if (r == 0)
            want = "\x1b[4C\x1b[44m \x1b[0;1;33;44m" + core + " \x1b[40m";
        else if (tolmec)
            want = "\x1b[44m\x1b[4C " + core + " \x1b[40m";
        else if (r < 13)
            want = "\x1b[44m\x1b[14C " + core + " \x1b[40m";
        else
            want = "\x1b[44m\x1b[14C " + core + " \x1b[1C\x1b[0;34mVer. 1.1";
        EXPECT_EQ(ansi[r], want) << r;
    }
    EXPECT_EQ(plain[14], "     The Ultimate Door For Online Viewing Of TOLMEC's BBS List");
    EXPECT_EQ(ansi[14], "\x1b[6C\x1b[1;31mThe Ultimate Door For Online Viewing Of TOLMEC's BBS List");
    EXPECT_EQ(ansi[15], "\x1b[0m");
}

// ---- Menu and the other commands -------------------------------------------------------------

class ViewerMenu : public Viewer {
protected:
    // The two menu files hold different marker texts, so the output tells which was shown and how
    // often. The empty list lets a search run straight to its end message.
    void SetUp() override {
        Viewer::SetUp();
        write_host_file("menu.asc", "PLAIN-MENU\r\n");
        write_host_file("menu.ans", "COLOUR-MENU\r\n");
        write_host_file("USBBS.LST", "");
    }
};

TEST_F(ViewerMenu, WrongCommandsComeBackWithoutTheMenu) {
    // `shown` is the command as the door read it: in upper case and cut at a blank, so \"Q NS\" is
    // reported as (Q), and a blank with a semicolon as ().
    const struct {
        const char* line;
        const char* shown;
    } cases[] = {{"q", "Q"}, {"1ABC", "1ABC"}, {"?", "?"}, {"", ""}, {" ;", ""}, {"Q NS", "Q"}};
    for (const auto& c : cases) {
        std::string out =
            run(menu, {{"Command? ", std::string(c.line) + "\r"}, {"press any key..", " "}, {"Command? ", "x\r"}});
        std::string want = std::string("(") + c.shown + ") is not a command! Please Try again:\r\npress any key..";
        EXPECT_NE(out.find(want), std::string::npos) << c.line << ":\n" << out;
        // Once only: after an error the prompt returns, but the menu is not drawn again.
        EXPECT_EQ(count(out, "PLAIN-MENU"), 1u) << c.line;
        EXPECT_EQ(count(out, "Command? "), 2u) << c.line;
    }
}

// ABC works like a, whereas 1ABC is refused in the test before, so it is the first character that
// counts.
TEST_F(ViewerMenu, FirstLetterPicksTheCommandAndTheMenuComesBack) {
    write_host_file("inst.doc", "INSTRUCTIONS\r\n");
    const struct {
        const char* line;
        std::vector<Viewer::answer> then;  // what the command needs
    } cases[] = {
        {"a", entry("703\r")},
        {"ABC", entry("703\r")},
        {"b", question("N\r", false)},
        {"m", entry("R\r", false)},
        {"s", entry("VA\r")},
        {"t", entry("X\r")},  // the X of a BBS type does not leave the menu
        {"i", {{"press any key..", " "}}},
        {"v", {{"Press any key..", " "}, {"Press any key..", " "}, {"return to Menu.", " "}}},
    };
    for (const auto& c : cases) {
        std::vector<Viewer::answer> script{{"Command? ", std::string(c.line) + "\r"}};
        // The command's own answers go between choosing it and the final X, so the X is typed only
        // at the menu's second prompt.
        script.insert(script.end(), c.then.begin(), c.then.end());
        script.push_back({"Command? ", "X\r"});
        std::string out = run(menu, script);
        // Once at the start and once on coming back from the command.
        EXPECT_EQ(count(out, "PLAIN-MENU"), 2u) << c.line << ":\n" << out;
        EXPECT_EQ(out.find("is not a command"), std::string::npos) << c.line;
    }
}

TEST_F(ViewerMenu, GTogglesBetweenTheTwoMenus) {
    std::string out = run(menu, {{"Command? ", "G\r"}, {"Command? ", "G\r"}, {"Command? ", "X\r"}});
    // Searching from the back finds the second plain menu; were there only one, `third` would
    // equal `first` and the order check would fail.
    size_t first = out.find("PLAIN-MENU"), second = out.find("COLOUR-MENU"), third = out.rfind("PLAIN-MENU");
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(door_state.graphics, 0);
    // A value other than 0 and 1 becomes 1, not 0, so a toggle by plain negation would fail here.
    door_state.graphics = 5;
    graphics_change();
    EXPECT_EQ(door_state.graphics, 1);
    graphics_change();
    EXPECT_EQ(door_state.graphics, 0);
}

TEST_F(ViewerMenu, DocumentsPageOnlyWhileShown) {
    std::string doc;
    for (int i = 1; i <= 12; ++i) doc += "instruction line " + std::to_string(i) + "\r\n";
    write_host_file("inst.doc", doc);
    write_host_file("intro.lst", "INTRO\r\n");
    write_host_file("end.lst", "THE END\r\n");
    // Twelve lines in pages of five stop after 5 and 10, which makes the two prompts counted
    // below.
    real_page_length = 5;
    // A bare return goes on here, unlike at the page prompt of a search.
    std::string out = run(instructions, {{"More: ", "\r"}, {"More: ", "\r"}, {"press any key..", " "}});
    // Paging must be off again after the document, so that later output is not interrupted by
    // prompts.
    EXPECT_EQ(door_state.page_length, 0);
    EXPECT_EQ(count(out, "More: "), 2u) << out;
    EXPECT_NE(out.find("instruction line 12"), std::string::npos);

    // The two equal steps need two separate key waits, since run() looks for each prompt behind
    // the one before.
    out = run(view_bbs_list, {{"Press any key..", " "}, {"Press any key..", " "}, {"return to Menu.", " "}});
    EXPECT_EQ(door_state.page_length, 0);
    size_t intro = out.find("INTRO"), end = out.find("THE END");
    ASSERT_NE(intro, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(intro, end);
}

// intro.lst is not written here. The error takes the place of its text, and the key waits and the
// closing file come as usual.
TEST_F(ViewerMenu, MissingIntroStillShowsTheRest) {
    write_host_file("end.lst", "THE END\r\n");
    std::string out = run(view_bbs_list, {{"Press any key..", " "}, {"Press any key..", " "}, {"return to Menu.", " "}});
    size_t error = out.find("ERROR: Unable to open: intro.lst");
    ASSERT_NE(error, std::string::npos) << out;
    // Searched from the error onwards, so the wait that lets the caller read it must come after
    // it.
    EXPECT_NE(out.find("Press any key..", error), std::string::npos);
    EXPECT_NE(out.find("THE END"), std::string::npos);
}
