// The test machine: the real machine core on a stepped clock, headless, with a scripted
// keyboard and a temporary current directory.
#include "pc/test/test_machine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <system_error>

#include "pc/core/core_internal.h"
#include "pc/hardware.h"
#include "pc/host/host.h"
#include "pc/serial/com_board.h"
#include "pc/test/test_line.h"

namespace pc {

namespace {

// Idle jumps that add up to this much virtual time mean a program waits for input the
// test never gives: stop with a message rather than spin until ctest's timeout.
constexpr int64_t idle_limit_ns = int64_t(48) * 3600 * 1'000'000'000;

struct script_item {
    uint16_t key;
    bool brk;
};

struct test_state {
    bool on = false;
    bool sysop = true;  // options::sysop
    std::string temp;
    std::string old_cwd;
    std::function<bool()> idle_hook;
    bool exits_throw = false;
    int64_t idle_jumped = 0;
    core::civil_time start;
    // Typed keys (and breaks) wait here until the BIOS buffer has room.
    std::deque<script_item> script;
};
test_state tm;

std::string make_temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tolmec-test-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("test machine: mkdtemp");
        std::abort();
    }
    return pattern;
}

void feed_script() {
    while (!tm.script.empty()) {
        const script_item it = tm.script.front();
        if (it.brk) {
            raise_break();
        } else if (!push_key(it.key)) {
            return;
        }
        tm.script.pop_front();
    }
}

// The idle machine jumps its clock to the wake time, unless the test's hook acted.
void idle_jump(std::vector<pollfd>&, int64_t wake) {
    if (tm.idle_hook && tm.idle_hook()) return;
    tm.idle_jumped += std::max<int64_t>(0, wake - now_ns());
    if (tm.idle_jumped > idle_limit_ns) {
        std::fprintf(stderr, "test machine: idle for 48 hours of machine time with no input; giving up\n");
        std::abort();
    }
    core::clock_set(wake);
}

line_opener peer_line(int com, uart_kind& kind) {
    kind = uart_kind::ns16550a;
    std::shared_ptr<line_end> peer = fresh_test_peer(com);
    return [peer](std::string&) { return peer; };
}

void start_stepped() { core::clock_start_stepped(tm.start); }

void exit_test(int status) {
    if (tm.exits_throw) throw test::program_exit{status};
}

// 1 microsecond per delivery point, so that busy-waits end.
const board test_board = {
    .start = start_stepped,
    .console_on = host_console::console_set_headless,
    .line = peer_line,
    .step_ns = 1000,
    .at_delivery = feed_script,
    .batch_idle_ticks = false,
    .sleep = idle_jump,
    .exit = exit_test,
    .sysop_present = [] { return tm.sysop; },
    .terminal = &host_console::terminal,
};

}  // namespace

namespace test {

void power_on(const options& o) {
    if (tm.on) power_off();
    std::error_code ec;
    tm.old_cwd = std::filesystem::current_path(ec).string();
    tm.temp = make_temp_dir();
    std::filesystem::current_path(tm.temp);
    tm.on = true;
    tm.idle_hook = nullptr;
    tm.exits_throw = false;
    tm.idle_jumped = 0;
    tm.script.clear();
    tm.start.year = o.year;
    tm.start.month = o.month;
    tm.start.day = o.day;
    tm.start.hour = o.hour;
    tm.start.minute = o.minute;
    tm.start.second = o.second;
    tm.sysop = o.sysop;
    pc::power_on(test_board);
}

machine::machine(const options& o) {
    if (tm.on) {
        std::fprintf(stderr, "test machine: a second one while one is on; one machine a process\n");
        std::abort();
    }
    power_on(o);
}

machine::~machine() { power_off(); }

void power_off() {
    if (!tm.on) return;
    power_off_quietly();
    tm.idle_hook = nullptr;
    std::error_code ec;
    if (!tm.old_cwd.empty()) std::filesystem::current_path(tm.old_cwd, ec);
    std::filesystem::remove_all(tm.temp, ec);
    tm.on = false;
}

void advance_ms(int64_t ms) {
    const int64_t target = now_ns() + ms * 1'000'000;
    while (now_ns() < target) {
        const int64_t tick = core::next_tick_ns();
        if (tick <= now_ns()) {
            // A tick is overdue: the PIC has to take it before the next can fall due.
            deliver();
            if (core::next_tick_ns() != tick) continue;
            // Masked or never acknowledged: time passes without it.
        }
        // Stop at every tick and at every time a device asked for (a line's next byte).
        int64_t next = tick > now_ns() ? std::min(tick, target) : target;
        next = core::device_wake(next);
        core::clock_set(next);
        deliver();
    }
    deliver();
}

int64_t ticks() { return core::bda_dword(bios_data::tick_count); }

void type(const std::string& text) {
    for (const char ch : text) tm.script.push_back({core::key_for_char(uint8_t(ch)), false});
}

void type_key(uint8_t ascii, uint8_t scan) { tm.script.push_back({uint16_t(scan << 8 | ascii), false}); }
void type_break() { tm.script.push_back({0, true}); }
size_t keys_pending() { return tm.script.size() + core::buffered_keys(); }

void on_idle(std::function<bool()> f) { tm.idle_hook = std::move(f); }
void exits_throw(bool on) { tm.exits_throw = on; }
void say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }
bool waiting_for_key() {
    if (!core::sleeping_for_key() || keys_pending() != 0) return false;
    for (int com = 1; com <= 4; ++com)
        if (const uart_port* u = installed_uart(com); u && u->receiving()) return false;
    return true;
}

cell at(int row, int col) {
    if (row < 0 || row >= text_page::rows || col < 0 || col >= text_page::cols) return {};
    return screen().cells[row][col];
}

std::string row_text(int row) {
    std::string s(text_page::cols, ' ');
    if (row < 0 || row >= text_page::rows) return s;
    for (int c = 0; c < text_page::cols; ++c) s[size_t(c)] = char(screen().cells[row][c].ch);
    return s;
}

int cursor_row() { return screen().cur_row; }
int cursor_col() { return screen().cur_col; }
std::string temp_dir() { return tm.temp; }

}  // namespace test
}  // namespace pc
