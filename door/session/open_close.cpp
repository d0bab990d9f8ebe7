// Door open and close: from the BBS's hand-over to a running door, and back again.
#include <cstring>
#include <new>

#include "door/door.h"
#include "door/dropfile/pcboard_layout.h"

namespace {

constexpr int file_buffer_size = 2048;

char* file_buffer = nullptr;

// The closing messages, by the reason the door ends.
const char* const closing_messages[5] = {
    nullptr,  // the application's logoff_msg
    "\r\n\aCARRIER LOST!!",
    "\r\n\aAutomatic disconnect, Keyboard Timeout!",
    "\r\n\aSysop has requested your return to the board...",
    "\r\n\a Returning to system, time Expired!",
};

// The caller's argument may be a literal: upper-case a copy of our own, to tell the
// drop file's kind by its name.
char* upper_case_copy(const char* path) {
    const size_t n = std::strlen(path);
    char* copy = new (std::nothrow) char[n + 1];
    if (copy == nullptr) return nullptr;
    for (size_t i = 0; i <= n; ++i) {
        const char c = path[i];
        copy[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    return copy;
}

}  // namespace

void set_file_buffer(char* buffer) { file_buffer = buffer; }

char* get_file_buffer() { return file_buffer; }

void open_door(const char* path, const char* second, const char* third) {
    auto& ds = door_state;
    set_local_attr(7);

    // Started without arguments: there is no drop file to open.
    if (path == nullptr) {
        report_drop_file_error(report_cannot_open, nullptr);
        pc::exit(1);
    }
    char* upper = upper_case_copy(path);
    if (upper == nullptr) {
        report_drop_file_error(report_no_memory, path);
        pc::exit(1);
    }

    // The file itself is opened as the BBS spelled it: on a case-sensitive disk the
    // upper-cased name may be another file, planted beside it.
    int result;
    if (std::strstr(upper, "PCBOARD.SYS") != nullptr) {
        result = read_pcboard_sys(path, pcboard_layout::image_size);
    } else {
        if (std::strstr(upper, "CALLINFO.BBS") != nullptr) ds.WILDCAT = 1;
        result = read_text_drop_file(path);
    }
    if (result != 0) pc::exit(result);

    if (ds.USERSFILE == 1) {
        if (second == nullptr) {
            local_puts("Unable to open USERS file!\n");
            pc::exit(1);
        }
        if (read_users_record(second, 400, &ds.user) == 0) pc::exit(1);
    }

    ds.local = std::strchr(ds.baud_rate, 'L') != nullptr ? 1 : 0;

    if (parse_port_option(third, second) == 0) pc::exit(1);

    char* buffer = new (std::nothrow) char[file_buffer_size];
    if (buffer == nullptr) {
        s_putsn("Unable to allocate memory\n");
        pc::exit(1);
    }
    set_file_buffer(buffer);

    start_clock(ds.system_time_HHMMSS, ds.todays_date_MMDDYY);
    note_call_start(path);
    status_clear();
    sio_open(ds.port);
    status_busy = 0;
    status_refresh();
    start_time_accounts();
    newline();
    if (ds.PCB12 == 1) pcb12_min_left();
}

void close_door() {
    auto& ds = door_state;
    // The end is decided as the close begins: a hang-up during the close (a BBS that
    // signals as soon as its line goes quiet) changes neither the reason nor the goodbye.
    // Later rules win: a lost carrier over an expired time over a timeout over the sysop.
    const bool lost = ds.carrier_lost == 1;
    int16_t reason = ds.option;
    if (ds.sysop_return == 1) reason = 3;
    if (ds.kbd_timed_out == 1) reason = 2;
    if (ds.time_expired == 1) reason = 4;
    if (lost) reason = 1;
    if (reason < 0 || reason > 4) reason = 0;  // an application's stray value gets the normal message
    ds.option = reason;

    if (ds.text_drop_file == 0) write_pcboard_sys();

    newline();
    if (ds.graphics != 0) color(ds.logoff_color);

    if (lost) {
        ds.display = 1;
        if (ds.FORCEOFFHOOK == 1) force_offhook();
    }

    const char* message = reason == 0 ? ds.logoff_msg : closing_messages[reason];
    if (lost) {
        s_putsn(message);  // nobody left on the line to read it
    } else {
        s_puts(message);
    }
    sio_close();
}
