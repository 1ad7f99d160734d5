// The inner loop of the search. The fast path looks at two bytes of the
// pattern, the two that French text is least likely to hold, for 16 or more
// candidate starts at once, and compares the whole pattern, byte by byte
// through the fold, only where both agree. Its filters may let through more
// than the fold would (never less), and candidates are tried in order, so
// it finds exactly what the byte-by-byte loop finds.
#include "search/find.h"

#include <array>

#include "search/search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace folio {

namespace {

constexpr std::array<uint8_t, 256> make_fold_table() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = fold_char(static_cast<uint8_t>(c));
  return t;
}
constexpr std::array<uint8_t, 256> kFold = make_fold_table();

// True when the n bytes at `at` fold to the pattern.
inline bool matches_at(const uint8_t* at, const uint8_t* pattern, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (kFold[at[i]] != pattern[i]) return false;
  }
  return true;
}

// How often a folded byte turns up in French text, roughly, on a scale
// where higher is more common. Letters that accented bytes fold to are
// ranked up again, since their filter lets every accented byte through.
constexpr char kLetters[] = "EASITNRULODCMPVQFBGHJXYZKW";  // most common first

constexpr uint8_t commonness(uint8_t c) {
  if (c == ' ') return 255;
  for (int i = 0; kLetters[i] != '\0'; ++i) {
    if (c == static_cast<uint8_t>(kLetters[i])) return static_cast<uint8_t>(250 - 5 * i);
  }
  if (c == ',' || c == '.' || c == '\'') return 150;
  if (c >= '0' && c <= '9') return 100;
  return 50;
}

bool folds_from_accents(uint8_t c) {
  for (uint8_t b = 0x81; b <= 0x97; ++b) {
    if (kFold[b] == c) return true;
  }
  return false;
}

// The pattern index whose byte is least common, not `other`.
uint32_t rarest_index(const uint8_t* pattern, uint32_t n, uint32_t other) {
  uint32_t best = n;
  int best_score = 0x7FFF;
  for (uint32_t i = 0; i < n; ++i) {
    if (i == other) continue;
    int score = commonness(pattern[i]) + (folds_from_accents(pattern[i]) ? 40 : 0);
    if (score < best_score) {
      best_score = score;
      best = i;
    }
  }
  return best;
}

}  // namespace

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

uint32_t find_folded_scalar(const uint8_t* text, uint32_t from, uint32_t end, const uint8_t* pattern,
                            int n) {
  const uint32_t len = static_cast<uint32_t>(n);
  if (from >= end || end - from < len) return end;
  // Skip to the bytes that fold to the pattern's rarest byte.
  const uint32_t r = rarest_index(pattern, len, len);
  const uint8_t want = pattern[r];
  const uint32_t last = end - len;  // the last start
  const uint8_t* rare = text + r;
  uint32_t s = from;
  // Four starts a round: on the MS-DOS build this loop is the search, and
  // the loop's own steps cost as much as the byte it looks at.
  if (last - s >= 3) {
    for (const uint32_t stop = last - 3; s <= stop; s += 4) {
      if (kFold[rare[s]] == want && matches_at(text + s, pattern, len)) return s;
      if (kFold[rare[s + 1]] == want && matches_at(text + s + 1, pattern, len)) return s + 1;
      if (kFold[rare[s + 2]] == want && matches_at(text + s + 2, pattern, len)) return s + 2;
      if (kFold[rare[s + 3]] == want && matches_at(text + s + 3, pattern, len)) return s + 3;
    }
  }
  for (; s <= last; ++s) {
    if (kFold[rare[s]] == want && matches_at(text + s, pattern, len)) return s;
  }
  return end;
}

#if defined(__SSE2__)

namespace {

// The bytes that may fold to one pattern byte c, 16 at a time: c itself, its
// lower case when c is a capital, and every byte from 0x81 to 0x97 when one
// of them folds to c (the comparison that follows sorts those out).
struct Filter {
  __m128i case_bit;  // 0x20 for a letter, else 0
  __m128i value;     // c with case_bit set
  bool accents;
};

Filter make_filter(uint8_t c) {
  const bool letter = c >= 'A' && c <= 'Z';
  const uint8_t bit = letter ? 0x20 : 0;
  return {_mm_set1_epi8(static_cast<char>(bit)), _mm_set1_epi8(static_cast<char>(c | bit)),
          letter && folds_from_accents(c)};
}

template <bool kAccents>
inline __m128i filter_mask(const Filter& f, __m128i bytes) {
  __m128i m = _mm_cmpeq_epi8(_mm_or_si128(bytes, f.case_bit), f.value);
  if constexpr (kAccents) {
    // Unsigned bytes - 0x81 <= 0x16 is the range 0x81..0x97.
    const __m128i d = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x81)));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(0x16)), d));
  }
  return m;
}

inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Candidate starts s..s+15 whose bytes at s + i1 and s + i2 pass the filters.
template <bool kAccents1, bool kAccents2>
inline __m128i candidates(const uint8_t* s, uint32_t i1, uint32_t i2, const Filter& f1, const Filter& f2) {
  return _mm_and_si128(filter_mask<kAccents1>(f1, load(s + i1)), filter_mask<kAccents2>(f2, load(s + i2)));
}

// Tries the candidates of one block in order; the start found, or 0xFFFFFFFF.
inline uint32_t verify(const uint8_t* text, uint32_t s, uint32_t bits, const uint8_t* pattern, uint32_t n) {
  while (bits != 0) {
    const uint32_t at = s + static_cast<uint32_t>(__builtin_ctz(bits));
    if (matches_at(text + at, pattern, n)) return at;
    bits &= bits - 1;
  }
  return 0xFFFFFFFFu;
}

// Starts from `from` on, 64 at a time while every start of the group has
// room for the whole pattern. Returns the match, or sets `from` to the first
// start not looked at and returns 0xFFFFFFFF.
template <bool kAccents1, bool kAccents2>
uint32_t scan(const uint8_t* text, uint32_t& from, uint32_t end, const uint8_t* pattern, uint32_t n,
              uint32_t i1, uint32_t i2) {
  const Filter f1 = make_filter(pattern[i1]);
  const Filter f2 = make_filter(pattern[i2]);
  uint32_t s = from;
  // Groups of 64 starts, then single blocks of 16.
  while (end - s >= 64 + n - 1) {
    const uint8_t* p = text + s;
    const __m128i a = candidates<kAccents1, kAccents2>(p, i1, i2, f1, f2);
    const __m128i b = candidates<kAccents1, kAccents2>(p + 16, i1, i2, f1, f2);
    const __m128i c = candidates<kAccents1, kAccents2>(p + 32, i1, i2, f1, f2);
    const __m128i d = candidates<kAccents1, kAccents2>(p + 48, i1, i2, f1, f2);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
      const __m128i blocks[4] = {a, b, c, d};
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(blocks[k]));
        const uint32_t at = verify(text, s + 16 * k, bits, pattern, n);
        if (at != 0xFFFFFFFFu) return at;
      }
    }
    s += 64;
  }
  while (end - s >= 16 + n - 1) {
    const uint32_t bits = static_cast<uint32_t>(
        _mm_movemask_epi8(candidates<kAccents1, kAccents2>(text + s, i1, i2, f1, f2)));
    const uint32_t at = verify(text, s, bits, pattern, n);
    if (at != 0xFFFFFFFFu) return at;
    s += 16;
  }
  from = s;
  return 0xFFFFFFFFu;
}

}  // namespace

uint32_t find_folded(const uint8_t* text, uint32_t from, uint32_t end, const uint8_t* pattern, int n) {
  const uint32_t len = static_cast<uint32_t>(n);
  if (from >= end || end - from < len) return end;
  if (end - from >= 16 + len - 1) {
    const uint32_t i1 = rarest_index(pattern, len, len);
    const uint32_t i2 = len == 1 ? i1 : rarest_index(pattern, len, i1);
    const bool a1 = make_filter(pattern[i1]).accents;
    const bool a2 = make_filter(pattern[i2]).accents;
    uint32_t at;
    if (a1 && a2) {
      at = scan<true, true>(text, from, end, pattern, len, i1, i2);
    } else if (a1) {
      at = scan<true, false>(text, from, end, pattern, len, i1, i2);
    } else if (a2) {
      at = scan<false, true>(text, from, end, pattern, len, i1, i2);
    } else {
      at = scan<false, false>(text, from, end, pattern, len, i1, i2);
    }
    if (at != 0xFFFFFFFFu) return at;
  }
  // Fewer than 16 starts are left.
  return find_folded_bytewise(text, from, end, pattern, n);
}

#else

uint32_t find_folded(const uint8_t* text, uint32_t from, uint32_t end, const uint8_t* pattern, int n) {
  return find_folded_scalar(text, from, end, pattern, n);
}

#endif

}  // namespace folio
