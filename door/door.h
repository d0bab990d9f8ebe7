// The door toolkit's application calls and the shared door state, as the viewer uses
// them. The machinery under them is in door/internal.h, which no application includes.
#pragma once

#include <cstdint>

using flag = int16_t;

// The caller's unpacked PCBoard USERS record.
struct pcbuserstype {
    char name[26] = {};
    char city[25] = {};
    char pwrd[13] = {};
    char bphone[14] = {};
    char phone[14] = {};
    char last_date[7] = {};
    char last_time[6] = {};
    char expert[2] = {};
    char protocol[2] = {};
    char space1 = 0;
    char filedate[7] = {};
    uint8_t security = 0;
    int16_t total_calls = 0;
    uint8_t page_length = 0;
    uint32_t uploads = 0;
    uint32_t downloads = 0;
    uint8_t dload_bytes[8] = {};  // BASIC real, unconverted
    char comment1[31] = {};
    char comment2[31] = {};
    int16_t time_used = 0;
    char expire_date[7] = {};
    uint8_t expire_level = 0;
    uint8_t current_conf = 0;
    uint8_t conferences[6] = {};
    uint8_t expire_conf[6] = {};
    uint8_t scan_conf[6] = {};
    uint8_t dload_total[8] = {};   // BASIC real, unconverted
    uint8_t upload_total[8] = {};  // BASIC real, unconverted
    char delete_user[2] = {};
    int32_t last_read[156] = {};
    uint8_t space2[15] = {};
};

// The one process-wide record shared by the toolkit and the application.
// A text of N is char[N + 1]; readers never store more than N characters.
struct door_state_t {
    // Set-up switches, written by the application before open_door.
    flag FORCEOFFHOOK = 0;
    flag USERSFILE = 0;
    flag LOGOFFMSG = 0;
    char error_msg11[41] = {};
    char logoff_msg[44] = "Returning to system, Please wait...      \r\n";
    int16_t logoff_color = 13;

    // Drop-file kind.
    flag PCB = 0;
    flag PCB12 = 0;
    flag WILDCAT = 0;
    flag GAP = 0;
    uint8_t text_drop_file = 0;
    uint8_t* drop_file_image = nullptr;
    int16_t drop_file_handle = 0;

    // Caller profile, texts.
    char fullname[26] = {};
    char firstname[16] = {};
    char password[13] = {};
    char baud_rate[6] = {};
    char bps_open[6] = {};
    char security_level[6] = {};
    char protocol[16] = {};
    char language[5] = {};
    char aport[2] = {};
    char node[4] = {};
    char netchat[2] = {};
    char sysop_next[2] = {};
    char time_logged[6] = {};
    char event_time[6] = {};
    char min_remaining[6] = "12345";
    char sec_remaining[6] = "12345";
    char* conferences = nullptr;
    char upload_total[6] = {};
    char dload_total[6] = {};
    char daily_bytes[6] = {};
    char last_called[6] = {};
    char daily_files[6] = {};
    char max_files[5] = {};
    char download_Kbytes[11] = {};
    char upload_Kbytes[11] = {};
    char caller_bday[9] = {};
    char main_dir[16] = {};
    char gen_dir[16] = {};
    char sysop_name[16] = {};
    char sysop_alias[16] = {};
    char default_color[3] = {};
    char last_file_scan[9] = {};
    char total_doors[6] = {};
    char msgs_left[6] = {};
    char high_msg[11] = {};
    char max_sec[6] = {};
    char monitor_type[6] = {};
    char door_opened[6] = {};

    // Caller profile, numbers.
    int16_t user_record = 0;
    int16_t port = 0;
    flag local = 0;
    flag error_connection = 0;
    flag graphics = 0;
    flag expert = 0;
    int16_t parity = 0;
    flag ansi_ng = 0;
    flag record_lock = 0;
    uint8_t name_in_use = 0;
    int16_t current_conf = 0;
    int16_t dload_limit = 0;
    uint8_t mem_msg[4] = {};
    uint8_t page_length = 23;

    // Session flags. The handlers write DUMP_USER, carrier_lost, kbd_timed_out and
    // output_aborted; the foreground reads them fresh at every test.
    flag display = 0;
    flag printer = 0;
    flag pagebell = 0;
    flag callalarm = 0;
    volatile flag DUMP_USER = 0;
    int16_t option = 0;
    volatile flag carrier_lost = 0;
    volatile flag kbd_timed_out = 0;
    volatile flag output_aborted = 0;
    flag time_expired = 0;
    flag sysop_return = 0;

