// What the three serial files share among themselves and nobody else.
#pragma once

#include <cstdint>

#include "door/bios_video.h"
#include "door/door.h"
#include "door/irq_off.h"

inline uint16_t bios_ticks() { return pc::peekw(0x40, 0x6C); }

// uart_driver.cpp
bool tqueue_put(uint8_t c);  // false: refused, nothing stored

// timing.cpp
void calibrate_delay_once();   // the busy-wait counts, measured before any handler needs them
void reset_tick_counters();    // a new session: carrier samples and inactivity from zero
uint32_t loops_per_ms_value();
