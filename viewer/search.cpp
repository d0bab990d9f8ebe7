// The five searches over the BBS list: area code, 9600 bit/s, modem type, state, BBS type.
#include <cstring>
#include <span>

#include "door/door.h"
#include "viewer/viewer.h"

namespace {

constexpr const char* modem_chart[] = {
    "             Modem Type Chart",
    "            \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4",
    "  TYPE                   Code   \xB3  TYPE                   Code",
    // One row in two literals: the rule, then the cross under the column divider.
    (" \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
     "\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"),
    "  Hayes VSM               H     \xB3   CCITT V.32 Compatble   V",
    "  USRobotics              U     \xB3   Fastcomm               F",
    "  Microcom                M     \xB3",
    "                    R - Return to Main Menu",
};

constexpr const char* type_chart[] = {
    "              BBS Type Chart",
    "              \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4",
    "  TYPE                   Code   \xB3  TYPE                   Code",
    // One row in two literals: the rule, then the cross under the column divider.
    (" \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
     "\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"),
    " Auntie                   A     \xB3   GT Powercomm           P",
    " PCBoard                  B     \xB3   QuickBBS/RemoteAccess  Q",
    " Pheonix/Collie/Collosus  C     \xB3   Searchlight            S",
    " dBBS                     D     \xB3   TBBS or TCOMM          T",
    " GAP                      G     \xB3   Wildcat!               W",
    " Opus/Maximus             O     \xB3   BBS-PC,TAG,RyBBS,Fido  X",
    "                                \xB3   WWIV, Genesis Oracomm",
    "                                \xB3   Spitfire or Custom",
    "                     R - Return to Main Menu",
};

constexpr const char* cannot_open = "cannot open USBBS.LST";

constexpr int no_colour = -1;

// The list is read in pieces of at most 79 characters, as a line buffer of 80 gives them;
// a longer line comes in several pieces, which belong together.
constexpr int line_size = 80;

// True when the entry holds something other than the word delimiters.
bool entry_has_word() {
    for (const char* p = door_state.cmdline; *p; ++p)
        if (*p != ' ' && *p != ';') return true;
    return false;
}

bool entry_ok(size_t length) { return std::strlen(door_state.cmdline) == length && entry_has_word(); }

// A wrong entry: the entry as typed between parentheses and the search's complaint.
void wrong_entry(int colour, const char* message) {
    newline();
    if (colour != no_colour) color(colour);
    s_putv("(", door_state.cmdline, message, nullptr);
    if (colour != no_colour) color(10);
    door_state.cmdline[0] = 0;
    newline();
    s_putv("press any key..", nullptr);
    wait_keypress();
}

void close_list() {
    if (fp) pc::fclose(fp);
    fp = nullptr;
}

// MORE: false when the caller stops the search.
bool page_prompt() {
    for (;;) {
        door_state.cmdline[0] = 0;
        color(10);
        s_putstd("More: (Y)es or (N)o? ");
        color(15);
        get_cmdline();
        if (door_state.DUMP_USER == 1) end_session();
        if (std::strlen(door_state.cmdline) == 1) {
            if (door_state.cmdline[0] == 'N') {
                close_list();
                newline();
                color(14);
                s_putstd("Search Aborted...Press any Key");
                wait_keypress();
                return false;
            }
            if (door_state.cmdline[0] == 'Y') {
                clr_screen();
                return true;
            }
        }
        newline();
    }
}

using matcher = bool (*)(const char* line, const char* word);

// The scanning header and the scan of the open list; false when the caller stopped it.
// Told to end (a lost carrier, the sysop), the door ends at the next line, as it would at
// the next prompt, however much of the list is left.
bool scan_list(matcher matches, const char* word, bool newline_before_white) {
    color(10);
    int16_t lines = 0;
    // Each page fits the caller's screen as it is when the page starts.
    int16_t page = page_length_now(uint8_t(real_page_length));
    s_putstd("Scanning \"Tolmec's BBS List\"....");
    if (newline_before_white) {
        newline();
        color(15);
    } else {
        color(15);
        newline();
    }
    char line[line_size];
    while (pc::fgets(line, line_size, fp)) {
        if (door_state.DUMP_USER == 1) {
            close_list();
            end_session();
        }
        // Every column a search compares lies within the first piece, so it decides for the
        // whole line; the line is then shown to its line feed, however many pieces that takes.
        const bool listed = matches(line, word);
        int length = 0;
        for (;;) {
            const size_t n = std::strlen(line);
            if (listed) {
                s_putstd(line);
                length += int(n);
            }
            if (n == 0 || line[n - 1] == '\n' || !pc::fgets(line, line_size, fp)) break;
        }
        if (!listed) continue;
        back_space(length);
        if (++lines == page) {
            lines = 0;
            if (!page_prompt()) return false;
            page = page_length_now(uint8_t(real_page_length));
        }
    }
    return true;
}

// The end of the list: its message, a key, and the extra line of the searches with END.
void end_of_list_step(bool with_end) {
    close_list();
    color(14);
    s_putv("End Of List.  Press any key...", nullptr);
    wait_keypress();
    newline();
    if (with_end) newline();
}

void read_entry() {
    get_cmdline();
    if (door_state.DUMP_USER == 1) end_session();
}

void please_wait() {
    color(14);
    s_putstd("Please wait...");
}

// The word the search compares with, kept apart from par for the whole scan.
void take_word(char* word, size_t size) {
    get_nextpar();
    size_t n = 0;
    for (; n + 1 < size && door_state.par[n]; ++n) word[n] = door_state.par[n];
    word[n] = 0;
}

}  // namespace

