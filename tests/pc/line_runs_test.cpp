// The UART hands its transmit FIFO to the line in runs, as the bytes lie in the ring, and
// keeps what a full line did not take for later, in order.
#include <string>
#include <vector>

#include "tests/pc/uart_fixture.h"

namespace uart_test {
namespace {

// Takes up to `room` bytes in all through the one-at-a-time default, noting each run.
struct counted_line : pc::line_end {
    size_t room = 0;
    std::string got;
    std::vector<size_t> offered;

    size_t rx_pending() const override { return 0; }
    uint8_t rx_front() const override { return 0; }
    int64_t rx_front_time() const override { return 0; }
    void rx_pop() override {}
    bool tx_ready() const override { return got.size() < room; }
    void tx_put(uint8_t b) override { got += char(b); }
    size_t tx_put_span(const uint8_t* bytes, size_t n) override {
        offered.push_back(n);
        return line_end::tx_put_span(bytes, n);
    }
    pc::modem_lines status(int64_t) override { return {true, true, true, false}; }
    void set_mcr(uint8_t, int64_t) override {}
    uint32_t bps() const override { return 115200; }
};

TEST(UartToLine, TheFifoGoesInRunsAndAFullLineKeepsTheRest) {
    const auto line = std::make_shared<counted_line>();
    Bench b;
    b.build(uart_kind::ns16550a, [line](std::string&) { return line; });
    b.out(uart::fcr, 0xC1);
    line->room = 15;
    for (char c : std::string("abcde")) b.out(uart::thr, uint8_t(c));
    b.port->transmit();
    // Sixteen more fill the FIFO, which wraps: the line takes ten of the first run and is full.
    for (char c : std::string("0123456789ABCDEF")) b.out(uart::thr, uint8_t(c));
    EXPECT_EQ(line->got, "abcde0123456789");
    EXPECT_FALSE(b.in(uart::lsr) & uart::lsr_thre) << "six bytes wait in the FIFO";
    b.port->transmit();
    EXPECT_EQ(line->got, "abcde0123456789") << "nothing more while the line is full";

    line->room = 100;
    b.port->transmit();
    EXPECT_EQ(line->got, "abcde0123456789ABCDEF");
    EXPECT_TRUE(b.in(uart::lsr) & uart::lsr_thre);
    // The ring's end splits the last six: one byte at its end, five from its start.
    EXPECT_EQ(line->offered, (std::vector<size_t>{5, 11, 1, 1, 5}));
}

}  // namespace
}  // namespace uart_test
