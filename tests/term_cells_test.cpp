// How the terminal shows a cell: code page 437 glyphs and their fallbacks,
// attribute bytes as colours, and where the screen lies in the terminal.
#include <gtest/gtest.h>

#include <cstring>

#include "console/cp437.h"
#include "term/cells.h"
#include "term/layout.h"

namespace folio {
namespace {

// Besides the range below 0x20 this takes in DEL (0x7F) and 0x80 to 0x9F, which terminals may also
// obey. 0xA0 is the first code point past that range, so ¢ (U+00A2), the glyph of byte 0x9B,
// passes although the byte's own value would not.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

TEST(CellGlyph, EveryByteShowsAsAPrintableGlyph) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    const char32_t g = cell_glyph(static_cast<uint8_t>(b));
    EXPECT_FALSE(is_control(g)) << "byte " << b;
    // These three bytes may show as a blank, so a single space could not map back to each of them.
    // They are left out of the round trip but still have to pass the control check above.
    if (b != 0x00 && b != 0xFF && b != 0x20) {
      EXPECT_NE(g, U' ') << "byte " << b;
      // The glyph types back as the same byte.
      EXPECT_EQ(unicode_to_cp437(g), b) << "byte " << b;
    }
  }
}

// The round trip above would still hold if two glyphs were swapped in both directions. These fixed
// pairs tie bytes to definite characters and so catch that.
TEST(CellGlyph, KnownGlyphs) {
  const struct {
    uint8_t b;
    char32_t g;
  } cases[] = {
      {0x00, U' '}, {0xFF, U' '},  {0x01, U'☺'}, {0x07, U'•'}, {0x1B, U'←'}, {0x18, U'↑'},
      {0x19, U'↓'}, {0x7F, U'⌂'},  {0x82, U'é'}, {0x9B, U'¢'}, {0xB3, U'│'}, {0xC9, U'╔'},
      {0xCD, U'═'}, {0xDB, U'█'},  {0xE1, U'ß'}, {0xFE, U'■'}, {0x41, U'A'},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_glyph(c.b), c.g) << "byte " << int{c.b};
}

// The fallback has two parts: an ASCII character, required for each byte, and an optional
// line-drawing letter, where 0 means there is none.
TEST(CellFallback, EveryByteHasPrintableAscii) {
  constexpr const char* kAcsLetters = "`afgijklmnopqrstuvwxyz{|}~0+,-.h";
  for (int b = 0; b < 256; ++b) {
    const GlyphFallback f = cell_fallback(static_cast<uint8_t>(b));
    EXPECT_GE(f.ascii, 0x20) << "byte " << b;
    EXPECT_LT(f.ascii, 0x7F) << "byte " << b;
    // Zero has to be ruled out first: strchr finds the string's terminator when asked for 0, so
    // the check below would pass without testing anything.
    if (f.acs != 0) {
      EXPECT_NE(std::strchr(kAcsLetters, f.acs), nullptr) << "byte " << b;
    }
  }
}

// Double and single lines share a letter because the alternate set has single lines only: 0xC9 and
// 0xDA both give 'l'. The ASCII side can still tell some apart, with '=' for 0xCD against '-' for
// 0xC4.
TEST(CellFallback, ClosestCharacters) {
  const struct {
    uint8_t b;
    char ascii;
    char acs;
  } cases[] = {
      {0x00, ' ', 0},   {0xFF, ' ', 0},   {0x41, 'A', 0},   {0x7E, '~', 0},   {0x1B, '<', 0},
      {0x1A, '>', 0},   {0x18, '^', 0},   {0x19, 'v', 0},   {0x07, '*', '~'}, {0x80, 'C', 0},
      {0x82, 'e', 0},   {0x85, 'a', 0},   {0x87, 'c', 0},   {0x90, 'E', 0},   {0xA4, 'n', 0},
      {0xB3, '|', 'x'}, {0xBA, '|', 'x'}, {0xC4, '-', 'q'}, {0xCD, '=', 'q'}, {0xDA, '+', 'l'},
      {0xBF, '+', 'k'}, {0xC0, '+', 'm'}, {0xD9, '+', 'j'}, {0xC9, '+', 'l'}, {0xBB, '+', 'k'},
      {0xC8, '+', 'm'}, {0xBC, '+', 'j'}, {0xC5, '+', 'n'}, {0xC3, '+', 't'}, {0xB4, '+', 'u'},
      {0xC2, '+', 'w'}, {0xC1, '+', 'v'}, {0xB0, ':', 'a'}, {0xDB, '#', '0'}, {0xF1, '+', 'g'},
      {0xF8, 'o', 'f'}, {0xE3, 'p', '{'}, {0xF2, '>', 'z'}, {0xF3, '<', 'y'},
  };
  for (const auto& c : cases) {
    const GlyphFallback f = cell_fallback(c.b);
    EXPECT_EQ(f.ascii, c.ascii) << "byte " << int{c.b};
    EXPECT_EQ(f.acs, c.acs) << "byte " << int{c.b};
  }
}

