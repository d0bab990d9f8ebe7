// What the three serial files share among themselves and nobody else.
#pragma once

#include <cstdint>

#include "door/bios_video.h"
#include "door/internal.h"
#include "door/irq_off.h"
#include "pc/hardware.h"

inline uint16_t bios_ticks() { return pc::peekw(bios_data::segment, bios_data::tick_count); }

// timing.cpp, for uart_driver.cpp: calls go from the driver to the busy-wait, never back.
void calibrate_delay_once();  // the busy-wait counts, measured where a bound first needs them
uint32_t loops_per_ms_value();

// uart_driver.cpp: the one way past the transmit ring. Writes c only into an empty holding
// register (a FIFO shows no more than that it is empty); false: nothing written.
bool put_thr_if_empty(uint8_t c);

// modem.cpp, for the tick's carrier watch and the hang-up: the host has said the caller is gone.
bool host_says_gone();
