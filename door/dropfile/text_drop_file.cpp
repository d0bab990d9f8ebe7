// The line-oriented drop files: CALLINFO.BBS (Wildcat), the GAP layout (DOOR.SYS) and
// DOOR32.SYS. They are read once, at door start, and never written back.
#include <cstring>
#include <new>

#include "door/decimal.h"
#include "door/dos_file.h"
#include "door/text.h"

int16_t drop_file_lines = 0;
int16_t door32_comm_type = 0;
int32_t door32_comm_handle = -1;

namespace {

constexpr int image_size = 4095;

// The working copy after split_lines: lines end in NUL; `work_end` is the NUL that ends
// the last line, so a reader never walks past the copy however short the file is.
char* work_end = nullptr;

const char* const speed_codes[6] = {"2400", "300", "1200", "9600", "19200", "Local"};

// Why the last read refused the file ("line 9 (minutes left): ..."), and what in the
// last file read does not fit its kind.
char refusal[160] = {};
char misfit[160] = {};

// `text` for a message: cut to 20 characters, bytes a terminal would act on shown as '?'.
void add_quoted(char* buffer, size_t size, const char* text) {
    char shown[24] = "\"";
    int n = 1;
    for (; *text != '\0' && n <= 20; ++text) {
        const uint8_t c = uint8_t(*text);
        shown[n++] = c < 0x20 || c >= 0x7F ? '?' : char(c);
    }
    if (*text != '\0') shown[n++] = '.', shown[n++] = '.';
    shown[n] = '\0';
    append_text(buffer, size, shown);
    append_text(buffer, size, "\"");
}

void add_number(char* buffer, size_t size, int32_t value) {
    char number[12];
    put_decimal(number, value);
    append_text(buffer, size, number);
}

// Copies at most `width` characters of `text` into `dest` and terminates it.
void copy_text(char* dest, int width, const char* text) {
    int n = 0;
    while (n < width && text[n] != '\0') {
        dest[n] = text[n];
        ++n;
    }
    dest[n] = '\0';
}

// Leading blanks, one sign, then digits up to the first other character; no digits gives 0.
int32_t number_of(const char* text, int width) {
    int i = 0;
    while (i < width && text[i] == ' ') ++i;
    bool negative = false;
    if (i < width && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int32_t value = 0;
    while (i < width && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        if (value > 1000000) value = 1000000;  // a field of width 5 never gets here; a long one must not overflow
        ++i;
    }
    return negative ? -value : value;
}

// Minutes left kept within 16 bits: packages write 65535 or 99999 for "no limit", which
// must not wrap round to a negative count and end the call as expired.
int16_t minutes_of(const char* text) {
    const int32_t v = number_of(text, 5);
    return int16_t(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

// A whole number and nothing else but blanks around it, within [low, high]; up to nine
// digits, so it never overflows.
bool whole_number(const char* text, int32_t low, int32_t high, int32_t& value) {
    while (*text == ' ') ++text;
    const bool negative = *text == '-';
    if (negative) ++text;
    int digits = 0;
    int32_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (++digits > 9) return false;
        v = v * 10 + (*text - '0');
    }
    while (*text == ' ') ++text;
    value = negative ? -v : v;
    return digits > 0 && *text == '\0' && value >= low && value <= high;
}

// Reads the lines of the working copy one after another.
struct line_reader {
    char* line;
    int number = 0;  // lines taken so far
    bool past_end = false;  // the line last taken is not in the file

    // The current line, then move on. Past the file's end every line is empty.
    const char* take() {
        const char* current = line;
        past_end = work_end == nullptr || line >= work_end;
        line = next_line_field(nullptr, 0, line);
        ++number;
        return current;
    }
    void skip() { take(); }
    void text(char* dest, int width) { copy_text(dest, width, take()); }
    int32_t number_field(int width) { return number_of(take(), width); }
    flag yes_no() { return flag(uint8_t(take()[0]) & 1); }
    // A whole number in [low, high]; otherwise false, with the line and what was wrong in `refusal`.
    bool whole(int32_t& value, int32_t low, int32_t high, const char* what) {
        const char* text = take();
        if (whole_number(text, low, high, value)) return true;
        refusal[0] = '\0';
        append_text(refusal, sizeof refusal, "line ");
        add_number(refusal, sizeof refusal, number);
        append_text(refusal, sizeof refusal, " (");
        append_text(refusal, sizeof refusal, what);
        if (past_end) {
            append_text(refusal, sizeof refusal, ") is missing");
            return false;
        }
        append_text(refusal, sizeof refusal, "): ");
        add_quoted(refusal, sizeof refusal, text);
        // Short enough for one row of a screen, after a path.
        if (high <= 999) {
            append_text(refusal, sizeof refusal, " is not a whole number from ");
            add_number(refusal, sizeof refusal, low);
            append_text(refusal, sizeof refusal, " to ");
            add_number(refusal, sizeof refusal, high);
        } else {
            append_text(refusal, sizeof refusal, low == 0 ? " is not a number of 0 or more" : " is not a whole number");
        }
        return false;
    }
};

void set_first_name() {
    int n = 0;
    while (n < 14 && door_state.fullname[n] != '\0' && door_state.fullname[n] != ' ') {
        door_state.firstname[n] = door_state.fullname[n];
        ++n;
    }
    door_state.firstname[n] = '\0';
}

// "COMn": the fourth character is the port digit. A line without a digit there leaves
// the door on no port at all (a local session) rather than on a port number that
// belongs to no UART.
void port_line(const char* line) {
    char digit = std::strlen(line) >= 4 ? line[3] : '\0';
    door_state.aport[0] = digit;
    door_state.aport[1] = '\0';
    door_state.port = (digit >= '0' && digit <= '9') ? int16_t(digit - '0') : 0;
}

// MM/DD/YY, the line's last eight characters, becomes YYMMDD. A shorter line holds no
// date: the field is left empty.
void date_field(char* dest, const char* line) {
    size_t len = std::strlen(line);
    if (len < 8) {
        dest[0] = '\0';
        return;
    }
    const char* d = line + len - 8;
    const char ymd[6] = {d[6], d[7], d[0], d[1], d[3], d[4]};
    std::memcpy(dest, ymd, 6);
    dest[6] = '\0';
}

bool copy_conferences(const char* line) {
    size_t len = std::strlen(line);
    char* copy = new (std::nothrow) char[len + 1];
    if (copy == nullptr) return false;
    std::memcpy(copy, line, len + 1);
    door_state.conferences = copy;
    return true;
}

bool read_gap(line_reader& in) {
    auto& ds = door_state;
    auto& user = ds.user;
    ds.GAP = 1;
    port_line(in.take());                                     // 1
    if (ds.port == 0) {
        copy_text(ds.baud_rate, 5, "Local");
        in.skip();                                            // 2
    } else {
        in.text(ds.baud_rate, 5);                             // 2
    }
    ds.parity = int16_t(uint8_t(in.take()[0]));               // 3
    in.text(ds.node, 2);                                      // 4
    in.text(ds.bps_open, 5);                                  // 5
    ds.prev_used = 0;
    ds.display = in.yes_no();                                 // 6
    ds.printer = in.yes_no();                                 // 7
    ds.pagebell = in.yes_no();                                // 8
    ds.callalarm = in.yes_no();                               // 9
    in.text(ds.fullname, 25);                                 // 10
    set_first_name();
    in.text(user.city, 24);                                   // 11
    in.text(user.phone, 13);                                  // 12
    in.text(user.bphone, 13);                                 // 13
    in.text(ds.password, 12);                                 // 14
    {
        const char* line = in.take();                         // 15
        user.security = uint8_t(number_of(line, 5));
        copy_text(ds.security_level, 5, line);
    }
    user.total_calls = int16_t(in.number_field(5));           // 16
    date_field(user.last_date, in.take());                    // 17
    in.text(ds.sec_remaining, 5);                             // 18
    in.text(ds.min_remaining, 5);                             // 19
    ds.min_left = minutes_of(ds.min_remaining);
    {
        const char* line = in.take();                         // 20
        ds.graphics = (line[0] != '\0' && line[1] != '\0' && (uint8_t(line[1]) & 1) == 0) ? 1 : 0;
    }
    ds.page_length = uint8_t(in.number_field(3));             // 21
    user.page_length = ds.page_length;
    {
        const char* line = in.take();                         // 22
        ds.expert = flag(uint8_t(line[0]) & 1);
        copy_text(user.expert, 1, line);
    }
    if (!copy_conferences(in.take())) return false;           // 23
    ds.current_conf = int16_t(in.number_field(3));            // 24
    user.current_conf = uint8_t(ds.current_conf);
    date_field(user.expire_date, in.take());                  // 25
    ds.user_record = int16_t(in.number_field(5));             // 26
    {
        const char* line = in.take();                         // 27
        copy_text(user.protocol, 1, line);
        copy_text(ds.protocol, 15, line);
    }
    in.text(ds.upload_total, 5);                              // 28
    in.text(ds.dload_total, 5);                               // 29
    in.text(ds.daily_bytes, 5);                               // 30
    ds.dload_limit = int16_t(in.number_field(5));             // 31
    if (drop_file_lines == 31) return true;
    in.text(ds.caller_bday, 8);                               // 32
    in.text(ds.main_dir, 15);                                 // 33
    in.text(ds.gen_dir, 15);                                  // 34
    in.text(ds.sysop_name, 15);                               // 35
    in.text(ds.sysop_alias, 15);                              // 36
    in.text(ds.event_time, 5);                                // 37
    ds.error_connection = in.yes_no();                        // 38
    ds.ansi_ng = in.yes_no();                                 // 39
    ds.record_lock = in.yes_no();                             // 40
    in.text(ds.default_color, 2);                             // 41
    ds.time_credit = int16_t(in.number_field(5));             // 42
    in.text(ds.last_file_scan, 8);                            // 43
    in.text(ds.time_logged, 5);                               // 44
    in.text(ds.last_called, 5);                               // 45
    in.text(ds.daily_files, 5);                               // 46
    in.text(ds.max_files, 4);                                 // 47
    in.text(ds.download_Kbytes, 10);                          // 48
    in.text(ds.upload_Kbytes, 10);                            // 49
    in.text(user.comment1, 30);                               // 50
    in.text(ds.total_doors, 5);                               // 51
    in.text(ds.msgs_left, 5);                                 // 52
    return true;
}

bool read_callinfo(line_reader& in) {
    auto& ds = door_state;
    auto& user = ds.user;
    ds.display = 1;
    ds.USERSFILE = 0;
    ds.PCB = 0;
    ds.PCB12 = 0;
    in.text(ds.fullname, 25);                                 // 1
    set_first_name();
    {
        const char* line = in.take();                         // 2
        char digit = line[0];
        if (digit >= '0' && digit <= '5') {
            copy_text(ds.baud_rate, 5, speed_codes[digit - '0']);
            if (digit == '5') {
                ds.local = 1;
                ds.port = 0;
            }
        } else {
            // Newer Wildcat versions have codes the table lacks: show the line as it is.
            copy_text(ds.baud_rate, 5, line);
        }
    }
    in.text(user.city, 24);                                   // 3
    {
        const char* line = in.take();                         // 4
        user.security = uint8_t(number_of(line, 5));
        copy_text(ds.security_level, 5, line);
    }
    in.text(ds.min_remaining, 5);                             // 5
    ds.min_left = minutes_of(ds.min_remaining);
    {
        const char* line = in.take();                         // 6
        ds.graphics = line[0] == '\0' ? 0 : flag((uint8_t(line[0] - 'M') >> 1) & 1);
        copy_text(ds.monitor_type, 5, line);
    }
    in.text(ds.password, 12);                                 // 7
    ds.user_record = int16_t(in.number_field(5));             // 8
    user.total_calls = int16_t(in.number_field(5));           // 9
    in.text(ds.time_logged, 5);                               // 10
    in.skip();                                                // 11
    if (!copy_conferences(in.take())) return false;           // 12
    in.text(ds.daily_files, 5);                               // 13
    in.text(ds.max_sec, 5);                                   // 14
    in.text(ds.daily_bytes, 5);                               // 15
    ds.dload_limit = int16_t(in.number_field(5));             // 16
    in.text(user.phone, 13);                                  // 17
    in.skip();                                                // 18
    ds.expert = in.yes_no();                                  // 19
    in.text(ds.protocol, 15);                                 // 20
    in.text(ds.last_file_scan, 8);                            // 21
    user.total_calls = int16_t(in.number_field(5));           // 22
    ds.page_length = uint8_t(in.number_field(3));             // 23
    user.page_length = ds.page_length;
    in.text(ds.high_msg, 10);                                 // 24
    in.text(ds.upload_total, 5);                              // 25
    in.text(ds.dload_total, 5);                               // 26
    ds.parity = int16_t(uint8_t(in.take()[0]));               // 27
    in.skip();                                                // 28
    if (in.take()[0] == 'L') {                                // 29
        ds.local = 1;
        copy_text(ds.baud_rate, 5, "Local");
    } else {
        ds.local = 0;
    }
    port_line(in.take());                                     // 30
    in.text(ds.caller_bday, 8);                               // 31
    in.text(ds.bps_open, 5);                                  // 32
    ds.name_in_use = in.take()[0] == 'F' ? 0 : 1;             // 33
    ds.error_connection = in.yes_no();                        // 34
    in.skip();                                                // 35
    in.skip();                                                // 36
    in.text(ds.node, 2);                                      // 37
    in.text(ds.door_opened, 5);                               // 38
    return true;
}

// Every line of DOOR32.SYS matters to the session and none has a safe default: a file
// short of a line or with a number that is none is refused, not guessed at.
bool read_door32(line_reader& in) {
    auto& ds = door_state;
    auto& user = ds.user;
    constexpr int32_t most = 999999999;
    int32_t type, handle, rate, record, level, minutes, emulation, node;
    if (!in.whole(type, 0, 2, "comm type")) return false;             // 1
    if (!in.whole(handle, -most, most, "comm handle")) return false;  // 2
    if (!in.whole(rate, 0, most, "baud rate")) return false;          // 3
    in.skip();                                                        // 4: the BBS's name
    if (!in.whole(record, 0, most, "user record")) return false;      // 5
    in.text(ds.fullname, 25);                                         // 6
    const char* alias = in.take();                                    // 7
    if (ds.fullname[0] == '\0') copy_text(ds.fullname, 25, alias);
    set_first_name();
    if (!in.whole(level, 0, most, "security level")) return false;    // 8
    if (!in.whole(minutes, 0, most, "minutes left")) return false;    // 9
    if (!in.whole(emulation, 0, most, "emulation")) return false;     // 10
    if (!in.whole(node, 0, 999, "node")) return false;                // 11

    // To the status rows and the sysop keys it is a line file, as DOOR.SYS is.
    ds.GAP = 1;
    door32_comm_type = int16_t(type);
    door32_comm_handle = handle;
    ds.port = type == 0 ? 0 : 1;
    copy_text(ds.aport, 1, type == 0 ? "0" : "1");
    char number[12];
    put_decimal(number, rate);
    copy_text(ds.bps_open, 5, number);  // text of 5, as DOOR.SYS's: 115200 reads 11520
    copy_text(ds.baud_rate, 5, type == 0 ? "Local" : number);
    ds.user_record = int16_t(record > INT16_MAX ? INT16_MAX : record);
    user.security = uint8_t(level > 255 ? 255 : level);
    put_decimal(number, level);
    copy_text(ds.security_level, 5, number);
    ds.min_left = int16_t(minutes > INT16_MAX ? INT16_MAX : minutes);
    put_decimal(ds.min_remaining, ds.min_left);
    put_decimal(ds.sec_remaining, ds.min_left > 1666 ? 99999 : ds.min_left * 60);
    ds.graphics = emulation >= 1 ? 1 : 0;
    put_decimal(ds.node, node);
    ds.display = 1;
    ds.prev_used = 0;
    return true;
}

// PCBOARD.SYS begins with four yes/no pairs, "-1" or " 0".
bool pcboard_image(const uint8_t* image, uint16_t got) {
    if (got != 128) return false;
    for (int i = 0; i < 8; i += 2) {
        const bool yes = image[i] == '-' && image[i + 1] == '1', no = image[i] == ' ' && image[i + 1] == '0';
        if (!yes && !no) return false;
    }
    return true;
}

// A line 1 of "LOCAL" (any case) says what COM0: says, in a word some packages write.
bool local_word(const char* line) {
    const char* word = "LOCAL";
    for (; *word != '\0'; ++word, ++line)
        if ((*line & ~0x20) != *word) return false;
    return true;
}

// What in a DOOR.SYS (GAP layout) or CALLINFO.BBS, split in `work`, does not fit its kind:
// the reason a session it made local was no caller's, told when nobody is at the console.
void note_misfit(const uint8_t* image, uint16_t got, char* work, bool callinfo) {
    misfit[0] = '\0';
    char* second = next_line_field(nullptr, 0, work);
    int lines = drop_file_lines + (work_end != nullptr && work_end > work && work_end[-1] != '\0' ? 1 : 0);
    int32_t number = 0;
    const char* kind = callinfo ? "CALLINFO.BBS" : "DOOR.SYS";
    const bool door32_start = (std::strcmp(work, "0") == 0 || std::strcmp(work, "1") == 0 ||
                               std::strcmp(work, "2") == 0) && whole_number(second, INT32_MIN + 1, INT32_MAX, number);
    const bool port_line_first = std::strncmp(work, "COM", 3) == 0 && work[3] >= '0' && work[3] <= '9';
    if (pcboard_image(image, got)) {
        append_text(misfit, sizeof misfit, "it is 128 bytes in the PCBOARD.SYS layout, not a line file");
    } else if (door32_start) {
        append_text(misfit, sizeof misfit, "its lines 1 and 2 are a DOOR32.SYS comm type and handle, not ");
        append_text(misfit, sizeof misfit, callinfo ? "a caller's name and speed" : "a port and a speed");
    } else if (callinfo && port_line_first) {
        append_text(misfit, sizeof misfit, "line 1: ");
        add_quoted(misfit, sizeof misfit, work);
        append_text(misfit, sizeof misfit, " is a DOOR.SYS port; CALLINFO.BBS begins with the caller's name");
    } else if (!callinfo && !(std::strlen(work) >= 4 && work[3] >= '0' && work[3] <= '9') && !local_word(work)) {
        append_text(misfit, sizeof misfit, "line 1: ");
        add_quoted(misfit, sizeof misfit, work);
        append_text(misfit, sizeof misfit, " names no COM port (COM0: to COM4:)");
    } else if (lines < (callinfo ? 38 : 31)) {
        append_text(misfit, sizeof misfit, "it has ");
        add_number(misfit, sizeof misfit, lines);
        append_text(misfit, sizeof misfit, lines == 1 ? " line; " : " lines; ");
        append_text(misfit, sizeof misfit, kind);
        append_text(misfit, sizeof misfit, callinfo ? " has 38" : " has 31 or 52");
    }
}

// The file read and split into the working copy; null once the reason is reported.
char* load_lines(const char* path, uint16_t& got) {
    auto& ds = door_state;
    ds.drop_file_image = new (std::nothrow) uint8_t[image_size];
    if (ds.drop_file_image == nullptr) {
        report_drop_file_error(report_no_memory, path);
        return nullptr;
    }
    // Read/write, deny none. A line file is never written back, so one the door may only
    // read (a BBS that runs its doors as another user) is opened for reading.
    uint16_t error = 0;
    int16_t handle = dos_open(path, 0x42, &error);
    if (handle < 0 && error == dos_access_denied) handle = dos_open(path, 0x40);
    if (handle < 0) {
        report_drop_file_failure(report_cannot_open, path, pc::host_file_error());
        return nullptr;
    }
    ds.drop_file_handle = handle;
    got = read_block(handle, ds.drop_file_image, image_size);
    if (got < 2) {
        report_short_drop_file(path, got);
        return nullptr;
    }
    char* work = new (std::nothrow) char[got + 1];
    if (work == nullptr) {
        report_drop_file_error(report_no_memory, path);
        return nullptr;
    }
    dos_seek(handle);
    std::memcpy(work, ds.drop_file_image, got);
    split_lines(work, got);
    return work;
}

// `layout` false: the file is reported as `failure` (one of report_drop_file_error's kinds).
int read_lines(const char* path, bool (*layout)(line_reader&), int failure) {
    refusal[0] = '\0';
    misfit[0] = '\0';
    uint16_t got = 0;
    char* work = load_lines(path, got);
    if (work == nullptr) return 1;
    if (layout != read_door32) note_misfit(door_state.drop_file_image, got, work, layout == read_callinfo);
    line_reader in{work};
    const bool ok = layout(in);
    // Every field is copied out by now (the conference list into a copy of its own).
    delete[] work;
    work_end = nullptr;
    if (!ok) {
        report_drop_file_failure(failure, path, refusal);
        return 1;
    }
    char now[9] = {};
    fill_time_HHMMSS(now);
    copy_text(door_state.time_logged, 5, now);
    door_state.text_drop_file = 1;
    return 0;
}

}  // namespace

const char* drop_file_misfit() { return misfit; }

void reset_text_drop_file() {
    refusal[0] = '\0';
    misfit[0] = '\0';
    drop_file_lines = 0;
    door32_comm_type = 0;
    door32_comm_handle = -1;
    work_end = nullptr;
}

// Ends of line: CR LF, SUB LF and a bare LF (drop files written on Linux end their lines
// with LF alone). A CR or SUB as the file's last byte is dropped; any other stays as an
// ordinary character. Each line ends in one NUL afterwards.
void split_lines(char* text, int length) {
    drop_file_lines = 0;
    if (length > 0 && (text[length - 1] == '\r' || text[length - 1] == 26)) --length;
    int out = 0;
    for (int in = 0; in < length; ++in) {
        char c = text[in];
        if ((c == '\r' || c == 26) && in + 1 < length && text[in + 1] == '\n') {
            ++in;
            c = '\n';
        }
        if (c == '\n') {
            text[out++] = '\0';
            ++drop_file_lines;
        } else {
            text[out++] = c;
        }
    }
    text[out] = '\0';
    work_end = text + out;
}

// Copies at most `width` characters of the line at `line` (none when `destination` is
// null) and returns the start of the next line; at the copy's end it stays there.
char* next_line_field(char* destination, int width, char* line) {
    if (destination != nullptr) copy_text(destination, width, line);
    if (work_end == nullptr || line >= work_end) return line;
    char* next = line;
    while (next < work_end && *next != '\0') ++next;
    return next < work_end ? next + 1 : next;
}

int read_text_drop_file(const char* path) {
    return read_lines(path, door_state.WILDCAT == 1 ? read_callinfo : read_gap, report_no_memory);
}

int read_door32_sys(const char* path) { return read_lines(path, read_door32, report_cannot_read); }
