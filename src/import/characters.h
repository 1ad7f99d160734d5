// Text from the outside world into code page 437: what the code page has
// is kept, what a reader expects to see is transliterated (curly quotes,
// dashes, ellipsis, ligatures, letters with accents it lacks), and the rest
// becomes '?', each place reported once a line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folio::import {

// A line's characters that code page 437 cannot show, even transliterated.
struct CharacterWarning {
  int line = 0;    // from 1
  int column = 0;  // of the first one, from 1, in characters
  std::string characters;  // UTF-8, each once, in order of appearance
};

// The byte that stands for a non-breaking space while text is laid out:
// a blank that never breaks a line. Written out as a plain blank.
inline constexpr char kGlue = '\xFF';

// UTF-8 (malformed bytes taken as Latin-1, as old files often are) into
// code page 437 bytes. Control characters become blanks, except LF and
// TAB, which are kept for the caller to lay out. Never yields the bytes
// that end or break a page's line (CR, LF other than the input's own, NUL).
std::string to_cp437(std::string_view utf8);
// The same, appended to `out`.
void append_cp437(std::string_view utf8, std::string& out);

// to_cp437 on one line: line ends and tabs as blanks (a file's name as a
// title).
std::string to_cp437_line(std::string_view utf8);

// The same rules, reporting instead of converting: one warning per line
// that holds characters which only '?' can stand for.
std::vector<CharacterWarning> untranslatable_characters(std::string_view utf8);

}  // namespace folio::import
