// The text screen as a plain value: 80 x 25 cells of a code page 437
// character and a PC attribute byte.
#pragma once

#include <array>
#include <cstdint>

namespace folio {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
inline constexpr uint16_t kRowBytes = 160;
// One past the last attribute byte (row 24, column 79 is at 3998/3999).
inline constexpr uint16_t kScreenBytes = 4000;

// Screen offset of a cell: row * 160 + column * 2. Runs of cells continue
// from column 79 to column 0 of the next row.
constexpr uint16_t screen_offset(int row, int col) {
  return static_cast<uint16_t>(row * kRowBytes + col * 2);
}

// Attribute byte: bits 0-2 foreground, bit 3 intensity, bits 4-6 background,
// bit 7 blink.
using Attr = uint8_t;
inline constexpr Attr kBlink = 0x80;
inline constexpr Attr kIntensity = 0x08;

struct ScreenBuffer {
  // Character then attribute for each cell, row after row, exactly as the
  // adapter's text buffer lays them out.
  std::array<uint8_t, kScreenBytes> bytes{};

  uint8_t ch(int row, int col) const { return bytes[screen_offset(row, col)]; }
  Attr attr(int row, int col) const { return bytes[screen_offset(row, col) + 1]; }

  // What a BIOS mode set leaves: blanks in 0x07.
  void clear() {
    for (uint16_t i = 0; i < kScreenBytes; i += 2) {
      bytes[i] = 0x20;
      bytes[i + 1] = 0x07;
    }
  }

  friend bool operator==(const ScreenBuffer&, const ScreenBuffer&) = default;
};

}  // namespace folio
