// The toolkit's internals: drop-file readers, the status rows' workings, the driver's rooms,
// its vectors and hooks, the tick, and every reset. Door code and our own tests include this;
// an application includes door/door.h (or the kit's headers) and never this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "door/door.h"
#include "pc/pc.h"
#include "pc/uart_regs.h"

// ===== Door session: open and close =====================================================
void set_file_buffer(char* buffer);
char* get_file_buffer();
void note_call_start(const char* path);  // open_door's: the call's start, for the call log
pc::call_time dos_now();                 // the date and time of day by DOS, for the logs
// What went wrong that the call log should carry (its error field); the first one told stays.
void note_call_problem(const char* text);
// A door that never opened: the call log's line for it (reason "open failed"), then exit 1.
[[noreturn]] void end_door_unopened(const char* path);

// ===== Time accounting ==================================================================
void start_clock(const char* time_text, const char* date_text);
void fill_time_HHMMSS(char* buffer);
void fill_date_MMDDYY(char* buffer);
int16_t hhmm_to_minutes(const char* text);
int16_t minutes_in_door();
int16_t minutes_left();
int16_t minutes_to_event();
void start_time_accounts();
void pcb12_min_left();
void settle_time_accounts();
void time_warning();
void put_image_word(int16_t value, int offset);

// ===== Drop files =========================================================================
int read_pcboard_sys(const char* path, int size);
int16_t basic_single_to_int(const uint8_t* bytes);
void report_drop_file_error(int kind, const char* path);
constexpr int report_no_memory = 0, report_cannot_open = 1, report_cannot_read = 2;  // its kinds
// Why, on a row of its own after the reporter's message ("DOOR.SYS: Permission denied"),
// and for the call log. Nothing for no path or no reason.
void tell_drop_file_reason(const char* path, const char* why);
// The reporter's message of `kind`, then `why` as above.
void report_drop_file_failure(int kind, const char* path, const char* why);
// A read that failed or gave fewer than two bytes: kind 2, with the host's words or the size.
void report_short_drop_file(const char* path, uint16_t got);
void write_pcboard_sys();  // the write-back at door end

int read_text_drop_file(const char* path);
void split_lines(char* text, int length);
char* next_line_field(char* destination, int width, char* line);
extern int16_t drop_file_lines;
// What in the line file just read does not fit its kind ("line 1: \"hello\" names no COM
// port"), for a session it made local; "" when nothing stood out.
const char* drop_file_misfit();
// DOOR32.SYS, 11 lines; its lines 1 and 2 kept for open_door, which sets COM1 up from them:
// the comm type (0 local, 1 serial, 2 telnet) and the descriptor the BBS handed over.
int read_door32_sys(const char* path);
extern int16_t door32_comm_type;
extern int32_t door32_comm_handle;

int read_users_record(const char* path, int size, pcbuserstype* record);
void copy_field(char* destination, const char* source, int width, int trim);


// ===== Local screen and status line =======================================================
extern uint8_t window_bottom;
extern int16_t status_mode;
// What status_draw shows. Counting on past status_mode_port wraps to the caller lines.
constexpr int16_t status_mode_caller = 1, status_mode_keys = 2, status_mode_port = 3, status_mode_flag = 5,
                  status_mode_blank = 6;
extern volatile flag status_busy;
extern volatile flag status_due;
struct cursor_record {
    int16_t row, col, attr;
};
void open_full_window();
void fit_window_to_cursor();
void save_cursor(cursor_record* saved);
void restore_cursor(const cursor_record* saved);
int cursor_row();
int cursor_col();
void status_draw();
void status_refresh();
void status_clear();
void status_next();
void status_flag_toggle(int index);
constexpr int sysop_flag_n = 0, sysop_flag_x = 1;  // status_flag_toggle's index, sysop_flag_key
void video_hook(pc::regs& r);
void dos_hook(pc::regs& r);
// Tells the machine what video_hook does with the console driver's text, once it is hooked.
void declare_video_hook();
void declare_dos_hook();  // to the machine, once dos_hook stands at INT 21h

// ===== Sysop keys =========================================================================
// An application's share of the toolkit's waits and keys, for the kit; null in the viewer.
// wait_hook runs on every pass of the waits; sysop_key_hook gets the extended keys
// sysop_key leaves, and returns 1 when it took one.
extern void (*wait_hook)();
extern int (*sysop_key_hook)(uint16_t key);
int sysop_key(uint16_t key);
int16_t toggle_pcbsys_flag(int16_t value, int offset);

// ===== The serial port: its facts and registers (serial/port.cpp) ==========================
extern uint16_t uart_base;
extern uint8_t uart_vector;
extern uint8_t pic_mask;
extern flag port_override;
extern volatile uint8_t port_open;
extern flag fifo_present;
// A port by its address and IRQ, as the PORT option names one; given 0: none named.
struct port_choice {
    flag given;
    uint16_t base;
    uint8_t irq;
};
// From now on the door drives this port, whatever number sio_open is given (port_override).
void use_port(port_choice p);
int modem_ready();
void select_port(int16_t port_number);
void detect_fifo();
// The FIFOs on again as detect_fifo found them: a program the sysop ran may have turned them off.
void restore_fifo();

// ===== The link to the caller: rings and flow control (serial/link.cpp) ====================
void sio_putbyte(uint8_t c);
void sio_putstr(const char* text);
uint8_t rqueue_get();
uint16_t tqueue_free();
// Waits until the caller's queued output has left the UART, at most `limit_ms` of host
// time: for a moment when the machine is about to stand still (the sysop's shell).
void drain_output_within(uint32_t limit_ms);
void reset_inactivity();

// ===== The vectors the door takes and gives back (serial/vectors.cpp) ======================
// Handlers that sio_open found in place; the hooks pass requests on to them.
extern pc::handler saved_vector_08, saved_vector_10, saved_vector_21, saved_vector_23;

// ===== The driver put together: open and close (serial/uart_driver.cpp) ====================
void sio_open(int16_t port_number);
void sio_close();
void break_handler(pc::regs& r);
// Ctrl-Break (a host's SIGTERM too) ends the call through close_door from now on; the
// vector sio_open saves and sio_close gives back is then this one, not DOS's default.
void hook_break();

// ===== Modem control and the PORT option (serial/modem.cpp) ================================
// 0 after the usage message for a malformed PORT option, else 1; `chosen` names the port
// when there was an option.
int parse_port_option(const char* first, const char* second, port_choice& chosen);

// ===== Timing (serial/timing.cpp) and the timer tick (serial/tick.cpp) =====================
int wait_thr_empty();
extern volatile flag tick_suspended;
void direct_putc(uint8_t c);
void tick_handler(pc::regs& r);
// The host's word that the caller is gone (a hang-up signal, end of file on the socket, a
// pty hung up) ends the call at once: carrier_lost and DUMP_USER, as the tick would set them
// at its next turn. Every wait looks on each pass, so the drop file's write-back and the
// call log come within a moment (a BBS may kill its door soon after its caller goes).
void note_host_hangup();

// ===== Starting afresh ======================================================================
// Each part's state put back as a fresh process has it; reset_toolkit does all of them,
// the door state included, so a new session calls it before it sets door_state up.
void reset_toolkit();
void reset_door_state();
void reset_pcboard_sys();
void reset_text_drop_file();
void reset_output();
void reset_input();
void reset_console();
void reset_uart_driver();
void reset_timing();
