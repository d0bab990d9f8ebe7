// Shared between the console's own files: the status buffers and the shell steps. Not
// part of the toolkit's public interface.
#pragma once

#include <cstdint>

#include "door/bios_video.h"
#include "door/internal.h"
#include "door/irq_off.h"

extern char status_line1[81];
extern char status_line2[81];
extern int16_t sysop_flag_key;  // sysop_flag_n or sysop_flag_x

// What the steps around a shell keep between them.
struct shell_state {
    const char* comspec;
    uint8_t attr;
};
shell_state shell_prepare();
void shell_restore(const shell_state& noted);
