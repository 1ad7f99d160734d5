// Filling lines: runs of inline text, each with its link, broken into
// lines of a width at blanks, without hyphenation.
#pragma once

#include <string>
#include <vector>

#include "import/book.h"

namespace folio::import {

// Code page 437 text; '\n' is a forced line break, kGlue a blank that does
// not break.
struct Run {
  std::string text;
  int link = -1;
};

// The runs as lines of at most `width` columns. Blanks are collapsed; a
// word longer than a line is cut. No lines for runs without a word.
std::vector<Line> reflow(const std::vector<Run>& runs, int width);

// Lines that stand as they are (code, preformatted text): tabs expanded,
// each cut with a mark at `width` columns. `cut` counts the lines cut.
std::vector<Line> keep_lines(const std::string& text, int width, int& cut);

// The plain text of runs, blanks collapsed: a table cell, a heading.
std::string plain_text(const std::vector<Run>& runs);

}  // namespace folio::import
