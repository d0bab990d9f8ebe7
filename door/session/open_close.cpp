// Door open and close: from the BBS's hand-over to a running door, and back again.
#include <cstring>
#include <new>

#include "door/decimal.h"
#include "door/internal.h"
#include "door/dropfile/pcboard_layout.h"
#include "door/session/screen_size.h"
#include "door/text.h"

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

// COM1 as DOOR32.SYS names it: on the descriptor the BBS handed over, unless the sysop's
// TOLMEC_COM1 says otherwise. A telnet handle must be a socket, a serial one a tty: a
// file there would be read as keys and written over. False once the reason is shown: a
// door that ran on as a local session would leave the caller with nothing. A socket comes
// after the BBS's own telnet negotiation, and may even be the BBS's decoded link: we add
// none of ours.
bool door32_line(const char* path) {
    if (door32_comm_type == 0) return true;
    char handle[12];
    put_decimal(handle, door32_comm_handle);
    char setting[40] = "fd:";
    append_text(setting, sizeof setting, handle);
    if (door32_comm_type == 2) append_text(setting, sizeof setting, ",telnet=negotiated");
    const pc::line_kind want = door32_comm_type == 2 ? pc::line_kind::socket : pc::line_kind::tty;
    char why[160] = "";
    if (pc::set_com_line(1, setting, why, sizeof why, want, path)) return true;
    // The reason follows the setting: "...: a regular file, not a socket".
    const char* reason = std::strrchr(why, ':');
    reason = reason != nullptr && reason[1] == ' ' ? reason + 2 : "";
    local_puts("\a\r\n");
    local_puts(path);
    local_puts(" line 2: comm handle ");
    local_puts(handle);
    local_puts(" is ");
    // One line, however the page wraps it: standard error gets it whole, for a sysop's grep.
    local_puts(door32_comm_handle < 0 || reason[0] == '\0' || std::strncmp(reason, "not ", 4) == 0
                   ? "not an open descriptor"
                   : reason);
    local_puts(", and TOLMEC_COM1 is not set");
    return false;
}

// "DOOR.SYS says COM0: (a local session)": which line of the drop file made it local.
void local_session_reason(char* reason, size_t size, const char* path, bool door32) {
    const auto& ds = door_state;
    // A DOOR.SYS line 1 without a port digit sets the speed to Local too: the line is the cause.
    const bool gap_no_port = ds.GAP == 1 && (ds.aport[0] < '0' || ds.aport[0] > '9');
    const char* said = door32                             ? "comm type 0"
                       : ds.GAP == 1 && ds.aport[0] == '0' ? "COM0:"
                       : !gap_no_port && std::strchr(ds.baud_rate, 'L') ? "Local"
                                                          : "no port";
    append_text(reason, size, path);
    append_text(reason, size, " says ");
    append_text(reason, size, said);
    append_text(reason, size, " (a local session)");
}

// A local session with a TOLMEC_COMn set is most likely a BBS that wrote no port for a
// remote caller: the sysop hears which line of the drop file made it local. With nobody
// at the console, the door would sit unseen until the keyboard timeout: it stops now, and
// says what in the drop file does not look like its kind.
void local_session(const char* path, bool door32) {
    char reason[200] = {};
    local_session_reason(reason, sizeof reason, path, door32);
    if (pc::sysop_console()) {
        pc::note_com_lines_unused(reason);
        return;
    }
    append_text(reason, sizeof reason, ", and there is no console for it");
    pc::warn_sysop(reason);
    char problem[200] = "a local session with no console";
    const char* misfit = drop_file_misfit();
    if (misfit[0] != '\0') {
        char line[200] = {};
        append_text(line, sizeof line, path);
        append_text(line, sizeof line, ": ");
        append_text(line, sizeof line, misfit);
        pc::warn_sysop(line);
        append_text(problem, sizeof problem, ": ");
        append_text(problem, sizeof problem, misfit);
    }
    note_call_problem(problem);
    end_door_unopened(path);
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
    const bool door32 = std::strstr(upper, "DOOR32.SYS") != nullptr;
    if (std::strstr(upper, "PCBOARD.SYS") != nullptr) {
        result = read_pcboard_sys(path, pcboard_layout::image_size);
    } else if (door32) {
        result = read_door32_sys(path);
    } else {
        if (std::strstr(upper, "CALLINFO.BBS") != nullptr) ds.WILDCAT = 1;
        result = read_text_drop_file(path);
    }
    delete[] upper;
    if (result != 0) end_door_unopened(path);

    if (ds.USERSFILE == 1) {
        if (second == nullptr) {
            local_puts("Unable to open USERS file!\n");
            pc::exit(1);
        }
        if (read_users_record(second, 400, &ds.user) == 0) pc::exit(1);
    }

    int forced_page_length = -1;
    if (!page_length_setting(forced_page_length)) pc::exit(1);

    ds.local = std::strchr(ds.baud_rate, 'L') != nullptr ? 1 : 0;

    port_choice chosen{};
    if (parse_port_option(third, second, chosen) == 0) pc::exit(1);
    if (chosen.given) use_port(chosen);
    if (door32 && !door32_line(path)) pc::exit(1);
    if (ds.local == 1 || (ds.port == 0 && port_override == 0)) local_session(path, door32);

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
    fit_page_length(forced_page_length);
    status_busy = 0;
    status_refresh();
    start_time_accounts();
    newline();
    if (ds.PCB12 == 1) pcb12_min_left();
}

void close_door() {
    auto& ds = door_state;
    pc::call_end_settled();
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
