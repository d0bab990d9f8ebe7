// Many doors at a mix of callers as a BBS sees it: one in ten shown a long document by a
// caller who reads 11,520 bytes a second, the rest at "Command? " with a key every 0.5 to
// 1.5 s. The callers live in several processes so that none of them is the bottleneck.
// Prints the doors' CPU over the measured stretch and the echo times of the keys.
// Run by hand; it prints figures and judges nothing.
//
//   build/bench_scale [doors] [seconds] [caller processes]   (100, 20, one per 100 doors)
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>

#include "bench/serial_bench.h"

namespace {

using bench::clock_type;
namespace fs = bench::fs;

constexpr double read_rate = 11520;         // bytes a second: a 115200 bps caller
constexpr double read_burst = 1152;         // the most a reader takes at once (100 ms of it)
constexpr size_t document_size = 512 << 10;  // 45 s at the reader's rate: it never runs out
constexpr int door_sndbuf = 16384;          // a link's buffer, not a local socket's 200 kB
constexpr double warm_up_s = 3;
constexpr double key_min_s = 0.5, key_max_s = 1.5;

double since(clock_type::time_point a, clock_type::time_point b) { return std::chrono::duration<double>(b - a).count(); }
clock_type::time_point after(clock_type::time_point t, double s) {
    return t + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(s));
}

struct caller {
    fs::path dir;
    pid_t pid = -1;
    int fd = -1;
    bool reader = false;
    std::string got;
    int stage = 0;  // on the way to the menu; then at_menu
    // A reader: bytes it may read now, and when that was worked out.
    double budget = 0;
    clock_type::time_point budget_at{};
    bool awaiting_menu = false;  // the document ended; its "Command? " is still to come
    // A typist: the key sent and not yet echoed, when it went, and when the next one goes.
    const char* echo = nullptr;
    char key[2] = {};
    clock_type::time_point sent{}, next_key{};
    bool rub_out = false;  // the next key is a BS
};

const struct {
    const char* want;
    const char* answer;
} to_menu[] = {{"Press any key", "\r"}, {"Press (Enter) to continue", "\r"}, {"Command? ", nullptr}};
constexpr int at_menu = 3;

void write_document(const fs::path& file) {
    const std::string line = "TOLMEC LIST VIEWER SCALE SAMPLE LINE 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefgh\r\n";
    std::ofstream out(file, std::ios::binary);
    for (size_t n = 0; n < document_size; n += line.size()) out << line;
}

void start(caller& c) {
    c.dir = bench::session_dir();
    if (c.reader) write_document(c.dir / "inst.doc");
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) bench::door::fail("socketpair");
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &door_sndbuf, sizeof door_sndbuf);
    c.pid = fork();
    if (c.pid < 0) bench::door::fail("fork");
    if (c.pid == 0) bench::exec_door(c.dir, sv[1]);
    close(sv[1]);
    c.fd = sv[0];
    fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) | O_NONBLOCK);
}

void send(const caller& c, const char* bytes) {
    const size_t n = std::strlen(bytes);
    if (write(c.fd, bytes, n) != ssize_t(n)) std::perror("write");
}

