// A screen as text: its glyphs and attributes, a row or all 25 rows.
#pragma once

#include <string>

#include "console/screen.h"

namespace folio {

// One screen row as UTF-8 glyphs (0x00 as a space).
std::string row_text(const ScreenBuffer& s, int row);
// One screen row as hex: character then attribute byte for each cell.
std::string row_cells(const ScreenBuffer& s, int row);
// The 25 rows of glyphs, one a line.
std::string screen_text(const ScreenBuffer& s);
// The 25 rows of attributes, two hex digits a cell, one row a line.
std::string screen_attrs(const ScreenBuffer& s);

}  // namespace folio
