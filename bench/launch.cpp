// Start-up cost: from fork and exec of the door to the caller's first byte, and the CPU a
// start takes until then, beside an exec of /bin/true in the same run as an anchor.
//
//   build/bench_launch [starts]
#include <spawn.h>
#include <sys/resource.h>

#include <algorithm>

#include "bench/serial_bench.h"

namespace {

struct sample {
    double wall_ms, cpu_ms;
};

double children_cpu_ms() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

// /bin/true from spawn to its end.
sample run_true() {
    const double cpu0 = children_cpu_ms();
    const auto start = bench::clock_type::now();
    char arg0[] = "true";
    char* argv[] = {arg0, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) bench::door::fail("spawn /bin/true");
    waitpid(pid, nullptr, 0);
    const double wall = std::chrono::duration<double, std::milli>(bench::clock_type::now() - start).count();
    return {wall, children_cpu_ms() - cpu0};
}

// The door from fork to the first byte on the caller's end; then it is stopped (and
// reaped, so that its CPU counts among the children's).
sample run_door(const bench::fs::path& dir) {
    const double cpu0 = children_cpu_ms();
    const auto start = bench::clock_type::now();
    double wall = 0;
    {
        bench::door d(dir);
        pollfd p{d.fd(), POLLIN, 0};
        if (poll(&p, 1, 10'000) <= 0) bench::door::fail("no first byte within 10 s");
        wall = std::chrono::duration<double, std::milli>(bench::clock_type::now() - start).count();
    }
    return {wall, children_cpu_ms() - cpu0};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print(const char* what, const std::vector<sample>& s) {
    std::vector<double> wall, cpu;
    for (const auto& x : s) {
        wall.push_back(x.wall_ms);
        cpu.push_back(x.cpu_ms);
    }
    std::printf("%-34s median %.2f ms (max %.2f ms), CPU median %.2f ms (max %.2f ms)\n", what, median(wall),
                *std::max_element(wall.begin(), wall.end()), median(cpu), *std::max_element(cpu.begin(), cpu.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const auto dir = bench::session_dir();
    std::vector<sample> door, anchor;
    for (int i = 0; i < starts; ++i) {
        anchor.push_back(run_true());
        door.push_back(run_door(dir));
    }
    std::printf("%d starts of each\n", starts);
    print("/bin/true, spawn to exit:", anchor);
    print("door, fork to the caller's 1st byte:", door);
    std::filesystem::remove_all(dir);
    return 0;
}
