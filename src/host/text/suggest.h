// "Did you mean …?" for a word that is a typing slip away from a known one:
// a keyword of the document source, a key name of a key script.
// Header-only, so that any tool can use it without a library of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace folio {

namespace suggest_detail {

inline char fold(char c, bool ignore_case) { return ignore_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The longest word compared; a longer one gets no suggestion.
inline constexpr size_t kLongestWord = 64;

// Edits between two words, a swap of neighbours counting as one. Three
// rows on the stack: nothing is allocated, as a document may ask this for
// every pair of its names. Precondition: b is at most kLongestWord + 2 long.
inline size_t distance(std::string_view a, std::string_view b, bool ignore_case) {
  size_t rows[3][kLongestWord + 3];
  size_t* before = rows[0];  // row i - 2
  size_t* last = rows[1];    // row i - 1
  size_t* row = rows[2];
  for (size_t j = 0; j <= b.size(); ++j) last[j] = j;
  const auto same = [&](size_t x, size_t y) { return fold(a[x], ignore_case) == fold(b[y], ignore_case); };
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same(i - 1, j - 1) ? 0 : 1)});
      if (i > 1 && j > 1 && same(i - 1, j - 2) && same(i - 2, j - 1)) row[j] = std::min(row[j], before[j - 2] + 1);
    }
    size_t* const oldest = before;
    before = last;
    last = row;
    row = oldest;
  }
  return last[b.size()];
}

}  // namespace suggest_detail

// The word of `known` (a range of things that convert to string_view) that
// `word` is closest to, when it is a slip away: one letter left out, added,
// changed, or two neighbours swapped; two such slips when either word has
// five letters or more ("colr" for "colour"), but never as many slips as
// `word` has letters. Empty when none is that close, or when `word` is one
// of them. The first of equally close words wins.
template <typename Words>
std::string_view closest_word(std::string_view word, const Words& known, bool ignore_case = false) {
  std::string_view best;
  if (word.empty() || word.size() > suggest_detail::kLongestWord) return best;
  size_t best_distance = 3;
  for (const auto& candidate : known) {
    const std::string_view k(candidate);
    // More letters apart than slips allowed: no need to count them.
    if (k.size() > word.size() + 2 || word.size() > k.size() + 2) continue;
    const size_t d = suggest_detail::distance(word, k, ignore_case);
    if (d == 0) return {};
    const size_t allowed = std::max(word.size(), k.size()) <= 4 ? 1 : 2;
    if (d <= allowed && d < word.size() && d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  return best;
}

// "; did you mean 'colour'?" for a word closest_word found, or "".
inline std::string did_you_mean_text(std::string_view best) {
  return best.empty() ? std::string() : "; did you mean '" + std::string(best) + "'?";
}

// The same text for `word` among `known`.
template <typename Words>
std::string did_you_mean(std::string_view word, const Words& known, bool ignore_case = false) {
  return did_you_mean_text(closest_word(word, known, ignore_case));
}

}  // namespace folio
