// The interrupt-driven UART driver: the two rings, flow control both ways, the
// handler, hooking up and tearing down the port and every vector we take over, and the
// timer tick that watches the carrier and the caller's inactivity.
// The line's speed and format are the BBS's business; nothing here touches them.
#include "door/serial/port.h"
#include "door/serial/serial_internal.h"
#include "door/serial/tx_state.h"
#include "door/serial/vectors.h"
#include "pc/uart_regs.h"


namespace {

constexpr uint8_t xon = 0x11, xoff = 0x13;

constexpr uint16_t rqueue_size = 64, rqueue_mask = 63;
constexpr uint16_t rqueue_xoff_at = 48, rqueue_xon_at = 32;
constexpr uint16_t tqueue_size = 4096, tqueue_mask = 4095;
// One slot stays free for an XON or XOFF put in front of a full ring.
constexpr uint16_t tqueue_room = tqueue_size - 1;

// How long output may make no progress once the door is ending: host time, so that a
// faster machine clock does not cut a slow reader's goodbye short.
constexpr uint32_t drain_give_up_ms = 30'000;

uint8_t RQUEUE[rqueue_size];
volatile uint16_t rq_write = 0, rq_read = 0, rq_count = 0;

uint8_t TQUEUE[tqueue_size];
volatile uint16_t tq_write = 0, tq_read = 0, tq_count = 0;

// The transmit side: moved by tx_step alone, with interrupts off, while the port is up;
// idle at reset, hook-up and close.
volatile tx_state tx = tx_state::idle;
volatile uint8_t xoff_sent = 0;
// 1 while an XON/XOFF sits unsent at the read index: a newer one replaces it rather
// than stacking up, and a Ctrl-K flush keeps it.
volatile uint8_t flow_char_queued = 0;
// Host milliseconds when queued output last moved (or started to wait). Once the door is ending,
// output that has not moved for 30 seconds is given up, however many waits it passes
// through: a caller who holds output with Ctrl-S or stops reading cannot hold the end.
volatile uint32_t tx_moved_at = 0;

// The timer tick's: carrier samples and the caller's inactivity.
volatile uint16_t tick_count = 0;
volatile uint8_t cd_countdown = 10;
volatile uint16_t cd_misses = 0;
volatile uint8_t idle_seconds = 0;

// Set while tick_handler does its work: what it calls must not wait on the tick.
volatile uint8_t in_tick_handler = 0;

uint8_t saved_lcr = 0, saved_mcr = 0, saved_pic = 0;

// A host that asked us to end is not kept waiting for a caller's output.
bool output_stalled() { return pc::host_ms() - tx_moved_at >= drain_give_up_ms || pc::host_end_overdue(); }

void tx_step(tx_event e) {
    const tx_move m = tx_next(tx, e);
    tx = m.to;
    if (m.ier != tx_ier::unchanged) pc::outb(uart_base + uart::ier, m.ier);
}

// A chain is out: the transmitter interrupt will come back for more.
bool tx_chain_running() { return tx == tx_state::sending; }

// Moves up to a burst from the ring to the UART; says how it ended.
tx_event tx_pump() {
    const int burst = fifo_present ? 15 : 1;  // never fill the last FIFO slot
    for (int i = 0; i < burst; ++i) {
        if (tq_count == 0) return tx_event::ring_empty;
        // A modem that is not ready gets waited for on its status line in both modes;
        // going idle here would leave queued output stuck until the next byte is queued.
        if (!modem_ready()) return tx_event::modem_not_ready;
        pc::outb(uart_base + uart::thr, TQUEUE[tq_read]);
        tq_read = (tq_read + 1) & tqueue_mask;
        tq_count = tq_count - 1;
        flow_char_queued = 0;
        // Once a burst: the clock read is a delivery point, too dear for every byte.
        if (i == 0) tx_moved_at = pc::host_ms();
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
    if (flow_char_queued && tq_count > 0) {
        TQUEUE[tq_read] = c;  // the caller has not seen the older one: the newer state wins
    } else {
        tq_read = (tq_read - 1) & tqueue_mask;
        TQUEUE[tq_read] = c;
        tq_count = tq_count + 1;
        flow_char_queued = 1;
    }
    // A running chain sends it next; a paused caller gets it once the pause ends.
    if (tx == tx_state::idle || tx == tx_state::waiting) {
        // A transmitter that still holds its last burst has no room we can see: the flow
        // byte waits at the head of the ring for its THRE instead.
        if (thr_empty()) {
            tx_step(tx_pump());
            wait_thre_briefly();
        }
        if (tq_count > 0) tx_step(tx_event::queued);
    }
}

void flush_TQUEUE() {
    irq_off guard;
    // An unsent XON/XOFF is ours, not the caller's output: losing an XON would leave
    // the caller's terminal stopped for good.
    const bool keep = flow_char_queued && tq_count > 0;
    const uint8_t kept = keep ? TQUEUE[tq_read] : 0;
    tq_count = 0;
    tq_write = 0;
    tq_read = 0;
    if (keep) {
        TQUEUE[0] = kept;
        tq_write = 1;
        tq_count = 1;
    }
    flow_char_queued = keep;
    door_state.output_aborted = 1;
    tx_moved_at = pc::host_ms();
}

void rx_byte(uint8_t lsr) {
    if (!(lsr & uart::lsr_data_ready)) return;
    const uint8_t c = pc::inb(uart_base + uart::rbr);
    reset_inactivity();
    if (c == ctrl_k) {
        tx_step(tx_event::flushed);
        flush_TQUEUE();
        if (tq_count > 0) tx_step(tx_event::queued);  // the kept flow char still has to go
        return;
    }
    if (c == xoff) {
        tx_step(tx_event::caller_xoff);
        return;
    }
    if (tx == tx_state::paused) {  // any byte resumes output and is swallowed
        tx_step(tx_event::caller_resume);
        return;
    }
    if (xoff_sent) return;
    RQUEUE[rq_write] = c;
    rq_write = (rq_write + 1) & rqueue_mask;
    rq_count = rq_count + 1;
    if (rq_count >= rqueue_xoff_at) {
        xoff_sent = 1;
        send_flow_char(xoff);
    }
}

void transmitter_empty(uint8_t lsr) {
    if ((lsr & uart::lsr_thre) && tx == tx_state::sending) {
        const uint8_t msr = pc::inb(uart_base + uart::msr);
        tx_step((msr & uart::msr_cts) ? tx_pump() : tx_event::modem_not_ready);
    }
    rx_byte(lsr);
}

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
    if (tx == tx_state::waiting) {
        const uint8_t msr = pc::inb(uart_base + uart::msr);
        if ((msr & uart::msr_cts) && (msr & uart::msr_dcd)) tx_step(tx_event::lines_up);
    }
    // Rewriting IER makes a UART with an empty holding register raise THRE afresh,
    // which restarts sending after a CTS or pause stall.
    pc::outb(uart_base + uart::ier, 0);
    pc::outb(uart_base + uart::ier, tx_resting_ier[int(tx)]);
}

// A new session: rings, flow control, carrier samples and inactivity from zero.
void reset_driver_state() {
    irq_off guard;
    rq_write = 0;
    rq_read = 0;
    rq_count = 0;
    tq_write = 0;
    tq_read = 0;
    tq_count = 0;
    tx = tx_state::idle;
    xoff_sent = 0;
    flow_char_queued = 0;
    fifo_present = 0;
    tick_count = 0;
    cd_countdown = 10;
    cd_misses = 0;
    idle_seconds = 0;
    idle_minutes = 0;
    idle_limit_minutes = 5;
}

void hook_up_uart() {
    take_uart_vector(sio_isr);
    saved_lcr = pc::inb(uart_base + uart::lcr);
    saved_mcr = pc::inb(uart_base + uart::mcr);
    saved_pic = pc::inb(pic::mask);
    pc::outb(uart_base + uart::ier, 0);
    pc::inb(uart_base + uart::rbr);
    pc::inb(uart_base + uart::msr);
    pc::inb(uart_base + uart::lsr);
    detect_fifo();
    tx = tx_state::idle;
    pc::outb(uart_base + uart::ier, tx_resting_ier[int(tx)]);
    pc::outb(uart_base + uart::mcr, uart::mcr_dtr | uart::mcr_rts | uart::mcr_out2);
    pc::outb(pic::mask, pc::inb(pic::mask) & uint8_t(~pic_mask));
    send_eoi();
}

// Waits for queued output to reach the caller; gives up when the carrier goes or when
// nothing has moved for 30 seconds (a modem holding CTS down, a paused caller).
void drain_output() {
    while ((tx_chain_running() || tqueue_len()) && !door_state.carrier_lost) {
        if (output_stalled()) return;
    }
    const uint32_t since = pc::host_ms();
    while (!(pc::inb(uart_base + uart::lsr) & uart::lsr_thre) && !door_state.carrier_lost) {
        if (pc::host_ms() - since >= drain_give_up_ms || pc::host_end_overdue()) return;
    }
}

}  // namespace

