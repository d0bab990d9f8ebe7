// The sysop's terminal: the text page drawn with ncurses (CP437 as Unicode, CGA colours)
// and the terminal's keys read into the BIOS keyboard. Headless when there is none.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <ncursesw/curses.h>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/core/core_internal.h"
#include "pc/core/cp437.h"
#include "pc/host/host.h"

namespace pc {

namespace {

constexpr int64_t key_poll_ns = 1'000'000;  // terminal keys looked at this often while busy
constexpr int64_t draw_ns = 10'000'000;     // the page drawn at most this often while busy
constexpr int escape_delay_ms = 25;
constexpr int64_t notice_ns = 4'000'000'000;  // how long the 24-row notice stays

// CGA colour numbers to curses': the PC counts blue first, curses red.
constexpr short cga_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class colours { none, eight, sixteen };

struct console_state {
    bool headless = true;
    SCREEN* term = nullptr;
    FILE* out = nullptr;
    FILE* in = nullptr;
    bool own_out = false, own_in = false;
    bool suspended = false;
    // The terminal is the program's controlling terminal: its hang-up also sends SIGHUP.
    bool controlling = false;
    bool lost = false;  // it hung up; never looked at again
    bool utf8 = true;
    colours colour = colours::none;
    uint64_t drawn_generation = ~uint64_t(0);
    uint64_t bells_heard = 0;
    int drawn_lines = -1, drawn_cols = -1;
    bool last_row_hidden = false;  // a 24-row terminal: the page without its bottom row
    int64_t notice_until = 0;      // the 24-row notice shows over the terminal's last row until then
    int64_t last_draw = INT64_MIN, last_keys = INT64_MIN;
    std::vector<core::term_key> pending;  // codes read but not yet a whole key
};
console_state con;

// Set when the console is chosen, once the program has named its lines.
bool stderr_is_caller = false;
// Headless on the host, a report also goes to standard error at once (not when that is
// the caller's line, nor on a board without a sysop).
bool reports_to_stderr = false;
// Lines for standard error at the end, when the terminal no longer holds the page.
std::string told_at_end;

// The host board chooses its console only once the lines are named: a drop file may name
// standard input as the caller's line. Until then reports wait here for standard error.
bool choice_pending = false;
std::string reports_held;
// TOLMEC_CONSOLE's terminal, opened and checked at the start; -1 for none named.
int named_console = -1;
std::string named_console_path;

// What standard error gets from us: short lines of printable ASCII. A BBS may relay it
// to the caller, whose terminal must not meet our control bytes or our code page.
constexpr size_t stderr_line_limit = 200;
}  // namespace

void host_console::tell_stderr(std::string_view text) {
    std::string out;
    size_t col = 0;
    for (const char ch : text) {
        const uint8_t b = uint8_t(ch);
        if (b == '\n') {
            out += '\n';
            col = 0;
            continue;
        }
        if (b == '\r') continue;
        if (col++ >= stderr_line_limit) continue;
        out += b >= 32 && b < 127 ? char(b) : '?';
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

std::string host_console::shown_value(std::string_view value) {
    constexpr size_t shown_max = 60;
    const bool plain = value.size() <= shown_max && std::all_of(value.begin(), value.end(), [](char ch) {
        return ch > ' ' && ch < 127 && ch != '"' && ch != '\\';
    });
    if (plain) return std::string(value);
    std::string out = "\"";
    for (const char ch : value.substr(0, shown_max)) {
        const uint8_t b = uint8_t(ch);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += ch;
        } else if (b < ' ' || b >= 127) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
    if (value.size() > shown_max) out += "...";
    return out;
}

namespace {

// What a cell shows on a terminal that is not UTF-8: one printable ASCII character, the
// nearest to the glyph, never a control byte (a C1 byte there may start a sequence).
constexpr char cp437_ascii[257] =
    " ???????????????" "><|!PS-|^v><L-^v"  // 00h
    " !\"#$%&'()*+,-./" "0123456789:;<=>?"  // 20h
    "@ABCDEFGHIJKLMNO" "PQRSTUVWXYZ[\\]^_"  // 40h
    "`abcdefghijklmno" "pqrstuvwxyz{|}~?"  // 60h
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf"  // 80h
    "aiounNao?--?\?!<>" "###|++++++|+++++"  // A0h
    "++++-++++++++-++" "+++++++++++#####"  // C0h
    "aBGpSsutFTOd?fe?" "=?><||/~o..?n2# ";  // E0h
static_assert(sizeof cp437_ascii == 257);

char ascii_stand_in(uint8_t b) { return cp437_ascii[b]; }

short colour_pair(uint8_t fg, uint8_t bg) {
    switch (con.colour) {
        case colours::sixteen: return short(1 + bg * 16 + fg);
        case colours::eight: {
            const int n = 1 + bg * 8 + (fg & 7);
            return n < COLOR_PAIRS ? short(n) : 0;
        }
        default: return 0;
    }
}

void set_up_colours() {
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 129) {
        con.colour = colours::sixteen;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg)
                init_pair(short(1 + bg * 16 + fg), short(cga_to_curses[fg & 7] + (fg & 8)), cga_to_curses[bg]);
    } else if (COLORS >= 8) {
        con.colour = colours::eight;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg)
                if (1 + bg * 8 + fg < COLOR_PAIRS) init_pair(short(1 + bg * 8 + fg), cga_to_curses[fg], cga_to_curses[bg]);
    }
}

// The console's own word to the sysop, over a row of the page.
void notice_row(int row, const char* text) {
    attrset(A_REVERSE);
    mvaddnstr(row, 0, text, COLS);
    attrset(A_NORMAL);
    clrtoeol();
}

void draw(bool force) {
    const text_page& page = screen();
    if (page.bells != con.bells_heard) {
        con.bells_heard = page.bells;
        beep();
    }
    const int64_t now = core::host_ns();
    const bool notice_over = con.notice_until != 0 && now >= con.notice_until;
    if (!force && !notice_over && page.generation == con.drawn_generation && LINES == con.drawn_lines &&
        COLS == con.drawn_cols)
        return;
    con.drawn_generation = page.generation;
    con.drawn_lines = LINES;
    con.drawn_cols = COLS;
    con.last_draw = now;
    if (notice_over) con.notice_until = 0;

    // One row short, the second status row goes: every row the door writes to (its window,
    // where the prompts and the typing are, and the first status row) stays in sight. The
    // sysop is told so for a moment, over the last row, each time the terminal becomes so.
    const bool last_row_hidden = LINES == text_page::rows - 1 && COLS >= text_page::cols;
    if (last_row_hidden && !con.last_row_hidden) con.notice_until = now + notice_ns;
    if (!last_row_hidden) con.notice_until = 0;
    con.last_row_hidden = last_row_hidden;
    const bool small = !last_row_hidden && (LINES < text_page::rows || COLS < text_page::cols);
    const int rows = std::min(int(text_page::rows), small ? LINES - 1 : LINES);
    const int cols = std::min(text_page::cols, COLS);
    cchar_t line[text_page::cols];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const cell& x = page.cells[r][c];
            const uint8_t fg = x.attr & 0x0F, bg = (x.attr >> 4) & 0x07;
            attr_t a = A_NORMAL;
            if ((fg & 8) && con.colour != colours::sixteen) a |= A_BOLD;
            if (x.attr & 0x80) a |= A_BLINK;
            if (con.colour == colours::none && bg != 0) a |= A_REVERSE;
            wchar_t wch[2] = {con.utf8 ? wchar_t(core::cp437_to_unicode(x.ch)) : wchar_t(ascii_stand_in(x.ch)), 0};
            setcchar(&line[c], wch, a, colour_pair(fg, bg), nullptr);
        }
        mvadd_wchnstr(r, 0, line, cols);
    }
    if (small) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "This terminal is %dx%d; the local screen needs 80x25 (showing what fits).",
                      COLS, LINES);
        notice_row(LINES - 1, msg);
    }
    if (con.notice_until != 0) notice_row(rows - 1, "tolmec: 24-row terminal: the second status row is not shown");
    const int cur_row = page.cur_row;
    if (cur_row >= 0 && cur_row < rows && page.cur_col < cols) {
        curs_set(1);
        move(cur_row, page.cur_col);
    } else {
        curs_set(0);
    }
    refresh();
}

