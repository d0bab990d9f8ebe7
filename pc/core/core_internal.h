// How the pieces of the machine core meet each other (CPU, PIC, timer, clock, keyboard,
// host console, power, boards). Not for devices: they meet through machine.h.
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
// The host board's wait: the console drawn, then poll() on the descriptors until `wake`.
void host_sleep(std::vector<pollfd>& fds, int64_t wake);
void host_release_slice();  // the host board's: sched_yield()
int hardware_depth();  // hardware interrupt handlers running now
// The earliest time before `wake` at which some device asked to be serviced again.
int64_t device_wake(int64_t wake);

// ---- PIC (pic.cpp) -----------------------------------------------------------------------
io_device& pic_device();
// The IRQ the PIC would hand the CPU now (unmasked, above everything in service), or -1.
int pic_pending();
void pic_acknowledge(int irq);  // request -> in service
bool pic_busy(int irq);         // requested or in service

// ---- Timer (timer.cpp) -------------------------------------------------------------------
io_device& pit_device();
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

// ---- Host console (host_console.cpp) -----------------------------------------------------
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
void call_log_power_on();  // a new program: no call's end is settled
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

// ---- Power (run.cpp) -----------------------------------------------------------------------
bool take_signal_break();  // SIGINT/SIGTERM arrived since the last look
// The sysop's terminal went away. With no caller's line open the sysop was the caller:
// the program is asked to end, as by Ctrl-Break; else it goes on without a local screen.
void terminal_gone();
// A host signal (SIGINT, SIGTERM, or the caller's SIGHUP) has reached the machine.
bool host_signalled();
// How many signals the program has caught so far, and the set of them (blocked around
// the check before a sleep, so that none can slip in between).
int signal_count();
void signals_caught_set(sigset_t& set);

}  // namespace pc::core
