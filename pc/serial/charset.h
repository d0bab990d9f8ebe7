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
constexpr uint32_t utf8_answer_column = 2;

// The question of the terminal's size: the cursor saved, moved as far as the screen lets
// it go and its position asked, then put back. The report is the screen's rows and
// columns, and nothing stays drawn on a terminal that answers.
constexpr std::string_view size_question = "\x1b[s\x1b[999;999H\x1b[6n\x1b[u";
// What a terminal that does not take the sequences shows of the questions (the character,
// and an ESC as one column too), blanked from the row's start after the wait.
constexpr size_t charset_question_width = 6, size_question_width = 20;

// The terminal's cursor position reports taken out of the caller's input; the other bytes
// go on to the door. One report for each question asked, in their order, whenever it comes.
class cursor_report {
public:
    static constexpr int most_questions = 2;  // the character set, the screen's size
    explicit cursor_report(int questions = 1)
        : questions_(questions < 1 ? 1 : questions > most_questions ? most_questions : questions) {}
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
    // Every question was answered within the wait.
    bool answered() const { return answers_ == questions_; }
    int answers() const { return answers_; }  // within the wait, in the order asked
    bool taken() const { return phase_ == phase::taken; }  // all of them, in the wait or after it
    uint32_t row(int answer = 0) const { return rows_[answer]; }
    uint32_t column(int answer = 0) const { return columns_[answer]; }

private:
    enum class phase { waiting, late, taken };
    void drop_held();

    byte_pattern report_{"\x1b[#;#R"};
    std::string held_;
    phase phase_ = phase::waiting;
    int digits_ = 0;         // of the number held last
    bool skipping_ = false;  // the rest of a report too long to be one goes nowhere
    int questions_;
    int reports_ = 0;  // taken so far, in the wait or after it
    int answers_ = 0;  // within the wait
    uint32_t rows_[most_questions] = {}, columns_[most_questions] = {};
};

}  // namespace pc
