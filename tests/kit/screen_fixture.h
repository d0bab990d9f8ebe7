// A caller for the screen, pager and menu tests: a DOOR.SYS with their graphics and page
// length, the screen their line tells, their keys, and exactly what a door's body sent them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tolmec/test.hpp"

namespace screen_test {

struct caller {
    bool graphics = true;
    int page_length = 23;
    int rows = 0, columns = 0;  // 0, 0: the line does not say
};

// The 31 lines of a GAP DOOR.SYS: a caller on COM1 with the caller's graphics (line 20)
// and page length (line 21).
inline std::string door_sys(const caller& c) {
    std::string s = "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nN\r\nN\r\nPAT SAMPLE\r\nSPRINGFIELD\r\n";
    s += "555-0142\r\n555-0143\r\n\r\n30\r\n12\r\n12/20/26\r\n3600\r\n60\r\n";
    s += std::string(c.graphics ? "GR" : "NG") + "\r\n" + std::to_string(c.page_length) + "\r\n";
    s += "N\r\n1\r\n1\r\n12/31/27\r\n1\r\nZ\r\n0\r\n0\r\n0\r\n0\r\n";
    return s;
}

// What `body` sent the caller, between the opening and the goodbye; `keys` are the caller's,
// and `prepare` may put more on the board (the door's files) before the session opens.
inline std::string sent_by(const caller& c, const std::string& keys, const std::function<void(tolmec::session&)>& body,
                           const std::function<void(tolmec::test::board&)>& prepare = {}) {
    tolmec::test::board board;
    board.write_file("DOOR.SYS", door_sys(c));
    if (prepare) prepare(board);
    if (c.rows > 0) board.set_screen_size(c.rows, c.columns);
    board.send(keys);
    board.run({"DOOR.SYS"}, [&](tolmec::session& door) {
        door.write("\x02");  // STX and ETX mark the body's own bytes
        body(door);
        door.write("\x03");
        return 0;
    });
    const std::string all = board.received();
    const size_t from = all.find('\x02'), to = all.rfind('\x03');
    if (from == std::string::npos || to == std::string::npos || to < from) {
        ADD_FAILURE() << "no body in " << testing::PrintToString(all);
        return {};
    }
    return all.substr(from + 1, to - from - 1);
}

}  // namespace screen_test
