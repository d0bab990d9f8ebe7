// How a door waiting for a key behaves: CPU use over a ~5 s INT 16h 01h polling loop,
// and the time from a key typed on the console's terminal (a pty here) to the poll
// seeing it. Run by hand: build/bench_idle
#include <pty.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// The forked typist writes these keys to the pty master at half-second steps while the parent
// polls for them. The last of the eight is due 4.0 s after the typist starts, inside the 5.0 s
// polling run, so a larger count or a shorter run would leave keys unmeasured.
constexpr int keys_to_type = 8;
constexpr double run_seconds = 5.0;

// CLOCK_MONOTONIC is common to all processes on the machine, so a stamp taken by the typist can be
// subtracted from one taken in the door.
int64_t mono_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// RUSAGE_SELF leaves the forked typist out, so its draining and typing do not count as the door's
// CPU.
double cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Shared with the typist: when each key was written to the pty.
struct shared_times {
    // Zero means not typed yet: an anonymous mapping starts out zeroed.
    volatile int64_t typed_at[keys_to_type];
};
shared_times* shared = nullptr;

std::vector<double> latencies_us;
double cpu_used = 0, wall_used = 0;
long polls = 0;

int waiting_door(int, char**) {
    const double cpu0 = cpu_seconds();
    const int64_t t0 = mono_ns();
    int seen = 0;
    while (mono_ns() - t0 < int64_t(run_seconds * 1e9)) {
        pc::regs r;
        r.set_ah(0x01);
        pc::intr(0x16, r);
        ++polls;
        // Function 01h reports an empty keyboard buffer through the zero flag and leaves a waiting
        // key in place, so function 00h below has to take it out or the next poll would see it
        // again.
        if (r.zero()) continue;
        const int64_t now = mono_ns();
        r.set_ah(0x00);
        pc::intr(0x16, r);
        // Keys arrive in the order typed, so the nth key seen is matched with the nth stamp;
        // nanoseconds over 1e3 give microseconds.
        if (seen < keys_to_type && shared->typed_at[seen]) latencies_us.push_back(double(now - shared->typed_at[seen]) / 1e3);
        ++seen;
    }
    cpu_used = cpu_seconds() - cpu0;
    wall_used = double(mono_ns() - t0) / 1e9;
    return 0;
}

// The typist: keeps the pty's output drained (ncurses draws into it) and types a key
// every half second, noting when.
[[noreturn]] void typist(int master) {
    const int64_t start = mono_ns();
    int typed = 0;
    char buf[4096];
    for (;;) {
        // Reckoned from the start and not from the last key, so delays do not add up: 0.5 s for
        // the first key, 1.0 s for the second.
        const int64_t due = start + 500'000'000LL * (typed + 1);
        const int64_t now = mono_ns();
        if (typed < keys_to_type && now >= due) {
            // Stamped before the write, so the door cannot see a key whose time is still missing.
            shared->typed_at[typed] = mono_ns();
            const char key = char('a' + typed);
            if (write(master, &key, 1) != 1) _exit(1);
            ++typed;
            continue;
        }
        pollfd p{master, POLLIN, 0};
        // With under a millisecond to go this rounds down to 0, and the loop spins briefly until
        // the key is due.
        const int wait_ms = typed < keys_to_type ? int(std::max<int64_t>(0, (due - now) / 1'000'000)) : 200;
        if (poll(&p, 1, wait_ms) > 0) {
            if (read(master, buf, sizeof buf) <= 0) _exit(0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Mapped before the fork and MAP_SHARED, or the typist's stamps would stay in its own copy.
    shared = static_cast<shared_times*>(
        mmap(nullptr, sizeof(shared_times), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    int master = -1, slave = -1;
    char name[128];
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, name, nullptr, &ws) != 0) {
        std::perror("openpty");
        return 1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(slave);
        typist(master);
    }
    close(master);
    setenv("TOLMEC_CONSOLE", name, 1);
    if (!std::getenv("TERM")) setenv("TERM", "xterm-256color", 1);
    const int status = pc::run(argc, argv, waiting_door);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);

    std::printf("idle bench: INT 16h 01h polling loop on a pty console (%s)\n", name);
    std::printf("  wall %.2f s, CPU %.3f s = %.2f%% of one core, %ld polls\n", wall_used, cpu_used,
                100.0 * cpu_used / wall_used, polls);
    // The middle index takes the upper of two middle values: with eight keys, the fifth.
    if (!latencies_us.empty()) {
        std::sort(latencies_us.begin(), latencies_us.end());
        double sum = 0;
        for (double v : latencies_us) sum += v;
        std::printf("  key latency over %zu keys: min %.0f us, median %.0f us, max %.0f us, mean %.0f us\n",
                    latencies_us.size(), latencies_us.front(), latencies_us[latencies_us.size() / 2],
                    latencies_us.back(), sum / double(latencies_us.size()));
    } else {
        std::printf("  no key reached the door\n");
    }
    return status;
}
