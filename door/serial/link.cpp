// The link to the caller: the two rings, flow control both ways, the UART's handler and the
// caller's inactivity counters, all in one state. The line's speed and format are the BBS's
// business; nothing here touches them.
#include "door/serial/link.h"

#include "door/serial/port.h"
#include "door/serial/serial_internal.h"
#include "pc/uart_regs.h"

serial_link sio;

namespace {

constexpr uint8_t xon = 0x11, xoff = 0x13;

constexpr uint16_t rqueue_mask = rqueue_size - 1;
constexpr uint16_t rqueue_xoff_at = 48, rqueue_xon_at = 32;
constexpr uint16_t tqueue_mask = tqueue_size - 1;
// One slot stays free for an XON or XOFF put in front of a full ring.
constexpr uint16_t tqueue_room = tqueue_size - 1;

// How long output may make no progress once the door is ending: host time, so that a
// faster machine clock does not cut a slow reader's goodbye short.
constexpr uint32_t drain_give_up_ms = 30'000;

// A host that asked us to end is not kept waiting for a caller's output.
bool output_stalled() { return pc::host_ms() - sio.tx_moved_at >= drain_give_up_ms || pc::host_end_overdue(); }

void tx_step(tx_event e) {
    const tx_move m = tx_next(sio.tx, e);
    sio.tx = m.to;
    if (m.ier != tx_ier::unchanged) pc::outb(uart_base + uart::ier, m.ier);
}

// A chain is out: the transmitter interrupt will come back for more.
bool tx_chain_running() { return sio.tx == tx_state::sending; }

// Moves up to a burst from the ring to the UART; says how it ended.
tx_event tx_pump() {
    const int burst = fifo_present ? 15 : 1;  // never fill the last FIFO slot
    for (int i = 0; i < burst; ++i) {
        if (sio.tq_count == 0) return tx_event::ring_empty;
        // A modem that is not ready gets waited for on its status line in both modes;
        // going idle here would leave queued output stuck until the next byte is queued.
        if (!modem_ready()) return tx_event::modem_not_ready;
        pc::outb(uart_base + uart::thr, sio.TQUEUE[sio.tq_read]);
        sio.tq_read = (sio.tq_read + 1) & tqueue_mask;
        sio.tq_count = sio.tq_count - 1;
        sio.flow_char_queued = 0;
        // Once a burst: the clock read is a delivery point, too dear for every byte.
        if (i == 0) sio.tx_moved_at = pc::host_ms();
    }
    return tx_event::burst_sent;
}

constexpr uint32_t thre_floor_polls = 20000;

// Polls for THRE at most `polls` times; true once it is there.
bool poll_thre(uint32_t polls) {
    while (!(pc::inb(uart_base + uart::lsr) & uart::lsr_thre))
        if (--polls == 0) return false;
    return true;
}

// Bounded to about 20 ms: a line whose far end stopped reading holds THRE low for good,
// and this can run with interrupts off. The floor comes first, since THRE is nearly always
// back by then and a calibration is dear here; the count of the busy-wait is measured
// only when the rest of the bound needs it.
void wait_thre_briefly() {
    if (poll_thre(thre_floor_polls)) return;
    calibrate_delay_once();
    const uint32_t bound = loops_per_ms_value() * 20;
    if (bound > thre_floor_polls) poll_thre(bound - thre_floor_polls);
}

// XON or XOFF ahead of everything queued.
void send_flow_char(uint8_t c) {
    irq_off guard;
    if (sio.flow_char_queued && sio.tq_count > 0) {
        sio.TQUEUE[sio.tq_read] = c;  // the caller has not seen the older one: the newer state wins
    } else {
        sio.tq_read = (sio.tq_read - 1) & tqueue_mask;
        sio.TQUEUE[sio.tq_read] = c;
        sio.tq_count = sio.tq_count + 1;
        sio.flow_char_queued = 1;
    }
    // A running chain sends it next; a paused caller gets it once the pause ends.
    if (sio.tx == tx_state::idle || sio.tx == tx_state::waiting) {
        // A transmitter that still holds its last burst has no room we can see: the flow
        // byte waits at the head of the ring for its THRE instead.
        if (thr_empty()) {
            tx_step(tx_pump());
            wait_thre_briefly();
        }
        if (sio.tq_count > 0) tx_step(tx_event::queued);
    }
}

void flush_TQUEUE() {
    irq_off guard;
    // An unsent XON/XOFF is ours, not the caller's output: losing an XON would leave
    // the caller's terminal stopped for good.
    const bool keep = sio.flow_char_queued && sio.tq_count > 0;
    const uint8_t kept = keep ? sio.TQUEUE[sio.tq_read] : 0;
    sio.tq_count = 0;
    sio.tq_write = 0;
    sio.tq_read = 0;
    if (keep) {
        sio.TQUEUE[0] = kept;
        sio.tq_write = 1;
        sio.tq_count = 1;
    }
    sio.flow_char_queued = keep;
    door_state.output_aborted = 1;
    sio.tx_moved_at = pc::host_ms();
}

void rx_byte(uint8_t lsr) {
    if (!(lsr & uart::lsr_data_ready)) return;
    const uint8_t c = pc::inb(uart_base + uart::rbr);
    reset_inactivity();
    if (c == ctrl_k) {
        tx_step(tx_event::flushed);
        flush_TQUEUE();
        if (sio.tq_count > 0) tx_step(tx_event::queued);  // the kept flow char still has to go
        return;
    }
    if (c == xoff) {
        tx_step(tx_event::caller_xoff);
        return;
    }
    if (sio.tx == tx_state::paused) {  // any byte resumes output and is swallowed
        tx_step(tx_event::caller_resume);
        return;
    }
    if (sio.xoff_sent) return;
    sio.RQUEUE[sio.rq_write] = c;
    sio.rq_write = (sio.rq_write + 1) & rqueue_mask;
    sio.rq_count = sio.rq_count + 1;
    if (sio.rq_count >= rqueue_xoff_at) {
        sio.xoff_sent = 1;
        send_flow_char(xoff);
    }
}

void transmitter_empty(uint8_t lsr) {
    if ((lsr & uart::lsr_thre) && sio.tx == tx_state::sending) {
        const uint8_t msr = pc::inb(uart_base + uart::msr);
        tx_step((msr & uart::msr_cts) ? tx_pump() : tx_event::modem_not_ready);
    }
    rx_byte(lsr);
}

}  // namespace

