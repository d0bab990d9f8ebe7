// The host line with telnet on, behind a caller who sends the input over and over and
// never reads: whatever it sends, what the line holds for it stays within the bound.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "pc/serial/line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const bool no_sigpipe = signal(SIGPIPE, SIG_IGN) != SIG_ERR;  // as the programs run
    (void)no_sigpipe;
    // The first byte: how much the door writes each round (low bits), and whether the
    // door reads what came in (top bit), so its input queue fills too.
    const int door_writes = data[0] & 0x7F;
    const bool door_reads = !(data[0] & 0x80);
    const std::string once(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string block;
    while (block.size() < 4096) block += once;

    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
    const int caller = sv[1];
    fcntl(caller, F_SETFL, O_NONBLOCK);
    int small = 4096;  // the host's own buffer towards the caller fills soon
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    // Its client refuses to tell a window size first, so the open does not wait for one.
    (void)!write(caller, "\xFF\xFC\x1F", 3);
    std::string error;
    const auto line = pc::open_host_line(pc::parse_line_setting(1, ("fd:" + std::to_string(sv[0]) + ",telnet").c_str()), error);
    if (!line) __builtin_trap();

    int64_t now = 0;
    for (int round = 0; round < 24; ++round) {
        (void)!write(caller, block.data(), block.size());
        now += 200'000;
        line->service(now);
        for (int i = 0; i < door_writes && line->tx_ready(); ++i) line->tx_put(uint8_t(0xFF - i));
        while (door_reads && line->rx_pending() > 0) line->rx_pop();
        if (line->held_for_peer() > pc::peer_hold_limit) __builtin_trap();
    }
    close(caller);  // the close finds the caller gone and does not wait to drain
    line->close();
    return 0;
}
