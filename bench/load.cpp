// Many callers on one machine: starts N sessions of the built door (200 unless told),
// each with its own caller on a socket pair and its own scratch directory, brings each to
// "Command? ", then prints what they cost together while they wait, the peak resident
// memory of each, and the echo latency while one key is typed on each in turn. With
// active seconds, every caller then keeps busy for that long: area-code searches paged to
// their end, non-stop and paged displays, and idle stretches at the menu, in a random
// order, and what they cost together is printed too.
// Run by hand; it prints figures and judges nothing.
//
//   build/bench_load [sessions] [idle seconds] [echo rounds] [active seconds]
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

#include "bench/serial_bench.h"

namespace {

using bench::clock_type;
namespace fs = bench::fs;

double seconds_since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

struct session {
    fs::path dir;
    pid_t pid = -1;
    int fd = -1;
    std::string got;   // what the caller has read and not yet matched
    int stage = 0;     // how far along the way to the menu
    bool reaped = false;
    // While active: the errand under way (-1 none), or the end of an idle stretch.
    int errand = -1;
    clock_type::time_point idle_until{};
    long errands = 0;
};

// What the caller waits for at each stage on the way to the menu, and what it answers.
const struct {
    const char* want;
    const char* answer;
} to_menu[] = {{"Press any key", "\r"}, {"Press (Enter) to continue", "\r"}, {"Command? ", nullptr}};
constexpr int at_menu = 3;

void start(session& s) {
    s.dir = bench::session_dir();
    int sv[2];
    // Close-on-exec on both ends: no door inherits another caller's socket.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) bench::door::fail("socketpair");
    s.pid = fork();
    if (s.pid < 0) bench::door::fail("fork");
    if (s.pid == 0) bench::exec_door(s.dir, sv[1]);
    close(sv[1]);
    s.fd = sv[0];
    fcntl(s.fd, F_SETFL, fcntl(s.fd, F_GETFL) | O_NONBLOCK);
}

void send(session& s, const char* bytes) {
    const size_t n = std::strlen(bytes);
    if (write(s.fd, bytes, n) != ssize_t(n)) std::perror("write");
}

// Reads what is there; false when the door has closed its end.
bool take_input(session& s) {
    char buf[4096];
    for (;;) {
        const ssize_t n = read(s.fd, buf, sizeof buf);
        if (n > 0) {
            s.got.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Drives every session to "Command? " at once; false when one fails or time runs out.
bool bring_to_menu(std::vector<session>& all, double timeout_s) {
    const auto start = clock_type::now();
    size_t done = 0;
    std::vector<pollfd> fds(all.size());
    while (done < all.size()) {
        if (seconds_since(start) > timeout_s) {
            for (size_t i = 0; i < all.size(); ++i) {
                if (all[i].stage == at_menu) continue;
                std::string tail = all[i].got.substr(all[i].got.size() > 60 ? all[i].got.size() - 60 : 0);
                for (char& c : tail)
                    if (uint8_t(c) < 32) c = '.';
                std::fprintf(stderr, "bench: session %zu (pid %d) waits for \"%s\" after \"%s\"\n", i, int(all[i].pid),
                             to_menu[all[i].stage].want, tail.c_str());
            }
            return false;
        }
        for (size_t i = 0; i < all.size(); ++i) fds[i] = {all[i].stage < at_menu ? all[i].fd : -1, POLLIN, 0};
        if (poll(fds.data(), fds.size(), 200) <= 0) continue;
        for (size_t i = 0; i < all.size(); ++i) {
            session& s = all[i];
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (!take_input(s)) {
                std::fprintf(stderr, "bench: session %zu ended on the way to the menu\n", i);
                return false;
            }
            while (s.stage < at_menu) {
                const size_t at = s.got.find(to_menu[s.stage].want);
                if (at == std::string::npos) break;
                s.got.erase(0, at + std::strlen(to_menu[s.stage].want));
                if (to_menu[s.stage].answer) send(s, to_menu[s.stage].answer);
                if (++s.stage == at_menu) ++done;
            }
        }
    }
    return true;
}

// What a busy caller does from "Command? ", and how it answers the prompts on the way
// until "Command? " comes back.
struct answer_rule {
    const char* want;
    const char* answer;
};
const struct {
    const char* what;
    const char* start;
    std::vector<answer_rule> rules;
} errands[] = {
    {"area-code search", "A\r",
     {{"Area Code: ", "713\r"}, {"More: (Y)es or (N)o? ", "Y\r"}, {"End Of List.  Press any key...", "\r"}}},
    {"non-stop display", "I NS\r", {{"press any key..", "\r"}}},
    {"paged display", "I\r", {{" (Enter) or (Y)es, (N)o, (NS)nonstop? ", "\r"}, {"press any key..", "\r"}}},
};
constexpr int errand_count = int(sizeof errands / sizeof errands[0]);

// Answers whatever prompts have come; true once the errand is back at the menu.
bool answer_prompts(session& s) {
    for (;;) {
        size_t best = std::string::npos, len = 0;
        const char* reply = nullptr;
        for (const auto& r : errands[s.errand].rules) {
            const size_t at = s.got.find(r.want);
            if (at < best) {
                best = at;
                len = std::strlen(r.want);
                reply = r.answer;
            }
        }
        const size_t menu = s.got.find("Command? ");
        if (menu != std::string::npos && menu < best) {
            s.got.erase(0, menu + 9);
            return true;
        }
        if (best == std::string::npos) {
            // Keep only what a prompt split across two reads could still need.
            if (s.got.size() > 256) s.got.erase(0, s.got.size() - 64);
            return false;
        }
        s.got.erase(0, best + len);
        send(s, reply);
    }
}

// Every session busy for `seconds`, then each errand still under way answered to its end,
// so that every session is back at the menu for X: false when one stops answering or ends.
bool keep_busy(std::vector<session>& all, double seconds, unsigned seed) {
    std::mt19937 rng(seed);
    const auto until = clock_type::now() + std::chrono::duration<double>(seconds);
    std::vector<clock_type::time_point> last_move(all.size(), clock_type::now());
    std::vector<pollfd> fds(all.size());
    const auto under_way = [&] {
        return std::any_of(all.begin(), all.end(), [](const session& s) { return s.errand >= 0; });
    };
    for (;;) {
        const auto now = clock_type::now();
        const bool busy_time = now < until;
        if (!busy_time && !under_way()) break;
        for (size_t i = 0; i < all.size(); ++i) {
            session& s = all[i];
            if (!busy_time || s.errand >= 0 || now < s.idle_until) continue;
            // At the menu: an errand, or now and then a quiet spell of one to five seconds.
            const int pick = int(rng() % unsigned(errand_count + 1));
            if (pick == errand_count) {
                s.idle_until = now + std::chrono::milliseconds(1000 + rng() % 4000);
                continue;
            }
            s.errand = pick;
            s.got.clear();
            send(s, errands[pick].start);
            last_move[i] = now;
        }
        for (size_t i = 0; i < all.size(); ++i) fds[i] = {all[i].fd, POLLIN, 0};
        if (poll(fds.data(), fds.size(), 50) < 0 && errno != EINTR) return false;
        for (size_t i = 0; i < all.size(); ++i) {
            session& s = all[i];
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!take_input(s)) {
                    std::fprintf(stderr, "bench: session %zu ended while busy\n", i);
                    return false;
                }
                last_move[i] = clock_type::now();
                if (s.errand >= 0 && answer_prompts(s)) {
                    s.errand = -1;
                    ++s.errands;
                    s.idle_until = {};
                }
            } else if (s.errand >= 0 && seconds_since(last_move[i]) > 30) {
                std::fprintf(stderr, "bench: session %zu stuck in its %s\n", i, errands[s.errand].what);
                return false;
            }
        }
    }
    return true;
}

// Waits on one session until `text` has come; false on a time-out or a closed line.
bool wait_for(session& s, const std::string& text, double timeout_s) {
    const auto start = clock_type::now();
    for (;;) {
        const size_t at = s.got.find(text);
        if (at != std::string::npos) {
            s.got.erase(0, at + text.size());
            return true;
        }
        const double left = timeout_s - seconds_since(start);
        if (left <= 0) return false;
        pollfd p{s.fd, POLLIN, 0};
        if (poll(&p, 1, std::max(1, int(left * 1000))) > 0 && !take_input(s)) return false;
    }
}

using bench::percentile;

// X at the menu for every session, then whatever is still running after a grace period
// is killed; every child is reaped and every scratch directory removed.
void end_all(std::vector<session>& all) {
    for (auto& s : all)
        if (s.pid > 0 && s.fd >= 0) send(s, "X\r");
    const auto start = clock_type::now();
    size_t left = 0;
    do {
        left = 0;
        for (auto& s : all) {
            if (s.pid <= 0 || s.reaped) continue;
            if (s.fd >= 0) take_input(s);  // keep the goodbye from filling the socket
            if (waitpid(s.pid, nullptr, WNOHANG) == s.pid) s.reaped = true;
            else ++left;
        }
        if (left) usleep(20000);
    } while (left && seconds_since(start) < 10);
    size_t killed = 0;
    for (auto& s : all) {
        if (s.pid > 0 && !s.reaped) {
            kill(s.pid, SIGKILL);
            waitpid(s.pid, nullptr, 0);
            s.reaped = true;
            ++killed;
        }
        if (s.fd >= 0) close(s.fd);
        s.fd = -1;
        if (!s.dir.empty()) fs::remove_all(s.dir);
    }
    std::printf("ended: %zu left on X, %zu had to be killed\n", all.size() - killed, killed);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const double idle_s = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 10;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const double active_s = argc > 4 ? std::max(0.0, std::atof(argv[4])) : 0;
    signal(SIGPIPE, SIG_IGN);

    std::vector<session> all(static_cast<size_t>(count));
    const auto t0 = clock_type::now();
    for (auto& s : all) start(s);
    if (!bring_to_menu(all, 60 + count * 0.5)) {
        std::fprintf(stderr, "bench: not every session reached \"Command? \"\n");
        end_all(all);
        return 1;
    }
    std::printf("%d sessions at \"Command? \" after %.2f s\n", count, seconds_since(t0));
    // Let the start-up settle before the quiet period is measured.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // CPU while all of them wait at the prompt.
    std::vector<double> before(all.size());
    for (size_t i = 0; i < all.size(); ++i) before[i] = bench::cpu_seconds(all[i].pid);
    const auto w0 = clock_type::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(idle_s));
    const double wall = seconds_since(w0);
    double total = 0, busiest = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const double d = bench::cpu_seconds(all[i].pid) - before[i];
        total += d;
        busiest = std::max(busiest, d);
    }
    std::printf("idle at \"Command? \" over %.1f s: %.3f s CPU for all %d = %.2f%% of one core "
                "(busiest one %.4f s)\n",
                wall, total, count, 100.0 * total / wall, busiest);

