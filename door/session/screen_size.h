// The caller's screen as their line tells it, and the page length that suits that screen.
// Internal to the toolkit; the kit's public interface reads the screen through here.
#pragma once

#include <cstdint>

// The caller's screen in rows and columns, read afresh from their line (a pty's window, a
// telnet client's NAWS). False in a local session, before the line is open, and on lines
// that do not say (a modem, pipes, a client that keeps its size to itself).
bool caller_screen_size(int& rows, int& cols);

// The screen a page is fitted to when the caller's is not known: 24 rows, the smallest
// terminal a caller has today, on which the usual 23 lines a page fit.
constexpr int assumed_screen_rows = 24;

// The most lines a page may have on a screen of `rows`: the page and the prompt under it,
// so the page's first line is still in sight when the prompt asks. A page length that
// fits stands; 0 (no pauses) too.
uint8_t page_length_for_screen(uint8_t given, int rows);

// The sysop's TOLMEC_PAGE_LENGTH (or --page-length): `forced` is -1 when it is unset, else
// 0-255. False once a malformed value has been shown on the local screen.
bool page_length_setting(int& forced);

// At open, once the caller's line is up: the drop file's page length becomes the sysop's
// forced one, or what fits the caller's screen (assumed_screen_rows when it is not known).
// Each page fits itself again at its start (page_length_now, door/door.h).
void fit_page_length(int forced);
void reset_page_fit();  // as a fresh process has it: nothing fitted yet
