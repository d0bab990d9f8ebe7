// The caller's minutes: clock texts, minutes in the door and left, the event rule, the
// credit the door grants or takes, and the figures recorded in the PCBOARD.SYS image.
#include <cstdint>

#include "door/decimal.h"
#include "door/internal.h"
#include "door/dropfile/pcboard_layout.h"

namespace {

void two_digits(char* at, int value) {
    at[0] = char('0' + value / 10 % 10);
    at[1] = char('0' + value % 10);
}

struct dos_time {
    int hour, minute, second;
};

dos_time time_of_day() {
    pc::regs r;
    r.ax = 0x2C00;
    pc::intr(0x21, r);
    return {r.ch(), r.cl(), r.dh()};
}

// Bounded append for the display line.
struct line_builder {
    char text[160];
    int used = 0;
    void add(const char* s) {
        if (s == nullptr) return;
        while (*s != '\0' && used < int(sizeof text) - 1) text[used++] = *s++;
        text[used] = '\0';
    }
    void add(int16_t value) {
        char buf[8];
        put_decimal(buf, value);
        add(buf);
    }
};

int credit_offset() {
    return door_state.PCB12 == 1 ? pcboard_layout::older::time_credit : pcboard_layout::newer::time_credit;
}

}  // namespace

uint32_t get_time() {
    const dos_time t = time_of_day();
    return uint32_t(t.hour) * 3600 + uint32_t(t.minute) * 60 + uint32_t(t.second);
}

void fill_time_HHMMSS(char* buffer) {
    const dos_time t = time_of_day();
    two_digits(buffer, t.hour);
    buffer[2] = ':';
    two_digits(buffer + 3, t.minute);
    buffer[5] = ':';
    two_digits(buffer + 6, t.second);
    buffer[8] = '\0';
}

void fill_date_MMDDYY(char* buffer) {
    pc::regs r;
    r.ax = 0x2A00;
    pc::intr(0x21, r);
    const int year = r.cx;
    two_digits(buffer, r.dh());
    buffer[2] = '/';
    two_digits(buffer + 3, r.dl());
    buffer[5] = '/';
    two_digits(buffer + 6, year < 2000 ? year - 1900 : year - 2000);
    buffer[8] = '\0';
}

// The texts name where the time and the date go; absent ones mean the door state's own.
void start_clock(const char* time_text, const char* date_text) {
    char* date = date_text != nullptr ? const_cast<char*>(date_text) : door_state.todays_date_MMDDYY;
    char* time = time_text != nullptr ? const_cast<char*>(time_text) : door_state.system_time_HHMMSS;
    fill_date_MMDDYY(date);
    fill_time_HHMMSS(time);
    fill_time_HHMMSS(door_state.door_start_HHMMSS);
}

// HH:MM or HH:MM:SS. Reading stops at the text's end wherever it comes; a text without
// ':' (a blank field in the drop file) reads as midnight.
int16_t hhmm_to_minutes(const char* text) {
    if (text == nullptr) return 0;
    int colon = 0;
    while (text[colon] != '\0' && text[colon] != ':') ++colon;
    if (text[colon] != ':') return 0;
    int32_t hours = 0;
    for (int i = 0; i < colon; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            hours = hours * 10 + (text[i] - '0');
            if (hours > 9999) hours = 9999;  // nonsense, but no overflow
        }
    }
    int32_t minutes = 0;
    for (int i = colon + 1; i <= colon + 2 && text[i] != '\0'; ++i) {
        if (text[i] >= '0' && text[i] <= '9') minutes = minutes * 10 + (text[i] - '0');
    }
    return int16_t(hours * 60 + minutes);
}

int16_t event_minutes() { return hhmm_to_minutes(door_state.event_time); }

int16_t minutes_in_door() {
    fill_time_HHMMSS(door_state.system_time_HHMMSS);
    int16_t d = int16_t(hhmm_to_minutes(door_state.system_time_HHMMSS) - hhmm_to_minutes(door_state.door_start_HHMMSS));
    if (d < 0) d = int16_t(d + 1440);  // past midnight
    return d;
}

