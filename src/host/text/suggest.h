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

// Edits between two words, a swap of neighbours counting as one.
inline size_t distance(std::string_view a, std::string_view b, bool ignore_case) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const auto same = [&](size_t x, size_t y) { return fold(a[x], ignore_case) == fold(b[y], ignore_case); };
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(i - 1, j - 1) ? 0 : 1)});
      if (i > 1 && j > 1 && same(i - 1, j - 2) && same(i - 2, j - 1)) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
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
  if (word.empty() || word.size() > 64) return best;
  size_t best_distance = 3;
  for (const auto& candidate : known) {
    const std::string_view k(candidate);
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

// "; did you mean 'colour'?" to end an error message with, or "".
template <typename Words>
std::string did_you_mean(std::string_view word, const Words& known, bool ignore_case = false) {
  const std::string_view best = closest_word(word, known, ignore_case);
  return best.empty() ? std::string() : "; did you mean '" + std::string(best) + "'?";
}

}  // namespace folio
