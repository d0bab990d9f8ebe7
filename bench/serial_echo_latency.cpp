// Time from a key sent by the caller to its echo coming back, at "Command? ".
#include <algorithm>

#include "bench/serial_bench.h"

int main() {
    const auto dir = bench::session_dir();
    bench::door d(dir);
    d.to_menu();
    std::vector<double> us;
    for (int i = 0; i < 300; ++i) {
        const char key = char('a' + i % 26);
        const auto start = bench::clock_type::now();
        d.send(std::string(1, key));
        if (!d.read_until(std::string(1, key), 5)) bench::door::fail("no echo");
        us.push_back(std::chrono::duration<double, std::micro>(bench::clock_type::now() - start).count());
        d.send("\b");
        if (!d.read_until("\b \b", 5)) bench::door::fail("no rub-out");
    }
    std::sort(us.begin(), us.end());
    std::printf("echo latency over %zu keys: p50 %.0f us, p99 %.0f us, max %.0f us\n", us.size(),
                us[us.size() / 2], us[us.size() * 99 / 100], us.back());
    d.send("\rX\r");
    std::filesystem::remove_all(dir);
    return 0;
}
