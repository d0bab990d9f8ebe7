// The console device: DOS character output interpreted by an ANSI.SYS-style driver.
//
// The parser follows the shape of Paul Williams' DEC terminal parser (vt100.net): each
// byte looks up (action, next state) in a table built from byte ranges. Everything it
// draws goes through INT 10h, so a program that hooks the video vector sees all of it,
// exactly as a hook in front of the BIOS saw ANSI.SYS at work (a hook that declared it
// only keeps a window is spared the calls it would hand on as they came).
#include <algorithm>
#include <array>

#include "pc/core/core_internal.h"
#include "pc/machine.h"

namespace pc {

namespace {

enum class state : uint8_t {
    ground,
    escape,
    escape_intermediate,
    csi_entry,
    csi_param,
    csi_intermediate,
    csi_ignore,
    count,
    // Only in the range table: rows that apply to several states, and "stay where you are".
    anywhere,
    in_sequence,
    stay,
};
constexpr int state_count = int(state::count);

enum class action : uint8_t {
    print,     // draw the byte in the current attribute
    execute,   // a control the console acts on (CR, LF, BS, BEL, TAB)
    drop,      // nothing shown; when it ends a sequence, the sequence is thrown away
    start,     // ESC: a new sequence begins
    collect,   // an intermediate or private-marker byte
    param,     // a digit or ';'
    dispatch,  // the final byte of ESC [ ... : act on it
    none,
};

struct transition {
    state from;
    uint8_t lo, hi;
    action act;
    state to;
};

// First matching row wins, so the rows for all states come first.
constexpr transition transitions[] = {
    {state::anywhere, 0x18, 0x18, action::drop, state::ground},   // CAN cancels a sequence
    {state::anywhere, 0x1A, 0x1A, action::drop, state::ground},   // SUB likewise
    {state::anywhere, 0x1B, 0x1B, action::start, state::escape},  // ESC starts over, even mid-sequence

    {state::ground, 0x07, 0x0A, action::execute, state::stay},  // BEL BS TAB LF
    {state::ground, 0x0D, 0x0D, action::execute, state::stay},  // CR
    {state::ground, 0x00, 0xFF, action::print, state::stay},    // the rest are CP437 glyphs

    {state::in_sequence, 0x07, 0x0A, action::execute, state::stay},
    {state::in_sequence, 0x0D, 0x0D, action::execute, state::stay},
    {state::in_sequence, 0x00, 0x1F, action::drop, state::stay},
    {state::in_sequence, 0x7F, 0x7F, action::drop, state::stay},
    {state::in_sequence, 0x80, 0xFF, action::print, state::ground},  // text ends a broken sequence

    {state::escape, '[', '[', action::none, state::csi_entry},
    {state::escape, 0x20, 0x2F, action::collect, state::escape_intermediate},
    {state::escape, 0x30, 0x7E, action::drop, state::ground},  // ESC and any other byte: gone

    {state::escape_intermediate, 0x20, 0x2F, action::collect, state::stay},
    {state::escape_intermediate, 0x30, 0x7E, action::drop, state::ground},

    {state::csi_entry, '0', '9', action::param, state::csi_param},
    {state::csi_entry, ';', ';', action::param, state::csi_param},
    {state::csi_entry, ':', ':', action::drop, state::csi_ignore},
    {state::csi_entry, '<', '?', action::collect, state::csi_param},  // private marker
    {state::csi_entry, 0x20, 0x2F, action::collect, state::csi_intermediate},
    {state::csi_entry, 0x40, 0x7E, action::dispatch, state::ground},

    {state::csi_param, '0', '9', action::param, state::stay},
    {state::csi_param, ';', ';', action::param, state::stay},
    {state::csi_param, ':', '?', action::drop, state::csi_ignore},
    {state::csi_param, 0x20, 0x2F, action::collect, state::csi_intermediate},
    {state::csi_param, 0x40, 0x7E, action::dispatch, state::ground},

    {state::csi_intermediate, 0x20, 0x2F, action::collect, state::stay},
    {state::csi_intermediate, 0x30, 0x3F, action::drop, state::csi_ignore},
    {state::csi_intermediate, 0x40, 0x7E, action::dispatch, state::ground},

    {state::csi_ignore, 0x20, 0x3F, action::drop, state::stay},
    {state::csi_ignore, 0x40, 0x7E, action::drop, state::ground},
};

struct step {
    action act = action::drop;
    state to = state::ground;
};
using step_table = std::array<std::array<step, 256>, state_count>;

constexpr bool applies(state row, state s) {
    return row == s || row == state::anywhere || (row == state::in_sequence && s != state::ground);
}

constexpr step_table build_steps() {
    step_table t{};
    for (int s = 0; s < state_count; ++s) {
        for (int b = 0; b < 256; ++b) {
            for (const transition& row : transitions) {
                if (applies(row.from, state(s)) && b >= row.lo && b <= row.hi) {
                    t[s][b] = step{row.act, row.to == state::stay ? state(s) : row.to};
                    break;
                }
            }
        }
    }
    return t;
}
constexpr step_table steps = build_steps();

// ---- the sequence being collected: bounded, and marked broken rather than overrun ----

constexpr int max_params = 16;
constexpr int max_param_value = 9999;
constexpr int missing = -1;

struct sequence {
    int values[max_params];
    int count = 0;
    bool marked = false;  // a private marker or an intermediate: not ours
    bool broken = false;  // too many parameters or too many digits