void sio_isr(pc::regs&) {
    uint8_t iir = pc::inb(uart_base + uart::iir);
    while (!(iir & uart::iir_no_int)) {
        uint8_t lsr = pc::inb(uart_base + uart::lsr);
        switch (iir & uart::iir_id_8250_mask) {
        case uart::iir_rda:  // received data, or the 16550A's character time-out
            rx_byte(lsr);
            break;
        case uart::iir_thre:
            transmitter_empty(lsr);
            break;
        case uart::iir_rls:  // line status: reading clears it; errors are not reported
            lsr = pc::inb(uart_base + uart::lsr);
            if (lsr & (uart::lsr_overrun | uart::lsr_parity | uart::lsr_framing | uart::lsr_break))
                pc::inb(uart_base + uart::msr);
            break;
        case uart::iir_msr: {
            const uint8_t msr = pc::inb(uart_base + uart::msr);
            if (!(msr & uart::msr_cts)) {
                tx_step(tx_event::modem_not_ready);
                rx_byte(lsr);
            } else {
                transmitter_empty(lsr);
            }
            break;
        }
        }
        pc::inb(uart_base + uart::lsr);
        iir = pc::inb(uart_base + uart::iir);
    }
    pc::cli();
    send_eoi();
    if (sio.tx == tx_state::waiting) {
        const uint8_t msr = pc::inb(uart_base + uart::msr);
        if ((msr & uart::msr_cts) && (msr & uart::msr_dcd)) tx_step(tx_event::lines_up);
    }
    // Rewriting IER makes a UART with an empty holding register raise THRE afresh,
    // which restarts sending after a CTS or pause stall.
    pc::outb(uart_base + uart::ier, 0);
    pc::outb(uart_base + uart::ier, tx_resting_ier[int(sio.tx)]);
}

