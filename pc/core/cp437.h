// Code page 437 and Unicode: the one table both the sysop's screen and the caller's line
// go by, with UTF-8 for it and the way back for what a terminal types.
#pragma once

#include <cstdint>
#include <string>

namespace pc::core {

char32_t cp437_to_unicode(uint8_t byte);
std::string cp437_to_utf8(uint8_t byte);
// The CP437 byte from 80h up that shows `u`, or -1. Below 80h a character is its own
// byte, and the glyphs of the control bytes are never taken as the controls.
int cp437_from_unicode(char32_t u);
// `u` (below U+10000, as every CP437 character is) in UTF-8, appended to `out`.
void append_utf8(char32_t u, std::string& out);

}  // namespace pc::core