void drain_output_within(uint32_t limit_ms) {
    if (door_state.local || !port_open) return;
    const uint32_t since = pc::host_ms();
    while ((tx_chain_running() || tqueue_len() || !thr_empty()) && !door_state.carrier_lost) {
        if (pc::host_ms() - since >= limit_ms) return;
    }
}

// ---- Session ------------------------------------------------------------------------

// No port chosen, nothing hooked, nothing queued.
void reset_uart_driver() {
    reset_driver_state();
    reset_port();
    forget_vectors();
    tx_moved_at = 0;
    saved_lcr = saved_mcr = saved_pic = 0;
    tick_suspended = 0;
    in_tick_handler = 0;
}

void sio_open(int16_t port_number) {
    reset_driver_state();
    port_open = 0;
    if (!door_state.local) {
        select_port(port_number);
        if (port_open) hook_up_uart();
    }
    xoff_sent = 0;
    door_state.output_aborted = 0;

    // No calibration here: the first delay of the run measures the loop, and the tick
    // handler never waits on the tick (direct_putc skips its wait there).

    save_vectors();
    {
        irq_off guard;
        dos_set_vector(0x08, tick_handler);
    }
    dos_set_vector(0x10, video_hook);
    declare_video_hook();
    dos_set_vector(0x23, break_handler);
    // DOS itself last: from here on our own vector calls pass through dos_hook.
    dos_set_vector(0x21, dos_hook);
    declare_dos_hook();
}