void read_keys() {
    con.last_keys = core::host_ns();
    wint_t wch = 0;
    for (;;) {
        const int rc = get_wch(&wch);
        if (rc == ERR) break;
        if (rc == KEY_CODE_YES && wch == KEY_RESIZE) {
            con.drawn_generation = ~uint64_t(0);
            continue;
        }
        con.pending.push_back({int(wch), rc == KEY_CODE_YES});
    }
    size_t at = 0;
    while (at < con.pending.size()) {
        const auto ev = core::decode_terminal_key(std::span(con.pending).subspan(at));
        if (ev.used == 0) break;
        at += ev.used;
        if (ev.what == core::pc_key_event::kind::key)
            push_key(ev.key);
        else if (ev.what == core::pc_key_event::kind::brk)
            raise_break();
    }
    con.pending.erase(con.pending.begin(), con.pending.begin() + long(at));
}

bool open_terminal(FILE* out, FILE* in, const char* what) {
    con.term = newterm(nullptr, out, in);
    if (!con.term) {
        host_console::tell_stderr(std::string("TOLMEC_CONSOLE: cannot use ") + what + " as the local screen (TERM=" +
                          (std::getenv("TERM") ? std::getenv("TERM") : "unset") + "); running without one");
        return false;
    }
    set_term(con.term);
    con.out = out;
    con.in = in;
    con.headless = false;
    con.controlling = tcgetsid(fileno(in)) == getsid(0);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(escape_delay_ms);
    set_up_colours();
    draw(true);
    return true;
}

