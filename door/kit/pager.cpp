// The kit's pager: bytes counted into the caller's rows and columns by the text scanner,
// wrapped at the caller's width, with the prompt between pages.
#include "tolmec/pager.hpp"

#include <algorithm>
#include <vector>

#include "door/dos_file.h"
#include "door/kit/kit.h"
#include "door/kit/screen.h"
#include "tolmec/screen.hpp"

namespace tolmec {

namespace {

using kit::tab_width;
using kit::text_byte;

// Output goes to the caller in pieces of about this size, so a long text keeps the idle
// timer quiet and the session's end is seen between pieces.
constexpr size_t piece_size = 1024;
constexpr uint16_t file_block = 2000;
constexpr char ctrl_z = 0x1A;

class pager {
public:
    pager(session& door, const pager_options& options)
        : door_(door), options_(options), width_(screen_or_default(door).columns), page_(page_rows(door)),
          ansi_(door.graphics()) {
        if (width_ < 1) width_ = 1;
    }

    // False once the caller has stopped or the session has ended.
    bool feed(std::string_view bytes) {
        for (const char c : bytes) {
            if (result_ != page_result::shown) return false;
            byte(uint8_t(c));
        }
        return result_ == page_result::shown;
    }

    page_result finish() {
        flush();
        if (result_ == page_result::shown && !door_.online()) result_ = page_result::ended;
        return result_;
    }

private:
    void byte(uint8_t b) {
        if (page_full_ && !ask()) return;
        const text_byte kind = scan_.feed(b);
        const bool after_cr = last_ == text_byte::cr;
        last_ = kind;
        switch (kind) {
        case text_byte::glyph: glyph(char(b)); break;
        case text_byte::tab:
            for (int n = tab_width - column_ % tab_width; n > 0 && result_ == page_result::shown; --n) glyph(' ');
            break;
        case text_byte::cr:
            put('\r');
            column_ = 0;
            break;
        case text_byte::lf:
            if (!after_cr) put('\r');
            put('\n');
            end_row();
            break;
        case text_byte::backspace:
            put(char(b));
            column_ = std::max(column_ - 1, 0);
            break;
        case text_byte::form_feed:
            put(char(b));
            column_ = rows_ = 0;
            break;
        case text_byte::control:
            if (b != 0) put(char(b));  // a NUL would end the text write() is given
            break;
        case text_byte::sequence:
            if (ansi_) put(char(b));
            break;
        case text_byte::csi_final: sequence_end(char(b)); break;
        }
    }

    void glyph(char c) {
        if (column_ >= width_) {
            put('\r');
            put('\n');
            end_row();
            if (page_full_ && !ask()) return;
        }
        put(c);
        ++column_;
    }

    void sequence_end(char final) {
        if (final == 'C') {
            const int n = std::min(scan_.first_param(1), std::max(width_ - column_, 0));
            if (ansi_) {
                put(final);
            } else {
                for (int i = 0; i < n; ++i) put(' ');  // the columns a plain terminal is not told to skip
            }
            column_ += n;
            return;
        }
        if (ansi_) put(final);
        if (final == 'J' && scan_.first_param(0) == 2) rows_ = 0;  // a clear screen: nothing is left to read
    }

    void end_row() {
        column_ = 0;
        ++rows_;
        if (page_ > 0 && !continuous_ && rows_ >= page_) page_full_ = true;
    }

    void put(char c) {
        out_ += c;
        if (out_.size() >= piece_size) flush();
    }

    void flush() {
        if (!out_.empty()) {
            // All of it through the console's ANSI driver, as show_file sends a file, so the
            // sysop's screen keeps the text's colours from piece to piece.
            s_putstd(out_.c_str());
            out_.clear();
            reset_inactivity();
        }
        if (!door_.online()) result_ = page_result::ended;
    }

    // The prompt on the row after the page; false when the caller stops or is gone.
    bool ask() {
        page_full_ = false;
        rows_ = 0;
        flush();
        if (result_ != page_result::shown) return false;
        door_.write(options_.prompt);
        for (;;) {
            const key k = door_.read_key();
            if (k.code == key_code::none) {
                result_ = page_result::ended;
                return false;
            }
            const char c = k.code == key_code::character ? char(k.ch & ~0x20) : 0;  // either case
            if (k.code == key_code::escape || c == 'N' || c == 'Q') {
                result_ = page_result::stopped;
                break;
            }
            if (c == 'C') continuous_ = true;
            if (k.code == key_code::enter || c == 'Y' || c == 'C' || (k.code == key_code::character && k.ch == ' '))
                break;
        }
        std::string erase(size_t(columns(options_.prompt)) + 2, ' ');
        erase.front() = erase.back() = '\r';
        door_.write(erase);
        return result_ == page_result::shown;
    }

    session& door_;
    const pager_options& options_;
    int width_, page_;
    bool ansi_;
    kit::text_scanner scan_;
    text_byte last_ = text_byte::glyph;
    int column_ = 0, rows_ = 0;
    bool page_full_ = false, continuous_ = false;
    page_result result_ = page_result::shown;
    std::string out_;
};

// A name whose last part has no dot names a pair.
bool has_extension(std::string_view name) {
    const size_t part = name.find_last_of("\\/");
    return name.find('.', part == std::string_view::npos ? 0 : part + 1) != std::string_view::npos;
}

}  // namespace

int page_rows(const session& door) {
    if (door.page_length() == 0) return 0;
    const int fits = std::max(screen_or_default(door).rows - 1, 1);
    return std::min(door.page_length(), fits);
}

page_result page_text(session& door, std::string_view text, const pager_options& options) {
    if (!door.online()) return page_result::ended;
    pager p(door, options);
    p.feed(text);
    return p.finish();
}

page_result page_lines(session& door, std::span<const std::string> lines, const pager_options& options) {
    if (!door.online()) return page_result::ended;
    pager p(door, options);
    for (const std::string& line : lines)
        if (!p.feed(line) || !p.feed("\r\n")) break;
    return p.finish();
}

page_result page_file(session& door, std::string_view name, const pager_options& options) {
    if (!door.online()) return page_result::ended;
    std::vector<std::string> tries = {std::string(name)};
    if (!has_extension(name)) {
        const bool ansi = door.graphics();
        tries = {std::string(name) + (ansi ? ".ANS" : ".ASC"), std::string(name) + (ansi ? ".ASC" : ".ANS")};
    }
    int16_t handle = -1;
    for (const std::string& t : tries) {
        if (t.find('\0') != std::string::npos) continue;
        handle = dos_open(t.c_str(), 0x40);  // read, deny none: a file open elsewhere still shows
        if (handle >= 0) break;
    }
    if (handle < 0) return page_result::no_file;
    pager p(door, options);
    std::string block(file_block, '\0');
    for (;;) {
        const uint16_t got = read_block(handle, block.data(), file_block);
        if (got == 0) break;
        const std::string_view text(block.data(), got);
        const size_t end = text.find(ctrl_z);
        if (!p.feed(text.substr(0, end)) || end != std::string_view::npos) break;
    }
    dos_close(handle);
    return p.finish();
}

}  // namespace tolmec