// Reads at most `limit` bytes that are there; false when the door has closed its end.
bool take_input(caller& c, size_t limit, size_t& taken) {
    char buf[4096];
    taken = 0;
    while (taken < limit) {
        const ssize_t n = read(c.fd, buf, std::min(sizeof buf, limit - taken));
        if (n > 0) {
            c.got.append(buf, size_t(n));
            taken += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Finds `text` in what came, dropping what is before and the text itself.
bool take(caller& c, const char* text) {
    const size_t at = c.got.find(text);
    if (at == std::string::npos) {
        // Keep only what a text split across two reads could still need.
        if (c.got.size() > 256) c.got.erase(0, c.got.size() - 64);
        return false;
    }
    c.got.erase(0, at + std::strlen(text));
    return true;
}

// The whole of `n` bytes through a pipe, a read or write at a time; false once it fails.
template <class Byte, class Op>
bool whole(int fd, Byte* p, size_t n, Op op) {
    while (n > 0) {
        const ssize_t done = op(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= size_t(done);
    }
    return true;
}
bool write_all(int fd, const void* data, size_t n) { return whole(fd, static_cast<const char*>(data), n, ::write); }
bool read_all(int fd, void* data, size_t n) { return whole(fd, static_cast<char*>(data), n, ::read); }

void end_doors(std::vector<caller>& all) {
    for (auto& c : all) {
        if (c.pid > 0) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, nullptr, 0);
        }
        if (c.fd >= 0) close(c.fd);
        if (!c.dir.empty()) fs::remove_all(c.dir);
    }
}

// One caller process: starts its doors, reports their pids, brings them to the menu, and
// on the word from `control` runs the mix until told to stop; then reports the echo
// times taken inside the measured stretch (from warm_up_s to warm_up_s + seconds).
[[noreturn]] void run_callers(int first, int count, double seconds, int control, int report) {
    std::vector<caller> all(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        all[size_t(i)].reader = (first + i) % 10 == 0;
        start(all[size_t(i)]);
    }
    for (const auto& c : all) write_all(report, &c.pid, sizeof c.pid);
    std::vector<pollfd> fds(all.size() + 1);
    // To the menu, all at once.
    for (int done = 0; done < count;) {
        for (size_t i = 0; i < all.size(); ++i) fds[i] = {all[i].stage < at_menu ? all[i].fd : -1, POLLIN, 0};
        if (poll(fds.data(), all.size(), 200) <= 0) continue;
        for (size_t i = 0; i < all.size(); ++i) {
            caller& c = all[i];
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            size_t n;
            if (!take_input(c, SIZE_MAX, n)) {
                std::fprintf(stderr, "bench: door %d ended on the way to the menu\n", first + int(i));
                end_doors(all);
                _exit(1);
            }
            while (c.stage < at_menu && take(c, to_menu[c.stage].want)) {
                if (to_menu[c.stage].answer) send(c, to_menu[c.stage].answer);
                if (++c.stage == at_menu) ++done;
            }
        }
    }
    char word = 'M';
    write_all(report, &word, 1);
    if (!read_all(control, &word, 1)) _exit(1);

    std::mt19937 rng(unsigned(first) * 7919u + 1u);
    std::uniform_real_distribution<double> gap(key_min_s, key_max_s);
    const auto go = clock_type::now();
    const auto from = after(go, warm_up_s);
    const auto until = after(from, seconds);
    for (auto& c : all) {
        c.got.clear();
        c.budget_at = go;
        if (c.reader) send(c, "I NS\r");
        else c.next_key = after(go, gap(rng) - key_min_s);  // spread the first keys
    }
    std::vector<double> echo_us;
    uint64_t read_bytes = 0;  // by the readers, inside the measured stretch
    fds[all.size()] = {control, POLLIN, 0};
    for (;;) {
        const auto now = clock_type::now();
        double wait_s = 0.010;
        for (size_t i = 0; i < all.size(); ++i) {
            caller& c = all[i];
            bool want = true;
            if (c.reader) {
                c.budget = std::min(read_burst, c.budget + read_rate * since(c.budget_at, now));
                c.budget_at = now;
                want = c.budget >= 1;
            } else if (!c.echo) {
                if (now >= c.next_key) {
                    // A letter, then a BS that rubs it out again: the command line stays empty.
                    c.key[0] = c.rub_out ? '\b' : char('a' + rng() % 26);
                    c.got.clear();
                    send(c, c.key);
                    c.echo = c.rub_out ? "\b \b" : c.key;
                    c.rub_out = !c.rub_out;
                    c.sent = now;
                } else {
                    wait_s = std::min(wait_s, since(now, c.next_key));
                }
            }
            fds[i] = {want ? c.fd : -1, POLLIN, 0};
        }
        if (poll(fds.data(), fds.size(), std::max(1, int(wait_s * 1000))) < 0 && errno != EINTR) break;
        if (fds[all.size()].revents) break;  // the word to stop
        const auto got_at = clock_type::now();
        for (size_t i = 0; i < all.size(); ++i) {
            caller& c = all[i];
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            size_t n;
            const bool open = take_input(c, c.reader ? size_t(c.budget) : SIZE_MAX, n);
            if (!open) {
                std::fprintf(stderr, "bench: door %d ended during the mix\n", first + int(i));
                c.fd = -1;
                continue;
            }
            if (c.reader) {
                c.budget -= double(n);
                if (got_at >= from && got_at < until) read_bytes += n;
                if (!c.awaiting_menu && take(c, "press any key..")) {
                    send(c, "\r");
                    c.awaiting_menu = true;
                }
                if (c.awaiting_menu && take(c, "Command? ")) {
                    send(c, "I NS\r");
                    c.awaiting_menu = false;
                }
            } else if (c.echo && take(c, c.echo)) {
                if (c.sent >= from && c.sent < until)
                    echo_us.push_back(std::chrono::duration<double, std::micro>(got_at - c.sent).count());
                c.echo = nullptr;
                c.next_key = std::max(got_at, after(c.sent, gap(rng)));
            }
        }
    }
    const uint64_t n = echo_us.size();
    write_all(report, &n, sizeof n);
    write_all(report, echo_us.data(), n * sizeof(double));
    write_all(report, &read_bytes, sizeof read_bytes);
    end_doors(all);
    _exit(0);
}

double percentile(std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * p))];
}

}  // namespace

