// The kit's screen internals, shared by its pager, menus and boxes (no door includes this):
// what each byte of a text does on the caller's screen (a character that takes a column, a
// control, or a byte of an escape sequence, which takes none), and the cursor's bounds.
#pragma once

#include <cstdint>
#include <string_view>

#include "tolmec/door.hpp"

namespace tolmec::kit {

enum class text_byte : uint8_t {
    glyph,       // a CP437 character: one column
    cr,
    lf,
    backspace,
    tab,
    form_feed,   // a plain terminal's clear screen
    control,     // any other control (BEL, NUL...): no column
    sequence,    // inside an escape sequence: no column
    csi_final,   // the last byte of ESC [ ...: see final() and first_param()
};

class text_scanner {
public:
    text_byte feed(uint8_t b);
    bool in_sequence() const { return state_ != 0; }
    // After text_byte::csi_final: the final byte and the first parameter (`fallback` when
    // it was left out or the sequence carried a private marker).
    char final() const { return final_; }
    int first_param(int fallback) const { return private_ || param_ < 0 ? fallback : param_; }

private:
    uint8_t state_ = 0;  // the scanner's state, as text_scan.cpp numbers it
    char final_ = 0;
    bool private_ = false;
    bool first_done_ = false;
    int param_ = -1;
};

// A tab moves to the next multiple of this many columns, as terminals set their stops.
constexpr int tab_width = 8;

// The columns `text` takes written from the start of a row: one a character, none for a
// sequence or a control, a tab to its stop; a cursor-forward sequence counts its columns.
int visible_columns(std::string_view text);

// Where the cursor may go: the caller's screen as their line tells it, else 25 x 80, the
// bounds doors have always had.
screen_size cursor_bounds();
// To row, column (1-based) within cursor_bounds(), for a graphics caller; else nothing.
// True when the cursor was sent there.
bool move_cursor(int row, int column);

}  // namespace tolmec::kit
