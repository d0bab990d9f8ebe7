// The toolkit's one bounded append, for the messages and settings it builds in fixed buffers.
#pragma once

#include <cstddef>
#include <cstring>

// Adds `text` to the string in `buffer`, cut to the buffer's `size`.
inline void append_text(char* buffer, size_t size, const char* text) {
    size_t n = std::strlen(buffer);
    for (; *text != '\0' && n + 1 < size; ++text) buffer[n++] = *text;
    buffer[n] = '\0';
}