int main(int argc, char** argv) {
    const int doors = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 20;
    const int procs = std::min(doors, argc > 3 ? std::max(1, std::atoi(argv[3])) : std::max(2, (doors + 99) / 100));
    signal(SIGPIPE, SIG_IGN);
    // Each caller process holds a socket for each of its doors, and the doors their own.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    struct process {
        pid_t pid = -1;
        int control = -1, report = -1;
        int first = 0, count = 0;
    };
    const auto t0 = clock_type::now();
    std::vector<process> callers(static_cast<size_t>(procs));
    std::vector<pid_t> door_pids;
    std::vector<bool> is_reader;
    for (int p = 0; p < procs; ++p) {
        process& cp = callers[size_t(p)];
        cp.first = doors * p / procs;
        cp.count = doors * (p + 1) / procs - cp.first;
        int control[2], report[2];
        if (pipe(control) != 0 || pipe(report) != 0) bench::door::fail("pipe");
        cp.pid = fork();
        if (cp.pid < 0) bench::door::fail("fork");
        if (cp.pid == 0) {
            close(control[1]);
            close(report[0]);
            for (int q = 0; q < p; ++q) {
                close(callers[size_t(q)].control);
                close(callers[size_t(q)].report);
            }
            run_callers(cp.first, cp.count, seconds, control[0], report[1]);
        }
        close(control[0]);
        close(report[1]);
        cp.control = control[1];
        cp.report = report[0];
    }
    for (auto& cp : callers)
        for (int i = 0; i < cp.count; ++i) {
            pid_t pid = -1;
            if (!read_all(cp.report, &pid, sizeof pid)) bench::door::fail("a caller process did not start its doors");
            door_pids.push_back(pid);
            is_reader.push_back((cp.first + i) % 10 == 0);
        }
    for (auto& cp : callers) {
        char word = 0;
        if (!read_all(cp.report, &word, 1) || word != 'M') bench::door::fail("not every door reached \"Command? \"");
    }
    std::printf("%d doors at \"Command? \" after %.1f s, driven by %d caller processes\n", doors,
                since(t0, clock_type::now()), procs);
    for (auto& cp : callers) write_all(cp.control, "G", 1);
    std::this_thread::sleep_for(std::chrono::duration<double>(warm_up_s));

    const auto cpu_now = [&](std::vector<double>& door_cpu, std::vector<double>& caller_cpu) {
        for (size_t i = 0; i < door_pids.size(); ++i) door_cpu[i] = bench::cpu_seconds(door_pids[i]);
        for (size_t i = 0; i < callers.size(); ++i) caller_cpu[i] = bench::cpu_seconds(callers[i].pid);
    };
    std::vector<double> door0(door_pids.size()), door1(door_pids.size()), caller0(callers.size()), caller1(callers.size());
    cpu_now(door0, caller0);
    const auto m0 = clock_type::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    cpu_now(door1, caller1);
    const double wall = since(m0, clock_type::now());
    for (auto& cp : callers) write_all(cp.control, "S", 1);

    std::vector<double> echo_us;
    uint64_t read_bytes = 0;
    for (auto& cp : callers) {
        uint64_t n = 0, bytes = 0;
        if (!read_all(cp.report, &n, sizeof n)) continue;
        std::vector<double> part(n);
        if (!read_all(cp.report, part.data(), n * sizeof(double))) continue;
        echo_us.insert(echo_us.end(), part.begin(), part.end());
        if (read_all(cp.report, &bytes, sizeof bytes)) read_bytes += bytes;
    }
    for (auto& cp : callers) waitpid(cp.pid, nullptr, 0);

    double readers = 0, typists = 0, busiest_caller = 0;
    int reader_count = 0;
    for (size_t i = 0; i < door_pids.size(); ++i) {
        const double d = door1[i] - door0[i];
        (is_reader[i] ? readers : typists) += d;
        reader_count += is_reader[i];
    }
    for (size_t i = 0; i < callers.size(); ++i) busiest_caller = std::max(busiest_caller, caller1[i] - caller0[i]);
    std::sort(echo_us.begin(), echo_us.end());
    std::printf("over %.1f s: doors' CPU %.2f s = %.1f%% of one core (%d readers %.1f%%, %d typists %.1f%%)\n", wall,
                readers + typists, 100 * (readers + typists) / wall, reader_count, 100 * readers / wall,
                doors - reader_count, 100 * typists / wall);
    std::printf("echo over %zu keys: p50 %.0f us, p99 %.0f us, max %.0f us\n", echo_us.size(),
                percentile(echo_us, 0.50), percentile(echo_us, 0.99), percentile(echo_us, 1.0));
    if (reader_count > 0)
        std::printf("readers took %.0f B/s each\n", double(read_bytes) / reader_count / seconds);
    std::printf("busiest caller process: %.1f%% of one core\n", 100 * busiest_caller / wall);
    return 0;
}