    // Time budget, in minutes unless stated.
    int16_t time_on = 0;
    int16_t prev_used = 0;
    int16_t time_limit = 0;
    int16_t time_added = 0;
    int16_t time_credit = 0;
    int16_t time_credit_old = 0;
    int16_t min_left = 0;
    flag event_active = 0;
    flag event_slide = 0;
    char system_time_HHMMSS[9] = {};
    char todays_date_MMDDYY[9] = {};
    char door_start_HHMMSS[9] = {};

    // Input and output.
    char cmdline[129] = {};
    char par[129] = {};
    int16_t key_source = 0;
    int16_t scan_code = 0;
    int16_t linenum = 0;

    pcbuserstype user;
};

extern door_state_t door_state;

// The application's name, shown on the status line; defined by the application.
extern const char* progname;

// ===== Door session: open and close =====================================================
void open_door(const char* path, const char* second, const char* third);
void close_door();
// After close_door: the call log's line, then the program's end with this status.
[[noreturn]] void end_door(int status);
// At a page's start: the page length `held` (door_state.page_length as open_door fitted it,
// or one the door set) fitted again to the caller's screen as their line tells it now (a
// resized window, a size told after the open): a page and its prompt fit, and no more than
// the drop file's page length. 0 (no pauses) and the sysop's forced length stand.
uint8_t page_length_now(uint8_t held);

// ===== Time accounting ==================================================================
uint32_t get_time();
int16_t event_minutes();
int16_t check_time_left();
void adjust_time_allowed(int16_t minutes);
void display_time();

// ===== Output and ANSI colour ===========================================================
extern const char* const color_table[18];  // each entry starts with ESC
extern uint8_t local_attr;
void s_puts(const char* text);
void s_putstd(const char* text);
void s_putc(uint8_t ch);
void s_putsn(const char* text);
int s_putv(const char* text, ...);  // ends with a null pointer
void transmit_data(const char* text);
void newline();
void back_space(int n);
void color(int c);
void pos_cursor(int row, int col);
void clear_eol();
void clear_row(int row);
void clr_screen();
void local_putc(uint8_t b);
void local_puts(const char* text);
void local_puts_dos(const char* text);
uint8_t set_local_attr(uint8_t attr);
uint8_t get_local_attr();

// ===== Keyboard, caller input and prompts ==============================================
// door_state.key_source: where the last key came from.
constexpr int16_t key_source_none = 0, key_source_local = 1, key_source_remote = 2;
// What keystat found: nothing, an ordinary key, or an extended one (door_state.scan_code).
constexpr int16_t keystat_none = 0, keystat_ordinary = 1, keystat_extended = 2;
// What nomore() was answered.
constexpr int more_nonstop = 0, more_yes = 1, more_no = 2;
// The caller's abort: check_abort sees it, and the driver drops queued output on it.
constexpr uint8_t ctrl_k = 0x0B;
extern int16_t last_key;
extern flag ext_key;
extern flag remote_ext_pending;
int16_t keystat();
int16_t getkey();
int16_t sio_getbyte();
int16_t inkey();
void purge_buffer(char* buffer, int n);
void input(char* buffer, int max);
void get_cmdline();
void get_cmdline_raw(int n);
int get_nextpar();
void prompt_def(const char* prompt, const char* hint);
void get_def(const char* prompt, const char* hint);
void get_defn(const char* prompt, const char* hint);
void get_defen(const char* prompt);
void get_defyn(const char* prompt, int yes);
int nomore();
void force_enter();
int check_keypress(int key);
int check_CR();
int check_abort();
int16_t wait_keypress();
// Before a door's first prompt: what the caller typed at the BBS is no answer to it.
// Waits for the output so far to leave (bounded), then drops what the caller has sent;
// an LF or NUL that comes after a dropped CR is dropped with it.
void drop_typeahead();

// ===== Text file display ================================================================
int display_file(const char* name);

// ===== Local screen and status line =======================================================
void set_r_c(int row, int col);
void clear_screen();

// ===== Sysop keys and DOS shell ==========================================================
int dos_shell(const char* command);
void debug_on();
void debug_off();

// ===== UART driver and queues =============================================================
void raise_dtr();
void lower_dtr();
uint16_t check_cd();
int16_t r_count();
uint16_t tqueue_len();
void flush_RQUEUE();

// ===== Modem control and the PORT option ==================================================
void force_offhook();
int transmit_modem(const char* text);

// ===== Timing and the timer tick ============================================================
void delay(uint16_t ms);
void ck_wait(uint16_t seconds);
