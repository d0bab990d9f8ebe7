// One UART on the bench: its own clock, its IRQ output watched, a line behind it that
// the test holds (the test machine's in-memory peer, or a host backend).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pc/hardware.h"
#include "pc/serial/line.h"
#include "pc/test/test_line.h"
#include "pc/serial/uart.h"
#include "pc/uart_regs.h"

namespace uart_test {

using pc::uart_kind;

constexpr int64_t char_ns_115200 = 10'000'000'000LL / 115200;  // 86805 ns

struct Bench {
    int64_t now = 0;
    int rising_edges = 0;
    int activity = 0;           // times the port told the machine it is working
    int transmit_requests = 0;  // times it asked for a transmit point
    std::string reported;
    std::unique_ptr<pc::uart_port> port;

    void build(uart_kind kind, pc::uart_port::opener open) {
        port = std::make_unique<pc::uart_port>(com::of(1).base, com::of(1).irq, kind, std::move(open));
        port->wiring.ctx = this;
        port->wiring.clock = [](void* b) { return static_cast<Bench*>(b)->now; };
        port->wiring.irq_changed = [](void* b, bool level) {
            if (level) ++static_cast<Bench*>(b)->rising_edges;
        };
        port->wiring.report = [](void* b, const std::string& s) { static_cast<Bench*>(b)->reported += s; };
        port->wiring.activity = [](void* b) { ++static_cast<Bench*>(b)->activity; };
        port->wiring.transmit_wanted = [](void* b) { ++static_cast<Bench*>(b)->transmit_requests; };
    }
    ~Bench() {
        if (port) port->close();
    }

    uint8_t in(uint16_t reg) { return port->in(uint16_t(port->base() + reg)); }
    void out(uint16_t reg, uint8_t v) { port->out(uint16_t(port->base() + reg), v); }
    uint8_t iir_id() { return in(uart::iir) & 0x0F; }
    // THR, then the machine's next transmit point: the byte moves to the line.
    void put(uint8_t b) {
        out(uart::thr, b);
        port->transmit();
    }
    // Time passes and the machine services the port, as a delivery point would.
    void step(int64_t ns) {
        now += ns;
        port->service(now);
    }
};

// A UART with the test machine's in-memory line, for register behaviour on both kinds.
struct PeerBench : Bench {
    std::shared_ptr<pc::line_end> end = pc::fresh_test_peer(1, [this] { return now; });
    pc::test::line& peer = pc::test::com(1);

    explicit PeerBench(uart_kind kind) {
        build(kind, [e = end](std::string&) { return e; });
    }
    void fifo_on(uint8_t fcr = 0xC1) { out(uart::fcr, fcr); }
    // Everything the peer sent has had time to arrive.
    void settle(int64_t chars) {
        for (int64_t i = 0; i < chars; ++i) step(char_ns_115200);
    }
};

}  // namespace uart_test
