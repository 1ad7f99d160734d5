// Finding a folded pattern in a run of text: the search's inner loop.
#pragma once

#include <cstdint>

namespace folio {

// The first s in [from, end) with s + n <= end at which the n bytes of the
// text, each passed through fold_char, equal the n bytes of `pattern`;
// `end` when there is none. Reads no byte outside [from, end).
// Precondition: 1 <= n <= 38 and `pattern` holds folded bytes.
uint32_t find_folded(const uint8_t* text, uint32_t from, uint32_t end, const uint8_t* pattern, int n);

// The same without vector instructions: what builds without SSE2 use.
uint32_t find_folded_scalar(const uint8_t* text, uint32_t from, uint32_t end, const uint8_t* pattern,
                            int n);

// The same, one byte after another: the definition the fast path must agree with.
uint32_t find_folded_bytewise(const uint8_t* text, uint32_t from, uint32_t end,
                              const uint8_t* pattern, int n);

}  // namespace folio
