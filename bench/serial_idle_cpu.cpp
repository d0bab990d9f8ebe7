// CPU the door uses while it waits at "Command? " with a caller connected.
#include <thread>

#include "bench/serial_bench.h"

int main() {
    const auto dir = bench::session_dir();
    bench::door d(dir);
    d.to_menu();
    constexpr double seconds = 10;
    const double cpu_before = bench::cpu_seconds(d.pid());
    const auto start = bench::clock_type::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // The sleep may overrun its 10 seconds, so the percentage uses the measured time: 0.05 s of
    // CPU over 10.0 s prints 0.50%.
    const double wall = std::chrono::duration<double>(bench::clock_type::now() - start).count();
    const double cpu = bench::cpu_seconds(d.pid()) - cpu_before;
    std::printf("idle at \"Command? \" over %.1f s: %.3f s CPU (%.2f%%)\n", wall, cpu, 100.0 * cpu / wall);
    d.send("X\r");
    std::filesystem::remove_all(dir);
    return 0;
}
