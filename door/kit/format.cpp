// The kit's formatter: fields in std::format's syntax, filled from a list of arguments; and
// the colour codes a door writes inside its texts.
#include <cstdint>

#include "tolmec/format.hpp"

namespace tolmec {

namespace {

// Fills the {} fields of a format text from an argument list and returns the finished string.
// vformat walks the text once; for a field it has parse_options turn what follows the colon into
// this struct, render make the argument's bare text, and pad append that text at the field's
// width. render also reports whether the text is a number, which pad needs to choose the side and
// to zero-fill. A field that cannot be parsed or filled raises no error: it is copied to the
// output as written.
struct field_options {
    char fill = ' ';
    char align = 0;  // '<', '>', '^', or 0 for the kind's own
    bool zero = false;
    size_t width = 0;
    char type = 0;
};

bool is_align(char c) { return c == '<' || c == '>' || c == '^'; }

// [[fill]align][0][width][type]; false when anything else is in it.
bool parse_options(std::string_view s, field_options& f) {
    size_t i = 0;
    // Tested before the one-character form, so an align character can itself be the fill: "<>5"
    // fills with '<', aligns right and is 5 wide.
    if (s.size() >= 2 && is_align(s[1])) {
        f.fill = s[0];
        f.align = s[1];
        i = 2;
    } else if (!s.empty() && is_align(s[0])) {
        f.align = s[0];
        i = 1;
    }
    // The first 0 is a flag and not a digit of the width: "04" sets zero and then reads width 4.
    if (i < s.size() && s[i] == '0') {
        f.zero = true;
        ++i;
    }
    // The limit is tested after each digit, so the width gets no higher than 10009 and cannot
    // overflow, however long the run of digits.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        f.width = f.width * 10 + size_t(s[i] - '0');
        if (f.width > 1000) return false;  // no field is wider than a screen's worth of them
    }
    // Takes one character of whatever kind; render decides whether it suits the argument. Anything
    // after it fails the field, so ".2f" is refused: '.' becomes the type and "2f" is left over.
    if (i < s.size()) f.type = s[i++];
    return i == s.size();
}

std::string digits(uint64_t v, char type) {
    const unsigned base = type == 'x' || type == 'X' ? 16 : type == 'o' ? 8 : type == 'b' ? 2 : 10;
    const char* set = type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    // The lowest digit comes out first, so each goes in at the front. The test stands at the end
    // so that 0 still gives "0".
    do {
        out.insert(out.begin(), set[v % base]);
        v /= base;
    } while (v != 0);
    return out;
}

// The argument as text for the field's options; false when the two do not go together.
bool render(const format_arg& a, const field_options& f, std::string& out, bool& number) {
    number = false;
    switch (a.type()) {
    case format_arg::kind::text:
        if (f.type != 0 && f.type != 's') return false;
        out = a.as_text();
        return true;
    case format_arg::kind::boolean:
        if (f.type != 0 && f.type != 's') return false;
        out = a.as_unsigned() ? "true" : "false";
        return true;
    case format_arg::kind::character:
        if (f.type == 0 || f.type == 'c') {
            out = std::string(1, char(a.as_unsigned()));
            return true;
        }
        break;
    default:
        break;
    }
    if (f.type == 'c') {
        out = std::string(1, char(a.type() == format_arg::kind::signed_int ? a.as_signed() : int64_t(a.as_unsigned())));
        return true;
    }
    if (f.type != 0 && f.type != 'd' && f.type != 'x' && f.type != 'X' && f.type != 'o' && f.type != 'b') return false;
    number = true;
    if (a.type() == format_arg::kind::signed_int && a.as_signed() < 0)
        out = '-' + digits(0 - uint64_t(a.as_signed()), f.type);
    else
        out = digits(a.type() == format_arg::kind::signed_int ? uint64_t(a.as_signed()) : a.as_unsigned(), f.type);
    return true;
}

void pad(std::string& out, const std::string& text, const field_options& f, bool number) {
    if (text.size() >= f.width) {
        out += text;
        return;
    }
    const size_t room = f.width - text.size();
    // Zeros go between the sign and the digits: -5 in {:04} becomes "-005". An explicit alignment
    // switches this off, and the fill character pads instead.
    if (number && f.zero && f.align == 0) {
        const size_t sign = text[0] == '-' ? 1 : 0;
        out += text.substr(0, sign);
        out.append(room, '0');
        out += text.substr(sign);
        return;
    }
    const char align = f.align != 0 ? f.align : number ? '>' : '<';
    // When centring, an odd space goes to the right: 3 spare columns give 1 before and 2 after.
    const size_t before = align == '>' ? room : align == '^' ? room / 2 : 0;
    out.append(before, f.fill);
    out += text;
    out.append(room - before, f.fill);
}

}  // namespace

