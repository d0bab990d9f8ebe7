// The kit's formatter: fields in std::format's syntax, filled from a list of arguments.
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
        // Only the low byte of a number is kept, so 321 prints as 'A' (65).
        out = std::string(1, char(a.type() == format_arg::kind::signed_int ? a.as_signed() : int64_t(a.as_unsigned())));
        return true;
    }
    if (f.type != 0 && f.type != 'd' && f.type != 'x' && f.type != 'X' && f.type != 'o' && f.type != 'b') return false;
    number = true;
    // Negating as unsigned keeps the most negative 64-bit value defined, where a signed negation
    // would overflow. The sign goes before the digits in every base: -255 as 'x' is "-ff".
    if (a.type() == format_arg::kind::signed_int && a.as_signed() < 0)
        out = "-" + digits(0 - uint64_t(a.as_signed()), f.type);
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

}  // namespace tolmec