// The flags are positional and default to false, so a table row spells them out only up to the
// last one it sets. Mind that dim is the last parameter although it is assigned first.
CellStyle style(uint8_t fg, uint8_t bg, bool bold = false, bool blink = false, bool underline = false,
                bool reverse = false, bool invisible = false, bool dim = false) {
  CellStyle s;
  s.dim = dim;
  s.fg = fg;
  s.bg = bg;
  s.bold = bold;
  s.blink = blink;
  s.underline = underline;
  s.reverse = reverse;
  s.invisible = invisible;
  return s;
}

// The low four bits are the text colour, bits 4 to 6 the background and bit 7 blink. The order
// change swaps the bits for 1 and 4 and keeps the bright 8. For example, 0x9E has text 14 = 8 + 6,
// which becomes 8 + 3 = 11, and background 1, which becomes 4, with blink set. With eight colours
// the 8 turns into bold instead, except that 0x08 becomes dim 7, not bold 0.
TEST(CellStyle, AttributeBytes) {
  const struct {
    Attr a;
    ColourDepth depth;
    bool can_blink;
    CellStyle want;
  } cases[] = {
      // PC colour order to curses order: blue 1 is curses 4, brown 6 is yellow 3.
      {0x07, ColourDepth::k16, true, style(7, 0)},
      {0x1F, ColourDepth::k16, true, style(15, 4)},
      {0x06, ColourDepth::k16, true, style(3, 0)},
      {0x0E, ColourDepth::k16, true, style(11, 0)},
      {0x4A, ColourDepth::k16, true, style(10, 1)},
      {0x35, ColourDepth::k16, true, style(5, 6)},
      {0x70, ColourDepth::k16, true, style(0, 7)},
      {0x08, ColourDepth::k16, true, style(8, 0)},
      {0x19, ColourDepth::k16, true, style(12, 4)},
      // Text in its background's colour is a blank, never pair 0.
      {0x00, ColourDepth::k16, true, style(7, 0, false, false, false, false, true)},
      {0x11, ColourDepth::k16, true, style(7, 4, false, false, false, false, true)},
      {0x77, ColourDepth::k8, true, style(0, 7, false, false, false, false, true)},
      {0x08, ColourDepth::k8, true, style(7, 0, false, false, false, false, false, true)},
      // Blink (a search match) is underlined as well, where it blinks too.
      {0x99, ColourDepth::k8, true, style(4, 4, true, true, true)},
      {0x9E, ColourDepth::k16, true, style(11, 4, false, true, true)},
      // Eight colours: bright is bold.
      {0x1F, ColourDepth::k8, true, style(7, 4, true)},
      {0x0E, ColourDepth::k8, true, style(3, 0, true)},
      {0x17, ColourDepth::k8, true, style(7, 4)},
      // No blink: underlined alone, so a match still shows.
      {0x9E, ColourDepth::k16, false, style(11, 4, false, false, true)},
      // Monochrome.
      {0x07, ColourDepth::kMono, true, style(7, 0)},
      {0x0F, ColourDepth::kMono, true, style(7, 0, true)},
      {0x70, ColourDepth::kMono, true, style(7, 0, false, false, false, true)},
      {0x78, ColourDepth::kMono, true, style(7, 0, true, false, false, true)},
      {0x00, ColourDepth::kMono, true, style(7, 0, false, false, false, false, true)},
      {0x80, ColourDepth::kMono, true, style(7, 0, false, false, false, false, true)},
      {0x01, ColourDepth::kMono, true, style(7, 0, false, false, true)},
      {0x87, ColourDepth::kMono, true, style(7, 0, false, true, true)},
      {0x81, ColourDepth::kMono, true, style(7, 0, false, true, true, true)},  // underlined already: reversed
      {0xF0, ColourDepth::kMono, false, style(7, 0, false, false, true, true)},
      {0x81, ColourDepth::kMono, false, style(7, 0, false, false, true, true)},
  };
  for (const auto& c : cases) {
    const CellStyle s = cell_style(c.a, c.depth, c.can_blink);
    // std::hex stays in force on the stream until std::dec, without which colour 11 would be
    // printed as b.
    EXPECT_EQ(s, c.want) << "attr 0x" << std::hex << int{c.a} << " depth " << int(c.depth) << " blink "
                         << c.can_blink << ": fg " << std::dec << int{s.fg} << " bg " << int{s.bg} << " bold "
                         << s.bold << " blink " << s.blink << " underline " << s.underline << " reverse "
                         << s.reverse << " invisible " << s.invisible << " dim " << s.dim;
  }
}

