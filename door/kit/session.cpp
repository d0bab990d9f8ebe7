// The session's calls on the toolkit: the caller's profile, output, input, the status
// rows, the end and the hooks, and the open-run-close around a door's body.
#include <cstring>
#include <string>

#include "door/kit/kit.h"
#include "door/session/screen_size.h"

namespace tolmec {

namespace {

// A fixed-width drop-file field as text, without the blanks that pad it.
std::string field(const char* text) {
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

// The toolkit's calls take terminated texts.
std::string terminated(std::string_view text) {
    std::string s(text);
    const size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
}

std::string status_name;

}  // namespace

int kit::drop_number(const char* text) {
    while (*text == ' ') ++text;
    int n = 0;
    for (; *text >= '0' && *text <= '9' && n < 100000; ++text) n = n * 10 + (*text - '0');
    return n;
}

kit::hooks& kit::session_hooks() {
    static hooks h;
    return h;
}

void kit::poll() {
    check_time_left();
    if (status_due) status_refresh();
    on_wait();
}

void kit::on_wait() {
    hooks& h = session_hooks();
    static bool inside = false;  // a hook's own output may wait too
    if (inside) return;
    inside = true;
    if (door_state.carrier_lost && !h.hangup_told) {
        h.hangup_told = true;
        if (h.hangup) h.hangup();
    }
    if (h.warn_at >= 0 && !h.warned && !door_state.DUMP_USER) {
        const int left = door_state.time_credit + ::minutes_left();
        if (left <= h.warn_at) {
            h.warned = true;
            if (h.time_warning) {
                h.time_warning(left);
            } else {
                newline();
                s_puts(format("You have {} minute{} left.", left, left == 1 ? "" : "s").c_str());
                newline();
            }
        }
    }
    inside = false;
}

int kit::on_sysop_key(uint16_t scan) {
    hooks& h = session_hooks();
    if (!h.sysop_key) return 0;
    const key_code code = from_scan(uint8_t(scan >> 8));
    key k{code, 0, true};
    if (code == key_code::none) {
        // Alt-letters and the rest have no name: the scan code stands in the byte.
        k.code = key_code::character;
        k.ch = uint8_t(scan >> 8);
    }
    return h.sysop_key(k) ? 1 : 0;
}

int kit::open_run_close(int argc, char** argv, const std::function<int(session&)>& door) {
    auto& ds = door_state;
    ds.FORCEOFFHOOK = 1;
    ds.USERSFILE = 0;
    ds.LOGOFFMSG = 0;
    session_hooks() = hooks{};
    reset_keys();
    wait_hook = on_wait;
    sysop_key_hook = on_sysop_key;

    open_door(argc > 1 ? argv[1] : nullptr, argc > 2 ? argv[2] : nullptr, nullptr);
    session s;
    int status = door ? door(s) : 0;
    if (ds.DUMP_USER) status = 1;
    on_wait();  // a hang-up the body never waited through is told all the same
    wait_hook = nullptr;
    close_door();
    sysop_key_hook = nullptr;
    return status;
}

// ---- The caller ----------------------------------------------------------------------------

std::string session::name() const { return field(door_state.fullname); }
std::string session::first_name() const { return field(door_state.firstname); }
std::string session::location() const { return field(door_state.user.city); }

int session::security() const {
    const std::string level = field(door_state.security_level);
    return level.empty() ? door_state.user.security : kit::drop_number(level.c_str());
}

int session::node() const { return kit::drop_number(door_state.node); }
bool session::graphics() const { return door_state.graphics != 0; }
int session::page_length() const { return page_length_now(door_state.page_length); }

charset session::caller_charset() const {
    if (door_state.local) return charset::cp437;
    return pc::com_line_utf8(door_state.port > 0 ? door_state.port : 1) ? charset::utf8 : charset::cp437;
}

std::optional<screen_size> session::screen() const {
    int rows = 0, cols = 0;
    if (!caller_screen_size(rows, cols)) return std::nullopt;
    return screen_size{rows, cols};
}

int session::minutes_left() const { return check_time_left(); }

void session::add_minutes(int minutes) { adjust_time_allowed(int16_t(minutes)); }

std::string session::date() const {
    pc::regs r;
    r.ax = 0x2A00;
    pc::intr(0x21, r);
    return format("{:04}-{:02}-{:02}", r.cx, r.dh(), r.dl());
}

std::string session::time_of_day() const {
    char text[9];
    fill_time_HHMMSS(text);
    return text;
}

// ---- Output ------------------------------------------------------------------------------

void session::write(std::string_view text) {
    const std::string s = terminated(text);
    // Sequences of the door's own go through the console's ANSI driver on the local side.
    if (s.find('\x1b') != std::string::npos)
        s_putstd(s.c_str());
    else
        s_puts(s.c_str());
}

void session::write_line(std::string_view text) {
    write(text);
    newline();
}

void session::set_colour(colour c) { color(int(c)); }
void session::move_to(int row, int column) { pos_cursor(row, column); }
void session::clear_screen() { clr_screen(); }
void session::clear_to_end_of_line() { clear_eol(); }
void session::backspace(int count) { back_space(count); }

// ---- Input -------------------------------------------------------------------------------

std::string session::read_line(int max) {
    if (max <= 0 || !online()) return {};
    if (max > 1024) max = 1024;
    std::string buffer(size_t(max) + 1, '\0');
    input(buffer.data(), max);
    buffer.resize(std::strlen(buffer.c_str()));
    if (!online()) return {};
    newline();
    return buffer;
}

bool session::ask_yes_no(std::string_view question, bool default_yes) {
    if (!online()) return false;
    get_defyn(terminated(question).c_str(), default_yes ? 1 : 0);
    if (!online()) return false;
    newline();
    const char answer = door_state.cmdline[0];
    door_state.cmdline[0] = 0;
    if (answer == 'Y') return true;
    if (answer == 'N') return false;
    return default_yes;
}

void session::pause() {
    if (online()) wait_keypress();
}

void session::drop_typeahead() { ::drop_typeahead(); }

bool session::show_file(std::string_view name) {
    const std::string n = terminated(name);
    const bool there = files().exists(n);
    door_state.cmdline[0] = 0;
    display_file(n.c_str());
    return there;
}

// ---- Status rows, end, hooks ----------------------------------------------------------------

void session::set_status_text(std::string_view text) {
    status_name = terminated(text);
    progname = status_name.c_str();
    status_refresh();
}

bool session::online() const { return door_state.DUMP_USER == 0; }

end_reason session::ended() const {
    const auto& ds = door_state;
    if (ds.carrier_lost) return end_reason::carrier_lost;
    if (ds.time_expired) return end_reason::time_expired;
    if (ds.kbd_timed_out) return end_reason::keyboard_timeout;
    if (ds.DUMP_USER) return end_reason::sysop;
    return end_reason::none;
}

void session::on_hangup(std::function<void()> hook) { kit::session_hooks().hangup = std::move(hook); }

void session::on_time_warning(int minutes, std::function<void(int)> hook) {
    kit::hooks& h = kit::session_hooks();
    h.warn_at = minutes;
    h.warned = false;
    h.time_warning = std::move(hook);
}

void session::on_sysop_key(std::function<bool(key)> hook) { kit::session_hooks().sysop_key = std::move(hook); }

}  // namespace tolmec
