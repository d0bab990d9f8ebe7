// How the pieces of the machine core meet each other (CPU, PIC, timer, clock, keyboard,
// host console, power). Not for devices: they meet through machine.h.
#pragma once

#include <poll.h>
#include <signal.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace pc::core {

// ---- Clock (clock.cpp) -------------------------------------------------------------------
struct civil_time {
    int year = 2026, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
// TOLMEC_CLOCK_RATE: a positive finite number. TOLMEC_CLOCK_START: YYYY-MM-DDTHH:MM:SS
// naming a real date and time. Both give nullopt on anything else.
std::optional<double> parse_clock_rate(const char* text);
std::optional<civil_time> parse_clock_start(const char* text);
civil_time host_local_time();

void clock_start_host(double rate, const civil_time& start);
void clock_start_stepped(const civil_time& start);  // stands at 0 until clock_set moves it
void clock_set(int64_t ns);  // stepped clock only; never moves backwards
// Host nanoseconds from now until virtual time `ns` (0 when it has passed).
int64_t host_ns_until(int64_t ns);
// Monotonic host nanoseconds (the stepped clock's time when stepped): for throttles.
int64_t host_ns();
int64_t host_ns_cached();  // as the last full delivery point read it
// The machine time at a host time host_ns() gave (one clock read serves both).
int64_t machine_ns_at(int64_t host);
civil_time start_time();
// Seconds since midnight at virtual time `ns`, with the fraction.
double seconds_of_day(int64_t ns);

// ---- CPU (cpu.cpp) -----------------------------------------------------------------------
void reset_delivery();
// What the PIC and the keyboard have for the CPU, told as it changes, so that a delivery
// point with nothing to deliver costs a load and a branch.
void note_pic_request(bool deliverable);  // pic_pending() >= 0
void note_break_request(bool waiting);
// The BIOS data area (0040:0000-00FF) as the handlers of the core see it.
uint8_t* bda();
uint32_t bda_dword(uint16_t off);
void set_bda_dword(uint16_t off, uint32_t v);
// Run a handler as the CPU would: IF clear inside, as it was afterwards.
void call_handler(uint8_t vector, regs& r);
// The sleep of an idle machine: until a descriptor wakes, the next tick or a device's
// wake time, and never past machine time `latest`. Delivers on the way out. `batch` lets a
// waiting program's ticks be batched.
void idle_sleep(int64_t latest = INT64_MAX, bool batch = true);
// The idle sleep under way is a program's wait at the keyboard, with nothing typed.
bool sleeping_for_key();
int hardware_depth();  // hardware interrupt handlers running now
// The earliest time before `wake` at which some device asked to be serviced again.
int64_t device_wake(int64_t wake);

// ---- The machine (the_machine.h) ---------------------------------------------------------
// The machine is being taken down: the CPU lets go of its devices and ports.
void unplug_machine();

// ---- Timer (timer.cpp) -------------------------------------------------------------------
int64_t tick_due_ns(int64_t tick);          // when tick number `tick` after power-on falls due
int64_t next_tick_ns();
// When the first tick at or after the next one whose number is a multiple of `batch` falls due.
int64_t batched_tick_ns(int64_t batch);
// Ticks that fell due while the machine stood still (a child program ran in the
// foreground): the BIOS count moves on by them, as their BIOS handler would have, but
// none reaches a handler late. The latest due tick is still raised as usual.
void pass_overdue_ticks(int64_t now);
// Raises IRQ 0 for a due tick if the last one was taken; true when it raised one.
bool timer_raise_due(int64_t now);

// ---- Keyboard (keyboard.cpp) -------------------------------------------------------------
// One key from the sysop's terminal: an ncurses function-key code (fn) or a character.
struct term_key {
    int code;
    bool fn = false;
};
struct pc_key_event {
    enum class kind { none, key, brk } what = kind::none;
    uint16_t key = 0;
    size_t used = 1;  // how many of the codes it took (ESC prefixes take two)
};
// Decodes the front of `codes` (what the terminal has delivered so far) into one PC key.
pc_key_event decode_terminal_key(std::span<const term_key> codes);
// The PC key for a character as typed on a US keyboard (0 scan code for bytes above 127).
uint16_t key_for_char(uint8_t ch);
uint8_t scan_for_char(uint8_t ch);

size_t buffered_keys();  // in the 16-key BIOS buffer
void bios_keyboard(regs& r);  // the BIOS's handler at INT 16h
void key_status(regs& r);     // its 01h, as the handler runs it
bool take_break();   // a Ctrl-Break waits for INT 23h

void call_log_power_on();  // a new program: no call's end is settled

// The board's sysop terminal (sysop_terminal.cpp): never null, a board without one has a
// terminal nobody sees.
extern const sysop_terminal* terminal;
void use_terminal(const sysop_terminal* t);  // power on: the board's

}  // namespace pc::core
