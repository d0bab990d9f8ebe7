// The 8250/16450/16550A model behind one COM port. Internal to pc/: the machine reaches
// it through io_device; tests build one and poke its registers.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "pc/serial/line.h"
#include "pc/machine.h"

namespace pc {

class uart_port final : public io_device {
public:
    // Runs on the first register access; null means the line could not open (the
    // reason goes to `report`, and the port then has no carrier). An open line may
    // leave a line for `report` too.
    using opener = line_opener;

    uart_port(uint16_t base, int irq, pc::uart_kind kind, opener open);

    bool owns(uint16_t port) const override { return port >= base_ && port < base_ + 8; }
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;
    void service(int64_t now) override;
    void idle_wait(std::vector<pollfd>& fds, int64_t& wake) override;

    void set_kind(pc::uart_kind k);  // resets the FIFOs
    void close();                          // power off: the line closes
    bool opened() const { return opened_; }  // its line was asked for: registers were used
    bool irq_output() const { return irq_out_; }
    int irq() const { return irq_; }
    uint16_t base() const { return base_; }

    // Wiring, replaceable by tests: the clock, the IRQ output's watcher, the reporter.
    std::function<int64_t()> clock;
    std::function<void()> on_irq_change;
    std::function<void(const std::string&)> report;

private:
    size_t capacity() const { return fifo_on_ ? 16 : 1; }
    int64_t char_ns() const;
    void ensure_open();
    void receive_paced(int64_t now);
    int64_t next_due() const;  // of the host byte at the front
    void receive_byte(uint8_t b, int64_t now);
    void drain_transmitter();
    void refresh_modem(int64_t now);
    bool timed_out(int64_t now) const;
    uint8_t pending_id(int64_t now) const;  // IIR identity, or iir_no_int
    void update_irq();
    uint8_t msr_lines() const;

    uint16_t base_;
    int irq_;
    pc::uart_kind kind_;
    opener open_;
    bool opened_ = false;
    std::shared_ptr<line_end> line_;

    uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0, dll_ = 0, dlm_ = 0;
    bool fifo_on_ = false;
    uint8_t trigger_ = 1;
    std::deque<uint8_t> rx_, tx_;
    uint8_t rbr_ = 0;       // what RBR shows when nothing is waiting: the last byte
    uint8_t lsr_errors_ = 0;
    bool thre_pending_ = false;
    uint8_t msr_status_ = 0, msr_delta_ = 0;

    // Receiver pacing: the earliest the next byte can complete on the line.
    int64_t rx_due_ = 0;
    int64_t rx_full_since_ = 0;  // when RBR / the FIFO last filled up
    int64_t rx_last_ = 0;        // last byte in or read out, for the FIFO's time-out
    bool irq_out_ = false;
};

uart_port* installed_uart(int com);                  // COM1-COM4 while powered on, else null

}  // namespace pc
