// The door's bytes handed to the host line in runs of any length against the same bytes
// one at a time: whatever the bytes and the line's mode, both take the same bytes, hold
// the same after every run and give the caller the same, also when the host stops taking.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "pc/serial/line.h"

namespace {

const char* const modes[] = {"", ",charset=utf8", ",telnet", ",telnet=negotiated", ",telnet,charset=utf8"};

struct fuzz_line {
    int caller = -1;
    std::unique_ptr<pc::line_end> line;
    fuzz_line(const char* mode, bool small) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
        caller = sv[1];
        fcntl(caller, F_SETFL, O_NONBLOCK);
        int size = 4096;
        if (small) setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        if (std::string(mode).find("telnet") != std::string::npos) (void)!write(caller, "\xFF\xFC\x1F", 3);
        std::string error;
        line = pc::open_host_line(pc::parse_line_setting(1, ("fd:" + std::to_string(sv[0]) + mode).c_str()), error);
        if (!line) __builtin_trap();
    }
    std::string sent() {
        line->hand_over();
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = read(caller, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
        return got;
    }
    ~fuzz_line() {
        if (caller >= 0) close(caller);  // the close finds the caller gone and does not wait
        if (line) line->close();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const bool no_sigpipe = signal(SIGPIPE, SIG_IGN) != SIG_ERR;  // as the programs run
    (void)no_sigpipe;
    // First byte: the mode (low bits), and whether the host's buffer is small and the
    // bytes go round until it is full (top bit). Second: where the run lengths start.
    const char* mode = modes[(data[0] & 0x7F) % (sizeof modes / sizeof *modes)];
    const bool fill = data[0] & 0x80;
    uint32_t seed = data[1];
    std::string door(reinterpret_cast<const char*>(data + 2), size - 2);
    if (fill)
        while (door.size() < 32 * 1024) door += door;

    fuzz_line bytes(mode, fill), runs(mode, fill);
    if (bytes.caller < 0 || runs.caller < 0) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(door.data());
    size_t one_by_one = 0, at = 0;
    while (at < door.size()) {
        seed = seed * 1103515245 + 12345;
        const size_t n = std::min<size_t>(1 + (seed >> 16) % 16, door.size() - at);
        const size_t end = at + n;
        while (one_by_one < end && bytes.line->tx_ready()) bytes.line->tx_put(p[one_by_one++]);
        const size_t took = runs.line->tx_put_span(p + at, n);
        at += took;
        if (at != one_by_one || runs.line->held_for_peer() != bytes.line->held_for_peer()) __builtin_trap();
        if (took < n) break;
    }
    if (runs.sent() != bytes.sent()) __builtin_trap();
    return 0;
}
