// The test machine's serial lines: the caller is the test, bytes live in memory.
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "pc/serial/charset.h"
#include "pc/serial/line.h"
#include "pc/test/test_line.h"
#include "pc/serial/uart.h"

namespace pc {

namespace {

class test_peer final : public pc::test::line, public line_end {
public:
    explicit test_peer(std::function<int64_t()> clock) : clock_(std::move(clock)) {}

    // The test's side.
    void send(const std::string& bytes) override {
        if (!encoder_.utf8) return inbound_.append(bytes, clock_());
        std::string cp437;
        decoder_.decode(bytes, cp437);
        inbound_.append(cp437, clock_());
    }
    size_t pending() const override { return inbound_.size(); }
    std::string sent() const override { return outbound_; }
    std::string take() override { return std::exchange(outbound_, {}); }
    void set_dcd(bool up) override { lines_.dcd = up; }
    void hang_up() override {
        gone_ = true;
        lines_.dcd = false;
    }
    void set_cts(bool up) override { lines_.cts = up; }
    void set_bps(uint32_t bps) override { bps_ = bps ? bps : 115200; }
    void set_receive_window(size_t bytes) override { window_ = bytes; }
    void stop_reading_for(int64_t ms) override { reads_again_at_ = clock_() + ms * 1'000'000; }
    void set_screen_size(int rows, int cols) override {
        rows_ = rows;
        cols_ = cols;
    }
    void set_utf8(bool utf8) override { encoder_.utf8 = utf8; }
    const std::vector<pc::test::modem_event>& modem_history() const override { return history_; }
    uint8_t mcr() const override { return mcr_; }

    // The UART's side.
    size_t rx_pending() const override { return inbound_.size(); }
    uint8_t rx_front() const override { return inbound_.front(); }
    int64_t rx_front_time() const override { return inbound_.front_time(); }
    void rx_pop() override { inbound_.pop(); }
    // What the peer has not taken yet counts against its window, as unread bytes in a socket do.
    bool tx_ready() const override { return outbound_.size() < window_ && clock_() >= reads_again_at_; }
    // As a host line: a CP437 caller's bytes go out as they are, a UTF-8 one's transcoded.
    void tx_put(uint8_t byte) override {
        if (encoder_.utf8)
            encoder_.put(byte, outbound_);
        else
            outbound_ += char(byte);
    }
    modem_lines status(int64_t) override { return lines_; }
    bool caller_gone() const override { return gone_ && inbound_.empty(); }
    void set_mcr(uint8_t mcr, int64_t now) override {
        mcr_ = mcr;
        history_.push_back({now, mcr});
    }
    uint32_t bps() const override { return bps_; }
    const char* charset() const override { return encoder_.utf8 ? "utf8" : "cp437"; }
    // A machine waiting on a full line wakes when the peer reads again, as a socket's
    // POLLOUT wakes the host's.
    void idle_wait(std::vector<pollfd>&, int64_t& wake) override {
        if (clock_() < reads_again_at_) wake = std::min(wake, reads_again_at_);
    }
    bool screen_size(int& rows, int& cols) const override {
        if (rows_ <= 0 || cols_ <= 0) return false;
        rows = rows_;
        cols = cols_;
        return true;
    }

private:
    std::function<int64_t()> clock_;
    timed_bytes inbound_;
    line_encoder encoder_;
    utf8_decoder decoder_;
    std::string outbound_;
    modem_lines lines_{true, true, true, false};
    uint32_t bps_ = 115200;
    int rows_ = 0, cols_ = 0;
    size_t window_ = SIZE_MAX;
    int64_t reads_again_at_ = 0;
    std::vector<pc::test::modem_event> history_;
    uint8_t mcr_ = 0;
    bool gone_ = false;
};

std::array<std::shared_ptr<test_peer>, 4> peers;

}  // namespace

// com must be 1 to 4, as it is not checked here. A reference got from com(n) earlier still means
// the old peer, so fetch it again after this call.
std::shared_ptr<line_end> fresh_test_peer(int com, std::function<int64_t()> clock) {
    auto p = std::make_shared<test_peer>(std::move(clock));
    peers[com - 1] = p;
    return p;
}

}  // namespace pc

namespace pc::test {

line& com(int n) {
    // Out-of-range numbers fall back to COM1, so com(0) and com(5) both give the first line.
    if (n < 1 || n > 4) n = 1;
    auto& p = pc::peers[n - 1];
    if (!p) p = std::make_shared<pc::test_peer>(pc::now_ns);  // not powered on yet: a line that leads nowhere
    return *p;
}

void set_uart_kind(int n, pc::uart_kind k) {
    if (uart_port* u = installed_uart(n)) u->set_kind(k);
}

}  // namespace pc::test
