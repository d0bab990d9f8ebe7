// The tick's own starts, for the wiring in sio_open and the toolkit's reset.
#pragma once

#include "door/internal.h"

// A new session's carrier samples: the first on the 10th tick, no misses yet. The caller holds
// interrupts off.
void restart_carrier_watch();
// The tick as a fresh process has it: samples afresh, nothing suspended, not in the handler.
void reset_tick();
