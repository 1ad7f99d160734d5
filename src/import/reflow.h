// Filling lines: runs of inline text, each with its link, broken into
// lines of a width at blanks, without hyphenation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "import/book.h"

namespace folio::import {

// Code page 437 text; '\n' is a forced line break, kGlue a blank that does
// not break.
struct Run {
  std::string text;
  int link = -1;
};

// Whether a code page 437 byte is part of a word: a letter or a digit.
bool word_byte(char c);

// Ends a row whose text goes on in the next one (↓).
inline constexpr char kContinued = '\x19';

// The runs as lines of at most `width` columns. Blanks are collapsed; a
// word longer than a line goes on below after kContinued. No lines for
// runs without a word.
std::vector<Line> reflow(const std::vector<Run>& runs, int width);

// A line wider than `width` as rows of at most `width` columns: each but
// the last ends with kContinued (after a blank where it broke between
// words) and keeps the next on its page; the rows after the first are
// indented two columns past the line's own indent.
std::vector<Line> wrap_line(Line line, int width);

// Every line of `lines` wider than `width` wrapped; returns how many were.
int wrap_lines(std::vector<Line>& lines, int width);

// Lines that stand as they are (code, preformatted text): tabs expanded,
// those wider than `width` wrapped. `wrapped` counts them, and
// `first_wide` (unless already set, >= 0) gets the first one's index.
std::vector<Line> keep_lines(std::string_view text, int width, int& wrapped, int& first_wide);

// The plain text of runs, blanks collapsed: a table cell, a heading.
std::string plain_text(const std::vector<Run>& runs);

}  // namespace folio::import