// The page as text, with SGR colours if asked: for the terminal's normal screen after the
// end, and for the sysop's last-screen file.
// `joined`: a row that ran on continues on the same line, so a message the page wrapped at
// 80 columns reads as one line (for standard error, where a sysop's grep looks for it).
std::string page_text(bool colour, bool skip_blank_rows, int width = text_page::cols, bool utf8 = con.utf8,
                      bool joined = false) {
    const text_page& page = screen();
    int last = -1;
    for (int r = 0; r < text_page::rows; ++r)
        for (int c = 0; c < text_page::cols; ++c)
            if (page.cells[r][c].ch != ' ' && page.cells[r][c].ch != 0) last = r;
    static constexpr int ansi_of_cga[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::string text;
    for (int r = 0; r <= last; ++r) {
        const bool runs_on = joined && page.ran_on[r] && r < last;
        int end = std::min(width, int(text_page::cols));
        // A blank where it ran on parts two words: it stays.
        while (!runs_on && end > 0 && (page.cells[r][end - 1].ch == ' ' || page.cells[r][end - 1].ch == 0)) --end;
        if (end == 0 && skip_blank_rows) {
            if (r > 0 && joined && page.ran_on[r - 1]) text += "\n";  // the line that ran on ends here
            continue;
        }
        int attr = -1;
        for (int c = 0; c < end; ++c) {
            const cell& x = page.cells[r][c];
            if (colour && x.attr != attr) {
                attr = x.attr;
                text += "\x1b[0;";
                if (attr & 0x08) text += "1;";
                text += std::to_string(30 + ansi_of_cga[attr & 7]) + ";" + std::to_string(40 + ansi_of_cga[(attr >> 4) & 7]) + "m";
            }
            text += host_console::cell_text(x.ch, utf8);
        }
        if (colour) text += "\x1b[0m";
        if (!runs_on) text += "\n";
    }
    return text;
}

void print_page(FILE* f, bool colour, bool skip_blank_rows, int width) {
    std::fputs(page_text(colour, skip_blank_rows, width).c_str(), f);
    std::fflush(f);
}

// TOLMEC_LAST_SCREEN: the page as the program left it, into the file the sysop named.
void write_last_screen() {
    const char* path = std::getenv("TOLMEC_LAST_SCREEN");
    if (!path || !*path) return;
    const std::string text = page_text(false, true);
    // Never waits at the end: a FIFO with no reader is a file that cannot be written.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
    bool written = fd >= 0;
    std::string why = written ? "" : std::strerror(errno);
    for (size_t at = 0; written && at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = n < 0 ? std::strerror(errno) : "short write";
            written = false;
            break;
        }
        at += size_t(n);
    }
    if (fd >= 0 && ::close(fd) != 0 && written) {
        why = std::strerror(errno);
        written = false;
    }
    if (!written) told_at_end += setting_as_given("TOLMEC_LAST_SCREEN") + (": cannot write: " + why) + "\n";
}

