// The host of a program's process: its signals and the end grace, its options, the
// descriptors the BBS passed, the sleep of a waiting machine, and the host board.
#include "pc/host/host.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "pc/core/core_internal.h"
#include "pc/serial/line.h"

namespace pc {

namespace {

// The options that stand for TOLMEC_ settings, for BBSes that can put a per-call value
// (a port, a node's log) only into the arguments.
struct setting_option {
    std::string_view name;
    const char* setting;
};

// The host of this process, apart from what its signal handlers write (below).
struct host_process {
    bool break_signal_taken = false;  // for the call log: a signal, not a key, ended the call
    std::sig_atomic_t kernel_hangups_seen = 0;
    bool caller_line_opened = false;
    // The end grace: when the first look saw a host signal.
    bool end_asked = false;
    int64_t end_asked_at = 0;
    // Started with no argument: the usage line follows whatever the program said last.
    const program_info* started_bare = nullptr;
    // The settings an option gave this run: reports name the option the sysop typed.
    std::vector<const setting_option*> from_options;
    int signals_seen = 0;  // the signal count as the last sleep left it
};
host_process host;

// What the signal handlers write.
volatile std::sig_atomic_t break_signalled = 0;
volatile std::sig_atomic_t hung_up = 0;           // a SIGHUP some process sent us
volatile std::sig_atomic_t kernel_hangups = 0;    // SIGHUPs the kernel sent: a terminal hung up
// A BBS that signals escalates (Synchronet: SIGTERM 5 s after SIGHUP, SIGKILL 5 s later):
// half a second after the first signal the door stops waiting on its caller's output.
constexpr int64_t end_grace_ns = 500'000'000;

// The first look that sees a host signal starts the grace. It runs inside delivery
// points: the clock as the last one read it, and no delivery of its own.
void note_end_asked() {
    if (host.end_asked) return;
    host.end_asked = true;
    host.end_asked_at = core::host_ns_cached();
}

// Every signal caught, counted: a sleep must not begin after one it has not seen.
volatile std::sig_atomic_t signals_caught = 0;

extern "C" void on_break_signal(int) {
    break_signalled = 1;
    signals_caught = signals_caught + 1;
}
extern "C" void on_hangup_signal(int, siginfo_t* info, void*) {
    signals_caught = signals_caught + 1;
    if (info && info->si_code == SI_KERNEL)
        kernel_hangups = kernel_hangups + 1;
    else
        hung_up = 1;
}

constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP};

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
            host_console::tell_stderr(setting_as_given("TOLMEC_CLOCK_RATE") +
                              std::string(": the clock rate must be a positive number, such as 1 or 60"));
            std::exit(1);
        }
        rate = *r;
    }
    if (const char* v = setting("TOLMEC_CLOCK_START")) {
        const auto t = core::parse_clock_start(v);
        if (!t) {
            host_console::tell_stderr(setting_as_given("TOLMEC_CLOCK_START") +
                              std::string(": the start time must be a date and time as YYYY-MM-DDTHH:MM:SS (years 1980-2107)"));
            std::exit(1);
        }
        return *t;
    }
    return core::host_local_time();
}

// The caller's character set on lines whose setting names none; a bad one ends the
// program before the machine is up, as a bad clock setting does.
void charset_from_settings() {
    const char* v = setting("TOLMEC_CHARSET");
    if (v == nullptr) return;
    const auto c = charset_named(v);
    if (!c) {
        host_console::tell_stderr(setting_as_given("TOLMEC_CHARSET") + std::string(": the caller's character set must be ") +
                          std::string(charset_names));
        std::exit(1);
    }
    set_unnamed_charset(*c);
}

// The host's lines, noting when one opens: from then on there is a caller besides the sysop.
line_opener host_board_line(int com, uart_kind& kind) {
    return [open = line_from_settings(com, kind)](std::string& error) {
        host_console::console_choose();  // the lines are named by now; what it says goes to the right place
        std::shared_ptr<line_end> line = open(error);
        if (line) host.caller_line_opened = true;
        return line;
    };
}

// The options that stand for TOLMEC_ settings.
constexpr setting_option setting_options[] = {
    {"--com1", "TOLMEC_COM1"},       {"--com2", "TOLMEC_COM2"}, {"--com3", "TOLMEC_COM3"},
    {"--com4", "TOLMEC_COM4"},       {"--console", "TOLMEC_CONSOLE"}, {"--log", "TOLMEC_LOG"},
    {"--last-screen", "TOLMEC_LAST_SCREEN"}, {"--charset", "TOLMEC_CHARSET"},
    {"--page-length", "TOLMEC_PAGE_LENGTH"}, {"--door-log", "TOLMEC_DOOR_LOG"},
};


[[noreturn]] void bad_start(const program_info& info, const std::string& why) {
    host_console::tell_stderr(std::string(info.name) + ": " + why + "\n" + info.usage_line);
    std::exit(1);
}

