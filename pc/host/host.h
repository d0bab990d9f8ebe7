// The host of a program's process (host.cpp): its board, which pc::run powers on: the
// host's clock and settings, its signals, the sysop's terminal, the lines TOLMEC_COMn sets,
// and the sleep of a waiting machine in ppoll().
#pragma once

#include <poll.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace pc {

extern const board host_board;

// ---- The sysop's terminal (host_console.cpp) ----------------------------------------------
namespace host_console {

// The text page drawn in the sysop's terminal with ncurses and its keys read; the host
// board's, and the test boards' held headless.
extern const sysop_terminal terminal;

// What a cell's character writes on a terminal: UTF-8, or one printable ASCII character.
std::string cell_text(uint8_t byte, bool utf8);
// A line (or lines) for standard error as a BBS may relay it to the caller: printable
// ASCII only, each line cut short.
void tell_stderr(std::string_view text);
// A setting's value as a message shows it: as it stands when it is a short run of printable
// ASCII, else in double quotes with its control and non-ASCII bytes as \xHH, cut when long.
std::string shown_value(std::string_view value);
// TOLMEC_CONSOLE, at the start: `none`, unset, or a terminal (opened now, kept for the
// console); false with `why` for anything else.
bool console_setting_fits(std::string& why);
void console_power_on();  // the choice waits until console_choose
// The console per TOLMEC_CONSOLE, once the program has named its lines: at the first line
// opened, the first key read, a DOS exec, or the end, whichever comes first.
void console_choose();
bool console_present();  // chosen now, and a terminal: the host board's sysop_present
void console_service();          // keys in, page out (throttled by the caller)
void console_before_sleep(std::vector<pollfd>& fds);  // draw now; the terminal's input
void console_after_sleep(std::span<const pollfd> fds);
void console_set_headless();
bool console_headless();  // nobody sees the page: no terminal, or it went away
// The kernel sent SIGHUP: true when that was the sysop's terminal (the controlling one)
// hanging up, which is no caller's hang-up; the console is let go then.
bool console_took_hangup();
// A line for the sysop's standard error, once the terminal is given back at the end
// (after the last screen when headless); never onto the caller's line.
void tell_sysop_at_end(const std::string& text);

}  // namespace host_console

}  // namespace pc
