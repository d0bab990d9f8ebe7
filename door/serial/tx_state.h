// The UART driver's transmit side as one state and the table that moves it: each
// {state, event} gives the next state and the IER to write then, if any.
#pragma once

#include <cstdint>

#include "pc/uart_regs.h"

enum class tx_state : uint8_t {
    idle,     // nothing queued, or the last burst on its way
    sending,  // the transmitter interrupt carries the ring to the UART
    paused,   // the caller sent Ctrl-S: nothing goes until the caller's next byte
    waiting,  // for the modem: CTS or the carrier down, or a pause just ended
};

enum class tx_event : uint8_t {
    queued,           // a byte is in the ring: start sending, or look again
    burst_sent,       // the pump filled the transmitter and left bytes in the ring
    ring_empty,       // the pump found nothing more to send
    modem_not_ready,  // CTS or the carrier was down when a byte was due
    lines_up,         // CTS and the carrier are both up again
    caller_xoff,      // Ctrl-S from the caller
    caller_resume,    // any byte from the caller after Ctrl-S
    flushed,          // Ctrl-K from the caller emptied the ring
};

namespace tx_ier {
// What the handler's last IER rewrite puts back for each state.
constexpr uint8_t idle = uart::ier_erbfi | uart::ier_elsi;                    // 5
constexpr uint8_t sending = uart::ier_erbfi | uart::ier_etbei;                // 3
constexpr uint8_t waiting = uart::ier_erbfi | uart::ier_edssi;                // 9
// Line status on as well: the start of a chain from outside the handler.
constexpr uint8_t kick = uart::ier_erbfi | uart::ier_etbei | uart::ier_elsi;  // 7
// The table's "leave the register alone"; no state rests at 0.
constexpr uint8_t unchanged = 0;
}  // namespace tx_ier

// One move: in state `from`, event `on` leads to `to`, writing `ier` to the UART at once
// (the handler's closing rewrite then puts the new state's resting value back).
struct tx_rule {
    tx_state from;
    tx_event on;
    tx_state to;
    uint8_t ier;
};

// Every pair not listed leaves the state and the register as they are.
constexpr tx_rule tx_rules[] = {
    {tx_state::idle, tx_event::queued, tx_state::sending, tx_ier::kick},
    {tx_state::idle, tx_event::burst_sent, tx_state::sending, tx_ier::kick},  // a flow byte pumped directly
    {tx_state::idle, tx_event::ring_empty, tx_state::idle, tx_ier::idle},
    {tx_state::idle, tx_event::modem_not_ready, tx_state::waiting, tx_ier::waiting},
    {tx_state::idle, tx_event::caller_xoff, tx_state::paused, tx_ier::unchanged},
    {tx_state::idle, tx_event::flushed, tx_state::idle, tx_ier::idle},

    {tx_state::sending, tx_event::ring_empty, tx_state::idle, tx_ier::idle},
    {tx_state::sending, tx_event::modem_not_ready, tx_state::waiting, tx_ier::waiting},
    {tx_state::sending, tx_event::caller_xoff, tx_state::paused, tx_ier::unchanged},
    {tx_state::sending, tx_event::flushed, tx_state::idle, tx_ier::idle},

    // Only the caller's next byte ends a pause; the modem is looked at after it.
    {tx_state::paused, tx_event::caller_resume, tx_state::waiting, tx_ier::unchanged},

    {tx_state::waiting, tx_event::queued, tx_state::sending, tx_ier::kick},  // look again
    {tx_state::waiting, tx_event::burst_sent, tx_state::sending, tx_ier::kick},
    {tx_state::waiting, tx_event::ring_empty, tx_state::idle, tx_ier::idle},
    {tx_state::waiting, tx_event::modem_not_ready, tx_state::waiting, tx_ier::waiting},
    {tx_state::waiting, tx_event::lines_up, tx_state::sending, tx_ier::unchanged},
    {tx_state::waiting, tx_event::caller_xoff, tx_state::paused, tx_ier::unchanged},
    {tx_state::waiting, tx_event::flushed, tx_state::idle, tx_ier::idle},
};

constexpr bool tx_rules_one_per_pair() {
    for (const tx_rule& a : tx_rules)
        for (const tx_rule& b : tx_rules)
            if (&a != &b && a.from == b.from && a.on == b.on) return false;
    return true;
}
static_assert(tx_rules_one_per_pair(), "one move for each state and event");

// The IER each state rests at, by the enum's order.
constexpr uint8_t tx_resting_ier[] = {tx_ier::idle, tx_ier::sending, tx_ier::waiting, tx_ier::waiting};

struct tx_move {
    tx_state to;
    uint8_t ier;
};

constexpr int tx_state_count = 4, tx_event_count = 8;

// The rules laid out by {state, event} for the handler, which looks one up per event.
struct tx_lookup {
    tx_move at[tx_state_count][tx_event_count];
    constexpr tx_lookup() : at{} {
        for (int s = 0; s < tx_state_count; ++s)
            for (int e = 0; e < tx_event_count; ++e) at[s][e] = {tx_state(s), tx_ier::unchanged};
        for (const tx_rule& r : tx_rules) at[int(r.from)][int(r.on)] = {r.to, r.ier};
    }
};
constexpr tx_lookup tx_moves;

constexpr tx_move tx_next(tx_state s, tx_event e) { return tx_moves.at[int(s)][int(e)]; }

// Where the driver's transmit side stands now.
tx_state transmit_state();
