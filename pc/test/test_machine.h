// The test machine: the same virtual PC with its host ends replaced by the test.
// No terminal, a clock the test steps, a keyboard the test types on, a text page the
// test reads cell by cell, and UART lines whose far end is an in-memory peer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace pc::test {

struct options {
    // Virtual wall clock at power-on.
    int year = 2026, month = 12, day = 22, hour = 12, minute = 0, second = 0;
    // The test is the sysop: it reads the page and types on the keyboard. False: a machine
    // that nobody watches, as a BBS's headless node.
    bool sysop = true;
};

// A fresh machine: every device reset, vectors at their BIOS/DOS defaults, IF set,
// clock at 0. Time advances only by advance(), by idle (which jumps straight to the
// next due tick or scheduled event, so a waiting program sees time pass without real
// sleeping) and by 1 microsecond per delivery point (so busy-waits end).
// A machine already on is powered off first.
void power_on(const options& o = {});
void power_off();

// A test machine powered on for as long as it lives. There is one machine a process: made
// while any test machine is on, it says so on standard error and aborts the test.
class machine {
public:
    explicit machine(const options& o = {});
    ~machine();
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;
};

void advance_ms(int64_t ms);  // step the clock, delivering every tick that falls due
int64_t ticks();              // the BIOS count at 0040:006Ch

// Keyboard: keys wait in an unbounded script and move into the 16-key BIOS buffer as it frees.
void type(const std::string& text);          // characters with their usual scan codes
void type_key(uint8_t ascii, uint8_t scan);  // any PC key; extended keys have ascii 0
void type_break();                           // Ctrl-Break
size_t keys_pending();                       // script plus BIOS buffer

// Called each time the machine would sleep; the test may feed more input or step things.
// Return false to let the machine jump the clock as it otherwise would.
void on_idle(std::function<bool()> f);
// Inside that hook: the program sleeps at the keyboard (not on a full line or a delay)
// with nothing on its way: no key of the script left to type, no byte a UART has received
// or its line still holds.
bool waiting_for_key();

// While set (off at power-on), pc::exit on this machine throws program_exit in place of
// ending the process: a test sees the program end, and the machine stays powered for it
// to look at.
struct program_exit {
    int status;
};
void exits_throw(bool on);
void say(const std::string& line);  // a line on the test's standard error

// Screen
cell at(int row, int col);    // 0-based
std::string row_text(int row);  // 80 characters, CP437 bytes as they are
int cursor_row();
int cursor_col();

// Files: the DOS layer works on the host's files; tests work in a temporary directory.
std::string temp_dir();  // created fresh by power_on, the current directory while powered

}  // namespace pc::test