void drain_output() {
    while ((tx_chain_running() || tqueue_len()) && !door_state.carrier_lost) {
        if (output_stalled()) return;
    }
    const uint32_t since = pc::host_ms();
    while (!(pc::inb(uart_base + uart::lsr) & uart::lsr_thre) && !door_state.carrier_lost) {
        if (pc::host_ms() - since >= drain_give_up_ms || pc::host_end_overdue()) return;
    }
}

void drain_output_within(uint32_t limit_ms) {
    if (door_state.local || !port_open) return;
    const uint32_t since = pc::host_ms();
    while ((tx_chain_running() || tqueue_len() || !thr_empty()) && !door_state.carrier_lost) {
        if (pc::host_ms() - since >= limit_ms) return;
    }
}

bool tqueue_put(uint8_t c) {
    // Never over queued output: a stalled transmitter makes the writer wait instead.
    if (sio.tq_count >= tqueue_room) return false;
    // The last slot of the ring is filled only once the reader has got there.
    if (sio.tq_write == tqueue_mask && sio.tq_read != tqueue_mask) return false;
    irq_off guard;
    if (sio.tq_count == 0) sio.tx_moved_at = pc::host_ms();  // the wait starts now, not at the last byte long ago
    sio.TQUEUE[sio.tq_write] = c;
    sio.tq_write = (sio.tq_write + 1) & tqueue_mask;
    sio.tq_count = sio.tq_count + 1;
    // Under the same guard: a handler run between the look at the state and the IER write
    // could leave the register and the state at odds, and queued bytes with no THRE to come.
    tx_step(tx_event::queued);
    return true;
}

void sio_putbyte(uint8_t c) {
    if (door_state.local || !port_open) return;
    if (tqueue_free() == 0) return;
    tqueue_put(c);
}

// After a keyboard timeout (DUMP_USER is set with it) a full queue is waited on for as
// long as output still moves: a caller who is slow to read gets the whole goodbye, one
// who does not read at all is given up by the stall limit.
void sio_putstr(const char* text) {
    if (door_state.local || !port_open) return;
    auto abandon = [] { door_state.output_aborted = 0; };
    if (tqueue_free() == 0) {
        do {
            if (!modem_ready() && door_state.DUMP_USER) return abandon();
            if (door_state.DUMP_USER && output_stalled()) return abandon();
        } while (tx_chain_running() || sio.tx == tx_state::paused);
    }
    for (const char* p = text; *p; ++p) {
        while (!tqueue_put(uint8_t(*p))) {
            do {
                if (door_state.output_aborted) return abandon();
                modem_ready();
                if (door_state.carrier_lost) return abandon();
                if (door_state.DUMP_USER && output_stalled()) return abandon();
            } while (tx_chain_running() && !door_state.output_aborted);
        }
    }
}

uint8_t rqueue_get() {
    {
        irq_off guard;
        if (sio.rq_count == 0) return 0;
    }
    const uint8_t c = sio.RQUEUE[sio.rq_read];
    sio.rq_read = (sio.rq_read + 1) & rqueue_mask;
    uint16_t left;
    {
        irq_off guard;
        sio.rq_count = sio.rq_count - 1;
        left = sio.rq_count;
    }
    if (sio.xoff_sent && left <= rqueue_xon_at) {
        sio.xoff_sent = 0;
        irq_off guard;
        send_flow_char(xon);
    }
    return c;
}

int16_t r_count() {
    uint16_t n;
    {
        irq_off guard;
        n = sio.rq_count;
    }
    return n ? int16_t(n) : int16_t(-1);
}

uint16_t tqueue_len() { return sio.tq_count; }

tx_state transmit_state() { return sio.tx; }

void flush_RQUEUE() {
    irq_off guard;
    sio.rq_write = 0;
    sio.rq_read = 0;
    sio.rq_count = 0;
    // The reads that would have sent XON are gone with the bytes: send it here.
    if (sio.xoff_sent) {
        sio.xoff_sent = 0;
        if (port_open) send_flow_char(xon);
    }
}

uint16_t tqueue_free() {
    if (!port_open) return 0;
    uint16_t n;
    {
        irq_off guard;
        n = sio.tq_count;
    }
    return n >= tqueue_room ? 0 : uint16_t(tqueue_room - n);
}

void reset_inactivity() {
    irq_off guard;
    sio.idle_seconds = 0;
    sio.idle_minutes = 0;
}
