// The list viewer: entry, menu, searches and displays.
#pragma once

// The program behind main: `open_args` is how many command-line arguments go to open_door (2 or 1).
int tolmec_main(int argc, char** argv, int open_args);

#include <cstdint>

#include "pc/pc.h"

// File names, relative to the door's directory.
extern const char* const menu_g;        // the menu with graphics on
extern const char* const menu_n;        // the menu for plain terminals
extern const char* const bbs_list;      // the list as V shows it
extern const char* const list_intro;
extern const char* const end_of_list;
extern const char* const doc_filename;

extern pc::stream* fp;             // the list while a search reads it
extern int16_t real_page_length;   // the caller's page length; page_length stays 0 at the menu

void show_banner();  // the start banner, plain or ANSI as graphics says
void menu();         // returns after X

// The searches (A, B, M, S, T) and the other menu commands (V, I, G).
void areacode_search();
void baud_supp();
void modem_type();
void state_search();
void type_search();
void view_bbs_list();
void instructions();
void graphics_change();

// Ends the door after the toolkit set DUMP_USER: close_door, exit status 1.
[[noreturn]] void end_session();

// One list line against a search's key: its text up to 79 characters (the LF kept when it fits).
bool areacode_matches(const char* line, const char* word);
bool state_matches(const char* line, const char* word);
bool type_matches(const char* line, const char* word);
bool baud_matches(const char* line, const char* word);
bool modem_matches(const char* line, const char* word);
