// How the PC's two adapters show an attribute byte: the colour adapter's
// sixteen colours, and the monochrome adapter's reading of the same byte.
// Every front end that paints cells takes its colours from here.
#pragma once

#include <cstdint>

#include "console/screen.h"

namespace folio {

// The colour adapter's sixteen colours as 0xRRGGBB, by colour number
// (an attribute's low nibble for the foreground; its bits 4-6, colours
// 0-7, for the background). Colour 6 is brown, not dark yellow.
inline constexpr uint32_t kPcPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The colour adapter's reading: bit 7 blinks rather than brightening the
// background, so backgrounds have eight colours.
struct ColourLook {
  uint8_t fg = 7;  // 0-15
  uint8_t bg = 0;  // 0-7
  bool blink = false;
  friend bool operator==(const ColourLook&, const ColourLook&) = default;
};
constexpr ColourLook colour_look(Attr a) {
  return {static_cast<uint8_t>(a & 0x0F), static_cast<uint8_t>((a >> 4) & 0x07), (a & kBlink) != 0};
}

// What the monochrome adapter makes of the colour numbers: black on black
// cannot be seen, black on white is reversed, blue on black underlined,
// anything else is normal text; bit 3 brightens what can be seen.
enum class MonoShade : uint8_t { kNormal, kInvisible, kReverse, kUnderline };
struct MonoLook {
  MonoShade shade = MonoShade::kNormal;
  bool bright = false;  // never with kInvisible
  bool blink = false;
  friend bool operator==(const MonoLook&, const MonoLook&) = default;
};
constexpr MonoLook mono_look(Attr a) {
  const uint8_t fg = a & 0x07;
  const uint8_t bg = (a >> 4) & 0x07;
  MonoLook m;
  if (fg == 0 && bg == 0) {
    m.shade = MonoShade::kInvisible;
  } else if (fg == 0 && bg == 7) {
    m.shade = MonoShade::kReverse;
  } else if (fg == 1 && bg == 0) {
    m.shade = MonoShade::kUnderline;
  }
  m.bright = (a & kIntensity) != 0 && m.shade != MonoShade::kInvisible;
  m.blink = (a & kBlink) != 0;
  return m;
}

}  // namespace folio
