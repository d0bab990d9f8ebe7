// Helpers for tests that write a BBS list: lines with codes in their columns.
#pragma once

#include <string>

namespace list_fixture {

// A list line with the given codes in their columns: area 1-3, state 14-15, type 46,
// 9600 in 51, modems 52-53, and a tail that tells the lines apart.
inline std::string list_line(const std::string& area, const std::string& state, char type, char nine,
                             const std::string& modems, const std::string& tail) {
    std::string l(56, ' ');
    l.replace(0, 3, area);
    l.replace(3, 9, "-555-0100");
    l.replace(13, 2, state);
    l.replace(16, 10, "Some Board");
    l[45] = type;
    l[50] = nine;
    l.replace(51, 2, modems);
    return l + tail;
}

// How often `needle` stands in `hay`, overlaps counted.
inline size_t count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace list_fixture
