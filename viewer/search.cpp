// The five searches over the BBS list: area code, 9600 bit/s, modem type, state, BBS type.
#include <cstring>

#include "door/door.h"
#include "viewer/viewer.h"

namespace {

constexpr const char* modem_chart[] = {
    "             Modem Type Chart",
    "            \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4",
    "  TYPE                   Code   \xB3  TYPE                   Code",
    " \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4",
    "  Hayes VSM               H     \xB3   CCITT V.32 Compatble   V",
    "  USRobotics              U     \xB3   Fastcomm               F",
    "  Microcom                M     \xB3",
    "                    R - Return to Main Menu",
};

constexpr const char* type_chart[] = {
    "              BBS Type Chart",
    "              \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4",
    "  TYPE                   Code   \xB3  TYPE                   Code",
    " \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4",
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

// The list is read in pieces of at most 79 characters, as a line buffer of 80 gives them.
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
    if (colour >= 0) color(colour);
    s_putv("(", door_state.cmdline, message, nullptr);
    if (colour >= 0) color(10);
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
bool scan_list(matcher matches, const char* word, bool newline_before_white) {
    color(10);
    int16_t lines = 0;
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
        if (!matches(line, word)) continue;
        s_putstd(line);
        back_space(int(std::strlen(line)));
        if (++lines == real_page_length) {
            lines = 0;
            if (!page_prompt()) return false;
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

void areacode_search() {
    for (;;) {
        door_state.cmdline[0] = 0;
        clr_screen();
        color(14);
        s_puts("Please Enter Three Digit Area Code: ");
        read_entry();
        if (entry_ok(3)) break;
        wrong_entry(-1, ") is not a valid area code! Please try again");
    }
    clr_screen();
    please_wait();
    char word[sizeof door_state.par];
    take_word(word, sizeof word);
    fp = pc::fopen("USBBS.LST", "rt");
    if (!fp) {
        s_putv("cannot open USBBS.LST..NOTIFY SYSOP!!", nullptr);
        end_of_list_step(false);
        return;
    }
    if (scan_list(areacode_matches, word, false)) end_of_list_step(false);
}

void baud_supp() {
    door_state.cmdline[0] = 0;
    clr_screen();
    color(10);
    s_puts("Search For 9600 Baud BBSs? The list may be Quite Long! (Y or N)");
    read_entry();
    if (door_state.cmdline[0] != 'Y') return;
    clr_screen();
    please_wait();
    char word[sizeof door_state.par];
    take_word(word, sizeof word);
    fp = pc::fopen("USBBS.LST", "rt");
    if (!fp) {
        pc::printf("%s", cannot_open);
        end_of_list_step(false);
        return;
    }
    if (scan_list(baud_matches, word, false)) end_of_list_step(false);
}

void modem_type() {
    for (;;) {
        door_state.cmdline[0] = 0;
        clr_screen();
        color(12);
        s_putstd(modem_chart[0]);
        color(10);
        newline();
        for (int i = 1; i < 8; ++i) {
            s_putstd(modem_chart[i]);
            newline();
        }
        newline();
        color(10);
        s_puts("Please Enter Modem Type-Code to search for: ");
        read_entry();
        if (entry_ok(1)) break;
        wrong_entry(12, ") is not a valid Modem Type! Please try again");
    }
    clr_screen();
    please_wait();
    char word[sizeof door_state.par];
    take_word(word, sizeof word);
    if (word[0] == 'R') {
        newline();  // END
        return;
    }
    fp = pc::fopen("usbbs.lst", "rt");
    if (!fp) {
        pc::printf("%s", cannot_open);
        newline();
        return;
    }
    if (scan_list(modem_matches, word, false)) end_of_list_step(true);
}

void state_search() {
    for (;;) {
        door_state.cmdline[0] = 0;
        clr_screen();
        color(10);
        s_puts("Please Enter Two Letter State Code: ");
        read_entry();
        if (entry_ok(2)) break;
        wrong_entry(12, ") is not a valid code! Please try again");
    }
    clr_screen();
    please_wait();
    char word[sizeof door_state.par];
    take_word(word, sizeof word);
    fp = pc::fopen("USBBS.LST", "rt");
    if (!fp) {
        pc::printf("%s", cannot_open);
        newline();
        return;
    }
    if (scan_list(state_matches, word, false)) end_of_list_step(true);
}

void type_search() {
    for (;;) {
        door_state.cmdline[0] = 0;
        clr_screen();
        color(12);
        s_putstd(type_chart[0]);
        color(10);
        newline();
        for (int i = 1; i < 12; ++i) {
            s_putstd(type_chart[i]);
            newline();
        }
        color(12);
        s_putstd(type_chart[12]);
        newline();
        newline();
        color(10);
        s_puts("Please Enter BBS Type-Code to search for: ");
        read_entry();
        if (entry_ok(1)) break;
        wrong_entry(12, ") is not a valid BBS Type! Please try again");
    }
    clr_screen();
    char word[sizeof door_state.par];
    take_word(word, sizeof word);
    if (word[0] == 'R') {
        newline();  // END
        return;
    }
    please_wait();
    fp = pc::fopen("USBBS.LST", "rt");
    if (!fp) {
        pc::printf("%s", cannot_open);
        newline();
        return;
    }
    if (scan_list(type_matches, word, true)) end_of_list_step(true);
}
