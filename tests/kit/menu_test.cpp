// The kit's menus: hot keys in either case, a lightbar moved by the keys a caller's terminal
// sends, redrawn two entries at a time, and the hot-key menu for a caller without graphics.
#include <gtest/gtest.h>

#include <string>

#include "tests/kit/screen_fixture.h"
#include "tolmec/door.hpp"
#include "tolmec/menu.hpp"

namespace {

using screen_test::caller;
using screen_test::sent_by;
using namespace std::string_literals;

const tolmec::menu_entry entries[] = {{"Read", 'R'}, {"Write", 'W'}, {"Quit", 'Q'}};

// The colours of the colour table the lightbar's defaults name.
const std::string grey = "\x1b[0;37;40m", inverse = "\x1b[0;30;47m";

int pick(const caller& who, const std::string& keys, bool lightbar) {
    int got = -2;
    sent_by(who, keys, [&](tolmec::session& door) {
        got = lightbar ? tolmec::lightbar_menu(door, entries) : tolmec::hotkey_menu(door, entries);
    });
    return got;
}

}  // namespace

TEST(KitMenu, TheLightbarTakesTheKeysACallersTerminalSends) {
    const struct {
        std::string keys;
        int want;
    } cases[] = {
        {"\r", 0},
        {"\x1b[B\r", 1},
        {"\x1b[A\r", 2},                      // up from the first goes round to the last
        {"\x1b[B\x1b[B\x1b[B\r", 0},          // down from the last, round to the first
        {"\x1bOB\x1bOB\r", 2},                // application-mode arrows
        {"\0P\r"s, 1},                        // a DOS terminal's NUL and scan code
        {"\x1b[C\x1b[D\x1b[D\r", 2},          // right and left move as down and up
        {"\x1b[F\r", 2},                      // End
        {"\x1b[B\x1b[B\x1b[H\r", 0},          // Home
        {"q", 2},                             // a hot key takes its entry at once
        {"xw", 1},                            // a key that is no entry's is ignored
        {"\x1b[99~\x1b[B\r", 1},              // so is a sequence the kit does not know
    };
    for (const auto& c : cases) EXPECT_EQ(pick({}, c.keys, true), c.want) << testing::PrintToString(c.keys);
}

TEST(KitMenu, TheLightbarRedrawsOnlyTheEntriesAMoveChanges) {
    const std::string got = sent_by({}, "\x1b[B\r", [](tolmec::session& door) {
        EXPECT_EQ(tolmec::lightbar_menu(door, entries), 1);
    });
    const std::string want =
        // drawn: the first lit, each as wide as the widest, then back up to the lit one
        inverse + " Read  " + grey + "\r\n" + grey + " Write \r\n" + grey + " Quit  \r\n" + "\x1b[3A" +
        // Down: Read put out, one row down, Write lit
        grey + " Read  \r" + "\x1b[1B" + inverse + " Write " + grey + "\r" +
        // Enter: below the menu
        "\x1b[2B";
    EXPECT_EQ(got, want);
}

TEST(KitMenu, TheHotKeyMenuListsTheKeysAndTakesEitherCase) {
    const std::string listed = "[R] Read\r\n[W] Write\r\n[Q] Quit\r\nYour choice? ";
    const struct {
        std::string keys;
        int want;
        std::string sent;
    } cases[] = {
        {"w", 1, listed + "W\r\n"},
        {"Q", 2, listed + "Q\r\n"},
        {"x\r\x1b[Br", 0, listed + "R\r\n"},  // no entry's key: nothing happens
    };
    for (const auto& c : cases) {
        int got = -2;
        const std::string sent = sent_by({}, c.keys, [&](tolmec::session& door) { got = tolmec::hotkey_menu(door, entries); });
        EXPECT_EQ(got, c.want) << testing::PrintToString(c.keys);
        EXPECT_EQ(sent, c.sent) << testing::PrintToString(c.keys);
    }
}

// A caller with no cursor moves, or too few rows for the menu and the row below it.
TEST(KitMenu, ACallerWithoutRoomForALightbarGetsTheHotKeys) {
    const struct {
        caller who;
        bool lightbar;
    } cases[] = {
        {{false, 23, 24, 80}, false},
        {{true, 23, 3, 80}, false},
        {{true, 23, 4, 80}, true},
    };
    for (const auto& c : cases) {
        const std::string sent = sent_by(c.who, "\x1b[Bw", [](tolmec::session& door) {
            EXPECT_EQ(tolmec::lightbar_menu(door, entries), 1);
        });
        EXPECT_EQ(sent == "[R] Read\r\n[W] Write\r\n[Q] Quit\r\nYour choice? W\r\n", !c.lightbar)
            << c.who.graphics << " " << c.who.rows << ": " << testing::PrintToString(sent);
    }
}

TEST(KitMenu, AMenuLeftByAHangUpIsMinusOne) {
    for (const bool lightbar : {true, false}) {
        tolmec::test::board board;
        board.write_file("DOOR.SYS", screen_test::door_sys({}));
        board.on_wait([&] {
            board.hang_up();
            return false;
        });
        int got = -2;
        board.run({"DOOR.SYS"}, [&](tolmec::session& door) {
            got = lightbar ? tolmec::lightbar_menu(door, entries) : tolmec::hotkey_menu(door, entries);
            return 0;
        });
        EXPECT_EQ(got, -1) << (lightbar ? "lightbar" : "hot keys");
    }
}
