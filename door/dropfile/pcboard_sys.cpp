// PCBOARD.SYS: the 128-byte image in its two layouts. The image stays in memory and the
// file stays open (locked against everyone else) until close_door writes it back.
#include <cstring>
#include <new>

#include "door/decimal.h"
#include "door/dos_file.h"

int32_t basic_single_to_long(const uint8_t* bytes);  // file_io.cpp

namespace {

const uint8_t* image = nullptr;

// Text up to the first blank (or the field's end); a NUL from a short file ends it too.
void field_text(char* dest, int offset, int width) {
    int n = 0;
    while (n < width && image[offset + n] != ' ' && image[offset + n] != '\0') {
        dest[n] = char(image[offset + n]);
        ++n;
    }
    dest[n] = '\0';
}

void letter(char* dest, int offset) {
    dest[0] = char(image[offset]);
    dest[1] = '\0';
}

// "-1" yes, " 0" no: the low bit of the first character decides.
flag yes_no(int offset) { return flag(image[offset] & 1); }

int16_t word(int offset) { return int16_t(uint16_t(image[offset] | image[offset + 1] << 8)); }

// The first two words with one blank between; a one-word name keeps its trailing blank.
void two_words(char* dest, int offset) {
    constexpr int width = 25;
    auto stops = [](uint8_t c) { return c == ' ' || c == '\0'; };
    int in = 0, out = 0;
    while (in < width && !stops(image[offset + in])) dest[out++] = char(image[offset + in++]);
    if (in < width && image[offset + in] == ' ') {
        dest[out++] = ' ';
        ++in;
        while (in < width && out < width && !stops(image[offset + in])) dest[out++] = char(image[offset + in++]);
    }
    dest[out] = '\0';
}

void node_number(uint8_t n) { put_decimal(door_state.node, n); }

void sysop_override() {
    if (door_state.user_record != 1) return;
    std::strcpy(door_state.firstname, "SYSOP");
    std::strcpy(door_state.fullname, "SYSOP");
}

void read_newer() {
    auto& ds = door_state;
    ds.error_connection = flag(image[9] & 1);
    ds.graphics = (image[11] & 0x02) == 0 ? 1 : 0;
    letter(ds.netchat, 12);
    field_text(ds.bps_open, 13, 5);
    field_text(ds.baud_rate, 18, 5);
    ds.user_record = word(23);
    field_text(ds.firstname, 25, 15);
    field_text(ds.password, 40, 12);
    ds.time_on = word(52);
    ds.prev_used = int16_t(-int32_t(word(54)));
    field_text(ds.time_logged, 56, 5);
    ds.time_limit = word(61);
    ds.dload_limit = word(63);
    ds.current_conf = image[65];
    ds.time_added = word(76);
    ds.time_credit = word(78);
    field_text(ds.language, 80, 4);
    two_words(ds.fullname, 84);
    ds.min_left = word(109);
    node_number(image[111]);
    field_text(ds.event_time, 112, 5);
    ds.event_active = yes_no(117);
    ds.event_slide = yes_no(119);
    std::memcpy(ds.mem_msg, image + 121, 4);
    letter(ds.aport, 125);
    // Anything but a digit names no port: a local session rather than a UART that isn't there.
    const uint8_t digit = image[125];
    ds.port = (digit >= '0' && digit <= '9') ? int16_t(digit - '0') : 0;
    sysop_override();
}

void read_older() {
    auto& ds = door_state;
    ds.PCB12 = 1;
    ds.user_record = word(70);  // before the names, for the sysop override
    field_text(ds.baud_rate, 10, 4);
    if (ds.baud_rate[0] == 'L') {
        const size_t n = std::strlen(ds.baud_rate);
        ds.baud_rate[n] = 'l';
        ds.baud_rate[n + 1] = '\0';
    }
    two_words(ds.fullname, 14);
    field_text(ds.firstname, 41, 15);
    ds.graphics = yes_no(56);
    field_text(ds.password, 58, 12);
    // Seconds as BASIC reals; a whole day's seconds do not fit 16 bits, so convert wide.
    ds.time_on = int16_t(basic_single_to_long(image + 72) / 60);
    ds.time_limit = int16_t(basic_single_to_long(image + 76) / 60);
    field_text(ds.time_logged, 84, 5);
    ds.current_conf = word(89);
    ds.time_added = word(109);
    ds.time_credit = word(119);
    field_text(ds.language, 121, 4);
    ds.error_connection = flag(image[125] & 1);
    letter(ds.netchat, 127);
    ds.node[0] = ' ';
    ds.node[1] = '\0';
    ds.port = ds.baud_rate[0] == 'L' ? 0 : 1;
    sysop_override();
}

}  // namespace

void reset_pcboard_sys() { image = nullptr; }

int read_pcboard_sys(const char* path, int size) {
    auto& ds = door_state;
    if (size < 128) size = 128;  // both layouts reach byte 127
    // Zeros stand for whatever a short file lacks: numbers read as 0 and texts as empty.
    uint8_t* buffer = new (std::nothrow) uint8_t[size]();
    if (buffer == nullptr) {
        report_drop_file_error(0, path);
        return 1;
    }
    ds.drop_file_image = buffer;
    if (path == nullptr) {
        report_drop_file_error(1, path);
        return 1;
    }

    const int16_t handle = dos_open(path, 0x02 | 0x10);  // read/write, deny all: the BBS must not touch it meanwhile
    if (handle < 0) {
        report_drop_file_error(1, path);
        return 1;
    }

    auto give_up = [handle, path] {
        // Let go of the file (and its lock) now rather than at exit.
        dos_close(handle);
        report_drop_file_error(2, path);
        return 1;
    };

    dos_seek(handle);
    const uint16_t got = read_block(handle, buffer, uint16_t(size));
    if (got < 2) return give_up();
    dos_seek(handle);  // the write-back goes to where we stand
    ds.drop_file_handle = handle;

    image = buffer;
    ds.PCB = 1;
    ds.display = yes_no(0);
    ds.printer = yes_no(2);
    ds.pagebell = yes_no(4);
    ds.callalarm = yes_no(6);
    letter(ds.sysop_next, 8);

    // No speed and no name: nothing a door could run on. Bytes the file lacks count as
    // blanks here, so a file that ends before its first name is refused too.
    bool blank = true;
    for (int i = 9; i <= 28; ++i) {
        if (i < got && buffer[i] != ' ') blank = false;
    }
    if (blank) return give_up();

    if (buffer[114] == ':') {
        read_newer();
    } else {
        read_older();
    }
    return 0;
}
