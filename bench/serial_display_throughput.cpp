// A 4 MB document shown non-stop to the caller, beside `cat` of the same file into a
// socket pair of the same kind.
#include <algorithm>
#include <cstdlib>

#include "bench/serial_bench.h"

namespace {

// BENCH_DISPLAY_KB shrinks the document, e.g. for a run under callgrind.
size_t display_size() {
    // The value counts kilobytes and the shift makes it bytes, so 64 gives 65536. Unset or empty
    // means 4194304.
    const char* kb = std::getenv("BENCH_DISPLAY_KB");
    return kb && *kb ? size_t(std::strtoul(kb, nullptr, 10)) << 10 : size_t(4u << 20);
}
const size_t file_size = display_size();

// The clock starts before fork and stops at end of stream, so the time includes starting cat but
// not reaping it.
double cat_seconds(const bench::fs::path& file) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) bench::door::fail("socketpair");
    const auto start = bench::clock_type::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(sv[0]);
        dup2(sv[1], 1);
        execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        // Reached only when execlp fails. The parent then reads no bytes, and its size check
        // reports it.
        _exit(127);
    }
    // While the parent held this end open, read would never return 0 after cat exits and the loop
    // would hang.
    close(sv[1]);
    char buf[65536];
    size_t total = 0;
    for (ssize_t n; (n = read(sv[0], buf, sizeof buf)) > 0;) total += size_t(n);
    const double s = std::chrono::duration<double>(bench::clock_type::now() - start).count();
    waitpid(pid, nullptr, 0);
    close(sv[0]);
    if (total != file_size) bench::door::fail("cat delivered a short file");
    return s;
}

}  // namespace

int main() {
    const auto dir = bench::session_dir();
    {
        std::string line = "TOLMEC LIST VIEWER THROUGHPUT SAMPLE LINE 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
        std::ofstream out(dir / "inst.doc", std::ios::binary);
        // The last write is cut to fit: 4194304 bytes are 51781 lines of 81 bytes and a final
        // piece of 43.
        for (size_t n = 0; n < file_size; n += line.size())
            out.write(line.data(), std::streamsize(std::min(line.size(), file_size - n)));
    }
    bench::door d(dir);
    d.to_menu();
    // Taken after the menu has arrived, so that its bytes stay out of the rate.
    const size_t before = d.bytes_read();
    const auto start = bench::clock_type::now();
    d.send("I NS\r");
    if (!d.read_until("press any key..", 600)) bench::door::fail("the document never ended");
    const double door_s = std::chrono::duration<double>(bench::clock_type::now() - start).count();
    const double bytes = double(d.bytes_read() - before);
    const double cat_s = cat_seconds(dir / "inst.doc");
    std::printf("display_file NS of %zu kB: ", file_size >> 10);
    std::printf("%.2f s, %.2f MB/s (%.0f bytes reached the caller)\n", door_s,
                bytes / door_s / 1e6, bytes);
    std::printf("cat of the same file:    %.3f s, %.1f MB/s\n", cat_s, double(file_size) / cat_s / 1e6);
    // Each side is divided by its own byte count, since what reaches the caller need not equal the
    // file's size.
    std::printf("door/cat:                %.2f%% of cat's rate\n", 100.0 * (bytes / door_s) / (double(file_size) / cat_s));
    d.send("\r");
    d.read_until("Command? ");
    d.quit();
    std::filesystem::remove_all(dir);
    return 0;
}
