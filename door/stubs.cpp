// Weak placeholders so the program links while parts of the toolkit are missing.
// Every real definition elsewhere in door/ replaces its placeholder at link time.
// This file goes away once the toolkit is complete.
#include "door/door.h"

// A weak definition gives way to a strong one of the same symbol, whatever the link order and with
// no duplicate-symbol error. That holds for object files; a static archive's member is not pulled
// in merely to replace a weak symbol already defined. Parameter types are part of a function's
// mangled name, so each placeholder must keep the signature of the real one, or it becomes a
// separate overload that nothing replaces.
#define WEAK __attribute__((weak))

// A variable's symbol carries no type, so this must stay the same type as the strong door_state in
// door/session/door_state.cpp, to which references then bind.
WEAK door_state_t door_state;
WEAK const char* progname = "Tolmec Door";
WEAK void open_door(const char*, const char*, const char*) {}
WEAK void close_door() {}
WEAK void set_file_buffer(char*) {}
// Null is also what the real getter gives until set_file_buffer has been called.
WEAK char* get_file_buffer() { return nullptr; }
WEAK uint32_t get_time() { return 0; }
WEAK int16_t event_minutes() { return 0; }
// Zero counts as time remaining: the real function marks the caller expired only below zero.
WEAK int16_t check_time_left() { return 0; }
WEAK void adjust_time_allowed(int16_t) {}
WEAK void display_time() {}
WEAK void start_clock(const char*, const char*) {}
// Leaves the buffer as it was, without even a terminator, so a caller may read it only if it
// already holds a string.
WEAK void fill_time_HHMMSS(char*) {}
WEAK void fill_date_MMDDYY(char*) {}
WEAK int16_t hhmm_to_minutes(const char*) { return 0; }
WEAK int16_t minutes_in_door() { return 0; }
WEAK int16_t minutes_left() { return 0; }
// Zero means the event is due now. The real adjust_time_allowed would then cut the total to
// nothing: 30 minutes left plus a credit of 10 makes 40, and the credit drops to -30.
WEAK int16_t minutes_to_event() { return 0; }
WEAK void start_time_accounts() {}
WEAK void pcb12_min_left() {}
WEAK void settle_time_accounts() {}
WEAK void time_warning() {}
WEAK void put_image_word(int16_t, int) {}
// Zero is success to open_door, which carries on with whatever door_state already holds.
WEAK int read_pcboard_sys(const char*, int) { return 0; }
WEAK uint16_t read_block(int16_t, void*, uint16_t) { return 0; }
WEAK int write_block(int16_t, const void*, uint16_t) { return 0; }
WEAK int16_t basic_single_to_int(const uint8_t*) { return 0; }
WEAK void report_drop_file_error(int, const char*) {}
WEAK void write_pcboard_sys() {}
WEAK int read_text_drop_file(const char*) { return 0; }
WEAK void split_lines(char*, int) {}
WEAK char* next_line_field(char*, int, char*) { return nullptr; }
WEAK int16_t drop_file_lines{};
// Here zero is failure, unlike the drop file readers: open_door exits with status 1 if USERSFILE
// is 1.
WEAK int read_users_record(const char*, int, pcbuserstype*) { return 0; }
WEAK void copy_field(char*, const char*, int, int) {}
WEAK uint8_t local_attr{};
WEAK void s_puts(const char*) {}
WEAK void s_putstd(const char*) {}
WEAK void s_putc(uint8_t) {}
WEAK void s_putsn(const char*) {}
WEAK int s_putv(const char*, ...) { return 0; }
WEAK void transmit_data(const char*) {}
WEAK void newline() {}
WEAK void back_space(int) {}
WEAK void color(int) {}
WEAK void pos_cursor(int, int) {}
WEAK void clear_eol() {}
WEAK void clear_row(int) {}
WEAK void clr_screen() {}
WEAK void local_putc(uint8_t) {}
WEAK void local_puts(const char*) {}
WEAK void local_puts_dos(const char*) {}
WEAK uint8_t set_local_attr(uint8_t) { return 0; }
WEAK uint8_t get_local_attr() { return 0; }
WEAK int16_t last_key{};
WEAK flag ext_key{};
WEAK flag remote_ext_pending{};
WEAK int16_t keystat() { return 0; }
WEAK int16_t getkey() { return 0; }
WEAK int16_t sio_getbyte() { return 0; }
WEAK int16_t inkey() { return 0; }
WEAK void purge_buffer(char*, int) {}
WEAK void input(char*, int) {}
WEAK void get_cmdline() {}
WEAK void get_cmdline_raw(int) {}
WEAK int get_nextpar() { return 0; }
WEAK void prompt_def(const char*, const char*) {}
WEAK void get_def(const char*, const char*) {}
WEAK void get_defn(const char*, const char*) {}
WEAK void get_defen(const char*) {}
WEAK void get_defyn(const char*, int) {}
WEAK int nomore() { return 0; }
WEAK void force_enter() {}
WEAK int check_keypress(int) { return 0; }
WEAK int check_CR() { return 0; }
WEAK int check_abort() { return 0; }
WEAK int16_t wait_keypress() { return 0; }
WEAK int display_file(const char*) { return 0; }
WEAK uint8_t window_bottom{};
WEAK int16_t status_mode{};
WEAK volatile flag status_busy{};
WEAK volatile flag status_due{};
WEAK void set_r_c(int, int) {}
WEAK void clear_screen() {}
WEAK void open_full_window() {}
WEAK void fit_window_to_cursor() {}
WEAK void save_cursor(cursor_record*) {}
WEAK void restore_cursor(const cursor_record*) {}
WEAK int cursor_row() { return 0; }
WEAK int cursor_col() { return 0; }
WEAK void status_draw() {}
WEAK void status_refresh() {}
WEAK void status_clear() {}
WEAK void status_next() {}
WEAK void status_flag_toggle(int) {}
WEAK void video_hook(pc::regs&) {}
WEAK void dos_hook(pc::regs&) {}
WEAK int sysop_key(uint16_t) { return 0; }
WEAK int16_t toggle_pcbsys_flag(int16_t, int) { return 0; }
WEAK int dos_shell(const char*) { return 0; }
WEAK void debug_on() {}
WEAK void debug_off() {}
WEAK uint16_t uart_base{};
WEAK uint8_t uart_vector{};
WEAK uint8_t pic_mask{};
// While this is 0, a door_state.port of 0 is enough for open_door to report the session as local.
WEAK flag port_override{};
// While this is 0, caller_screen_size returns false and fit_page_length assumes 24 rows, so a page
// length of 30 becomes 23 unless the sysop forces one.
WEAK volatile uint8_t port_open{};
WEAK flag fifo_present{};
WEAK pc::handler saved_vector_08{};
WEAK pc::handler saved_vector_10{};
WEAK pc::handler saved_vector_21{};
WEAK pc::handler saved_vector_23{};
WEAK void raise_dtr() {}
WEAK void lower_dtr() {}
WEAK uint16_t check_cd() { return 0; }
WEAK int modem_ready() { return 0; }
WEAK void select_port(int16_t) {}
WEAK void detect_fifo() {}
WEAK void sio_open(int16_t) {}
WEAK void sio_close() {}
WEAK void sio_putbyte(uint8_t) {}
WEAK void sio_putstr(const char*) {}
WEAK uint8_t rqueue_get() { return 0; }
WEAK int16_t r_count() { return 0; }
WEAK uint16_t tqueue_len() { return 0; }
WEAK void flush_RQUEUE() {}
WEAK uint16_t tqueue_free() { return 0; }
WEAK void break_handler(pc::regs&) {}
// Zero is failure: open_door exits before it allocates the file buffer, starts the clock or opens
// the line.
WEAK int parse_port_option(const char*, const char*) { return 0; }
WEAK void force_offhook() {}
WEAK int transmit_modem(const char*) { return 0; }
WEAK volatile flag tick_suspended{};
WEAK void delay(uint16_t) {}
WEAK void ck_wait(uint16_t) {}
WEAK int wait_thr_empty() { return 0; }
WEAK void direct_putc(uint8_t) {}
WEAK void tick_handler(pc::regs&) {}
WEAK void reset_inactivity() {}
