// The caller's character set: CP437 to UTF-8 and back, the home after a clear, and the
// terminal's answer to the question asked at connect.
#include "pc/serial/charset.h"

#include <algorithm>
#include <cstring>

#include "pc/core/cp437.h"

namespace pc {

namespace {

// The well-formed lead bytes of UTF-8 (RFC 3629): how many continuation bytes follow and
// the range of the first one, which is what rules out overlong forms, surrogates and
// code points past U+10FFFF. The rest of the continuation bytes are 80h-BFh.
struct lead_range {
    uint8_t first, last, more, lo, hi;
};
constexpr lead_range leads[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEC, 2, 0x80, 0xBF},
    {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
    {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
};

constexpr uint32_t number_cap = 99999;  // a report's numbers past this are nonsense anyway

// CP437's upper half as UTF-8, worked out once: a screen of boxes and shades is mostly these.
struct upper_half {
    char bytes[128][4];
    uint8_t size[128];
    upper_half() {
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            std::string s;
            core::append_utf8(core::cp437_to_unicode(uint8_t(b)), s);
            size[b - 0x80] = uint8_t(s.size());
            std::memcpy(bytes[b - 0x80], s.data(), s.size());
        }
    }
};
const upper_half& cp437_upper_utf8() {
    static const upper_half table;
    return table;
}

}  // namespace

// ---- byte_pattern -----------------------------------------------------------------------------

byte_pattern::step byte_pattern::advance(uint8_t b) {
    if (pos_ == pattern_.size()) *this = byte_pattern(pattern_);  // the last match is over
    if (pattern_[pos_] == '#') {
        if (b >= '0' && b <= '9') {
            if (count_ < 2) numbers_[count_] = std::min(numbers_[count_] * 10 + uint32_t(b - '0'), number_cap);
            in_digits_ = true;
            return step::partial;
        }
        if (!in_digits_) return step::none;
        in_digits_ = false;
        ++count_;
        ++pos_;
    }
    if (pos_ < pattern_.size() && uint8_t(pattern_[pos_]) == b) {
        ++pos_;
        return pos_ == pattern_.size() ? step::complete : step::partial;
    }
    return step::none;
}

byte_pattern::step byte_pattern::feed(uint8_t b) {
    const bool was_matching = midway();
    const step s = advance(b);
    if (s != step::none) return s;
    *this = byte_pattern(pattern_);
    // The byte that broke a match may begin the next one (a second ESC).
    if (was_matching && advance(b) == step::none) *this = byte_pattern(pattern_);
    return step::none;
}

// ---- line_encoder -----------------------------------------------------------------------------

void line_encoder::put(uint8_t byte, std::string& out) {
    if (!utf8 || byte < 0x80) {
        out += char(byte);
    } else {
        const upper_half& t = cp437_upper_utf8();
        out.append(t.bytes[byte - 0x80], t.size[byte - 0x80]);
    }
    // Only an ESC, or a byte after the start of a clear, can move the watcher.
    if ((byte == clear_sequence[0] || clear_.midway()) && clear_.feed(byte) == byte_pattern::step::complete)
        out += "\x1b[H";
}

size_t line_encoder::plain_prefix(const uint8_t* bytes, size_t n) const {
    if (clear_.midway()) return 0;  // the next byte may go on with the clear or end it
    if (const void* esc = std::memchr(bytes, clear_sequence[0], n)) n = size_t(static_cast<const uint8_t*>(esc) - bytes);
    if (utf8)
        for (size_t i = 0; i < n; ++i)
            if (bytes[i] >= 0x80) return i;
    return n;
}

// ---- utf8_decoder -----------------------------------------------------------------------------

void utf8_decoder::start(uint8_t b, std::string& out) {
    if (b < 0x80) {
        out += char(b);
        return;
    }
    for (const lead_range& l : leads) {
        if (b < l.first || b > l.last) continue;
        left_ = l.more;
        lo_ = l.lo;
        hi_ = l.hi;
        code_ = b & (0x7F >> (l.more + 1));
        return;
    }
    // A stray continuation byte, C0h, C1h or F5h and up: no character starts here.
}

void utf8_decoder::decode(std::string_view in, std::string& out) {
    for (const char ch : in) {
        const uint8_t b = uint8_t(ch);
        if (left_ > 0) {
            if (b >= lo_ && b <= hi_) {
                code_ = (code_ << 6) | (b & 0x3F);
                lo_ = 0x80;
                hi_ = 0xBF;
                if (--left_ == 0) {
                    const int cp = core::cp437_from_unicode(code_);
                    if (cp >= 0) out += char(cp);
                }
                continue;
            }
            left_ = 0;  // broken off: what came of it is dropped, and this byte starts afresh
            lo_ = 0x80;
            hi_ = 0xBF;
        }
        start(b, out);
    }
}

// ---- cursor_report ----------------------------------------------------------------------------

void cursor_report::drop_held() {
    held_.clear();
    report_.reset();
    digits_ = 0;
}

void cursor_report::take(std::string_view in, std::string& out) {
    for (const char ch : in) {
        if (phase_ == phase::taken) {
            out += ch;
            continue;
        }
        if (skipping_) {
            if ((ch >= '0' && ch <= '9') || ch == ';') continue;
            skipping_ = false;
            if (ch == 'R') continue;
        }
        held_ += ch;
        switch (report_.feed(uint8_t(ch))) {
        case byte_pattern::step::complete:
            if (phase_ == phase::waiting) {
                rows_[answers_] = report_.number(0);
                columns_[answers_] = report_.number(1);
                ++answers_;
            }
            if (++reports_ >= questions_) phase_ = phase::taken;
            drop_held();
            break;
        case byte_pattern::step::partial:
            digits_ = ch >= '0' && ch <= '9' ? digits_ + 1 : 0;
            if (digits_ > most_digits) {
                drop_held();
                skipping_ = true;
            }
            break;
        case byte_pattern::step::none: {
            const size_t keep = report_.matching() ? 1 : 0;
            out.append(held_, 0, held_.size() - keep);
            held_.erase(0, held_.size() - keep);
            digits_ = 0;
            break;
        }
        }
    }
}

void cursor_report::release(std::string& out) {
    out += held_;
    drop_held();
}

void cursor_report::give_up(std::string& out) {
    release(out);
    if (phase_ == phase::waiting) phase_ = phase::late;
}

}  // namespace pc
