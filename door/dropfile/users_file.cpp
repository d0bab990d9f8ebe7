// The caller's record in the PCBoard USERS file: fixed records of 400 bytes (256 for the
// older PCBoard), read once at door start and never written.
#include <cstring>
#include <new>

#include "door/dos_file.h"

namespace {

constexpr int read_size = 400;

int16_t word_at(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

// Sign-extends the 16-bit count, as the BBS's own tools do.
uint32_t count_at(const uint8_t* p) { return uint32_t(int32_t(word_at(p))); }

void field(char* dest, const uint8_t* rec, int offset, int width, int trim) {
    copy_field(dest, reinterpret_cast<const char*>(rec + offset), width, trim);
}

// Both layouts begin alike: the name, the city, the password and the two phones.
void unpack_names(const uint8_t* rec, pcbuserstype* u) {
    field(u->name, rec, 0, 25, 1);
    field(u->city, rec, 25, 24, 1);
    field(u->pwrd, rec, 49, 12, 1);
    field(u->bphone, rec, 61, 13, 0);
    field(u->phone, rec, 74, 13, 0);
}

void unpack_400(const uint8_t* rec, pcbuserstype* u) {
    unpack_names(rec, u);
    field(u->last_date, rec, 87, 6, 0);
    field(u->last_time, rec, 93, 5, 0);
    field(u->expert, rec, 98, 1, 0);
    field(u->protocol, rec, 99, 1, 0);
    field(u->filedate, rec, 102, 6, 0);
    u->security = rec[108];
    u->total_calls = word_at(rec + 109);
    u->page_length = rec[111];
    u->uploads = count_at(rec + 112);
    u->downloads = count_at(rec + 114);
    std::memcpy(u->dload_bytes, rec + 116, 8);
    field(u->comment1, rec, 124, 30, 1);
    field(u->comment2, rec, 154, 30, 1);
    u->time_used = word_at(rec + 184);
    field(u->expire_date, rec, 186, 6, 0);
    u->expire_level = rec[192];
    u->current_conf = rec[193];
    std::memcpy(u->conferences, rec + 194, 5);
    u->conferences[5] = 0;
    std::memcpy(u->expire_conf, rec + 199, 5);
    u->expire_conf[5] = 0;
    std::memcpy(u->scan_conf, rec + 204, 5);
    u->scan_conf[5] = 0;
    std::memcpy(u->dload_total, rec + 209, 8);
    std::memcpy(u->upload_total, rec + 217, 8);
    field(u->delete_user, rec, 225, 1, 0);
    std::memcpy(u->last_read, rec + 226, 161);
    door_state.page_length = u->page_length;
}

void unpack_256(const uint8_t* rec, pcbuserstype* u) {
    unpack_names(rec, u);
    const uint8_t* d = rec + 87;  // MM?DD?YY
    const char ymd[6] = {char(d[6]), char(d[7]), char(d[0]), char(d[1]), char(d[3]), char(d[4])};
    copy_field(u->last_date, ymd, 6, 0);
    field(u->last_time, rec, 95, 5, 0);
    field(u->expert, rec, 100, 1, 0);
    field(u->protocol, rec, 101, 1, 0);
}

}  // namespace

// A trimmed copy drops trailing blanks (a field of blanks only keeps one); a plain copy
// keeps the field's bytes as they are.
void copy_field(char* destination, const char* source, int width, int trim) {
    if (width < 0) width = 0;
    std::memcpy(destination, source, size_t(width));
    destination[width] = '\0';
    if (trim == 0) return;
    int n = width;
    while (n > 1 && destination[n - 1] == ' ') --n;
    destination[n] = '\0';
}

int read_users_record(const char* path, int size, pcbuserstype* record) {
    (void)size;  // the record size follows the drop file's layout
    uint8_t* buffer = new (std::nothrow) uint8_t[read_size];
    if (buffer == nullptr) {
        local_puts("Unable to allocate memory\n");
        return 0;
    }
    // A record that ends the file short reads as zeros beyond what the file holds.
    std::memset(buffer, 0, read_size);

    const int16_t handle = dos_open(path, 0x42);  // read/write, deny none: the BBS may hold the file open
    if (handle < 0) {
        local_puts("Unable to open USERS file!\n");
        delete[] buffer;
        return 0;
    }

    const int32_t record_size = door_state.PCB12 == 1 ? 256 : 400;
    const int32_t offset = (int32_t(door_state.user_record) - 1) * record_size;
    const bool found = dos_seek(handle, offset);
    if (offset < 0 || !found) {
        local_puts("Error finding USER record!\n");
        delete[] buffer;
        return 0;
    }

    if (read_block(handle, buffer, read_size) < 2) {
        local_puts("Error reading USERS\n");
        dos_close(handle);
        delete[] buffer;
        return 0;
    }

    if (record_size == 400) {
        unpack_400(buffer, record);
    } else {
        unpack_256(buffer, record);
    }
    delete[] buffer;  // unpacked into the record
    if (door_state.user_record == 1) copy_field(record->name, "SYSOP", 5, 0);
    door_state.protocol[0] = record->protocol[0];
    door_state.protocol[1] = '\0';
    return 1;
}
