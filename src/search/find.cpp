#include "search/find.h"

#include "search/search.h"

namespace folio {

uint32_t find_folded_bytewise(const uint8_t* text, uint32_t from, uint32_t end,
                              const uint8_t* pattern, int n) {
  const uint32_t len = static_cast<uint32_t>(n);
  for (uint32_t s = from; s < end && end - s >= len; ++s) {
    uint32_t i = 0;
    while (i < len && fold_char(text[s + i]) == pattern[i]) ++i;
    if (i == len) return s;
  }
  return end;
}

uint32_t find_folded(const uint8_t* text, uint32_t from, uint32_t end, const uint8_t* pattern, int n) {
  return find_folded_bytewise(text, from, end, pattern, n);
}

}  // namespace folio