// The expected values are, in order, whether the terminal is too small, the top and left margins,
// the first screen row shown and the number of rows shown. Margins are half the spare space
// rounded down: 30 x 100 gives (30 - 25) / 2 = 2 and (100 - 80) / 2 = 10, while 81 columns give 0.
// With 24 rows one screen row is hidden, and under 24 rows or 80 columns the terminal counts as
// too small.
TEST(Layout, PlacesTheScreen) {
  const struct {
    int rows, cols, first;
    Layout want;
  } cases[] = {
      {25, 80, 0, {false, 0, 0, 0, 25}},
      {25, 80, 1, {false, 0, 0, 0, 25}},  // a 25-row view never slides
      {30, 100, 0, {false, 2, 10, 0, 25}},
      {31, 81, 0, {false, 3, 0, 0, 25}},
      {24, 80, 0, {false, 0, 0, 0, 24}},
      {24, 80, 1, {false, 0, 0, 1, 24}},
      {24, 120, 1, {false, 0, 20, 1, 24}},
      {23, 80, 0, {true, 0, 0, 0, 25}},
      {40, 79, 0, {true, 0, 0, 0, 25}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compute_layout(c.rows, c.cols, c.first), c.want) << c.rows << "x" << c.cols << " from " << c.first;
  }
}

// Rows are capped at 300 and columns at 1000, each independently of the other. The cases from
// 32768 up would turn negative if they were narrowed to a signed 16-bit number before the cap.
TEST(Layout, DrawnSizeStaysWithinTheLibrarysBounds) {
  const struct {
    int rows, cols;
    TermSize want;
  } cases[] = {
      {25, 80, {25, 80}},
      {300, 1000, {300, 1000}},
      {301, 1001, {300, 1000}},
      {32767, 80, {300, 80}},
      {32768, 32768, {300, 1000}},
      {65535, 65535, {300, 1000}},
      {24, 65535, {24, 1000}},
  };
  for (const auto& c : cases) {
    const TermSize got = drawn_size(c.rows, c.cols);
    EXPECT_EQ(got, c.want) << c.rows << "x" << c.cols << " gave " << got.rows << "x" << got.cols;
  }
}

