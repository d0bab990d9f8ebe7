// The wall's own tests on the kit's test board: a scripted caller, the body run on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <tolmec/test.hpp>
#include <unistd.h>

#include <string>
#include <vector>

#include "oneliners.h"

namespace {

// DOOR.SYS for a remote caller on COM1, the test board's scripted line.
std::string door_sys(const std::string& name = "ROBIN WALL") {
    const std::vector<std::string> lines = {
        "COM1:", "38400", "8", "1", "38400", "Y", "N", "N", "N", name, "DULUTH, MN", "218 555-0100",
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
    std::string name = "ROBIN WALL";  // as the BBS wrote it into DOOR.SYS
    bool held_elsewhere = false;      // another node holds the wall all the while
};

std::string wall_after(const visit& v, std::string* shown = nullptr) {
    tolmec::test::board board;
    board.write_file("DOOR.SYS", door_sys(v.name));
    if (!v.wall_before.empty()) board.write_file("ONELINER.DAT", v.wall_before);
    // The kit's locks are flock() locks on the host: the other node is one.
    const int other = v.held_elsewhere ? ::open((board.dir() + "/ONELINER.DAT").c_str(), O_RDWR | O_CREAT, 0644) : -1;
    if (v.held_elsewhere) {
        EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    }
    board.send(v.typed);
    EXPECT_EQ(board.run({"DOOR.SYS"}, oneliners), 0);
    if (other >= 0) ::close(other);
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

// A wall another node holds past the kit's wait is busy, not empty, and nothing is added.
TEST(Oneliners, AWallHeldElsewhereIsBusyNotEmpty) {
    const std::string before = "SOMEONE\t2026-12-01\tHello\r\n";
    std::string shown;
    EXPECT_EQ(wall_after({before, "Y\rMine\r ", "ROBIN WALL", true}, &shown), before);
    EXPECT_NE(shown.find("The wall is busy just now: another node is writing on it."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("The wall is empty"), std::string::npos);
    EXPECT_NE(shown.find("The wall is busy just now: nothing added."), std::string::npos);
}

// What the BBS wrote as the caller's name goes on the wall without its control bytes, and
// a line that carries one in any field (written by someone else) is never shown.
TEST(Oneliners, NoControlByteOfANameReachesTheWallOrTheScreen) {
    const std::string foreign = "\x1b[?1049hSOMEONE\t2026-12-01\tHello\r\n";
    std::string shown;
    const std::string wall = wall_after({foreign, "Y\rMine\r ", "EVIL \x1b]0;PWNED\x07 \x1b[?1049h"}, &shown);
    EXPECT_EQ(wall.substr(foreign.size(), 22), "EVIL ]0;PWNED [?1049h\t");
    EXPECT_EQ(shown.find("Hello"), std::string::npos) << "the foreign line is skipped";
    EXPECT_EQ(shown.find("\x1b]"), std::string::npos);
    EXPECT_EQ(shown.find("\x1b[?1049h"), std::string::npos);
    EXPECT_EQ(shown.find('\a'), std::string::npos);
    EXPECT_NE(shown.find("EVIL ]0;PWNED [?1049 "), std::string::npos) << "the name, in its 20 columns";
}
