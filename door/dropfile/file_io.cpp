// The toolkit's DOS handle calls with whole-buffer reads and writes, the start-up error reporter shared by the drop-file
// readers, the BASIC real conversion and the PCBOARD.SYS write-back at door end.
#include <cstdint>

#include "door/dos_file.h"
#include "door/dropfile/pcboard_layout.h"
#include "door/text.h"

namespace {

void free_image() {
    delete[] door_state.drop_file_image;
    door_state.drop_file_image = nullptr;
}

}  // namespace

int16_t dos_open(const char* path, uint8_t mode, uint16_t* error) {
    pc::regs r;
    r.ax = uint16_t(0x3D00 | mode);
    r.ptr = const_cast<char*>(path);
    pc::intr(0x21, r);
    if (!r.carry()) return int16_t(r.ax);
    if (error != nullptr) *error = r.ax;
    return -1;
}

void dos_close(int16_t handle) {
    pc::regs r;
    r.ax = 0x3E00;
    r.bx = uint16_t(handle);
    pc::intr(0x21, r);
}

bool dos_seek(int16_t handle, int32_t offset) {
    pc::regs r;
    r.ax = 0x4200;
    r.bx = uint16_t(handle);
    r.cx = uint16_t(uint32_t(offset) >> 16);
    r.dx = uint16_t(uint32_t(offset));
    pc::intr(0x21, r);
    return !r.carry();
}

// DOS may hand back a file in pieces (a pipe, a device): keep reading until the
// buffer is full or the file has no more.
uint16_t read_block(int16_t handle, void* buffer, uint16_t count) {
    uint8_t* at = static_cast<uint8_t*>(buffer);
    uint16_t got = 0;
    while (got < count) {
        pc::regs r;
        r.ax = 0x3F00;
        r.bx = uint16_t(handle);
        r.cx = uint16_t(count - got);
        r.ptr = at + got;
        pc::intr(0x21, r);
        if (r.carry()) return 0;
        if (r.ax == 0) break;
        got = uint16_t(got + r.ax);
    }
    return got;
}

// A short write (a full disk) counts as a failure: the BBS would read a torn image.
int write_block(int16_t handle, const void* buffer, uint16_t count) {
    pc::regs r;
    r.ax = 0x4000;
    r.bx = uint16_t(handle);
    r.cx = count;
    r.ptr = const_cast<void*>(buffer);
    pc::intr(0x21, r);
    if (r.carry() || r.ax != count) return 0;
    return 1;
}

// The whole part of a BASIC real, wide enough for any second of the day.
int32_t basic_single_to_long(const uint8_t* bytes) {
    const int exponent = bytes[3];
    if (exponent == 0) return 0;
    const bool negative = (bytes[2] & 0x80) != 0;
    const uint32_t mantissa = 0x800000u | uint32_t(bytes[2] & 0x7F) << 16 | uint32_t(bytes[1]) << 8 | bytes[0];
    const int shift = exponent - 152;
    uint32_t magnitude;
    if (shift >= 8) {
        magnitude = 0x7FFFFFFF;  // beyond 2^31: as large as the answer can be
    } else if (shift >= 0) {
        magnitude = mantissa << shift;
    } else if (shift > -24) {
        magnitude = mantissa >> -shift;
    } else {
        magnitude = 0;  // below one
    }
    return negative ? -int32_t(magnitude) : int32_t(magnitude);
}

// Out-of-range values stop at the 16-bit limits rather than wrapping round.
int16_t basic_single_to_int(const uint8_t* bytes) {
    const int32_t value = basic_single_to_long(bytes);
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return int16_t(value);
}

// The serial port is not open yet: only the sysop sees these.
void report_drop_file_error(int kind, const char* path) {
    local_puts("\a\r\n");
    const char* text = nullptr;
    switch (kind) {
    case report_no_memory:
        local_puts("Unable to allocate memory\n");
        return;
    case report_cannot_open:
        free_image();
        text = "ERROR: Unable to open: ";
        break;
    case report_cannot_read:
        free_image();
        text = "Error reading: ";
        break;
    default:
        return;
    }
    local_puts(text);
    // No path at all (started without arguments): the message alone.
    if (path != nullptr && path[0] != '\0') local_puts(path);
}

void report_drop_file_failure(int kind, const char* path, const char* why) {
    char copy[160] = "";  // the host's words may be the DOS layer's, which the report's own calls clear
    if (why != nullptr) append_text(copy, sizeof copy, why);
    report_drop_file_error(kind, path);
    tell_drop_file_reason(path, copy);
}

void report_short_drop_file(const char* path, uint16_t got) {
    const char* host = pc::host_file_error();
    report_drop_file_failure(report_cannot_read, path,
                             host[0] != '\0' ? host : got == 0 ? "the file is empty" : "the file holds one byte");
}

void tell_drop_file_reason(const char* path, const char* why) {
    if (path == nullptr || path[0] == '\0' || why == nullptr || why[0] == '\0') return;
    local_puts("\r\n");
    local_puts(path);
    local_puts(": ");
    local_puts(why);
    note_call_problem(why);
}

// The minutes and the credit go into the image first; every other byte goes back as read.
void write_pcboard_sys() {
    auto& ds = door_state;
    if (ds.text_drop_file != 0 || ds.PCB != 1 || ds.drop_file_image == nullptr) return;
    settle_time_accounts();
    dos_seek(ds.drop_file_handle);
    // The end goes on as it would: the BBS hears of a failure from the call log.
    if (write_block(ds.drop_file_handle, ds.drop_file_image, pcboard_layout::image_size) == 0) {
        const char* host = pc::host_file_error();
        char text[120] = "not written back: ";
        append_text(text, sizeof text, host[0] != '\0' ? host : "the disk is full");
        note_call_problem(text);
    }
    dos_close(ds.drop_file_handle);
}