int16_t minutes_left() { return int16_t(door_state.min_left - minutes_in_door()); }

// Uses the clock as last refreshed; the caller refreshes it just before.
int16_t minutes_to_event() {
    int16_t e = int16_t(event_minutes() - hhmm_to_minutes(door_state.system_time_HHMMSS));
    if (e < 0) e = int16_t(e + 1440);  // tomorrow's
    return e;
}

void put_image_word(int16_t value, int offset) {
    uint8_t* image = door_state.drop_file_image;
    if (image == nullptr || offset < 0 || offset > pcboard_layout::image_size - 2) return;
    image[offset] = uint8_t(uint16_t(value) & 0xFF);
    image[offset + 1] = uint8_t(uint16_t(value) >> 8);
}

void time_warning() {
    newline();
    color(12);
    s_puts("Warning, Time adjusted due to upcoming event!");
}

void start_time_accounts() {
    auto& ds = door_state;
    if (ds.event_active == 1 && ds.event_slide != 1 && ds.PCB12 != 1 && ds.text_drop_file != 1) {
        // Counted from the logon, not from the door's start.
        const int16_t event = event_minutes();
        const int16_t logon = hhmm_to_minutes(ds.time_logged);
        const int16_t g = event > logon ? int16_t(event - logon) : int16_t(0);
        if (g > 0 && g < ds.min_left) {
            ds.min_left = g;
            time_warning();
        }
    }
    ds.time_credit_old = ds.time_credit;
    ds.time_credit = 0;
}

// The older layout has no minutes-left field: work it out from the logon time.
void pcb12_min_left() {
    auto& ds = door_state;
    fill_time_HHMMSS(ds.system_time_HHMMSS);
    int16_t d = int16_t(hhmm_to_minutes(ds.system_time_HHMMSS) - hhmm_to_minutes(ds.time_logged));
    if (d < 0) d = int16_t(d + 1440);
    ds.min_left = int16_t(ds.time_limit - d);
}

int16_t check_time_left() {
    auto& ds = door_state;
    const int16_t m = minutes_left();
    if (ds.text_drop_file != 1 && ds.PCB12 != 1) put_image_word(m, pcboard_layout::newer::min_left);
    const int16_t r = int16_t(ds.time_credit + m);
    // The last minute is the caller's too: the end comes below zero.
    if (r < 0) {
        ds.time_expired = 1;
        ds.DUMP_USER = 1;
    }
    return r;
}

void adjust_time_allowed(int16_t minutes) {
    auto& ds = door_state;
    if (ds.text_drop_file == 1) return;
    ds.time_credit = int16_t(ds.time_credit + minutes);
    if (ds.PCB12 != 1) {
        // Never past the next event, scheduled or not.
        const int16_t t = int16_t(minutes_left() + ds.time_credit);
        const int16_t v = minutes_to_event();
        if (t > v) {
            ds.time_credit = int16_t(ds.time_credit - (t - v));
            time_warning();
        }
    }
    put_image_word(ds.time_credit, credit_offset());
}

void display_time() {
    auto& ds = door_state;
    const int16_t left = int16_t(minutes_left() + ds.time_credit);
    const int16_t used = int16_t(minutes_in_door() + ds.prev_used);
    color(14);
    line_builder line;
    if (ds.graphics != 0) {
        line.add(color_table[14]);
        line.add("(");
        line.add(color_table[10]);
        line.add(used);
        line.add(" used, ");
        line.add(color_table[12]);
        line.add(left);
        line.add(" left");
        line.add(color_table[14]);
        line.add(") ");
    } else {
        line.add("(");
        line.add(used);
        line.add(" used, ");
        line.add(left);
        line.add(" left");
        line.add(") ");
    }
    s_putstd(line.text);
}

void settle_time_accounts() {
    auto& ds = door_state;
    if (ds.text_drop_file == 1) return;
    if (ds.PCB12 != 1) put_image_word(minutes_left(), pcboard_layout::newer::min_left);
    ds.time_credit_old = int16_t(ds.time_credit_old + ds.time_credit);
    ds.time_credit = 0;
    put_image_word(ds.time_credit_old, credit_offset());
}
