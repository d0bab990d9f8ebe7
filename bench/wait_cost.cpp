// What doors cost while they wait on their callers: a document shown to a caller who reads
// at a modem's pace, a caller typing non-stop at "Command? ", and the echo at doors waiting
// at "Command? " beside doors that show documents at full speed. Run by hand; it prints
// figures and judges nothing.
//
//   build/bench_wait_cost reader [bytes a second, 11520] [seconds, 10]
//   build/bench_wait_cost typist [keys a second, 11520] [seconds, 5]
//   build/bench_wait_cost echo [waiting doors, 135] [displaying doors, 15] [seconds, 20]
#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <thread>

#include "bench/serial_bench.h"

namespace {

using bench::clock_type;

double seconds_since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

using bench::percentile;

// A session directory whose document is long enough never to end while we watch.
bench::fs::path dir_with_document() {
    const auto dir = bench::session_dir();
    const std::string line = "TOLMEC LIST VIEWER THROUGHPUT SAMPLE LINE 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
    std::ofstream out(dir / "inst.doc", std::ios::binary);
    for (size_t n = 0; n < (4u << 20); n += line.size()) out << line;
    return dir;
}

void nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there into `got` (nullptr: thrown away); the bytes read.
size_t drain(int fd, std::string* got, size_t limit = SIZE_MAX) {
    char buf[65536];
    size_t total = 0;
    while (total < limit) {
        const ssize_t n = read(fd, buf, std::min(sizeof buf, limit - total));
        if (n <= 0) break;
        if (got) got->append(buf, size_t(n));
        total += size_t(n);
    }
    return total;
}

struct cpu_watch {
    pid_t pid;
    double cpu0;
    long switches0;
    clock_type::time_point t0 = clock_type::now();
    explicit cpu_watch(pid_t p)
        : pid(p), cpu0(bench::cpu_seconds(p)), switches0(bench::status_number(p, "voluntary_ctxt_switches")) {}
    double share() const { return (bench::cpu_seconds(pid) - cpu0) / seconds_since(t0); }
    long switches() const { return bench::status_number(pid, "voluntary_ctxt_switches") - switches0; }
};

// A non-stop display to a caller who takes `rate` bytes a second, in 5 ms portions.
int reader(double rate, double seconds) {
    const auto dir = dir_with_document();
    bench::door d(dir);
    d.to_menu();
    d.send("I NS\r");
    nonblocking(d.fd());
    const auto start = clock_type::now();
    size_t taken = 0;
    std::unique_ptr<cpu_watch> watch;
    size_t taken_at_watch = 0;
    while (seconds_since(start) < seconds + 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double due = rate * seconds_since(start);
        if (double(taken) < due) taken += drain(d.fd(), nullptr, size_t(due - double(taken)));
        // The first second fills the host's buffers; the door's cost is what follows.
        if (!watch && seconds_since(start) >= 1) {
            watch = std::make_unique<cpu_watch>(d.pid());
            taken_at_watch = taken;
        }
    }
    std::printf("display to a caller reading %.0f B/s over %.1f s: door CPU %.2f%% of a core, %.0f B/s read, "
                "%ld voluntary context switches\n",
                rate, seconds, 100 * watch->share(), double(taken - taken_at_watch) / seconds_since(watch->t0),
                watch->switches());
    std::filesystem::remove_all(dir);
    return 0;
}

// A caller who types a key and rubs it out, over and over, at `rate` keys a second (a whole
// line's worth at 115200 bps by default) in 5 ms portions; then quits, so that a profiler
// running the door writes its figures.
int typist(double rate, double seconds) {
    const auto dir = bench::session_dir();
    bench::door d(dir);
    d.to_menu();
    nonblocking(d.fd());
    const auto start = clock_type::now();
    size_t sent = 0, echoed = 0, sent_at_watch = 0;
    std::unique_ptr<cpu_watch> watch;
    double share = 0, keys_per_s = 0;
    while (seconds_since(start) < seconds + 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        echoed += drain(d.fd(), nullptr);
        std::string keys;
        for (; double(sent + keys.size()) < rate * seconds_since(start); ) keys += (sent + keys.size()) % 2 ? '\b' : 'a';
        for (size_t off = 0; off < keys.size();) {
            const ssize_t n = write(d.fd(), keys.data() + off, keys.size() - off);
            if (n > 0) off += size_t(n);
            else echoed += drain(d.fd(), nullptr);  // the socket is full: the door is behind
        }
        sent += keys.size();
        if (!watch && seconds_since(start) >= 1) {
            watch = std::make_unique<cpu_watch>(d.pid());
            sent_at_watch = sent;
        }
    }
    share = watch->share();
    keys_per_s = double(sent - sent_at_watch) / seconds_since(watch->t0);
    std::printf("typist at \"Command? \" over %.1f s: door CPU %.2f%% of a core, %.0f keys a second sent "
                "(%zu bytes of echo so far)%s\n",
                seconds, 100 * share, keys_per_s, echoed,
                bench::line_options().empty() ? "" : (" on " + bench::line_options()).c_str());
    fcntl(d.fd(), F_SETFL, fcntl(d.fd(), F_GETFL) & ~O_NONBLOCK);
    if (sent % 2) d.send("\b");  // the last key rubbed out too: an empty command line
    d.quit();
    std::filesystem::remove_all(dir);
    return 0;
}

// Doors at "Command? " each typed a key now and then, beside doors showing a document over
// and over as fast as their callers read; the echo's time at the waiting ones.
int echo(int waiting, int displaying, double seconds) {
    struct caller {
        std::unique_ptr<bench::door> d;
        bench::fs::path dir;
        bool shows = false;
        std::string got;
        clock_type::time_point next_key{}, sent_at{};
        char key = 0;
        int phase = 0;  // waiting: 0 idle, 1 echo awaited, 2 rub-out awaited; showing: 0 shows, 1 back to the menu
    };
    std::vector<caller> all(size_t(waiting + displaying));
    std::mt19937 rng(2027);
    for (size_t i = 0; i < all.size(); ++i) {
        caller& c = all[i];
        c.shows = i < size_t(displaying);
        c.dir = c.shows ? dir_with_document() : bench::session_dir();
        c.d = std::make_unique<bench::door>(c.dir);
        c.d->to_menu();
        nonblocking(c.d->fd());
        if (c.shows) c.d->send("I NS\r");
    }
    std::printf("%d doors waiting, %d showing a document, all up\n", waiting, displaying);
    std::vector<cpu_watch> watch;
    for (auto& c : all) watch.emplace_back(c.d->pid());
    const auto start = clock_type::now();
    for (auto& c : all) c.next_key = start + std::chrono::milliseconds(500 + rng() % 1000);
    std::vector<double> ms;
    std::vector<pollfd> fds(all.size());
    while (seconds_since(start) < seconds) {
        const auto now = clock_type::now();
        for (auto& c : all) {
            if (c.shows || c.phase != 0 || now < c.next_key) continue;
            c.key = char('a' + rng() % 26);
            c.got.clear();
            c.d->send(std::string(1, c.key));
            c.sent_at = now;
            c.phase = 1;
        }
        for (size_t i = 0; i < all.size(); ++i) fds[i] = {all[i].d->fd(), POLLIN, 0};
        poll(fds.data(), fds.size(), 2);
        for (size_t i = 0; i < all.size(); ++i) {
            caller& c = all[i];
            if (!(fds[i].revents & POLLIN)) continue;
            if (c.shows) {
                drain(c.d->fd(), &c.got);
                const char* want = c.phase == 0 ? "press any key.." : "Command? ";
                if (c.got.find(want) != std::string::npos) {
                    c.got.clear();
                    c.d->send(c.phase == 0 ? "\r" : "I NS\r");
                    c.phase ^= 1;
                } else if (c.got.size() > 64) {
                    c.got.erase(0, c.got.size() - 32);
                }
                continue;
            }
            drain(c.d->fd(), &c.got);
            if (c.phase == 1 && c.got.find(c.key) != std::string::npos) {
                ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - c.sent_at).count());
                c.got.clear();
                c.d->send("\b");
                c.phase = 2;
            } else if (c.phase == 2 && c.got.find("\b \b") != std::string::npos) {
                c.phase = 0;
                c.next_key = clock_type::now() + std::chrono::milliseconds(500 + rng() % 1000);
            }
        }
    }
    double shown = 0, waited = 0;
    for (size_t i = 0; i < all.size(); ++i) (all[i].shows ? shown : waited) += watch[i].share();
    std::printf("over %.1f s: %zu echoes, p50 %.2f ms, p99 %.2f ms, max %.2f ms; CPU: waiting doors %.2f%% of a "
                "core together, displaying doors %.1f%%\n",
                seconds, ms.size(), percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0), 100 * waited,
                100 * shown);
    for (auto& c : all) {
        c.d.reset();
        std::filesystem::remove_all(c.dir);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    auto arg = [&](int i, double fallback) { return argc > i ? std::atof(argv[i]) : fallback; };
    if (mode == "reader") return reader(arg(2, 11520), arg(3, 10));
    if (mode == "typist") return typist(arg(2, 11520), arg(3, 5));
    if (mode == "echo") return echo(int(arg(2, 135)), int(arg(3, 15)), arg(4, 20));
    std::fprintf(stderr, "usage: bench_wait_cost reader [B/s] [s] | typist [keys/s] [s] | echo [waiting] [displaying] [s]\n");
    return 2;
}
