// The wall's lines as stored in ONELINER.DAT: name, date and text, one line each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct wall_line {
    std::string name, date, text;
};

constexpr std::string_view wall_file = "ONELINER.DAT";
constexpr size_t wall_shown = 20;    // the newest lines shown
constexpr int wall_text_limit = 60;  // characters a caller may add

// The last `count` well-formed lines of the file's contents; a torn or foreign line (one
// with a control byte in any field) is skipped.
std::vector<wall_line> last_lines(std::string_view contents, size_t count);
// One stored line, CR LF included.
std::string stored(const wall_line& line);
// No control byte in it: it shows as it stands on every terminal.
bool plain(std::string_view text);
// Text a caller may put on the wall: 1 to 60 characters, none of them a control byte.
bool acceptable(std::string_view text);
