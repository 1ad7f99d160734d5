#include "host/text/screen_dump.h"

#include "console/cp437.h"

namespace folio {

std::string row_text(const ScreenBuffer& s, int row) {
  std::string out;
  char buf[4];
  for (int col = 0; col < kScreenCols; ++col) {
    const uint8_t ch = s.ch(row, col);
    const char32_t c = ch == 0 ? U' ' : cp437_to_unicode(ch);
    out.append(buf, static_cast<size_t>(utf8_encode(c, buf)));
  }
  return out;
}

std::string row_cells(const ScreenBuffer& s, int row) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(320);
  for (int i = 0; i < kRowBytes; ++i) {
    const uint8_t b = s.bytes[row * kRowBytes + i];
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string screen_text(const ScreenBuffer& s) {
  std::string out;
  for (int row = 0; row < kScreenRows; ++row) out += row_text(s, row) + "\n";
  return out;
}

std::string screen_attrs(const ScreenBuffer& s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int col = 0; col < kScreenCols; ++col) {
      const uint8_t a = s.attr(row, col);
      out += kHex[a >> 4];
      out += kHex[a & 15];
    }
    out += "\n";
  }
  return out;
}

}  // namespace folio
