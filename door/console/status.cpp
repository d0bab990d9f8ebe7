// Rows 24 and 25: the caller lines, the key legend, the port status and the sysop flag.
#include "door/console/console.h"
#include "door/decimal.h"
#include "door/dropfile/pcboard_layout.h"

int16_t status_mode = status_mode_caller;
// Set by status_draw and cleared by the function that called it; while it is set, the status calls
// below draw nothing.
volatile flag status_busy = 0;
volatile flag status_due = 0;
char status_line1[81];
char status_line2[81];
int16_t sysop_flag_key = sysop_flag_n;

namespace {

constexpr uint8_t status_attr = 0x70;  // black on light grey
constexpr uint8_t node_attr = 0x0B;    // light cyan on black
constexpr uint8_t flag_attr = 0xF0;    // blinking black on white
constexpr int flag_row = 24, flag_col = 74;

int length(const char* s) {
    int n = 0;
    while (s[n]) ++n;
    return n;
}

// Appends to a status buffer; a line never grows past `limit` characters, so an odd
// drop file can push fields out of place but cannot run the line off the screen.
void append(char* line, const char* text, int limit) {
    // The end is found by scanning, so the line must already be terminated. Text beyond the limit
    // is dropped.
    int n = length(line);
    while (*text && n < limit) line[n++] = *text++;
    line[n] = 0;
}

// Only ever lengthens: a line already at or past the width keeps its text, and the next field
// starts later.
void pad_to(char* line, int width, int limit) {
    int n = length(line);
    if (width > limit) width = limit;
    while (n < width) line[n++] = ' ';
    line[n] = 0;
}

// The callers index drop_file_image on the strength of this test, which includes the null check.
bool sysop_flag_shown() {
    return door_state.display && !door_state.text_drop_file && door_state.drop_file_image;
}

void write_sysop_flag(uint8_t letter) {
    set_r_c(flag_row, flag_col);
    // A zero byte counts as no flag, and a blank gets the row's own colour so that no blinking
    // cell is left behind.
    const bool blank = letter == ' ' || letter == 0;
    bios_video(uint16_t(0x0900 | (blank ? ' ' : letter)), blank ? status_attr : flag_attr, 1);
}

void show_sysop_flag() {
    if (sysop_flag_shown()) write_sysop_flag(door_state.drop_file_image[pcboard_layout::sysop_next]);
}

// Alt-N / Alt-X: the chosen letter goes on, or off when the screen already shows it.
void toggle_sysop_flag() {
    if (!sysop_flag_shown()) return;
    const uint8_t chosen = sysop_flag_key == sysop_flag_x ? 'X' : 'N';
    set_r_c(flag_row, flag_col);
    // The screen cell, not the image, decides: with N showing, Alt-N blanks it and Alt-X replaces
    // it with X.
    const uint8_t now = bios_video(0x0800).al();
    const uint8_t letter = now == chosen ? ' ' : chosen;
    door_state.drop_file_image[pcboard_layout::sysop_next] = letter;
    write_sysop_flag(letter);
}

void caller_lines() {
    const door_state_t& d = door_state;
    // The node, its blank and line 1 fill row 24; the cursor then wraps to row 25.
    const int line1_limit = 80 - (d.node[0] ? length(d.node) + 1 : 1);

    status_line1[0] = 0;
    append(status_line1, "(", line1_limit);
    append(status_line1, d.baud_rate, line1_limit);
    append(status_line1, d.error_connection && !d.local ? "E) " : ") ", line1_limit);
    append(status_line1, d.fullname, line1_limit);
    append(status_line1, " - ", line1_limit);
    append(status_line1, d.user.city, line1_limit);
    // With node "12" the node and its blank take 3 columns and this pads to 65, so the clock fills
    // columns 69 to 73. The blank after it is column 74, the flag's cell.
    pad_to(status_line1, 67 - length(d.node), line1_limit);
    char hhmm[6] = {};
    for (int i = 0; i < 5 && d.system_time_HHMMSS[i]; ++i) hhmm[i] = d.system_time_HHMMSS[i];
    append(status_line1, hhmm, line1_limit);
    append(status_line1, " ", line1_limit);
    append(status_line1, d.time_logged, line1_limit);
    append(status_line1, " ", line1_limit);
    local_puts(status_line1);

    // 79 characters, so the last one never wraps off the bottom of the page.
    constexpr int line2_limit = 79;
    const bool line_file = d.WILDCAT || d.GAP;
    status_line2[0] = 0;
    append(status_line2, d.todays_date_MMDDYY, line2_limit);
    if (!d.PCB12 && !(d.PCB && d.USERSFILE == 0)) {
        append(status_line2, "  Sec=", line2_limit);
        if (line_file) {
            append(status_line2, d.security_level, line2_limit);
        } else {
            // Eight bytes are enough because security is a uint8_t: at most three digits and the
            // NUL.
            char level[8];
            put_decimal(level, d.user.security);
            append(status_line2, level, line2_limit);
        }
    }
    append(status_line2, "          ", line2_limit);
    if (!line_file) {
        if (d.callalarm) append(status_line2, "(A)", line2_limit);
        if (d.pagebell) append(status_line2, "(B)", line2_limit);
        if (d.printer) append(status_line2, "(P)", line2_limit);
    }
    pad_to(status_line2, 45, line2_limit);
    append(status_line2, "ALT-H=Help", line2_limit);
    // Puts the name's last character in column 79: a 10-character name starts in column 70. One
    // longer than 24 characters follows the hint directly and is cut at the limit.
    pad_to(status_line2, 79 - length(progname), line2_limit);
    append(status_line2, progname, line2_limit);
    set_r_c(25, 1);
    local_puts(status_line2);

    show_sysop_flag();
}

void key_legend() {
    local_puts(" Alt ->  N=Next X=DOS H=Com port status");
    set_r_c(25, 3);
    local_puts(" F3=Print F4=PageBell F5=Shell F7=CallAlarm F8=Exit Door F9=Toggle Screen");
}

void port_status() {
    const door_state_t& d = door_state;
    local_puts(" DTE Baud: ");
    local_puts(d.bps_open);
    set_r_c(24, 20);
    local_puts(" ErrCorr: ");
    local_puts(d.error_connection ? "Yes" : "No");
    set_r_c(25, 3);
    local_puts(" Carrier : ");
    local_puts(d.baud_rate);
    set_r_c(25, 20);
    local_puts(" Uart   : ");
    if (d.baud_rate[0] == 'L')
        local_puts("N/A");
    else if (fifo_present)
        local_puts("16550A FIFO enabled");
    else
        local_puts("8250/16450");
}

void blank_rows() {
    local_puts_dos(color_table[16]);
    for (int row = 24; row <= 25; ++row) {
        set_r_c(row, 1);
        local_puts_dos("\x1b[K");
    }
}

}  // namespace

