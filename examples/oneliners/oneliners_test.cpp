// The wall's own tests on the kit's test board: a scripted caller, the body run on it.
#include <gtest/gtest.h>
#include <tolmec/test.hpp>

#include <string>
#include <vector>

#include "oneliners.h"

namespace {

// DOOR.SYS for a remote caller on COM1, the test board's scripted line.
std::string door_sys() {
    const std::vector<std::string> lines = {
        "COM1:", "38400", "8", "1", "38400", "Y", "N", "N", "N", "ROBIN WALL", "DULUTH, MN", "218 555-0100",
        "218 555-0101", "", "20", "3", "12/20/26", "3600", "60", "GR", "23", "N", "1", "1", "12/31/27", "7", "Z",
        "0", "0", "0", "9999", "12/22/26", "C:\\FILES", "C:\\MSGS", "SYSOP", "ROBIN", "00:00", "Y", "N", "Y", "7",
        "0", "12/20/26", "14:05", "14:05", "32767", "0", "0", "0", "0", "A caller", "0",
    };
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

struct visit {
    std::string wall_before;  // ONELINER.DAT as the caller finds it
    std::string typed;        // what the caller sends, start to end
};

std::string wall_after(const visit& v, std::string* shown = nullptr) {
    tolmec::test::board board;
    board.write_file("DOOR.SYS", door_sys());
    if (!v.wall_before.empty()) board.write_file("ONELINER.DAT", v.wall_before);
    board.send(v.typed);
    EXPECT_EQ(board.run({"DOOR.SYS"}, oneliners), 0);
    if (shown) *shown = board.received();
    return board.read_file("ONELINER.DAT");
}

}  // namespace

TEST(Oneliners, TheCallersLineGoesOnTheWallWithTheirName) {
    std::string shown;
    const std::string wall = wall_after({"", "Y\rFirst!\r "}, &shown);
    EXPECT_EQ(wall.substr(0, 11), "ROBIN WALL\t");
    EXPECT_EQ(wall.substr(wall.size() - 9), "\tFirst!\r\n");
    EXPECT_NE(shown.find("First!"), std::string::npos);
}

TEST(Oneliners, WhatMayNotGoOnTheWallLeavesItAsItWas) {
    const std::string before = "SOMEONE\t2026-12-01\tHello\r\n";
    // No, an empty line, and a line of control bytes only, which the editor never keeps.
    for (const char* typed : {"N\r ", "Y\r\r ", "Y\r\x01\x1b\x7f\r "}) {
        std::string shown;
        EXPECT_EQ(wall_after({before, typed}, &shown), before) << typed;
        EXPECT_NE(shown.find("Hello"), std::string::npos) << typed;
    }
}