void sio_close() {
    if (!door_state.local && port_open) {
        if (!door_state.carrier_lost) drain_output();
        irq_off guard;
        pc::outb(uart_base + uart::ier, 0);
        pc::inb(uart_base + uart::rbr);
        pc::outb(uart_base + uart::lcr, saved_lcr);
        pc::outb(uart_base + uart::mcr,
                 door_state.carrier_lost ? uint8_t(saved_mcr & (uart::mcr_dtr | uart::mcr_out2)) : saved_mcr);
        if (fifo_present) {
            pc::outb(uart_base + uart::fcr, uart::fcr_enable);
            pc::outb(uart_base + uart::fcr, 0);
        }
        pc::outb(pic::mask, uint8_t((pc::inb(pic::mask) & ~pic_mask) | (saved_pic & pic_mask)));
        give_back_uart_vector();
        port_open = 0;
        tx = tx_state::idle;
    }
    give_back_vectors();
    pc::sti();
}

void break_handler(pc::regs& r) {
    door_state.DUMP_USER = 1;
    r.flags &= uint16_t(~pc::flag_cf);  // carry clear: DOS carries on with the program
}

void hook_break() { dos_set_vector(0x23, break_handler); }

// ---- Queues -------------------------------------------------------------------------

// false: refused, nothing stored.
bool tqueue_put(uint8_t c) {
    // Never over queued output: a stalled transmitter makes the writer wait instead.
    if (tq_count >= tqueue_room) return false;
    // The last slot of the ring is filled only once the reader has got there.
    if (tq_write == tqueue_mask && tq_read != tqueue_mask) return false;
    irq_off guard;
    if (tq_count == 0) tx_moved_at = pc::host_ms();  // the wait starts now, not at the last byte long ago
    TQUEUE[tq_write] = c;
    tq_write = (tq_write + 1) & tqueue_mask;
    tq_count = tq_count + 1;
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
        } while (tx_chain_running() || tx == tx_state::paused);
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
        if (rq_count == 0) return 0;
    }
    const uint8_t c = RQUEUE[rq_read];
    rq_read = (rq_read + 1) & rqueue_mask;
    uint16_t left;
    {
        irq_off guard;
        rq_count = rq_count - 1;
        left = rq_count;
    }
    if (xoff_sent && left <= rqueue_xon_at) {
        xoff_sent = 0;
        irq_off guard;
        send_flow_char(xon);
    }
    return c;
}

