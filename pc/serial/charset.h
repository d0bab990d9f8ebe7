// The caller's character set on a serial line: the door's CP437 bytes as UTF-8 on the
// wire and the caller's UTF-8 back as CP437, the home after a clear, and the terminal's
// answer to the question asked at connect. Pure filters, so tested by tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

enum class line_charset { cp437, utf8, ask };

// A fixed byte string looked for in a stream, one byte at a time. A '#' in it stands for
// a run of one or more digits, whose values are kept (the first two).
class byte_pattern {
public:
    explicit constexpr byte_pattern(std::string_view p) : pattern_(p) {}
    enum class step { partial, complete, none };  // none: the bytes so far match nothing
    step feed(uint8_t b);
    bool matching() const { return pos_ > 0; }  // after `none`: the byte began a new match
    // Part of a match is in, not all of it: a byte unlike the pattern's first may matter.
    bool midway() const { return pos_ > 0 && pos_ < pattern_.size(); }
    uint32_t number(int i) const { return numbers_[i]; }
    void reset() { *this = byte_pattern(pattern_); }

private:
    step advance(uint8_t b);
    std::string_view pattern_;
    size_t pos_ = 0;
    bool in_digits_ = false;
    int count_ = 0;
    uint32_t numbers_[2] = {};
};

// The door's bytes on their way to the caller, before telnet. A clear (ESC [2J) is
// followed by ESC [H: ANSI.SYS homed the cursor on a clear, VT-style terminals do not.
class line_encoder {
public:
    bool utf8 = false;
    // Controls (00h-1Fh, 7Fh) stay controls, so sequences pass untouched; the other bytes
    // become their CP437 characters in UTF-8.
    void put(uint8_t byte, std::string& out);
    static constexpr size_t most_per_byte = 4;  // the J of a clear, and ESC [ H
    // How many bytes from the front `put` would pass on as they are, one for one, with the
    // clear watcher left as it is: no ESC, and with UTF-8 no byte past ASCII. A caller may
    // copy those in one go.
    size_t plain_prefix(const uint8_t* bytes, size_t n) const;

private:
    static constexpr std::string_view clear_sequence = "\x1b[2J";
    byte_pattern clear_{clear_sequence};
};

// The caller's UTF-8 as CP437 bytes, after telnet. ASCII stays ASCII; a character
// CP437 lacks, a broken sequence, an overlong one or a surrogate gives nothing.
class utf8_decoder {
public:
    void decode(std::string_view in, std::string& out);

private:
    void start(uint8_t b, std::string& out);
    char32_t code_ = 0;
    uint8_t left_ = 0;                 // continuation bytes still to come
    uint8_t lo_ = 0x80, hi_ = 0xBF;  // the range the next one must be in
};

// The question put to the terminal at connect: CR, a two-byte character (no byte of it a
// C1 control an 8-bit terminal would act on) and a cursor position request. A UTF-8
// terminal reports column 2, an 8-bit one column 3; what it drew is then blanked.
constexpr std::string_view charset_question = "\r\xC3\xA9\x1b[6n";
constexpr std::string_view charset_question_erase = "\r      \r";  // ESC [6n shown as text, too
constexpr uint32_t utf8_answer_column = 2;

// The terminal's cursor position report taken out of the caller's input; the other bytes
// go on to the door. One question was asked, so one report is taken, whenever it comes.
class cursor_report {
public:
    // A report's numbers have at most five digits (a screen of 99999 rows), so one is at
    // most 14 bytes: ESC [ 12345 ; 12345 R. A longer number is a caller's flood, not a
    // terminal's answer.
    static constexpr int most_digits = 5;

    // The bytes of `in` that are no part of the report, appended to `out`. The start of a
    // report is held for the rest of it, which may come with the next `in`.
    void take(std::string_view in, std::string& out);
    bool holding() const { return !held_.empty(); }
    // The rest did not come: the bytes held go on to the door.
    void release(std::string& out);
    // At the end of the wait: what is held goes on. A report that comes later is still
    // taken out, and answers nothing.
    void give_up(std::string& out);
    bool answered() const { return answered_; }
    bool taken() const { return phase_ == phase::taken; }  // in the wait or after it
    uint32_t column() const { return column_; }

private:
    enum class phase { waiting, late, taken };
    void drop_held();

    byte_pattern report_{"\x1b[#;#R"};
    std::string held_;
    phase phase_ = phase::waiting;
    int digits_ = 0;         // of the number held last
    bool skipping_ = false;  // the rest of a report too long to be one goes nowhere
    bool answered_ = false;  // within the wait
    uint32_t column_ = 0;
};

}  // namespace pc
