// The few C-runtime services a DOS program took from its compiler's library, built the
// way that library built them: on INT 21h, so whoever hooks the DOS vector sees them.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace pc {

struct stream {
    uint16_t handle = 0;
    uint8_t buf[512];
    size_t pos = 0, len = 0;
    bool at_end = false;  // end of file, Ctrl-Z or a read error: nothing more comes
};

namespace {

constexpr uint8_t ctrl_z = 0x1A;
constexpr uint16_t stdout_handle = 1;

bool dos(regs& r) {
    intr(0x21, r);
    return !r.carry();
}

bool write_piece(const char* bytes, size_t n) {
    while (n > 0) {
        regs r;
        r.set_ah(0x40);
        r.bx = stdout_handle;
        r.cx = uint16_t(n);
        r.ptr = const_cast<char*>(bytes);
        if (!dos(r) || r.ax == 0) return false;
        bytes += r.ax;
        n -= r.ax;
    }
    return true;
}

// Standard output is a text-mode stream, as the DOS compilers opened it: LF goes out as
// CR LF. Through INT 21h 40h, a bounded piece at a time.
bool write_stdout(const char* text, size_t n) {
    char piece[512];
    size_t used = 0;
    for (size_t i = 0; i < n; ++i) {
        if (used + 2 > sizeof piece) {
            if (!write_piece(piece, used)) return false;
            used = 0;
        }
        if (text[i] == '\n') piece[used++] = '\r';
        piece[used++] = text[i];
    }
    return write_piece(piece, used);
}

// The next raw byte of the file, or -1 at its end.
int raw_byte(stream* s) {
    if (s->pos == s->len) {
        if (s->at_end) return -1;
        regs r;
        r.set_ah(0x3F);
        r.bx = s->handle;
        r.cx = sizeof s->buf;
        r.ptr = s->buf;
        if (!dos(r) || r.ax == 0) {
            s->at_end = true;
            return -1;
        }
        s->pos = 0;
        s->len = r.ax;
    }
    return s->buf[s->pos++];
}

// Text mode: CR LF reads as LF, and Ctrl-Z is the end of the file for good.
int text_byte(stream* s) {
    int c = raw_byte(s);
    if (c == ctrl_z) {
        s->at_end = true;
        s->pos = s->len;
        return -1;
    }
    if (c == '\r') {
        if (s->pos == s->len && !s->at_end) {
            // The LF may sit in the next block: keep the CR as the buffer's first byte.
            s->buf[0] = '\r';
            s->pos = 0;
            s->len = 1;
            regs r;
            r.set_ah(0x3F);
            r.bx = s->handle;
            r.cx = sizeof s->buf - 1;
            r.ptr = s->buf + 1;
            if (dos(r) && r.ax > 0)
                s->len += r.ax;
            else
                s->at_end = true;
            s->pos = 1;
        }
        if (s->pos < s->len && s->buf[s->pos] == '\n') {
            ++s->pos;
            return '\n';
        }
    }
    return c;
}

// How many bytes from `p` (at most `n`) read as they are: up to the first CR, LF or Ctrl-Z.
size_t plain_run(const uint8_t* p, size_t n) {
    for (const int special : {int('\n'), int('\r'), int(ctrl_z)})
        if (const void* at = std::memchr(p, special, n)) n = size_t(static_cast<const uint8_t*>(at) - p);
    return n;
}

}  // namespace

stream* fopen(const char* path, const char* mode) {
    if (!path || !mode || (std::strcmp(mode, "r") != 0 && std::strcmp(mode, "rt") != 0)) return nullptr;
    regs r;
    r.ax = 0x3D00;  // read, compatibility sharing
    r.ptr = const_cast<char*>(path);
    if (!dos(r)) return nullptr;
    auto* s = new stream;
    s->handle = r.ax;
    return s;
}

char* fgets(char* buf, int size, stream* s) {
    if (!buf || !s || size <= 0) return nullptr;
    int n = 0;
    while (n < size - 1) {
        // The bytes text mode leaves alone go over as one copy; CR, LF and Ctrl-Z, and the
        // reads at the buffer's end, take the byte path, so DOS sees the same reads.
        const size_t run = plain_run(s->buf + s->pos, std::min(s->len - s->pos, size_t(size - 1 - n)));
        std::memcpy(buf + n, s->buf + s->pos, run);
        n += int(run);
        s->pos += run;
        if (n == size - 1) break;
        const int c = text_byte(s);
        if (c < 0) break;
        buf[n++] = char(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n > 0 || size == 1 ? buf : nullptr;
}

int fclose(stream* s) {
    if (!s) return -1;
    regs r;
    r.set_ah(0x3E);
    r.bx = s->handle;
    const bool ok = dos(r);
    delete s;
    return ok ? 0 : -1;
}

int printf(const char* fmt, ...) {
    char small[512];
    va_list args, again;
    va_start(args, fmt);
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return -1;
    }
    const char* text = small;
    std::vector<char> big;
    if (size_t(n) >= sizeof small) {
        big.resize(size_t(n) + 1);
        std::vsnprintf(big.data(), big.size(), fmt, again);
        text = big.data();
    }
    va_end(again);
    return write_stdout(text, size_t(n)) ? n : -1;
}

int puts_stdout(const char* text) {
    if (!text) return -1;
    const size_t n = std::strlen(text);
    return write_stdout(text, n) ? int(n) : -1;
}

const char* getenv(const char* name) { return name ? std::getenv(name) : nullptr; }

// The command processor: $COMSPEC, else $SHELL, else /bin/sh; "-c command" when there is a
// command, nothing for an interactive one. Runs through INT 21h 4Bh (see dos.cpp).
int system(const char* command) {
    std::string program;
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            program = v;
            break;
        }
    }
    if (program.empty()) program = "/bin/sh";

    std::string block = program;
    block += '\0';
    size_t tail = 0;
    if (command) {
        const std::string args = std::string("-c") + '\0' + command + '\0';
        if (args.size() > 0xFFFF) return -1;
        block += args;
        tail = args.size();
    }
    regs r;
    r.ax = 0x4B00;
    r.ptr = block.data();
    r.cx = uint16_t(tail);
    if (!dos(r)) return -1;
    return r.ax;
}

// Not through the program's standard output: headless, that only fills a page nobody sees.
void warn_sysop(const char* text) { report(text ? text : ""); }

}  // namespace pc
