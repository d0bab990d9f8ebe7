// Formatted text for doors: std::format's field syntax over std::string, for compilers
// without <format> (g++ 12) and with no exceptions; colour codes inside a text.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace tolmec {

// One value for a format field: a number, a character, a truth value or text (CP437 bytes).
class format_arg {
public:
    enum class kind { boolean, character, signed_int, unsigned_int, text };

    // Implicit on purpose: format() turns each value it is given into one of these.
    template <std::integral T>
    format_arg(T v) {
        if constexpr (std::is_same_v<T, bool>) {
            kind_ = kind::boolean;
            unsigned_ = v ? 1 : 0;
        } else if constexpr (std::is_same_v<T, char>) {
            kind_ = kind::character;
            unsigned_ = uint8_t(v);
        } else if constexpr (std::is_signed_v<T>) {
            kind_ = kind::signed_int;
            signed_ = v;
        } else {
            kind_ = kind::unsigned_int;
            unsigned_ = v;
        }
    }
    format_arg(std::string_view text) : kind_(kind::text), text_(text) {}
    format_arg(const char* text) : kind_(kind::text), text_(text ? text : "") {}
    format_arg(const std::string& text) : kind_(kind::text), text_(text) {}

    kind type() const { return kind_; }
    int64_t as_signed() const { return signed_; }       // for kind::signed_int
    uint64_t as_unsigned() const { return unsigned_; }  // unsigned_int, character, boolean (0 or 1)
    std::string_view as_text() const { return text_; }  // for kind::text; it refers to the caller's text

private:
    kind kind_;
    int64_t signed_ = 0;
    uint64_t unsigned_ = 0;
    std::string_view text_;
};

// `fmt` with each field replaced by an argument, as std::vformat does:
//   {}  the next argument      {2}  argument 2 (from 0)     {{ and }}  a brace
//   {:opts}  with opts = [[fill]align][0][width][type]; align is < > or ^ (text and
//   characters go left by default, numbers right); 0 pads numbers with zeros after the
//   sign; type is d, x, X, b or o for numbers, c for a number as its character, s for text.
// Never fails: a field whose argument is missing, or whose options it cannot read, is written
// as it stands, so the mistake shows on the screen rather than ending the door.
std::string vformat(std::string_view fmt, std::span<const format_arg> args);

// vformat over the given values: format("{:>3} {}", minutes, name).
template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return vformat(fmt, {});
    } else {
        const format_arg list[] = {format_arg(args)...};
        return vformat(fmt, std::span<const format_arg>(list, sizeof...(Args)));
    }
}

// Colour codes inside a text: a bar and two digits, easy to type and rare in ordinary text.
//   |00 to |15  the foreground, in the PC's order: |00 black, |01 blue, |02 green, |03 cyan,
//               |04 red, |05 magenta, |06 brown, |07 grey, |08 dark grey ... |14 yellow, |15 white
//   |16 to |23  the background: |16 black, |17 blue ... |23 grey; the foreground stays
//   ||          a bar itself
// Any other bar (a bar before a blank, a letter or a number past 23) is ordinary text. With
// `ansi` the codes become ANSI colour sequences, each setting the whole colour (a text starts
// from grey on black); without, they are taken out, for a caller with no graphics. Codes are
// turned in the format string before the fields are filled, so what the caller typed never
// becomes a colour:  door.print(tolmec::colour_codes("|14{}|07 votes", door.graphics()), n).
std::string colour_codes(std::string_view text, bool ansi);

}  // namespace tolmec