// The window as screen.cpp starts it, and the status area as above.
void reset_console() {
    window_bottom = 22;
    status_mode = status_mode_caller;
    status_busy = 0;
    status_due = 0;
    sysop_flag_key = 0;
}

// Returns with status_busy still set; the caller has to clear it, or later status calls are
// ignored.
void status_draw() {
    cursor_record saved;
    save_cursor(&saved);
    status_busy = 1;
    // With the window ending at row 23, video_hook would turn a move to row 24 or 25 into a scroll
    // of the caller's text.
    open_full_window();

    if (status_mode != status_mode_blank) {
        set_r_c(24, 1);
        set_local_attr(door_state.PCB12 ? status_attr : node_attr);
        local_puts(door_state.node);
        if (door_state.node[0]) local_puts(" ");
        set_local_attr(status_attr);
    }

    switch (status_mode) {
    case status_mode_keys:
        key_legend();
        break;
    case status_mode_port:
        port_status();
        break;
    case status_mode_flag:
        status_mode = status_mode_caller;
        toggle_sysop_flag();
        break;
    case status_mode_blank:
        blank_rows();
        break;
    default:
        // status_next only increments the mode, so a value with no case of its own ends here and
        // the cycle starts over.
        status_mode = status_mode_caller;
        fill_time_HHMMSS(door_state.system_time_HHMMSS);
        caller_lines();
        break;
    }

    // Must run before the cursor goes back. Drawing left it on row 24 or 25, which gives
    // window_bottom 22; from a saved row 5 the window would shrink to five rows.
    fit_window_to_cursor();
    restore_cursor(&saved);
}

void status_refresh() {
    if (!status_busy && door_state.display) {
        status_mode = status_mode_caller;
        status_draw();
        status_busy = 0;
    }
    status_due = 0;
}

void status_clear() {
    if (door_state.display && !status_busy) {
        // The mode is put back after blanking so that status_next can step on from the panel that
        // was showing.
        const int16_t kept = status_mode;
        status_mode = status_mode_blank;
        status_draw();
        status_mode = kept;
        status_line1[0] = 0;
        status_line2[0] = 0;
        status_due = 0;
        status_busy = 0;
    }
}

void status_next() {
    if (!status_busy && door_state.display) {
        // The key and port panels do not overwrite both rows completely, so the old panel has to
        // be erased first.
        status_clear();
        ++status_mode;
        status_draw();
        status_busy = 0;
    }
}

void status_flag_toggle(int index) {
    if (door_state.display && !status_busy) {
        sysop_flag_key = int16_t(index);
        // No status_clear here: toggle_sysop_flag reads the current letter off the screen, and a
        // cleared row would make it look unset.
        status_mode = status_mode_flag;
        status_draw();
        status_busy = 0;
    }
}