// The host's options before the first argument, applied and taken out of argv; returns
// the new argc. A setting option goes into the environment: every reader of the settings
// (the lines at power-on, the console, a drop file naming its line, the call log) then
// sees it in place of the inherited value, with no second way to look it up.
int take_host_options(const program_info& info, int argc, char** argv) {
    int first = 1;
    for (; first < argc; ++first) {
        const std::string_view arg = argv[first];
        if (arg == "--") {
            ++first;
            break;
        }
        if (arg == "-h" || arg == "--help") {
            std::fputs(info.help, stdout);
            std::exit(std::fflush(stdout) == 0 ? 0 : 1);
        }
        if (arg == "--version") {
            std::printf("%s %s\n", info.name, info.version);
            std::exit(std::fflush(stdout) == 0 ? 0 : 1);
        }
        // A lone "-" is a name; any other word that starts with one is meant as an option.
        if (arg.size() < 2 || arg[0] != '-') break;
        const std::string_view name = arg.substr(0, arg.find('='));
        const auto* o = std::find_if(std::begin(setting_options), std::end(setting_options),
                                     [&](const setting_option& s) { return s.name == name; });
        if (o == std::end(setting_options)) bad_start(info, "unknown option " + host_console::shown_value(arg));
        if (name.size() == arg.size())
            bad_start(info, host_console::shown_value(arg) + " needs a value: " + host_console::shown_value(arg) + "=...");
        ::setenv(o->setting, argv[first] + name.size() + 1, 1);
        host.from_options.push_back(o);
    }
    int n = 1;
    for (int i = first; i < argc; ++i) argv[n++] = argv[i];
    argv[n] = nullptr;
    return n;
}

void tell_usage_if_bare() {
    if (host.started_bare) std::fprintf(stderr, "%s\n", host.started_bare->usage_line);
    host.started_bare = nullptr;
}

// Descriptors and paths the settings name are checked before the program opens anything,
// so a number that is not the BBS's is never taken for one of ours (the drop file).
void check_handed_over() {
    note_passed_descriptors();
    std::string why = com_settings_misfit();
    if (why.empty()) host_console::console_setting_fits(why);
    if (why.empty()) return;
    host_console::tell_stderr(why);
    std::exit(1);
}

void host_start() {
    check_handed_over();
    double rate = 1.0;
    const core::civil_time start = start_from_settings(rate);
    charset_from_settings();
    catch_signals();
    // A received byte is taken a character time after it came in, and a waiting door
    // sleeps until then: the kernel's default slack of 50 us on that sleep would be
    // added to every echo.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    core::clock_start_host(rate, start);
}

// The sleep of a waiting machine on the host: the console drawn, then ppoll() on the
// devices' descriptors until machine time `wake`.
constexpr int64_t longest_sleep_ns = 4'000'000'000;
constexpr int64_t shortest_sleep_ns = 150'000;

void host_sleep(std::vector<pollfd>& fds, int64_t wake) {
    const int64_t wait = std::min(core::host_ns_until(wake), longest_sleep_ns);
    // A wait this short (a received byte's character time at a fast line) is over before
    // a sleep's wake would have come: the program polls on through it instead.
    if (wait < shortest_sleep_ns) return;
    host_console::console_before_sleep(fds);
    timespec ts{time_t(wait / 1'000'000'000), long(wait % 1'000'000'000)};
    // A signal caught since the last sleep began has not been looked at yet: no sleep
    // until it has. Blocked meanwhile, a signal can only come inside ppoll, and wakes it.
    sigset_t caught, open;
    sigemptyset(&caught);
    for (const int sig : caught_signals) sigaddset(&caught, sig);
    sigprocmask(SIG_BLOCK, &caught, &open);
    if (signals_caught == host.signals_seen && ppoll(fds.data(), fds.size(), &ts, &open) > 0) host_console::console_after_sleep(fds);
    host.signals_seen = signals_caught;
    sigprocmask(SIG_SETMASK, &open, nullptr);
}

void host_release_slice() { sched_yield(); }

void host_exit(int) {
    power_off();
    tell_usage_if_bare();
}

}  // namespace

bool take_signal_break() {
    if (!break_signalled) return false;
    break_signalled = 0;
    host.break_signal_taken = true;
    note_end_asked();
    return true;
}

void terminal_gone() {
    if (!host.caller_line_opened) raise_break();
}

bool host_signalled() { return host.break_signal_taken || break_signalled || host_hangup(); }

bool host_hangup() {
    // The kernel's SIGHUP for the sysop's terminal closing is not the caller's: they stay on.
    const std::sig_atomic_t kernel = kernel_hangups;
    if (kernel != host.kernel_hangups_seen) {
        host.kernel_hangups_seen = kernel;
        if (!host_console::console_took_hangup()) hung_up = 1;
    }
    if (hung_up == 0) return false;
    note_end_asked();
    return true;
}

bool host_end_overdue() {
    deliver();
    if (!host.end_asked && !host_signalled()) return false;
    note_end_asked();
    return core::host_ns_cached() - host.end_asked_at >= end_grace_ns;
}

bool host_break_pending() { return break_signalled != 0; }

std::string setting_origin(const char* variable) {
    for (const setting_option* o : host.from_options)
        if (std::string_view(o->setting) == variable) return std::string(o->name);
    return variable;
}

const char* setting_as_given(const char* variable) {
    static std::string given;
    const char* v = std::getenv(variable);
    given = setting_origin(variable) + "=" + host_console::shown_value(v ? v : "");
    return given.c_str();
}

const board host_board = {
    .start = host_start,
    .console_on = host_console::console_power_on,
    .line = host_board_line,
    .step_ns = 0,
    .at_delivery = nullptr,
    .batch_idle_ticks = true,
    .sleep = host_sleep,
    .release_slice = host_release_slice,
    .exit = host_exit,
    .sysop_present = host_console::console_present,
    .terminal = &host_console::terminal,
};

int run(int argc, char** argv, int (*program)(int argc, char** argv)) {
    power_on(host_board);
    const int status = program(argc, argv);
    power_off();
    return status;
}

int run(const program_info& info, int argc, char** argv, int (*program)(int argc, char** argv)) {
    argc = take_host_options(info, argc, argv);
    if (argc < 2) host.started_bare = &info;
    const int status = run(argc, argv, program);
    tell_usage_if_bare();
    return status;
}

}  // namespace pc
