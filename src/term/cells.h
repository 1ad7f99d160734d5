// How one cell of the PC screen shows in a terminal: its glyph, in Unicode
// or as the closest ASCII / line-drawing character, and its attribute byte
// as terminal colours and video attributes. Pure tables, no terminal I/O.
#pragma once

#include <cstdint>

#include "console/screen.h"

namespace folio {

// The glyph of code page 437 byte b for a Unicode terminal. Never a control
// character: 0x00 and 0xFF (blanks on the PC) are spaces.
char32_t cell_glyph(uint8_t b);

// The glyph for a terminal that cannot show Unicode.
struct GlyphFallback {
  char ascii;  // printable ASCII (0x20-0x7E), always set
  char acs;    // the VT100 line-drawing character to use instead, or 0
};
GlyphFallback cell_fallback(uint8_t b);

enum class ColourDepth : uint8_t {
  kMono,  // no colours: monochrome mode 7 attributes
  k8,     // eight colours: bright foregrounds are bold
  k16,    // sixteen colours or more
};

// An attribute byte as the terminal shows it. Colours are terminfo colour
// numbers (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan,
// 7 white, +8 bright); with kMono they are unused.
struct CellStyle {
  uint8_t fg = 7;
  uint8_t bg = 0;
  bool bold = false;
  bool blink = false;
  bool underline = false;
  bool reverse = false;
  bool dim = false;
  bool invisible = false;  // drawn as a blank
  friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

// `can_blink`: the terminal has a blink attribute. Blinking cells (the
// search's match) are underlined as well, reversed where already
// underlined: many terminals that claim blink do not show it, or not by
// default, and the match must stand out all the same.
// Text in its own background's colour cannot be seen: it is drawn as a
// blank, so that no pair ever needs the same colour twice but for bright
// black on black with eight colours, which is dim white instead. Colour
// pair 0 (the terminal's own colours) is thus never needed.
CellStyle cell_style(Attr a, ColourDepth depth, bool can_blink);

}  // namespace folio
