// ONELINER.DAT: tab-separated name, date and text per CR LF line, newest last.
#include "wall.h"

namespace {

// Empty parts are kept, so "a\t" gives "a" and "", and an empty input gives one empty part. The
// views point into s.
std::vector<std::string_view> split(std::string_view s, char by) {
    std::vector<std::string_view> parts;
    for (size_t at = 0;;) {
        const size_t end = s.find(by, at);
        parts.push_back(s.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

}  // namespace

std::vector<wall_line> last_lines(std::string_view contents, size_t count) {
    std::vector<wall_line> lines;
    for (std::string_view row : split(contents, '\n')) {
        // Left on, the CR would make acceptable() refuse the text as holding a control byte.
        if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
        const auto fields = split(row, '\t');
        if (fields.size() != 3 || fields[0].empty() || !plain(fields[0]) || !plain(fields[1]) || !acceptable(fields[2]))
            continue;
        lines.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2])});
    }
    // With 25 lines and a count of 20, the first 5 go; with fewer than count, the subtraction
    // would land before begin().
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - long(count));
    return lines;
}

// Checks nothing: a tab inside a field would make last_lines() skip the line.
std::string stored(const wall_line& line) { return line.name + '\t' + line.date + '\t' + line.text + "\r\n"; }

bool plain(std::string_view text) {
    // Unsigned, because bytes 80h-FFh are negative in a signed char and would count as below 32.
    for (unsigned char c : text)
        if (c < 32 || c == 127) return false;
    return true;
}

bool acceptable(std::string_view text) { return !text.empty() && text.size() <= size_t(wall_text_limit) && plain(text); }