std::string vformat(std::string_view fmt, std::span<const format_arg> args) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        const char c = fmt[i];
        if ((c == '{' || c == '}') && i + 1 < fmt.size() && fmt[i + 1] == c) {
            out += c;
            ++i;
            continue;
        }
        const size_t close = c == '{' ? fmt.find('}', i) : std::string_view::npos;
        if (close == std::string_view::npos) {
            out += c;
            continue;
        }
        const std::string_view field = fmt.substr(i + 1, close - i - 1);
        const size_t colon = field.find(':');
        const std::string_view index = field.substr(0, colon);
        field_options opts;
        // A field without an index takes the next argument. One with an index leaves that count
        // alone, so "{1}{}" with a and b gives "ba".
        size_t n = next;
        bool ok = colon == std::string_view::npos || parse_options(field.substr(colon + 1), opts);
        if (!index.empty()) {
            n = 0;
            for (char d : index) {
                if (d < '0' || d > '9' || n > 1000) ok = false;
                n = n * 10 + size_t(d - '0');
            }
        }
        std::string text;
        bool number = false;
        if (ok && n < args.size() && render(args[n], opts, text, number)) {
            pad(out, text, opts, number);
            // Moves on only after a success, so a faulty field uses up no argument.
            if (index.empty()) next = n + 1;
        } else {
            out += fmt.substr(i, close - i + 1);  // as it stands, so the mistake shows
        }
        i = close;
    }
    return out;
}

// ---- Colour codes ----------------------------------------------------------------------

namespace {

enum class code_state : uint8_t { text, bar, digit };

enum class code_action : uint8_t {
    copy,          // an ordinary byte
    hold,          // a bar: maybe a code begins
    literal_bar,   // the second bar of "||"
    digit,         // the code's first digit
    code,          // its second: the code is whole
    release_copy,  // not a code after all: what was held as it stands, then this byte
    release_hold,  // likewise, and this byte is a bar that may begin one
};

struct code_transition {
    code_state from;
    char lo, hi;
    code_action act;
    code_state to;
};

// First matching row for the state wins; each state ends with a row for any byte.
constexpr code_transition code_transitions[] = {
    {code_state::text, '|', '|', code_action::hold, code_state::bar},
    {code_state::text, '\0', '\xff', code_action::copy, code_state::text},
    {code_state::bar, '|', '|', code_action::literal_bar, code_state::text},
    {code_state::bar, '0', '9', code_action::digit, code_state::digit},
    {code_state::bar, '\0', '\xff', code_action::release_copy, code_state::text},
    {code_state::digit, '0', '9', code_action::code, code_state::text},
    {code_state::digit, '|', '|', code_action::release_hold, code_state::bar},
    {code_state::digit, '\0', '\xff', code_action::release_copy, code_state::text},
};

const code_transition& code_step(code_state st, char c) {
    const uint8_t b = uint8_t(c);
    for (const code_transition& t : code_transitions)
        if (t.from == st && b >= uint8_t(t.lo) && b <= uint8_t(t.hi)) return t;
    return code_transitions[1];  // not reached: every state has a row for any byte
}

constexpr int foreground_codes = 16, last_code = 23;
// The PC's colour order (blue first) to ANSI's (red first).
constexpr char ansi_colour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

struct code_colours {
    int fg = 7, bg = 0;  // PC colour numbers

    std::string sequence() const {
        std::string s = "\x1b[0;";
        if (fg >= 8) s += "1;";
        s += '3';
        s += ansi_colour[fg & 7];
        s += ";4";
        s += ansi_colour[bg];
        s += 'm';
        return s;
    }
};

}  // namespace

std::string colour_codes(std::string_view text, bool ansi) {
    std::string out;
    out.reserve(text.size());
    code_state st = code_state::text;
    code_colours colours;
    char first = 0;
    for (const char c : text) {
        const code_transition& t = code_step(st, c);
        switch (t.act) {
        case code_action::copy: out += c; break;
        case code_action::hold: break;
        case code_action::literal_bar: out += '|'; break;
        case code_action::digit: first = c; break;
        case code_action::code: {
            const int n = (first - '0') * 10 + (c - '0');
            if (n > last_code) {
                out += '|';
                out += first;
                out += c;
                break;
            }
            if (n < foreground_codes)
                colours.fg = n;
            else
                colours.bg = n - foreground_codes;
            if (ansi) out += colours.sequence();
            break;
        }
        case code_action::release_copy:
        case code_action::release_hold:
            out += '|';
            if (st == code_state::digit) out += first;
            if (t.act == code_action::release_copy) out += c;
            break;
        }
        st = t.to;
    }
    if (st != code_state::text) out += '|';
    if (st == code_state::digit) out += first;
    return out;
}

}  // namespace tolmec
