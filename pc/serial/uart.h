// The 8250/16450/16550A model behind one COM port. Internal to pc/: the machine reaches
// it through io_device; tests build one and poke its registers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/serial/line.h"
#include "pc/machine.h"
#include "pc/uart_regs.h"

namespace pc {

// A UART's FIFO (or, FIFOs off, its one holding register): 16 bytes, oldest first.
class byte_fifo {
public:
    static constexpr unsigned depth = 16;
    unsigned size() const { return count_; }
    bool empty() const { return count_ == 0; }
    uint8_t front() const { return bytes_[head_]; }
    void push(uint8_t b) {
        bytes_[(head_ + count_) % depth] = b;
        ++count_;
    }
    void pop() {
        head_ = (head_ + 1) % depth;
        --count_;
    }
    // The oldest bytes that lie in one piece (up to the ring's end), and dropping them.
    const uint8_t* front_run(unsigned& n) const {
        n = std::min(count_, depth - head_);
        return bytes_ + head_;
    }
    void pop(unsigned n) {
        head_ = (head_ + n) % depth;
        count_ -= n;
    }
    void clear() { head_ = count_ = 0; }

private:
    uint8_t bytes_[depth] = {};
    unsigned head_ = 0, count_ = 0;
};

// Everything of the machine a port reaches. Plain pointers, called at every register
// access; `ctx` goes back to each. A port starts wired to the machine's clock, idle watch,
// transmit points and the sysop's screen, on no IRQ line; install_uarts adds the line, a
// bench may replace any of them.
struct uart_wiring {
    void* ctx = nullptr;
    int64_t (*clock)(void* ctx) = [](void*) { return pc::now_cached(); };
    void (*irq_changed)(void* ctx, bool level) = [](void*, bool) {};
    void (*report)(void* ctx, const std::string& text) = [](void*, const std::string& text) { pc::report(text); };
    // Bytes moved, or the program read one: it is working, not waiting.
    void (*activity)(void* ctx) = [](void*) { pc::note_activity(); };
    // Bytes wait in the transmit FIFO for the machine's next transmit point.
    void (*transmit_wanted)(void* ctx) = [](void*) { pc::request_transmit(); };
    // The program reads MSR, the THRE interrupt on, while the host line holds the transmitter.
    void (*transmit_wait)(void* ctx) = [](void*) { pc::note_transmit_wait(); };
};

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
    void transmit() override;
    void idle_wait(std::vector<pollfd>& fds, int64_t& wake) override;
    tick_need idle_ticks() const override;

    void set_kind(pc::uart_kind k);  // resets the FIFOs
    void close();                          // power off: the line closes
    void hand_over();                      // the transmitter's bytes to the line, and on to the host
    bool opened() const { return opened_; }  // its line was asked for: registers were used
    const line_end* line() const { return line_.get(); }
    bool caller_gone() const { return line_ && line_->caller_gone(); }  // null before it opened, or when it could not
    bool irq_output() const { return irq_out_; }
    int irq() const { return irq_; }
    uint16_t base() const { return base_; }
    bool screen_size(int& rows, int& cols) const { return line_ && line_->screen_size(rows, cols); }
    // Received bytes the program has not read: in the FIFO, or on the line still to come.
    bool receiving() const { return !rx_.empty() || (line_ && line_->rx_pending() > 0); }

    uart_wiring wiring;  // replaceable by tests

private:
    unsigned capacity() const { return fifo_on_ ? byte_fifo::depth : 1; }
    int64_t clock() const { return wiring.clock(wiring.ctx); }
    int64_t char_ns() const;
    void ensure_open() {
        if (!opened_) open_line();
    }
    void open_line();
    void receive_paced(int64_t now);
    int64_t next_due() const;  // of the host byte at the front
    void receive_byte(uint8_t b, int64_t now, int64_t done);
    void put_thr(uint8_t b);
    // Bytes in the transmit FIFO that the host line has no room for.
    bool transmitter_held() const { return !tx_.empty() && line_ && !(mcr_ & uart::mcr_loop) && !line_->tx_ready(); }
    void drain_transmitter();
    void refresh_modem(int64_t now);
    bool timed_out(int64_t now) const;
    bool rx_waits_for_timeout() const;  // data below the trigger: only the time-out can report it
    uint8_t pending_id() const;  // IIR identity, or iir_no_int, worked out from the sources
    // The same, from id_ when nothing could have moved it.
    uint8_t current_id() const { return id_stale() ? pending_id() : id_; }
    // IER, the FIFO levels, THRE, the line errors, the MSR deltas or MCR changed.
    void sources_changed() {
        sources_changed_ = true;
        delivery_work = true;  // until update_irq has looked
    }
    bool id_stale() const { return sources_changed_ || watch_timeout_; }
    // id_ and the IRQ output brought up to date, when stale: after every access.
    void update_irq() {
        if (id_stale()) work_out_irq();
    }
    void work_out_irq();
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
    byte_fifo rx_, tx_;
    uint8_t rbr_ = 0;       // what RBR shows when nothing is waiting: the last byte
    uint8_t lsr_errors_ = 0;
    bool thre_pending_ = false;
    uint8_t msr_status_ = 0, msr_delta_ = 0;

    // One character on the line (start, 8 data bits, stop) at the speed last seen: a
    // division saved on most accesses.
    mutable uint32_t char_bps_ = 0;
    mutable int64_t char_ns_ = 0;
    // Receiver pacing: the earliest the next byte can complete on the line.
    int64_t rx_due_ = 0;
    int64_t rx_full_since_ = 0;  // when RBR / the FIFO last filled up
    int64_t rx_last_ = 0;        // last byte in or read out, for the FIFO's time-out
    bool irq_out_ = false;
    uint8_t id_ = uart::iir_no_int;  // as of the last update_irq
    bool sources_changed_ = true;    // since then
    bool watch_timeout_ = false;     // the time-out alone could change id_: ask the clock
};

uart_port* installed_uart(int com);                  // COM1-COM4 while powered on, else null

}  // namespace pc
