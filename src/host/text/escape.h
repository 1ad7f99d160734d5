// Messages that quote what a user gave (a source line, a document's name
// for a program, a file name) reach a terminal; quoted bytes must not be
// able to drive it. Every message line that folio prints on standard error,
// and every line of a report, passes through here.
#pragma once

#include <string>
#include <string_view>

namespace folio {

// `text` with what a terminal would act on, or a reader not see, written
// out instead: the C0 controls and DEL as \t, \n, \r or \xHH; the C1
// controls, the bidirectional controls and the line and paragraph
// separators as \uHHHH; a byte that is not part of well-formed UTF-8 as
// \xHH (a code page 437 byte such as 0x9B, CSI on an 8-bit terminal).
// Everything else, UTF-8 included, stays; a backslash stays as it is, so
// that folio's own messages about escapes read unchanged.
std::string escape_text(std::string_view text);

// One line on standard error: escape_text(line) and a line feed, written
// at once.
void print_error(std::string_view line);

}  // namespace folio
