// The link to the caller as one state: the rings, flow control, the transmit side and the
// caller's inactivity counters. A new session starts it as a value-initialised serial_link.
#pragma once

#include <cstdint>

#include "door/internal.h"
#include "door/serial/tx_state.h"

constexpr uint16_t rqueue_size = 64, tqueue_size = 4096;

struct serial_link {
    // Written by the handler, taken by rqueue_get and flush_RQUEUE.
    uint8_t RQUEUE[rqueue_size] = {};
    volatile uint16_t rq_write = 0, rq_read = 0, rq_count = 0;

    // Filled by the door, sent by the handler; send_flow_char puts XON/XOFF in front.
    uint8_t TQUEUE[tqueue_size] = {};
    volatile uint16_t tq_write = 0, tq_read = 0, tq_count = 0;

    // The transmit side: moved by tx_step alone, with interrupts off, while the port is up;
    // idle at reset, hook-up and close.
    volatile tx_state tx = tx_state::idle;
    volatile uint8_t xoff_sent = 0;
    // 1 while an XON/XOFF sits unsent at the read index: a newer one replaces it rather
    // than stacking up, and a Ctrl-K flush keeps it.
    volatile uint8_t flow_char_queued = 0;
    // Host milliseconds when queued output last moved (or started to wait). Once the door is
    // ending, output that has not moved for 30 seconds is given up, however many waits it
    // passes through: a caller who holds output with Ctrl-S or stops reading cannot hold the end.
    volatile uint32_t tx_moved_at = 0;

    // The caller's inactivity: ticks towards the next second, seconds of the minute, whole
    // minutes without a key, and how many end the call (5; a kit door may set another). The
    // tick counts them up, every byte or key the caller sends puts them back to 0.
    volatile uint16_t tick_count = 0;
    volatile uint8_t idle_seconds = 0;
    volatile uint8_t idle_minutes = 0;
    volatile uint8_t idle_limit_minutes = 5;
};

extern serial_link sio;

void sio_isr(pc::regs& r);
// false: refused, nothing stored.
bool tqueue_put(uint8_t c);
// Waits for queued output to reach the caller; gives up when the carrier goes or when
// nothing has moved for 30 seconds (a modem holding CTS down, a paused caller).
void drain_output();
