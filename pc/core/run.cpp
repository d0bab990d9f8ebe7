// Power on and off, the host's signals, and the program's way out.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/core/core_internal.h"

namespace pc {

namespace {

volatile std::sig_atomic_t break_signalled = 0;
bool break_signal_taken = false;  // for the call log: a signal, not a key, ended the call
volatile std::sig_atomic_t hung_up = 0;           // a SIGHUP some process sent us
volatile std::sig_atomic_t kernel_hangups = 0;    // SIGHUPs the kernel sent: a terminal hung up
std::sig_atomic_t kernel_hangups_seen = 0;
bool powered = false;
bool caller_line_opened = false;

extern "C" void on_break_signal(int) { break_signalled = 1; }
extern "C" void on_hangup_signal(int, siginfo_t* info, void*) {
    if (info && info->si_code == SI_KERNEL)
        kernel_hangups = kernel_hangups + 1;
    else
        hung_up = 1;
}

void catch_signals() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    // Restart what the other code is doing; the idle poll() still wakes, as poll never restarts.
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = on_break_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    sa.sa_sigaction = on_hangup_signal;
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);
    // Over a file size limit a write fails with EFBIG and the door says so, rather than
    // dying before the minutes are written back.
    sigaction(SIGXFSZ, &sa, nullptr);
}

const char* setting(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;  // set but empty counts as unset
}

// Bad clock settings end the program before the machine is up.
core::civil_time start_from_settings(double& rate) {
    rate = 1.0;
    if (const char* v = setting("TOLMEC_CLOCK_RATE")) {
        const auto r = core::parse_clock_rate(v);
        if (!r) {
            std::fprintf(stderr, "TOLMEC_CLOCK_RATE=%s: the clock rate must be a positive number, such as 1 or 60\n",
                         v);
            std::exit(1);
        }
        rate = *r;
    }
    if (const char* v = setting("TOLMEC_CLOCK_START")) {
        const auto t = core::parse_clock_start(v);
        if (!t) {
            std::fprintf(stderr,
                         "TOLMEC_CLOCK_START=%s: the start time must be a date and time as YYYY-MM-DDTHH:MM:SS "
                         "(years 1980-2107)\n",
                         v);
            std::exit(1);
        }
        return *t;
    }
    return core::host_local_time();
}

// The host's lines, noting when one opens: from then on there is a caller besides the sysop.
line_opener host_board_line(int com, uart_kind& kind) {
    return [open = host_line(com, kind)](std::string& error) {
        std::shared_ptr<line_end> line = open(error);
        if (line) caller_line_opened = true;
        return line;
    };
}

void host_start() {
    double rate = 1.0;
    const core::civil_time start = start_from_settings(rate);
    catch_signals();
    core::clock_start_host(rate, start);
}

}  // namespace

namespace core {
bool take_signal_break() {
    if (!break_signalled) return false;
    break_signalled = 0;
    break_signal_taken = true;
    return true;
}

void terminal_gone() {
    if (!caller_line_opened) raise_break();
}

bool host_signalled() { return break_signal_taken || break_signalled || host_hangup(); }
}  // namespace core

bool host_hangup() {
    // The kernel's SIGHUP for the sysop's terminal closing is not the caller's: they stay on.
    const std::sig_atomic_t kernel = kernel_hangups;
    if (kernel != kernel_hangups_seen) {
        kernel_hangups_seen = kernel;
        if (!core::console_took_hangup()) hung_up = 1;
    }
    return hung_up != 0;
}

bool stdio_is_line() {
    for (int n = 1; n <= 4; ++n) {
        char name[] = "TOLMEC_COMn";
        name[10] = char('0' + n);
        const char* v = std::getenv(name);
        if (v && std::strncmp(v, "stdio", 5) == 0) return true;
    }
    return false;
}

const board host_board = {
    .start = host_start,
    .console_on = core::console_power_on,
    .line = host_board_line,
    .step_ns = 0,
    .at_delivery = nullptr,
    .batch_idle_ticks = true,
    .sleep = core::host_sleep,
};

void power_on(const board& b) {
    b.start();
    install_cpu(b);
    install_pic();
    install_timer();
    install_keyboard();
    install_video();
    install_dos();
    install_uarts(b.line);
    b.console_on();
    powered = true;
    sti();
}

void power_off() {
    if (!powered) return;
    powered = false;
    remove_uarts();
    shutdown_console();
}

void power_off_quietly() {
    powered = false;
    remove_uarts();
}

int run(int argc, char** argv, int (*program)(int argc, char** argv)) {
    power_on(host_board);
    const int status = program(argc, argv);
    power_off();
    return status;
}

void exit(int status) {
    power_off();
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace pc
