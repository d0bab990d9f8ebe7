// The receiver runs at line speed: a burst from the caller trickles into RBR / the FIFO
// one character time apart, and a door that reads as bytes come loses none.
#include <vector>

#include "tests/pc/uart_fixture.h"

namespace uart_test {
namespace {

std::string pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char('!' + i % 90);
    return s;
}

struct Arrival {
    int64_t at;
    char byte;
};

// Reads every byte as soon as LSR shows it, polling every `poll_ns` of machine time.
std::vector<Arrival> read_as_it_comes(PeerBench& b, size_t want, int64_t poll_ns, int64_t limit_ns, bool& overrun) {
    std::vector<Arrival> got;
    overrun = false;
    while (got.size() < want && b.now < limit_ns) {
        b.step(poll_ns);
        for (uint8_t lsr = b.in(uart::lsr);; lsr = b.in(uart::lsr)) {
            if (lsr & uart::lsr_overrun) overrun = true;
            if (!(lsr & uart::lsr_data_ready)) break;
            got.push_back({b.now, char(b.in(uart::rbr))});
        }
    }
    return got;
}

std::string bytes_of(const std::vector<Arrival>& a) {
    std::string s;
    for (const auto& x : a) s += x.byte;
    return s;
}

struct Pacing : ::testing::TestWithParam<uart_kind> {};

TEST_P(Pacing, BurstArrivesAtLineSpeedAndNothingIsLost) {
    const struct {
        uint32_t bps;
        size_t bytes;
    } cases[] = {{115200, 100}, {2400, 12}, {300, 3}};
    for (const auto& c : cases) {
        PeerBench b{GetParam()};
        b.fifo_on(0x01);
        b.peer.set_bps(c.bps);
        const int64_t ct = 10'000'000'000LL / c.bps;
        const std::string text = pattern(c.bytes);
        b.peer.send(text);
        const int64_t poll = 10'000;  // a door polling every 10 us
        bool overrun = false;
        const auto got = read_as_it_comes(b, text.size(), poll, int64_t(c.bytes + 10) * ct, overrun);
        EXPECT_EQ(bytes_of(got), text) << c.bps;
        EXPECT_FALSE(overrun) << c.bps;
        ASSERT_EQ(got.size(), text.size());
        // 100 bytes at 115200 take about 8.7 ms; never faster than one character each.
        for (size_t i = 1; i < got.size(); ++i) EXPECT_GE(got[i].at - got[i - 1].at, ct - poll) << c.bps << " byte " << i;
        EXPECT_GE(got.back().at, int64_t(c.bytes) * ct) << c.bps;
        EXPECT_LE(got.back().at, int64_t(c.bytes + 1) * ct + 2 * poll) << c.bps;
    }
}

TEST_P(Pacing, SlowServiceStillLosesNothing) {
    // A machine that looks at the port only every millisecond: bytes wait on the host
    // side instead of overrunning a UART the door had no chance to read.
    PeerBench b{GetParam()};
    b.fifo_on(0x01);
    const std::string text = pattern(300);
    b.peer.send(text);
    bool overrun = false;
    const auto got = read_as_it_comes(b, text.size(), 1'000'000, 1'000'000'000, overrun);
    EXPECT_EQ(bytes_of(got), text);
    EXPECT_FALSE(overrun);
}

TEST_P(Pacing, IdleWaitAsksForTheNextByte) {
    PeerBench b{GetParam()};
    b.in(uart::lsr);
    b.now = 5;
    b.peer.send("ab");
    b.step(1);
    std::vector<pollfd> fds;
    int64_t wake = INT64_MAX;
    b.port->idle_wait(fds, wake);
    EXPECT_EQ(wake, 5 + char_ns_115200) << "the first byte completes one character after it was sent";
    b.now = wake;
    b.port->service(b.now);
    EXPECT_TRUE(b.in(uart::lsr) & uart::lsr_data_ready);
    b.in(uart::rbr);
    wake = INT64_MAX;
    b.port->idle_wait(fds, wake);
    EXPECT_EQ(wake, 5 + 2 * char_ns_115200);
    b.now = wake;
    b.port->service(b.now);
    EXPECT_EQ(b.in(uart::rbr), 'b');
    wake = INT64_MAX;
    b.port->idle_wait(fds, wake);
    EXPECT_EQ(wake, INT64_MAX) << "nothing due";
}

INSTANTIATE_TEST_SUITE_P(BothKinds, Pacing, ::testing::Values(uart_kind::ns16550a, uart_kind::ns16450),
                         [](const auto& info) { return info.param == uart_kind::ns16550a ? "ns16550a" : "ns16450"; });

}  // namespace
}  // namespace uart_test
