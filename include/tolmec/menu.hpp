// Menus for kit doors: a hot-key menu (a key for each entry) and a lightbar menu (a lit
// bar the arrows move, Enter takes), which falls back on the hot keys for a caller whose
// terminal cannot move the cursor.
//
//   const tolmec::menu_entry entries[] = {{"Read", 'R'}, {"Write", 'W'}, {"Quit", 'Q'}};
//   switch (tolmec::lightbar_menu(door, entries)) { case 0: ...; case -1: return 1; }
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tolmec/door.hpp"

namespace tolmec {

struct menu_entry {
    std::string text;  // as the caller sees it: "Read"
    char key = 0;      // its hot key, either case picks it: 'R' (0: none)
};

// Writes each entry on a row of its own, "[R] Read", then `prompt`, and waits for one of
// the entries' keys (in either case; any other key is ignored). The key is echoed and the
// line ended. The entry's index; -1 when the session ends first.
int hotkey_menu(session& door, std::span<const menu_entry> entries, std::string_view prompt = "Your choice? ");

struct lightbar_options {
    int start = 0;                       // the entry lit at first
    colour normal = colour::grey;        // the others
    colour lit = colour::black_on_grey;  // the bar
};

// Writes the entries on rows of their own from the cursor down, each with a blank either
// side and as wide as the widest, and lights one. Up or Left and Down or Right move the bar
// (past either end to the other), Home and End to the first and last; Enter takes the lit
// entry and a hot key its own (the bar moves there first). Only the two entries a move
// changes are redrawn, with cursor moves relative to the menu, so it works anywhere on the
// screen. The cursor is left at the start of the row below the menu. The entry's index; -1
// when the session ends first. A caller without graphics, or whose screen has no more rows
// than the menu has entries, gets hotkey_menu(door, entries).
int lightbar_menu(session& door, std::span<const menu_entry> entries, const lightbar_options& options = {});

}  // namespace tolmec