void close_files() {
    if (con.own_in && con.in) std::fclose(con.in);
    if (con.own_out && con.out && con.out != con.in) std::fclose(con.out);
    con.in = con.out = nullptr;
    con.own_in = con.own_out = false;
}

bool terminal_hung_up() {
    pollfd p{fileno(con.in), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

// The window closed or the line to the terminal dropped: it reads end of file for good,
// so it is let go (polling it would only wake us at once, again and again).
void lose_terminal() {
    if (!con.suspended) endwin();
    delscreen(con.term);
    con.term = nullptr;
    close_files();
    con.headless = true;
    con.suspended = false;
    con.lost = true;
    terminal_gone();
}

// The console as TOLMEC_CONSOLE names it, else standard output's terminal when that is
// not the caller's line; else none.
void open_chosen_console() {
    const char* setting = std::getenv("TOLMEC_CONSOLE");
    if (setting && std::strcmp(setting, "none") == 0) return;
    if (named_console >= 0) {
        const int fd = named_console;
        named_console = -1;
        FILE* f = on_a_com_line(fd) ? nullptr : fdopen(fd, "r+");
        if (!f) {
            ::close(fd);
            if (reports_to_stderr)
                host_console::tell_stderr("TOLMEC_CONSOLE=" + named_console_path + ": the caller's line; running without a local screen");
            return;
        }
        con.own_in = con.own_out = true;
        con.in = con.out = f;
        if (!open_terminal(f, f, named_console_path.c_str())) close_files();
        return;
    }
    if (!isatty(STDOUT_FILENO) || on_a_com_line(STDOUT_FILENO)) return;
    FILE* in = stdin;
    if (!isatty(STDIN_FILENO) || on_a_com_line(STDIN_FILENO)) {
        // Keys come from the terminal standard output is on, not from a redirected input.
        const char* tty = ttyname(STDOUT_FILENO);
        in = tty ? std::fopen(tty, "re") : nullptr;
        if (!in) return;
        con.own_in = true;
    }
    if (!open_terminal(stdout, in, "standard output")) close_files();
}

}  // namespace

namespace host_console {

std::string cell_text(uint8_t byte, bool utf8) {
    return utf8 ? core::cp437_to_utf8(byte) : std::string(1, ascii_stand_in(byte));
}

void console_set_headless() {
    con = console_state{};
    con.headless = true;
    stderr_is_caller = false;
    reports_to_stderr = false;
    choice_pending = false;
    reports_held.clear();
}

bool console_headless() { return con.headless; }

bool console_setting_fits(std::string& why) {
    const char* setting = std::getenv("TOLMEC_CONSOLE");
    if (!setting || !*setting || std::strcmp(setting, "none") == 0) return true;
    const std::string name = std::string("TOLMEC_CONSOLE=") + setting + ": ";
    const char* must = "; the local screen must be a terminal, or none";
    // Only a device is opened: a file is never written over, a FIFO never waited on.
    struct stat st {};
    if (::stat(setting, &st) != 0) {
        why = name + std::strerror(errno) + must;
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        why = name + file_kind_text(st, false) + must;
        return false;
    }
    const int fd = ::open(setting, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = name + std::strerror(errno) + must;
        return false;
    }
    if (!isatty(fd)) {
        ::close(fd);
        why = name + file_kind_text(st, false) + must;
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (named_console >= 0) ::close(named_console);
    named_console = fd;
    named_console_path = setting;
    return true;
}

void console_power_on() {
    console_set_headless();
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    con.utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    choice_pending = true;
}

void console_choose() {
    if (!choice_pending) return;
    choice_pending = false;
    stderr_is_caller = on_a_com_line(STDERR_FILENO);
    reports_to_stderr = !stderr_is_caller;
    open_chosen_console();
    if (con.headless && reports_to_stderr) host_console::tell_stderr(reports_held);
    reports_held.clear();
}

void console_service() {
    if (con.headless || con.suspended) return;
    const int64_t now = core::host_ns();
    if (con.last_keys == INT64_MIN || now - con.last_keys >= key_poll_ns) read_keys();
    if (con.last_draw == INT64_MIN || now - con.last_draw >= draw_ns) draw(false);
}

void console_before_sleep(std::vector<pollfd>& fds) {
    if (con.headless || con.suspended) return;
    read_keys();
    draw(false);
    fds.push_back({fileno(con.in), POLLIN, 0});
}

void console_after_sleep(std::span<const pollfd> fds) {
    if (con.headless || con.suspended) return;
    for (const pollfd& p : fds) {
        if (p.fd != fileno(con.in) || !p.revents) continue;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return lose_terminal();
        read_keys();
    }
}

void tell_sysop_at_end(const std::string& text) { told_at_end += text + "\n"; }

bool console_present() {
    console_choose();
    return !con.headless;
}

bool console_took_hangup() {
    if (!con.controlling) return false;
    if (!con.lost && !con.headless && terminal_hung_up()) lose_terminal();
    return con.lost;
}

void console_suspend() {
    host_console::console_choose();
    if (con.headless || con.suspended) return;
    draw(false);
    def_prog_mode();
    endwin();
    con.suspended = true;
}

void console_resume() {
    if (con.headless || !con.suspended) return;
    if (terminal_hung_up()) return lose_terminal();  // it went away while the child had it
    con.suspended = false;
    reset_prog_mode();
    clearok(curscr, TRUE);
    draw(true);
}

void reporting(const std::string& text) {
    // Headless, the page scrolls on and would have lost the reason by the end: say it now.
    if (choice_pending) reports_held += text + (!text.empty() && text.back() == '\n' ? "" : "\n");
    else if (con.headless && reports_to_stderr) tell_stderr(text);
}

void reported() {
    // Drawn now: what comes next may be a long wait (a listening line), with no draw in it.
    if (!con.headless && !con.suspended) draw(false);
}

void shut_down() {
    // A program that ends before it read a key or opened a line ends in its start: what it
    // wrote is why, and so it is told on standard error when nobody sees the page.
    const bool ended_in_start = choice_pending;
    host_console::console_choose();
    write_last_screen();
    if (con.headless) {
        if (!stderr_is_caller) {
            if (ended_in_start) host_console::tell_stderr(page_text(false, true, text_page::cols, con.utf8, true));
            host_console::tell_stderr(told_at_end);
        }
        told_at_end.clear();
        return;
    }
    if (con.suspended) console_resume();
    con.notice_until = 0;  // the last screen is the page's alone
    draw(true);
    // Terminals with an alternate screen lose the page at endwin: show it again below.
    const char* leave_alternate = tigetstr(const_cast<char*>("rmcup"));
    const bool alternate = leave_alternate && leave_alternate != reinterpret_cast<char*>(-1) && *leave_alternate;
    const int width = COLS;
    endwin();
    if (alternate) print_page(con.out, con.colour != colours::none, false, width);
    delscreen(con.term);
    con.term = nullptr;
    close_files();
    con.headless = true;
    if (!stderr_is_caller) host_console::tell_stderr(told_at_end);
    told_at_end.clear();
}

const sysop_terminal terminal = {
    .service = console_service,
    .headless = console_headless,
    .choose = console_choose,
    .suspend = console_suspend,
    .resume = console_resume,
    .reporting = reporting,
    .reported = reported,
    .shut_down = shut_down,
    .tell_at_end = tell_sysop_at_end,
};

}  // namespace host_console

}  // namespace pc
