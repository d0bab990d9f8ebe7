// The kit's text scanner: each byte looks up what it is and the next state in a table of
// byte ranges, in the manner of the console's ANSI driver, so colour and cursor sequences,
// and the strings a terminal takes (a window title), take no column.
#include "door/kit/screen.h"

namespace tolmec::kit {

namespace {

enum class state : uint8_t {
    ground,
    escape,
    escape_intermediate,
    csi,
    string,         // ESC ] P X ^ _ ...: up to BEL or ESC backslash
    string_escape,  // ESC inside a string
    // Only in the range table: rows for several states, and "stay where you are".
    anywhere,
    in_sequence,  // escape, escape_intermediate, csi
    stay,
};

enum class action : uint8_t {
    glyph, cr, lf, backspace, tab, form_feed, control,
    sequence,   // a byte of a sequence
    start_csi,  // ESC [ : parameters start afresh
    digit,      // of a parameter
    separator,  // ';' between parameters
    marker,     // a private marker: not a sequence whose parameters we read
    final,      // the last byte of ESC [ ...
};

struct transition {
    state from;
    uint8_t lo, hi;
    action act;
    state to;
};

// First matching row wins: a string's own rows come before those for every state.
constexpr transition transitions[] = {
    {state::string, 0x07, 0x07, action::sequence, state::ground},
    {state::string, 0x1B, 0x1B, action::sequence, state::string_escape},
    {state::string, 0x00, 0xFF, action::sequence, state::stay},
    {state::string_escape, 0x00, 0xFF, action::sequence, state::ground},  // ESC \ and any other

    {state::anywhere, 0x18, 0x18, action::control, state::ground},  // CAN and SUB cancel a sequence
    {state::anywhere, 0x1A, 0x1A, action::control, state::ground},
    {state::anywhere, 0x1B, 0x1B, action::sequence, state::escape},  // ESC starts over

    {state::ground, 0x0D, 0x0D, action::cr, state::stay},
    {state::ground, 0x0A, 0x0A, action::lf, state::stay},
    {state::ground, 0x08, 0x08, action::backspace, state::stay},
    {state::ground, 0x09, 0x09, action::tab, state::stay},
    {state::ground, 0x0C, 0x0C, action::form_feed, state::stay},
    {state::ground, 0x00, 0x1F, action::control, state::stay},
    {state::ground, 0x7F, 0x7F, action::control, state::stay},
    {state::ground, 0x20, 0xFF, action::glyph, state::stay},

    {state::in_sequence, 0x00, 0x1F, action::control, state::stay},
    {state::in_sequence, 0x7F, 0x7F, action::sequence, state::stay},
    {state::in_sequence, 0x80, 0xFF, action::glyph, state::ground},  // text ends a broken sequence

    {state::escape, '[', '[', action::start_csi, state::csi},
    {state::escape, ']', ']', action::sequence, state::string},
    {state::escape, 'P', 'P', action::sequence, state::string},
    {state::escape, 'X', 'X', action::sequence, state::string},
    {state::escape, '^', '_', action::sequence, state::string},
    {state::escape, 0x20, 0x2F, action::sequence, state::escape_intermediate},
    {state::escape, 0x30, 0x7E, action::sequence, state::ground},

    {state::escape_intermediate, 0x20, 0x2F, action::sequence, state::stay},
    {state::escape_intermediate, 0x30, 0x7E, action::sequence, state::ground},

    {state::csi, '0', '9', action::digit, state::stay},
    {state::csi, ';', ';', action::separator, state::stay},
    {state::csi, ':', ':', action::separator, state::stay},
    {state::csi, '<', '?', action::marker, state::stay},
    {state::csi, 0x20, 0x2F, action::sequence, state::stay},
    {state::csi, 0x40, 0x7E, action::final, state::ground},
};

constexpr bool applies(state row, state s) {
    return row == s || row == state::anywhere ||
           (row == state::in_sequence && (s == state::escape || s == state::escape_intermediate || s == state::csi));
}

// The first row for the state and the byte; every state has one for any byte.
const transition& row_for(state s, uint8_t b) {
    for (const transition& row : transitions)
        if (applies(row.from, s) && b >= row.lo && b <= row.hi) return row;
    return transitions[0];  // not reached
}

constexpr int max_param = 9999;

}  // namespace

text_byte text_scanner::feed(uint8_t b) {
    const transition& row = row_for(state(state_), b);
    if (row.to != state::stay) state_ = uint8_t(row.to);
    switch (row.act) {
    case action::glyph: return text_byte::glyph;
    case action::cr: return text_byte::cr;
    case action::lf: return text_byte::lf;
    case action::backspace: return text_byte::backspace;
    case action::tab: return text_byte::tab;
    case action::form_feed: return text_byte::form_feed;
    case action::control: return text_byte::control;
    case action::sequence: return text_byte::sequence;
    case action::start_csi:
        param_ = -1;
        private_ = first_done_ = false;
        return text_byte::sequence;
    case action::digit:
        if (!first_done_) {
            const int v = (param_ < 0 ? 0 : param_) * 10 + (b - '0');
            param_ = v > max_param ? max_param : v;
        }
        return text_byte::sequence;
    case action::separator:
        first_done_ = true;
        return text_byte::sequence;
    case action::marker:
        private_ = true;
        return text_byte::sequence;
    case action::final:
        final_ = char(b);
        return text_byte::csi_final;
    }
    return text_byte::control;
}

int visible_columns(std::string_view text) {
    text_scanner scan;
    int columns = 0;
    for (const char c : text) {
        const text_byte k = scan.feed(uint8_t(c));
        if (k == text_byte::glyph) ++columns;
        if (k == text_byte::tab) columns += tab_width - columns % tab_width;
        if (k == text_byte::csi_final && scan.final() == 'C') columns += scan.first_param(1);
    }
    return columns;
}

}  // namespace tolmec::kit