int16_t r_count() {
    uint16_t n;
    {
        irq_off guard;
        n = rq_count;
    }
    return n ? int16_t(n) : int16_t(-1);
}

uint16_t tqueue_len() { return tq_count; }

tx_state transmit_state() { return tx; }

void flush_RQUEUE() {
    irq_off guard;
    rq_write = 0;
    rq_read = 0;
    rq_count = 0;
    // The reads that would have sent XON are gone with the bytes: send it here.
    if (xoff_sent) {
        xoff_sent = 0;
        if (port_open) send_flow_char(xon);
    }
}

uint16_t tqueue_free() {
    if (!port_open) return 0;
    uint16_t n;
    {
        irq_off guard;
        n = tq_count;
    }
    return n >= tqueue_room ? 0 : uint16_t(tqueue_room - n);
}

// ---- Timer tick ---------------------------------------------------------------------
// Here rather than with the busy-wait: it reads the carrier, beeps through the transmitter,
// and counts an inactivity that every received byte resets.

volatile flag tick_suspended = 0;
volatile uint8_t idle_minutes = 0;
volatile uint8_t idle_limit_minutes = 5;

namespace {

void local_teletype(uint8_t c) { bios_video(uint16_t(0x0E00 | c)); }

void count_inactivity() {
    if (tick_count <= 18) return;
    tick_count = 0;
    idle_seconds = uint8_t(idle_seconds + 1);
    if (idle_seconds < 59) return;
    idle_seconds = 0;
    status_due = 1;
    idle_minutes = uint8_t(idle_minutes + 1);
    if (idle_minutes == idle_limit_minutes) {
        door_state.kbd_timed_out = 1;
        direct_putc(0x07);  // seeing the time-out, beeps only locally
        door_state.DUMP_USER = 1;
    } else if (idle_minutes >= 2) {
        direct_putc(0x07);
    }
}

void tick_work() {
    if (door_state.carrier_lost) return;  // once it is gone, nothing more to watch
    tick_count = uint16_t(tick_count + 1);
    note_host_hangup();
    if (door_state.carrier_lost) return;
    if (!door_state.local && port_open) {
        cd_countdown = uint8_t(cd_countdown - 1);
        if (cd_countdown == 0) {
            cd_countdown = 9;
            if (!(pc::inb(uart_base + uart::msr) & uart::msr_dcd)) {
                cd_misses = uint16_t(cd_misses + 1);
                if (cd_misses > 9) {
                    door_state.carrier_lost = 1;
                    door_state.DUMP_USER = 1;
                    return;
                }
            }
        }
    }
    count_inactivity();
}

}  // namespace

void note_host_hangup() {
    if (door_state.local || door_state.carrier_lost || !host_says_gone()) return;
    door_state.carrier_lost = 1;
    door_state.DUMP_USER = 1;
}

void direct_putc(uint8_t c) {
    local_teletype(c);
    // No caller line: nothing to write, and no port to read a carrier from.
    if (door_state.local || !port_open) return;
    if (!check_cd()) {
        door_state.DUMP_USER = 1;
        return;
    }
    if (door_state.kbd_timed_out) {
        door_state.DUMP_USER = 1;
        return;
    }
    // Inside the tick the BIOS count stands still, so no waiting there. A register still
    // busy after the wait gets the byte behind queued output rather than over its own.
    if (!in_tick_handler) wait_thr_empty();
    if (!put_thr_if_empty(c)) tqueue_put(c);
}

void tick_handler(pc::regs& r) {
    pc::cli();
    if (!tick_suspended) {
        tick_suspended = 1;  // a nested tick passes straight through
        in_tick_handler = 1;
        pc::sti();
        tick_work();
        in_tick_handler = 0;
        tick_suspended = 0;
    }
    pc::sti();
    // The BIOS handler advances the count and acknowledges the PIC.
    if (saved_vector_08) saved_vector_08(r);
}

void reset_inactivity() {
    irq_off guard;
    idle_seconds = 0;
    idle_minutes = 0;
}