// Each follow function returns the new first screen row, 0 or 1. Here top shows screen rows 0 to
// 23 and bottom shows 1 to 24, while tall shows all 25 and so has to answer 0 to everything.
TEST(Layout, TwentyFourRowViewFollowsFocusAndPointer) {
  const Layout top = compute_layout(24, 80, 0);
  const Layout bottom = compute_layout(24, 80, 1);
  const Layout tall = compute_layout(25, 80, 0);
  // Focus: the rows top..bottom of the selected button or the cursor.
  EXPECT_EQ(follow_focus(top, 24, 24), 1);
  EXPECT_EQ(follow_focus(top, 20, 24), 1);
  EXPECT_EQ(follow_focus(top, 5, 23), 0);
  // Rows 5 to 23 are visible in both positions, yet the view goes back to 0: row 1 is kept only
  // while the focus reaches row 24.
  EXPECT_EQ(follow_focus(bottom, 5, 23), 0);  // the title row comes back
  EXPECT_EQ(follow_focus(bottom, 0, 0), 0);
  EXPECT_EQ(follow_focus(bottom, 1, 24), 1);
  EXPECT_EQ(follow_focus(bottom, 0, 24), 0);  // cannot be shown whole: the top
  EXPECT_EQ(follow_focus(tall, 24, 24), 0);
  // Pointer: the terminal's last row slides down, its first row slides up.
  EXPECT_EQ(follow_pointer(top, 23), 1);
  EXPECT_EQ(follow_pointer(top, 22), 0);
  // The pointer is given as a terminal row, not a screen row: in the lower view terminal row 0 is
  // screen row 1, and touching it brings screen row 0 back.
  EXPECT_EQ(follow_pointer(bottom, 0), 0);
  EXPECT_EQ(follow_pointer(bottom, 1), 1);
  EXPECT_EQ(follow_pointer(tall, 24), 0);
  // Keys: Ctrl+Down and Ctrl+Up slide it; other keys leave it.
  EXPECT_EQ(follow_key(top, 0x9100), 1);
  EXPECT_EQ(follow_key(bottom, 0x8D00), 0);
  // 0x5000 and 0x4800 are plain Down and Up, which must not move the view.
  EXPECT_EQ(follow_key(bottom, 0x5000), 1);
  EXPECT_EQ(follow_key(top, 0x4800), 0);
  EXPECT_EQ(follow_key(tall, 0x9100), 0);
  // The flag is the wheel's direction: true slides the view down, false slides it up.
  EXPECT_EQ(follow_wheel(top, true), 1);
  EXPECT_EQ(follow_wheel(bottom, false), 0);
  EXPECT_EQ(follow_wheel(tall, true), 0);
}

TEST(Layout, TerminalCellToScreenCell) {
  // With margins of 2 and 10, the screen covers terminal rows 2 to 26 and columns 10 to 89.
  const Layout centred = compute_layout(30, 100, 0);
  const Layout bottom = compute_layout(24, 80, 1);
  const struct {
    const Layout& l;
    int tr, tc, row, col;
  } cases[] = {
      {centred, 2, 10, 0, 0},   {centred, 26, 89, 24, 79}, {centred, 0, 0, 0, 0},
      {centred, 29, 99, 24, 79}, {bottom, 0, 0, 1, 0},      {bottom, 23, 79, 24, 79},
  };
  EXPECT_TRUE(shows_screen(centred, 2, 10));
  EXPECT_TRUE(shows_screen(centred, 26, 89));
  // The four misses lie one cell beyond the top, bottom, left and right edges, to catch an
  // off-by-one in any of the bounds.
  EXPECT_FALSE(shows_screen(centred, 1, 10));
  EXPECT_FALSE(shows_screen(centred, 27, 50));
  EXPECT_FALSE(shows_screen(centred, 10, 9));
  EXPECT_FALSE(shows_screen(centred, 10, 90));
  EXPECT_TRUE(shows_screen(bottom, 23, 79));
  // A terminal that is too small shows no part of the screen, not even at its first cell.
  EXPECT_FALSE(shows_screen(compute_layout(20, 60, 0), 0, 0));
  for (const auto& c : cases) {
    // Cells in the margins are drawn to the nearest screen cell, so 29,99 gives 24,79; only
    // shows_screen tells them from real hits. In the lower view the first row shown is added, so
    // terminal row 23 is screen row 24.
    const ScreenCell s = screen_cell(c.l, c.tr, c.tc);
    EXPECT_EQ(s.row, c.row) << c.tr << "," << c.tc;
    EXPECT_EQ(s.col, c.col) << c.tr << "," << c.tc;
  }
}

}  // namespace
}  // namespace folio
