// What the busy-wait and the modem give the other serial rooms, and nobody else.
#pragma once

#include <cstdint>

#include "door/bios_video.h"
#include "door/internal.h"
#include "door/irq_off.h"
#include "pc/hardware.h"

inline uint16_t bios_ticks() { return pc::peekw(bios_data::segment, bios_data::tick_count); }

// timing.cpp, for link.cpp: calls go from the link to the busy-wait, never back.
void calibrate_delay_once();  // the busy-wait counts, measured where a bound first needs them
uint32_t loops_per_ms_value();

// modem.cpp, for the tick's carrier watch and the hang-up: the host has said the caller is gone.
bool host_says_gone();