    // Echo latency: one printable key on each session in turn, rubbed out again.
    std::vector<double> us;
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < all.size(); ++i) {
            session& s = all[i];
            const char key[2] = {char('a' + (r * 7 + int(i)) % 26), 0};
            s.got.clear();
            const auto start = clock_type::now();
            send(s, key);
            if (!wait_for(s, key, 5)) {
                std::fprintf(stderr, "bench: session %zu gave no echo\n", i);
                end_all(all);
                return 1;
            }
            us.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
            send(s, "\b");
            if (!wait_for(s, "\b \b", 5)) {
                std::fprintf(stderr, "bench: session %zu did not rub the key out\n", i);
                end_all(all);
                return 1;
            }
        }
    }
    std::printf("echo latency over %zu keys (%d rounds): p50 %.0f us, p99 %.0f us, max %.0f us\n", us.size(), rounds,
                percentile(us, 0.50), percentile(us, 0.99), percentile(us, 1.0));

    if (active_s > 0) {
        std::vector<double> at_start(all.size());
        for (size_t i = 0; i < all.size(); ++i) at_start[i] = bench::cpu_seconds(all[i].pid);
        const auto a0 = clock_type::now();
        if (!keep_busy(all, active_s, 2026)) {
            end_all(all);
            return 1;
        }
        const double busy_wall = seconds_since(a0);
        double busy = 0;
        long long done = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            busy += bench::cpu_seconds(all[i].pid) - at_start[i];
            done += all[i].errands;
        }
        const double share = 100.0 * busy / busy_wall;
        std::printf("busy callers over %.1f s (%lld errands done): %.2f s CPU for all %d = %.2f%% of one core, "
                    "%.2f%% per 100 doors\n",
                    busy_wall, done, busy, count, share, share * 100.0 / count);
        // The last errands may still be running: let them end before X is typed.
        for (auto& s : all)
            if (s.errand >= 0 && !wait_for(s, "Command? ", 30)) std::fprintf(stderr, "bench: a session did not come back\n");
    }

    // Peak resident memory of each, after it has done all of the above.
    std::vector<double> hwm;
    for (const auto& s : all) hwm.push_back(double(bench::status_number(s.pid, "VmHWM")));
    std::printf("peak resident memory (VmHWM): median %.0f kB, max %.0f kB\n", percentile(hwm, 0.5),
                percentile(hwm, 1.0));

    end_all(all);
    return 0;
}
