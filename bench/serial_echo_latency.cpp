// Time from a key sent by the caller to its echo coming back, at "Command? ": keys one
// after another, then keys that each come after a pause (the door asleep by then).
#include <algorithm>
#include <thread>

#include "bench/serial_bench.h"

namespace {

// One key echoed and rubbed out again; the echo's time in microseconds.
double echo_us(bench::door& d, char key) {
    const auto start = bench::clock_type::now();
    d.send(std::string(1, key));
    if (!d.read_until(std::string(1, key), 5)) bench::door::fail("no echo");
    const double us = std::chrono::duration<double, std::micro>(bench::clock_type::now() - start).count();
    d.send("\b");
    if (!d.read_until("\b \b", 5)) bench::door::fail("no rub-out");
    return us;
}

void print(const char* what, std::vector<double> us) {
    std::sort(us.begin(), us.end());
    std::printf("echo latency over %zu keys%s: p50 %.0f us, p99 %.0f us, max %.0f us\n", us.size(), what,
                us[us.size() / 2], us[us.size() * 99 / 100], us.back());
}

}  // namespace

int main() {
    const auto dir = bench::session_dir();
    bench::door d(dir);
    d.to_menu();
    std::vector<double> us;
    for (int i = 0; i < 300; ++i) us.push_back(echo_us(d, char('a' + i % 26)));
    print("", us);
    std::vector<double> after_pause;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        after_pause.push_back(echo_us(d, char('a' + i % 26)));
    }
    print(", each after 30 ms quiet", after_pause);
    d.send("\rX\r");
    std::filesystem::remove_all(dir);
    return 0;
}
