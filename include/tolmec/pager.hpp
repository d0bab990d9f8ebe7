// The kit's pager: text a page at a time, counted as the caller sees it. Colour and cursor
// sequences take no column, a line longer than the caller's screen is wide goes on to the
// next row, and a page is as many rows as fit above the prompt on the caller's screen (no
// more than the drop file's page length). For a file, an ANSI and plain pair, or text the
// door made.
//
//   std::vector<std::string> lines = ...;
//   if (tolmec::page_lines(door, lines) == tolmec::page_result::ended) return 1;
//
// Unlike session::show_file, which shows a file as Tolmec Door always has, the pager counts
// columns rather than bytes and asks with a single key.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tolmec/door.hpp"

namespace tolmec {

struct pager_options {
    // Between pages, on a row of its own, erased once answered. Y, Enter or the space bar
    // shows the next page; N, Q or Esc stops; C shows the rest without stopping.
    std::string prompt = "More: (Y)es, (N)o, (C)ontinuous? ";
};

enum class page_result : uint8_t {
    shown,    // all of it
    stopped,  // the caller said no more at a prompt
    ended,    // the session ended on the way
    no_file,  // page_file: no file by that name (nothing was sent)
};

// Rows a page has for this caller now: their screen's rows less one for the prompt (24
// rows when their line does not say), and no more than page_length(); 0 (never stop)
// when the page length is 0.
int page_rows(const session& door);

// Text as write() takes it: CP437 bytes, lines ended by CR LF (a lone LF is sent as CR LF),
// ANSI sequences for a caller with graphics. A caller without graphics is sent none of
// the sequences (a cursor-forward becomes its blanks). Lines wider than the caller's
// screen are cut at its width and go on on the next row; a tab goes to the next multiple
// of 8. Counting starts at the cursor, as the first row. Colour codes (|14) need
// colour_codes() first.
page_result page_text(session& door, std::string_view text, const pager_options& options = {});
// Each line followed by CR LF, paged as one text.
page_result page_lines(session& door, std::span<const std::string> lines, const pager_options& options = {});
// A file from the door's directory, up to a Ctrl-Z (what follows one, such as an ANSI
// artist's SAUCE record, is not text). A name with no extension is a pair: NAME.ANS for a
// caller with graphics, NAME.ASC for one without, each falling back on the other.
page_result page_file(session& door, std::string_view name, const pager_options& options = {});

}  // namespace tolmec
