// The port's register helpers that only the serial rooms stand on; the port's facts and the
// calls the rest of the toolkit makes are in door/internal.h.
#pragma once

#include <cstdint>

#include "door/internal.h"

// The holding register can take a byte (THRE).
bool thr_empty();
// The one way past the transmit ring. Writes c only into an empty holding register (a FIFO
// shows no more than that it is empty); false: nothing written.
bool put_thr_if_empty(uint8_t c);
// A non-specific end of interrupt to the 8259.
void send_eoi();
// No port chosen: the facts as a fresh process has them.
void reset_port();
