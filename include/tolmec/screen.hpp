// The caller's screen for kit doors: its size, the columns a text takes on it, and boxes
// drawn in CP437 lines or, for a caller who cannot show them, in plain ASCII.
//
//   const std::string rows[] = {"Votes so far", "Yes: 12   No: 7"};
//   tolmec::write_box(door, rows, tolmec::box_style::double_line);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tolmec/door.hpp"

namespace tolmec {

// The caller's screen as their line tells it, else 24 rows of 80 columns: what the pager
// pages and wraps to, and what a door may fit its own lines to.
screen_size screen_or_default(const session& door);

// The columns `text` takes on the caller's screen, written from the start of a row: one
// for each CP437 character; none for a colour or cursor sequence, a terminal string or a
// control; a tab up to the next multiple of 8; a cursor-forward sequence its columns.
// Colour codes count after colour_codes() has turned them into sequences.
int columns(std::string_view text);

enum class box_style : uint8_t {
    single,       // CP437 single lines: corners and sides of one stroke
    double_line,  // CP437 double lines
};

// Whether a box is drawn in CP437 line characters: for a caller with graphics (an ANSI
// terminal shows CP437) and for one on a UTF-8 line (the line carries them as Unicode).
// Any other caller gets ASCII: + at the corners, - across (= for a double box), | down.
bool line_drawing(const session& door);

// The rows of a box around `lines`, each line padded with blanks to the widest (counted
// with columns(), so colour sequences inside a line keep the sides straight) and a blank
// inside either side: two more rows than lines, each four columns wider than the widest.
std::vector<std::string> box_rows(std::span<const std::string> lines, box_style style, bool cp437_lines);

// Writes box_rows() for the caller, each row ended by CR LF, where the cursor is: for any
// caller, with line_drawing(door) choosing the characters.
void write_box(session& door, std::span<const std::string> lines, box_style style = box_style::single);

// A frame of `height` rows and `width` columns (each at least 2) whose top left corner is
// at `row`, `column` (1-based), its inside blanked, the cursor left after its bottom right
// corner. For graphics callers, and only when the whole frame is within the bounds of
// session::move_to; false (nothing sent) otherwise.
bool draw_box(session& door, int row, int column, int height, int width, box_style style = box_style::single);

}  // namespace tolmec
