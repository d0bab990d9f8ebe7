// The caller's screen for kit doors: its size and bounds, cursor moves, columns and boxes.
#include "tolmec/screen.hpp"

#include <algorithm>

#include "door/kit/kit.h"
#include "door/kit/screen.h"
#include "door/session/screen_size.h"

namespace tolmec {

namespace {

// The bounds cursor moves had before the caller's size was known to the kit.
constexpr screen_size classic_screen{25, 80};
constexpr int default_columns = 80;

struct box_set {
    char top_left, top_right, bottom_left, bottom_right, across, down;
};

// CP437 and ASCII, single and double.
constexpr box_set cp437_single{'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xB3'};
constexpr box_set cp437_double{'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA'};
constexpr box_set ascii_single{'+', '+', '+', '+', '-', '|'};
constexpr box_set ascii_double{'+', '+', '+', '+', '=', '|'};

// Any style other than double_line gets the single set. The result refers to one of the constants
// above, so it stays valid.
const box_set& box_for(box_style style, bool cp437_lines) {
    if (cp437_lines) return style == box_style::double_line ? cp437_double : cp437_single;
    return style == box_style::double_line ? ascii_double : ascii_single;
}

// `inside` counts the columns between the corners: with ascii_single and 3 it gives "+---+". A
// negative count is taken as 0, since a cast to size_t would make it huge.
std::string edge(const box_set& b, char left, char right, int inside) {
    std::string s(1, left);
    s.append(size_t(std::max(inside, 0)), b.across);
    s += right;
    return s;
}

}  // namespace

// Asks for the size on every call and keeps none, so a move is checked against the size the line
// gives at that moment.
screen_size kit::cursor_bounds() {
    int rows = 0, cols = 0;
    if (!caller_screen_size(rows, cols)) return classic_screen;
    return {rows, cols};
}

bool kit::move_cursor(int row, int column) {
    const screen_size bounds = cursor_bounds();
    // Both bounds are inclusive: on a 25 x 80 screen 25,80 is sent and 26,1 is refused, with no
    // byte written.
    if (!door_state.graphics || row < 1 || column < 1 || row > bounds.rows || column > bounds.columns) return false;
    s_putstd(format("\x1b[{};{}H", row, column).c_str());
    return true;
}

screen_size screen_or_default(const session& door) {
    return door.screen().value_or(screen_size{assumed_screen_rows, default_columns});
}

int columns(std::string_view text) { return kit::visible_columns(text); }

bool line_drawing(const session& door) { return door.graphics() || door.caller_charset() == charset::utf8; }

// Measures every line first, then pads each to the widest. For "ab" and "abcd" the widest is 4, so
// the edges have 6 across and "ab" gets 3 blanks after it: every row takes 8 columns. No lines at
// all still give the two edges.
std::vector<std::string> box_rows(std::span<const std::string> lines, box_style style, bool cp437_lines) {
    const box_set& b = box_for(style, cp437_lines);
    int widest = 0;
    for (const std::string& l : lines) widest = std::max(widest, columns(l));
    std::vector<std::string> rows;
    rows.push_back(edge(b, b.top_left, b.top_right, widest + 2));
    for (const std::string& l : lines) {
        std::string row(1, b.down);
        row += ' ';
        row += l;
        // `widest` is the maximum over these same lines, so the difference cannot go below 0
        // before the cast. The extra 1 is the blank before the right side.
        row.append(size_t(widest - columns(l)) + 1, ' ');
        row += b.down;
        rows.push_back(std::move(row));
    }
    rows.push_back(edge(b, b.bottom_left, b.bottom_right, widest + 2));
    return rows;
}

void write_box(session& door, std::span<const std::string> lines, box_style style) {
    for (const std::string& row : box_rows(lines, style, line_drawing(door))) door.write_line(row);
}

// The whole box is checked before anything is sent. The last row is row + height - 1, so on 25
// rows a height of 5 fits at row 21 but not at 22. Inner rows are written as blanks, which wipes
// what stood there.
bool draw_box(session& door, int row, int column, int height, int width, box_style style) {
    const screen_size bounds = kit::cursor_bounds();
    if (!door.graphics() || height < 2 || width < 2 || row < 1 || column < 1 || row + height - 1 > bounds.rows ||
        column + width - 1 > bounds.columns)
        return false;
    const box_set& b = box_for(style, true);
    for (int r = 0; r < height; ++r) {
        kit::move_cursor(row + r, column);
        if (r == 0)
            door.write(edge(b, b.top_left, b.top_right, width - 2));
        else if (r == height - 1)
            door.write(edge(b, b.bottom_left, b.bottom_right, width - 2));
        else
            door.write(b.down + std::string(size_t(width - 2), ' ') + b.down);
    }
    return true;
}

}  // namespace tolmec
