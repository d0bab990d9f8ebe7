// The list viewer's entry: start-up, the start banner and the main menu.
#include <cstring>
#include <initializer_list>

#include "door/door.h"
#include "viewer/viewer.h"

const char* progname = "Tolmec Door";

const char* const menu_g = "menu.ans";
const char* const menu_n = "menu.asc";
const char* const bbs_list = "usbbs.lst";
const char* const list_intro = "intro.lst";
const char* const end_of_list = "end.lst";
const char* const doc_filename = "inst.doc";

pc::stream* fp = nullptr;
int16_t real_page_length = 0;

void end_session() {
    close_door();
    end_door(1);
}

// ---- Start banner ----------------------------------------------------------------------------

namespace {

constexpr int glyph_rows = 7, glyph_width = 5;
constexpr char row_letters_top = static_cast<char>(0xDC);     // lower half block
constexpr char row_letters_middle = static_cast<char>(0xDB);  // full block
constexpr char row_letters_bottom = static_cast<char>(0xDF);  // upper half block

struct glyph {
    char letter;
    const char* rows[glyph_rows];
};

// Drawn with '#'; the top row becomes lower half blocks and the bottom row upper half
// blocks, so the letters sit in the middle of their cells.
constexpr glyph font[] = {
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "#   #", "#   #", "#   #", "#   #"}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'C', {" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
};

// One text row of a word in block letters, letters one blank apart.
void logo_row(const char* word, int row, char* out) {
    char block = row == 0 ? row_letters_top : row == glyph_rows - 1 ? row_letters_bottom : row_letters_middle;
    int n = 0;
    for (const char* w = word; *w; ++w) {
        if (w != word) out[n++] = ' ';
        for (const glyph& g : font) {
            if (g.letter != *w) continue;
            for (int i = 0; i < glyph_width; ++i) out[n++] = g.rows[row][i] == '#' ? block : ' ';
        }
    }
    out[n] = 0;
}

void put_line(const char* text) {
    s_putstd(text);
    newline();
}

// Joins up to six pieces into one line and writes it.
void put_pieces(const char* a, const char* b, const char* c = "", const char* d = "", const char* e = "",
                const char* f = "") {
    char line[256];
    int n = 0;
    for (const char* piece : {a, b, c, d, e, f})
        for (const char* p = piece; *p && n < int(sizeof line) - 1; ++p) line[n++] = *p;
    line[n] = 0;
    put_line(line);
}

constexpr const char* tag_line = "The Ultimate Door For Online Viewing Of TOLMEC's BBS List";

void plain_banner() {
    char row[64];
    for (int r = 0; r < glyph_rows; ++r) {
        logo_row("TOLMEC", r, row);
        put_pieces("    ", row);
    }
    for (int r = 0; r < glyph_rows; ++r) {
        logo_row("DOOR", r, row);
        put_pieces("              ", row, r == glyph_rows - 1 ? "  Ver. 1.1" : "");
    }
    put_pieces("     ", tag_line);
}

void ansi_banner() {
    char row[64];
    for (int r = 0; r < glyph_rows; ++r) {
        logo_row("TOLMEC", r, row);
        if (r == 0)
            put_pieces("\x1b[4C\x1b[44m \x1b[0;1;33;44m", row, " \x1b[40m");
        else
            put_pieces("\x1b[44m\x1b[4C ", row, " \x1b[40m");
    }
    for (int r = 0; r < glyph_rows; ++r) {
        logo_row("DOOR", r, row);
        put_pieces("\x1b[44m\x1b[14C ", row, r == glyph_rows - 1 ? " \x1b[1C\x1b[0;34mVer. 1.1" : " \x1b[40m");
    }
    put_pieces("\x1b[6C\x1b[1;31m", tag_line);
    put_line("\x1b[0m");
}

}  // namespace

void show_banner() {
    if (door_state.graphics == 0)
        plain_banner();
    else
        ansi_banner();
}

// ---- Main menu ---------------------------------------------------------------------------------

namespace {

// The "not a command" answer; the menu files leave room for it in rows 16 to 18.
void wrong_command() {
    color(5);
    s_putv("(", door_state.par, ") is not a command! Please Try again:", nullptr);
    door_state.cmdline[0] = 0;
    door_state.par[0] = 0;
    newline();
    s_putv("press any key..", nullptr);
    wait_keypress();
    clear_row(16);
    clear_row(17);
    clear_row(18);
    pos_cursor(16, 1);
}

}  // namespace

void menu() {
    for (;;) {
        // LOOP: the menu, then the prompt.
        display_file(door_state.graphics ? menu_g : menu_n);
        for (;;) {
            // LOOP2: the prompt alone, after a wrong command.
            color(10);
            s_puts("Command? ");
            get_cmdline();
            if (door_state.DUMP_USER == 1) end_session();
            // An empty line has no word; it gets the wrong-command answer (with "()"),
            // on a line of its own like any other answer.
            bool word = get_nextpar() != 0;
            if (!word) door_state.par[0] = 0;
            newline();
            char key = word ? door_state.par[0] : 0;
            switch (key) {
            case 'A': areacode_search(); break;
            case 'B': baud_supp(); break;
            case 'G': graphics_change(); break;
            case 'I': instructions(); break;
            case 'M': modem_type(); break;
            case 'S': state_search(); break;
            case 'T': type_search(); break;
            case 'V': view_bbs_list(); break;
            case 'X': return;
            default:
                wrong_command();
                continue;
            }
            break;  // a command ran: the menu again
        }
    }
}

// ---- Entry -------------------------------------------------------------------------------------

namespace {

// A missing file shows only when a caller asks for it; the sysop hears of all of them at
// the start, in one line.
void warn_missing_files() {
    const char* const names[] = {"USBBS.LST", menu_g, menu_n, doc_filename, list_intro, end_of_list};
    char text[160] = "Warning: missing in the current directory:";
    bool first = true;
    for (const char* name : names) {
        if (pc::stream* s = pc::fopen(name, "r")) {
            pc::fclose(s);
            continue;
        }
        std::strcat(text, first ? " " : ", ");
        std::strcat(text, name);
        first = false;
    }
    if (!first) pc::warn_sysop(text);
}

}  // namespace

int tolmec_main(int argc, char** argv, int open_args) {
    door_state.FORCEOFFHOOK = 1;
    door_state.USERSFILE = 0;
    door_state.LOGOFFMSG = 0;

    const char* first = argc > 1 ? argv[1] : nullptr;
    const char* second = argc > 2 ? argv[2] : nullptr;
    // No argument reads as an empty one: the sysop never meets the C library's "(null)".
    pc::printf("command paramameter %s\n", first ? first : "");

    open_door(first, open_args >= 2 ? second : nullptr, nullptr);
    warn_missing_files();

    color(12);
    newline();
    s_putstd("TOLMEC DOOR Version 1.1");
    newline();
    color(10);
    // A BBS may start the door while the caller's Enter is still on its way.
    drop_typeahead();
    s_putstd("Press any key....");
    wait_keypress();
    clr_screen();

    real_page_length = door_state.page_length;
    door_state.page_length = 0;

    show_banner();
    color(10);
    force_enter();

    menu();

    color(12);
    s_putv("Thanks for using TOLMEC DOOR!", nullptr);
    newline();
    newline();
    close_door();
    end_door(0);
}