    // A parameter, with the value it takes when left out, and at least `minimum`.
    int param(int i, int minimum, int fallback) const {
        if (i >= count || values[i] == missing) return fallback;
        return std::max(values[i], minimum);
    }
};

// ---- attributes (SGR) -----------------------------------------------------------------

// ANSI colour order (red first) to the PC's (blue first).
constexpr uint8_t pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct rendition {
    uint8_t fg = 7, bg = 0;  // PC colour numbers 0-7
    bool bright = false, blink = false, reverse = false, conceal = false;

    uint8_t attr() const {
        uint8_t f = fg, b = bg;
        if (reverse) std::swap(f, b);
        // Concealed text is drawn in its own background colour, intensity and all.
        const bool intense = bright && !conceal;
        if (conceal) f = b;
        return uint8_t((blink ? 0x80 : 0) | b << 4 | (intense ? 0x08 : 0) | f);
    }
};

// The driver as DOS loads it: no sequence begun, grey on black, the saved cursor at home.
// Its constructor is its reset; it stands from load time, so what pc/ reports before
// power on is drawn too, and power on builds it afresh.
struct ansi_driver {
    state st = state::ground;
    sequence seq;
    rendition rend;
    int saved_row = 0, saved_col = 0;
};
ansi_driver con;

// ---- drawing, only through INT 10h ------------------------------------------------------

constexpr int last_row = text_page::rows - 1, last_col = text_page::cols - 1;

struct position {
    int row, col;
};

// Handed to the handler at the vector when the machine cannot do it in the hook's place;
// the delivery point of the INT is already taken.
void video_at_vector(regs& r) { core::call_handler(0x10, r); }

position get_cursor() {
    position p;
    if (driver_read_cursor(p.row, p.col)) return p;
    regs r;
    r.set_ah(0x03);
    video_at_vector(r);
    return {r.dh(), r.dl()};
}

// To a place on the page.
void move_cursor(int row, int col) {
    if (driver_move_cursor(row, col)) return;
    regs r;
    r.set_ah(0x02);
    r.set_dh(uint8_t(row));
    r.set_dl(uint8_t(col));
    video_at_vector(r);
}

void set_cursor(int row, int col) { move_cursor(std::clamp(row, 0, last_row), std::clamp(col, 0, last_col)); }

regs teletype_regs(uint8_t ch) {
    regs r;
    r.set_ah(0x0E);
    r.set_al(ch);
    r.set_bl(con.rend.attr());
    return r;
}

// A blank drawn by the teletype (the tab's), where the hook sees it.
void teletype(uint8_t ch) {
    regs r = teletype_regs(ch);
    intr(0x10, r);
}

// BEL, BS, LF or CR: moves the hook may have left to the machine.
void teletype_control(uint8_t ch) {
    if (driver_teletype_control(ch)) return;
    regs r = teletype_regs(ch);
    video_at_vector(r);
}

void clear_window(int top, int left, int bottom, int right) {
    regs r;
    r.ax = 0x0600;  // 0 lines: blank the window
    r.set_bh(con.rend.attr());
    r.set_ch(uint8_t(top));
    r.set_cl(uint8_t(left));
    r.set_dh(uint8_t(bottom));
    r.set_dl(uint8_t(right));
    intr(0x10, r);
}

void print(uint8_t ch) {
    const uint8_t attr = con.rend.attr();
    if (!driver_write_cell(ch, attr)) {
        regs r;
        r.set_ah(0x09);
        r.set_al(ch);
        r.set_bl(attr);
        r.cx = 1;
        video_at_vector(r);
    }
    const position p = get_cursor();
    if (p.col < last_col) {
        move_cursor(p.row, p.col + 1);
    } else {
        // Through the teletype, so that a hook keeping a window sees the line feed.
        teletype_control('\r');
        teletype_control('\n');
    }
}

void execute(uint8_t ch) {
    if (ch != '\t') {
        teletype_control(ch);
        return;
    }
    // Blanks to the next tab stop; the last column is the last stop, so a tab never wraps.
    const position p = get_cursor();
    const int stop = std::min((p.col / 8 + 1) * 8, last_col);
    for (int col = p.col; col < stop; ++col) teletype(' ');
}

void select_rendition(const sequence& s) {
    rendition& g = con.rend;
    const int n = std::max(s.count, 1);  // ESC [ m is ESC [ 0 m
    for (int i = 0; i < n; ++i) {
        const int p = s.param(i, 0, 0);
        if (p >= 30 && p <= 37) {
            g.fg = pc_colour[p - 30];
        } else if (p >= 40 && p <= 47) {
            g.bg = pc_colour[p - 40];
        } else {
            switch (p) {
                case 0: g = rendition{}; break;
                case 1: g.bright = true; break;
                case 5: g.blink = true; break;
                case 7: g.reverse = true; break;
                case 8: g.conceal = true; break;
                case 22: g.bright = false; break;
                case 25: g.blink = false; break;
                case 27: g.reverse = false; break;
                case 39: g.fg = 7; break;
                case 49: g.bg = 0; break;
                default: break;  // underline and the rest have no look on this adapter
            }
        }
    }
}

// The one place a sequence is acted on or thrown away.
void dispatch(uint8_t final) {
    const sequence& s = con.seq;
    if (s.marked || s.broken) return;  // private (ESC [ ? ...), intermediates, overlong
    switch (final) {
        case 'H':
        case 'f':
            set_cursor(std::min(s.param(0, 1, 1), text_page::rows) - 1, std::min(s.param(1, 1, 1), text_page::cols) - 1);
            return;
        case 'A': {
            const position p = get_cursor();
            set_cursor(p.row - s.param(0, 1, 1), p.col);
            return;
        }
        case 'B': {
            const position p = get_cursor();
            set_cursor(p.row + s.param(0, 1, 1), p.col);
            return;
        }
        case 'C': {
            const position p = get_cursor();
            set_cursor(p.row, p.col + s.param(0, 1, 1));
            return;
        }
        case 'D': {
            const position p = get_cursor();
            set_cursor(p.row, p.col - s.param(0, 1, 1));
            return;
        }
        case 's': {
            const position p = get_cursor();
            con.saved_row = p.row;
            con.saved_col = p.col;
            return;
        }
        case 'u':
            set_cursor(con.saved_row, con.saved_col);
            return;
        case 'J':
            if (s.param(0, 0, 0) != 2) return;
            clear_window(0, 0, last_row, last_col);
            set_cursor(0, 0);
            return;
        case 'K': {
            if (s.param(0, 0, 0) != 0) return;
            const position p = get_cursor();
            clear_window(p.row, p.col, p.row, last_col);
            return;
        }
        case 'm':
            select_rendition(s);
            return;
        default:
            return;  // a sequence this driver does not know shows nothing
    }
}

void add_param(uint8_t b) {
    sequence& s = con.seq;
    if (s.count == 0) s.values[s.count++] = missing;
    if (b == ';') {
        if (s.count == max_params)
            s.broken = true;
        else
            s.values[s.count++] = missing;
        return;
    }
    int& v = s.values[s.count - 1];
    v = (v == missing ? 0 : v) * 10 + (b - '0');
    if (v > max_param_value) {
        s.broken = true;
        v = max_param_value;  // keeps the arithmetic bounded while the digits keep coming
    }
}

}  // namespace

void console_write(uint8_t byte) {
    const step& s = steps[int(con.st)][byte];
    con.st = s.to;
    switch (s.act) {
        case action::print: print(byte); break;
        case action::execute: execute(byte); break;
        case action::start: con.seq = sequence{}; break;
        case action::collect: con.seq.marked = true; break;
        case action::param: add_param(byte); break;
        case action::dispatch: dispatch(byte); break;
        case action::drop:
        case action::none: break;
    }
}

void reset_console_driver() { con = ansi_driver{}; }

}  // namespace pc
