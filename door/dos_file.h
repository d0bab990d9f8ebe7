// The toolkit's DOS handle calls (INT 21h 3Dh, 3Eh, 42h, 3Fh, 40h), shared by the file
// display and the drop-file readers and writer. Not part of the public interface.
#pragma once

#include <cstdint>

#include "door/internal.h"

// -1 when DOS refuses (carry set), with DOS's error code in `error` when given; DOS
// handles are small, so none reads as negative.
int16_t dos_open(const char* path, uint8_t mode, uint16_t* error = nullptr);
constexpr uint16_t dos_access_denied = 5;
void dos_close(int16_t handle);
// From the start of the file; false when DOS refuses.
bool dos_seek(int16_t handle, int32_t offset = 0);
// The bytes read: 0 on an error, fewer than asked at the file's end.
uint16_t read_block(int16_t handle, void* buffer, uint16_t count);
// 1 when every byte went out, else 0.
int write_block(int16_t handle, const void* buffer, uint16_t count);
