// The interrupt vectors the door takes over and gives back, for the serial rooms.
#pragma once

#include <cstdint>

#include "door/internal.h"

// Through DOS, as a DOS program reads and replaces them (INT 21h 35h and 25h): with dos_hook
// in place, these calls pass through it too.
pc::handler dos_get_vector(uint8_t vector);
void dos_set_vector(uint8_t vector, pc::handler h);

// What stands at 08h, 10h, 21h and 23h now, kept before the door puts its own there.
void save_vectors();
// Those four back as they were: DOS first, the tick with interrupts off.
void give_back_vectors();
// The port's vector: its old handler kept, `isr` put there; and back again.
void take_uart_vector(pc::handler isr);
void give_back_uart_vector();
// Nothing taken: no handler kept, and nothing declared to the machine that hands on to one.
void forget_vectors();
