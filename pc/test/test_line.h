// The test machine's serial lines: the far end of COM1-COM4 as an in-memory peer.
// With the test machine powered on, every port has such a line (DCD and CTS up).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/serial/line.h"

namespace pc::test {

struct modem_event {
    int64_t at_ns;  // machine time
    uint8_t mcr;    // the MCR value from then on
};

class line {
public:
    // Caller to door: bytes reach the UART paced at the line's speed.
    virtual void send(const std::string& bytes) = 0;
    virtual size_t pending() const = 0;  // sent and not yet taken by the UART
    // Door to caller: everything the UART has sent so far; take() also empties it.
    virtual std::string sent() const = 0;
    virtual std::string take() = 0;
    virtual void set_dcd(bool up) = 0;
    // The host says the caller is gone for good (as end of file on a socket): DCD drops too.
    virtual void hang_up() = 0;
    virtual void set_cts(bool up) = 0;
    virtual void set_bps(uint32_t bps) = 0;  // 115200 unless set
    // How much the peer is willing to take before it stops reading (SIZE_MAX: all).
    // Bytes beyond it stay in the UART, holding THRE low, as a full socket would.
    // It counts what sent() holds: take() makes room again, as a reader does.
    virtual void set_receive_window(size_t bytes) = 0;
    // The far end takes nothing for ms of machine time, then reads again by itself: what the
    // door sends meanwhile stays in the UART, holding THRE low, while the door keeps running.
    virtual void stop_reading_for(int64_t ms) = 0;
    // The caller's screen as the line tells it; 0 rows: it does not say (as it starts).
    virtual void set_screen_size(int rows, int cols) = 0;
    // A UTF-8 caller from now on: send() takes UTF-8, sent() gives it, the door sees CP437.
    virtual void set_utf8(bool utf8) = 0;
    virtual const std::vector<modem_event>& modem_history() const = 0;
    virtual uint8_t mcr() const = 0;
protected:
    ~line() = default;
};

line& com(int n);                       // n = 1..4
void set_uart_kind(int n, pc::uart_kind k);  // before the door first touches the port

}  // namespace pc::test

namespace pc {
// A fresh in-memory line for a port, from then on what com(n) shows; `clock` stamps what
// the test sends.
std::shared_ptr<line_end> fresh_test_peer(int com, std::function<int64_t()> clock = pc::now_ns);
}  // namespace pc
