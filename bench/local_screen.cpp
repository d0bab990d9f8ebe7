// The sysop's screen alone: lines of text as DOS character output through the door's
// INT 21h and INT 10h hooks, headless, with the video and DOS hooks declared to the machine or not
// (BENCH_LOCAL_DECLARED=0); the last screen goes to standard error. BENCH_LOCAL_KB sets how
// much, BENCH_LOCAL_ERASE=1 mixes in "\b \b" erases; under callgrind, the difference of two
// sizes over theirs in bytes is a byte's cost.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/internal.h"
#include "pc/pc.h"

namespace {

size_t env_size(const char* name, size_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? size_t(std::strtoul(v, nullptr, 10)) : fallback;
}

pc::handler dos_vector(uint8_t n) {
    pc::regs r;
    r.ax = uint16_t(0x3500 | n);
    pc::intr(0x21, r);
    return r.fn;
}

void hook(uint8_t n, pc::handler h) {
    pc::regs r;
    r.ax = uint16_t(0x2500 | n);
    r.fn = h;
    pc::intr(0x21, r);
}

int program(int, char**) {
    const size_t bytes = env_size("BENCH_LOCAL_KB", 4096) << 10;
    const bool declared = env_size("BENCH_LOCAL_DECLARED", 1) != 0;
    saved_vector_10 = dos_vector(0x10);
    saved_vector_21 = dos_vector(0x21);
    hook(0x10, video_hook);
    hook(0x21, dos_hook);
    if (declared) {
        declare_video_hook();
        declare_dos_hook();
    }

    const bool erases = env_size("BENCH_LOCAL_ERASE", 0) != 0;
    const char plain[] = "TOLMEC LIST VIEWER THROUGHPUT SAMPLE LINE 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
    // A line, then a prompt with its last three letters rubbed out again.
    const char erased[] = "TOLMEC LIST VIEWER THROUGHPUT SAMPLE LINE 0123456789\r\nMore? \b \b\b \b\b \b\r\n";
    const char* line = erases ? erased : plain;
    const size_t len = std::strlen(line);
    const auto start = std::chrono::steady_clock::now();
    for (size_t n = 0; n < bytes; ++n) {
        pc::regs r;
        r.ax = 0x0200;
        r.dx = uint8_t(line[n % len]);
        pc::intr(0x21, r);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu kB to the local screen%s, video hook %s: %.3f s, %.1f ns a byte\n", bytes >> 10,
                erases ? " with erases" : "", declared ? "declared" : "not declared", s, s * 1e9 / double(bytes));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("TOLMEC_CONSOLE", "none", 1);
    return pc::run(argc, argv, program);
}
