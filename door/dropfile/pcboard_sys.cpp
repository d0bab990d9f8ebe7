// PCBOARD.SYS: the 128-byte image in its two layouts. The image stays in memory and the
// file stays open (locked against everyone else) until close_door writes it back.
#include <cstring>
#include <new>

#include "door/decimal.h"
#include "door/dos_file.h"
#include "door/internal.h"
#include "door/dropfile/pcboard_layout.h"

int32_t basic_single_to_long(const uint8_t* bytes);  // file_io.cpp

namespace {

namespace at = pcboard_layout;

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
flag yes_no(int offset) { return flag(image[offset] & at::yes_bit); }

int16_t word(int offset) { return int16_t(uint16_t(image[offset] | image[offset + 1] << 8)); }

// The first two words with one blank between; a one-word name keeps its trailing blank.
void two_words(char* dest, int offset) {
    constexpr int width = at::fullname_len;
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
    using namespace at::newer;
    ds.error_connection = flag(image[error_connection] & at::yes_bit);
    ds.graphics = (image[graphics] & graphics_off_bit) == 0 ? 1 : 0;
    letter(ds.netchat, netchat);
    field_text(ds.bps_open, bps_open, bps_open_len);
    field_text(ds.baud_rate, baud_rate, baud_rate_len);
    ds.user_record = word(user_record);
    field_text(ds.firstname, firstname, firstname_len);
    field_text(ds.password, password, password_len);
    ds.time_on = word(time_on);
    ds.prev_used = int16_t(-int32_t(word(prev_used)));
    field_text(ds.time_logged, time_logged, time_logged_len);
    ds.time_limit = word(time_limit);
    ds.dload_limit = word(dload_limit);
    ds.current_conf = image[current_conf];
    ds.time_added = word(time_added);
    ds.time_credit = word(time_credit);
    field_text(ds.language, language, language_len);
    two_words(ds.fullname, fullname);
    ds.min_left = word(min_left);
    node_number(image[node]);
    field_text(ds.event_time, event_time, event_time_len);
    ds.event_active = yes_no(event_active);
    ds.event_slide = yes_no(event_slide);
    std::memcpy(ds.mem_msg, image + mem_msg, mem_msg_len);
    letter(ds.aport, aport);
    // Anything but a digit names no port: a local session rather than a UART that isn't there.
    const uint8_t digit = image[aport];
    ds.port = (digit >= '0' && digit <= '9') ? int16_t(digit - '0') : 0;
    sysop_override();
}

void read_older() {
    auto& ds = door_state;
    ds.PCB12 = 1;
    using namespace at::older;
    ds.user_record = word(user_record);  // before the names, for the sysop override
    field_text(ds.baud_rate, baud_rate, baud_rate_len);
    if (ds.baud_rate[0] == 'L') {
        const size_t n = std::strlen(ds.baud_rate);
        ds.baud_rate[n] = 'l';
        ds.baud_rate[n + 1] = '\0';
    }
    two_words(ds.fullname, fullname);
    field_text(ds.firstname, firstname, firstname_len);
    ds.graphics = yes_no(graphics);
    field_text(ds.password, password, password_len);
    // Seconds as BASIC reals; a whole day's seconds do not fit 16 bits, so convert wide.
    ds.time_on = int16_t(basic_single_to_long(image + time_on) / 60);
    ds.time_limit = int16_t(basic_single_to_long(image + time_limit) / 60);
    field_text(ds.time_logged, time_logged, time_logged_len);
    ds.current_conf = word(current_conf);
    ds.time_added = word(time_added);
    ds.time_credit = word(time_credit);
    field_text(ds.language, language, language_len);
    ds.error_connection = flag(image[error_connection] & at::yes_bit);
    letter(ds.netchat, netchat);
    ds.node[0] = ' ';
    ds.node[1] = '\0';
    ds.port = ds.baud_rate[0] == 'L' ? 0 : 1;
    sysop_override();
}

}  // namespace

void reset_pcboard_sys() { image = nullptr; }

int read_pcboard_sys(const char* path, int size) {
    auto& ds = door_state;
    if (size < at::image_size) size = at::image_size;
    // Zeros stand for whatever a short file lacks: numbers read as 0 and texts as empty.
    uint8_t* buffer = new (std::nothrow) uint8_t[size]();
    if (buffer == nullptr) {
        report_drop_file_error(report_no_memory, path);
        return 1;
    }
    ds.drop_file_image = buffer;
    if (path == nullptr) {
        report_drop_file_error(report_cannot_open, path);
        return 1;
    }

    // Read/write, deny all: the BBS must not touch it meanwhile. It is written back, so a
    // file the door may only read is refused.
    const int16_t handle = dos_open(path, 0x02 | 0x10);
    if (handle < 0) {
        report_drop_file_failure(report_cannot_open, path, pc::host_file_error());
        return 1;
    }

    dos_seek(handle);
    const uint16_t got = read_block(handle, buffer, uint16_t(size));
    if (got < 2) {
        report_short_drop_file(path, got);
        dos_close(handle);
        return 1;
    }
    dos_seek(handle);  // the write-back goes to where we stand
    ds.drop_file_handle = handle;

    image = buffer;
    ds.PCB = 1;
    ds.display = yes_no(at::display);
    ds.printer = yes_no(at::printer);
    ds.pagebell = yes_no(at::pagebell);
    ds.callalarm = yes_no(at::callalarm);
    letter(ds.sysop_next, at::sysop_next);

    // No speed and no name: nothing a door could run on. Bytes the file lacks count as
    // blanks here, so a file that ends before its first name is refused too.
    bool blank = true;
    for (int i = at::first_fields_from; i <= at::first_fields_to; ++i) {
        if (i < got && buffer[i] != ' ') blank = false;
    }
    if (blank) {
        // Let go of the file (and its lock) now rather than at exit.
        dos_close(handle);
        report_drop_file_failure(report_cannot_read, path, "offsets 9 to 28 are blank: no speed and no name");
        return 1;
    }

    if (buffer[at::newer::marker] == at::newer::marker_char) {
        read_newer();
    } else {
        read_older();
    }
    return 0;
}
