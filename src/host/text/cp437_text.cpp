#include "host/text/cp437_text.h"

#include <cstdint>

#include "console/cp437.h"

namespace folio {

std::string cp437_to_utf8(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) out.append(buf, static_cast<size_t>(utf8_encode(cp437_to_unicode(b), buf)));
  return out;
}

bool utf8_to_cp437(const std::string& utf8, std::string& out, size_t* bad) {
  out.clear();
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c;
    const int n = utf8_decode(p + i, utf8.size() - i, &c);
    const int b = n > 0 ? unicode_to_cp437(c) : -1;
    if (b < 0) {
      if (bad != nullptr) *bad = i;
      return false;
    }
    out += static_cast<char>(b);
    i += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace folio
