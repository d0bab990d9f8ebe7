// Shared by the serial benchmarks: the built door with a remote caller on COM1, the
// caller on our end of a socket pair. Run by hand; they print figures, they judge nothing.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch directory with the sample data and a PCBOARD.SYS for a 2400 bps caller on COM1.
inline fs::path session_dir() {
    char tmpl[] = "/tmp/tolmec-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("mkdtemp");
        std::exit(2);
    }
    fs::path dir = tmpl;
    for (const auto& e : fs::directory_iterator(TOLMEC_DATA))
        if (e.is_regular_file()) fs::copy_file(e.path(), dir / e.path().filename());
    std::string sys = slurp(dir / "PCBOARD.SYS");
    if (sys.size() != 128) {
        std::fprintf(stderr, "sample PCBOARD.SYS is not 128 bytes\n");
        std::exit(2);
    }
    sys.replace(18, 5, "2400 ");  // connect speed: a remote caller
    sys[125] = '1';                // on COM1
    std::ofstream(dir / "PCBOARD.SYS", std::ios::binary) << sys;
    return dir;
}

// BENCH_LINE_OPTIONS (e.g. ",bps=921600") is put behind the caller's fd:N setting, to
// see what the line's own speed costs.
inline std::string line_options() {
    const char* o = std::getenv("BENCH_LINE_OPTIONS");
    return o ? o : "";
}

// In a forked child: the door in `dir`, its COM1 on `line_fd` (inherited across exec),
// with no console and nothing on its standard streams.
[[noreturn]] inline void exec_door(const fs::path& dir, int line_fd) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    fcntl(line_fd, F_SETFD, 0);
    setenv("TOLMEC_COM1", ("fd:" + std::to_string(line_fd) + line_options()).c_str(), 1);
    setenv("TOLMEC_CONSOLE", "none", 1);
    setenv("TOLMEC_CLOCK_START", "2026-12-22T19:30:00", 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(TOLMEC1P, TOLMEC1P, "PCBOARD.SYS", static_cast<char*>(nullptr));
    _exit(127);
}

class door {
public:
    explicit door(const fs::path& dir, std::vector<std::pair<std::string, std::string>> env = {}) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
            perror("socketpair");
            std::exit(2);
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(sv[0]);
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("TOLMEC_COM1", ("fd:" + std::to_string(sv[1]) + line_options()).c_str(), 1);
            setenv("TOLMEC_CONSOLE", "none", 1);
            setenv("TOLMEC_CLOCK_START", "2026-12-22T19:30:00", 1);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 2);
            execl(TOLMEC1P, TOLMEC1P, "PCBOARD.SYS", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(sv[1]);
        fd_ = sv[0];
    }
    ~door() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    door(const door&) = delete;
    door& operator=(const door&) = delete;

    // Asks the door at "Command? " to quit and waits for it to end by itself, so that a
    // profiler running it writes its figures.
    void quit(double timeout_s = 60) {
        send("X\r");
        const auto end = clock_type::now() + std::chrono::duration<double>(timeout_s);
        while (pid_ > 0 && clock_type::now() < end) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
            else usleep(20'000);
        }
    }
    pid_t pid() const { return pid_; }
    int fd() const { return fd_; }
    void send(const std::string& bytes) {
        if (write(fd_, bytes.data(), bytes.size()) != ssize_t(bytes.size())) perror("write");
    }
    // Reads until `text` shows up after the previous match; counts every byte read. Each
    // read is searched only from where the last search left off: a caller that scanned
    // all it had at every read would be slower than the door it measures.
    bool read_until(const std::string& text, double timeout_s = 20) {
        const auto end = clock_type::now() + std::chrono::duration<double>(timeout_s);
        size_t from = mark_;
        for (;;) {
            const size_t at = got_.find(text, from);
            if (at != std::string::npos) {
                mark_ = at + text.size();
                return true;
            }
            // A match may still begin in the last text.size() - 1 bytes.
            from = std::max(mark_, got_.size() - std::min(got_.size(), text.size() - 1));
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now()).count();
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0) continue;
            char buf[65536];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return false;
            got_.append(buf, size_t(n));
            total_ += size_t(n);
            // What no search can reach again goes.
            if (from > (1u << 20)) {
                got_.erase(0, from);
                mark_ -= std::min(mark_, from);
                from = 0;
            }
        }
    }
    size_t bytes_read() const { return total_; }
    void to_menu() {
        if (!read_until("Press any key")) fail("no banner");
        send("\r");
        if (!read_until("Press (Enter) to continue")) fail("no introduction");
        send("\r");
        if (!read_until("Command? ")) fail("no menu prompt");
    }
    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "bench: %s\n", what);
        std::exit(1);
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string got_;
    size_t mark_ = 0;
    size_t total_ = 0;
};

// CPU seconds a process has run, or -1 once it is gone. The scheduler's own count, to the
// nanosecond: utime and stime are sampled at the kernel's tick, and a door that wakes
// just after a timer interrupt, as a waiting one does, is charged whole ticks it never ran.
inline double cpu_seconds(pid_t pid) {
    const std::string sched = slurp("/proc/" + std::to_string(pid) + "/schedstat");
    if (!sched.empty()) return double(std::strtoull(sched.c_str(), nullptr, 10)) / 1e9;
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return -1;
    std::istringstream in(stat.substr(close_paren + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A "Name:   123 kB" (or "Name:  123") line of /proc/<pid>/status, its number; -1 when missing.
inline long status_number(pid_t pid, const std::string& name) {
    std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, name.size() + 1, name + ":") == 0) return std::stol(line.substr(name.size() + 1));
    return -1;
}

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

}  // namespace bench
