#include "term/cells.h"

#include "console/cp437.h"
#include "console/palette.h"

namespace folio {
namespace {

// Closest ASCII for the bytes that are not ASCII themselves: 0x00-0x1F,
// then 0x80-0xFF, sixteen a row.
constexpr char kLowAscii[] = " oo*****#o#*****><|!PS_|^v><L-^v";
constexpr const char* kHighAscii[8] = {
    "CueaaaaceeeiiiAA",  // 0x80
    "EaAooouuyOUcLYPf",  // 0x90
    "aiounNao?--%%!<>",  // 0xA0
    ":%#|++++++|+++++",  // 0xB0
    "++++-++++++++=++",  // 0xC0
    "+++++++++++#####",  // 0xD0
    "aBGpSsutFOOd8fen",  // 0xE0
    "=+><()/~o..vn2# ",  // 0xF0
};
// The VT100 line-drawing characters (the terminfo acsc letters) that come
// closer than ASCII; a space means none.
constexpr char kLowAcs[] = "    `  ~                        ";
constexpr const char* kHighAcs[8] = {
    "                ",  // 0x80
    "                ",  // 0x90
    "                ",  // 0xA0
    "aaaxuuukkuxkjjjk",  // 0xB0
    "mvwtqnttmlvwtqnv",  // 0xC0
    "vwwmmllnnjl0    ",  // 0xD0
    "   {            ",  // 0xE0
    " gzy    f~~     ",  // 0xF0
};

}  // namespace

char32_t cell_glyph(uint8_t b) {
  if (b == 0x00 || b == 0xFF) return U' ';
  return cp437_to_unicode(b);
}

GlyphFallback cell_fallback(uint8_t b) {
  if (b >= 0x20 && b < 0x7F) return {static_cast<char>(b), 0};
  if (b == 0x7F) return {'^', 0};
  char ascii, acs;
  if (b < 0x20) {
    ascii = kLowAscii[b];
    acs = kLowAcs[b];
  } else {
    ascii = kHighAscii[(b - 0x80) / 16][b % 16];
    acs = kHighAcs[(b - 0x80) / 16][b % 16];
  }
  return {ascii, acs == ' ' ? '\0' : acs};
}

CellStyle cell_style(Attr a, ColourDepth depth, bool can_blink) {
  CellStyle s;
  const bool blink = (a & kBlink) != 0;
  if (depth == ColourDepth::kMono) {
    const MonoLook m = mono_look(a);
    s.invisible = m.shade == MonoShade::kInvisible;
    s.reverse = m.shade == MonoShade::kReverse;
    s.underline = m.shade == MonoShade::kUnderline;
    s.bold = m.bright;
  } else {
    const ColourLook c = colour_look(a);
    const uint8_t fg = c.fg & 0x07;
    const bool bright = c.fg >= 8;
    // PC colour order (blue, green, cyan, red, ...) to terminfo order; the
    // PC's brown is the terminal's dark yellow.
    constexpr uint8_t kPcToCurses[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    s.fg = kPcToCurses[fg];
    s.bg = kPcToCurses[c.bg];
    if (fg == c.bg && !bright) {
      s.invisible = true;
      s.fg = c.bg == 7 ? 0 : 7;
    } else if (bright && depth == ColourDepth::k16) {
      s.fg = static_cast<uint8_t>(s.fg + 8);
    } else if (bright && fg == 0 && c.bg == 0) {
      s.fg = 7;
      s.dim = true;
    } else if (bright) {
      s.bold = true;
    }
  }
  if (blink && !s.invisible) {
    s.blink = can_blink;
    if (s.underline) {
      s.reverse = !s.reverse;
    } else {
      s.underline = true;
    }
  }
  return s;
}

}  // namespace folio