// ---- Column tests ----------------------------------------------------------------------------
// A line shorter than the compared column never matches; the bytes beyond its end are not looked at.

bool areacode_matches(const char* line, const char* word) {
    return std::strlen(line) >= 3 && std::strncmp(line, word, 3) == 0;
}

bool state_matches(const char* line, const char* word) {
    return std::strlen(line) >= 15 && std::strncmp(line + 13, word, 2) == 0;
}

bool type_matches(const char* line, const char* word) {
    return word[0] != 0 && std::strlen(line) >= 46 && line[45] == word[0];
}

bool baud_matches(const char* line, const char*) { return std::strlen(line) >= 51 && line[50] == '9'; }

bool modem_matches(const char* line, const char* word) {
    size_t n = std::strlen(line);
    return word[0] != 0 && ((n >= 52 && line[51] == word[0]) || (n >= 53 && line[52] == word[0]));
}

// ---- The searches -------------------------------------------------------------------------------
// One procedure runs every search; what tells them apart is a row of the table below.

namespace {


// A chart above the prompt: the title in its colour, the body in another, the last row
// (the R key) in a colour of its own where the chart gives one, then an empty line.
struct search_chart {
    std::span<const char* const> rows;
    int title_colour, body_colour, foot_colour;
};

constexpr search_chart modem_type_chart{modem_chart, 12, 10, no_colour};
constexpr search_chart bbs_type_chart{type_chart, 12, 10, 12};

enum class entry_rule { exact_length, yes_question };
enum class return_key { none, before_please_wait, after_please_wait };
enum class open_failure_text { to_caller, local_only };
enum class after_open_failure { end_of_list, end_step };

// What sets one search apart from the others; a field left out takes the usual value.
struct search_rules {
    const search_chart* chart = nullptr;  // nullptr: the prompt alone
    int prompt_colour = 10;
    const char* prompt = "";
    entry_rule entry = entry_rule::exact_length;
    size_t entry_length = 0;       // with exact_length
    int wrong_colour = no_colour;  // no_colour: the complaint in the prompt's colour
    const char* wrong_message = "";
    return_key r_key = return_key::none;
    const char* list_name = "USBBS.LST";
    matcher matches = nullptr;
    open_failure_text failure_text = open_failure_text::local_only;
    after_open_failure failure_then = after_open_failure::end_of_list;
    bool header_newline_first = false;  // the scanning header's line end comes before its white
    bool end_step = false;              // one more line end after the end of the list
};

constexpr search_rules areacode_rules{
    .prompt_colour = 14,
    .prompt = "Please Enter Three Digit Area Code: ",
    .entry_length = 3,
    .wrong_message = ") is not a valid area code! Please try again",
    .matches = areacode_matches,
    .failure_text = open_failure_text::to_caller,
};

constexpr search_rules baud_rules{
    .prompt = "Search For 9600 Baud BBSs? The list may be Quite Long! (Y or N)",
    .entry = entry_rule::yes_question,
    .matches = baud_matches,
};

constexpr search_rules modem_rules{
    .chart = &modem_type_chart,
    .prompt = "Please Enter Modem Type-Code to search for: ",
    .entry_length = 1,
    .wrong_colour = 12,
    .wrong_message = ") is not a valid Modem Type! Please try again",
    .r_key = return_key::after_please_wait,
    .list_name = "usbbs.lst",
    .matches = modem_matches,
    .failure_then = after_open_failure::end_step,
    .end_step = true,
};

constexpr search_rules state_rules{
    .prompt = "Please Enter Two Letter State Code: ",
    .entry_length = 2,
    .wrong_colour = 12,
    .wrong_message = ") is not a valid code! Please try again",
    .matches = state_matches,
    .failure_then = after_open_failure::end_step,
    .end_step = true,
};

constexpr search_rules type_rules{
    .chart = &bbs_type_chart,
    .prompt = "Please Enter BBS Type-Code to search for: ",
    .entry_length = 1,
    .wrong_colour = 12,
    .wrong_message = ") is not a valid BBS Type! Please try again",
    .r_key = return_key::before_please_wait,
    .matches = type_matches,
    .failure_then = after_open_failure::end_step,
    .header_newline_first = true,
    .end_step = true,
};

void show_chart(const search_chart& c) {
    color(c.title_colour);
    s_putstd(c.rows.front());
    color(c.body_colour);
    newline();
    for (size_t i = 1; i + 1 < c.rows.size(); ++i) {
        s_putstd(c.rows[i]);
        newline();
    }
    if (c.foot_colour != no_colour) color(c.foot_colour);
    s_putstd(c.rows.back());
    newline();
    newline();
}

// INPUTLOOP: false when the 9600 question was not answered with Y.
bool read_search_entry(const search_rules& s) {
    for (;;) {
        door_state.cmdline[0] = 0;
        clr_screen();
        if (s.chart) show_chart(*s.chart);
        color(s.prompt_colour);
        s_puts(s.prompt);
        read_entry();
        if (s.entry == entry_rule::yes_question) return door_state.cmdline[0] == 'Y';
        if (entry_ok(s.entry_length)) return true;
        wrong_entry(s.wrong_colour, s.wrong_message);
    }
}

void run_search(const search_rules& s) {
    if (!read_search_entry(s)) return;
    clr_screen();
    char word[sizeof door_state.par];
    take_word(word, sizeof word);
    const bool leaving = word[0] == 'R';
    if (s.r_key == return_key::before_please_wait && leaving) {
        newline();  // END
        return;
    }
    please_wait();
    if (s.r_key == return_key::after_please_wait && leaving) {
        newline();  // END
        return;
    }
    fp = pc::fopen(s.list_name, "rt");
    if (!fp) {
        if (s.failure_text == open_failure_text::to_caller)
            s_putv("cannot open USBBS.LST..NOTIFY SYSOP!!", nullptr);
        else
            pc::printf("%s", cannot_open);
        if (s.failure_then == after_open_failure::end_of_list)
            end_of_list_step(s.end_step);
        else
            newline();  // END
        return;
    }
    if (scan_list(s.matches, word, s.header_newline_first)) end_of_list_step(s.end_step);
}

}  // namespace

void areacode_search() { run_search(areacode_rules); }
void baud_supp() { run_search(baud_rules); }
void modem_type() { run_search(modem_rules); }
void state_search() { run_search(state_rules); }
void type_search() { run_search(type_rules); }
