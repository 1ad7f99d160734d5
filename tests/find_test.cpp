// The search's inner loop: the fast path against a plain byte-by-byte
// reading of the text, on random texts, patterns and starting points; and
// where a pass stops near the end of the text area.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "doc/image.h"
#include "search/find.h"
#include "search/search.h"

namespace folio {
namespace {

constexpr uint8_t kLF = 0x0A;

// The search as the viewer defines it, one byte at a time: candidates never
// pass a line end, a mismatch resumes one byte after the candidate start,
// and a line end that leaves 16 bytes or fewer before the link area ends
// the pass. Bytes past the text read as line ends; a pass that ends there
// stands at the text's end.
bool reference_search(const std::vector<uint8_t>& text, SearchState& s) {
  const uint32_t size = static_cast<uint32_t>(text.size());
  auto byte = [&](uint32_t i) { return i < size ? text[i] : kLF; };
  const uint32_t limit = size > 16 ? size - 16 : 0;
  const int n = s.last_expression_length;
  uint32_t pos = s.line + s.column;
  for (;;) {
    const uint8_t b = byte(pos++);
    bool line_end = b == kLF;
    if (!line_end && fold_char(b) == s.folded_pattern[0]) {
      const uint32_t start = pos - 1;
      int k = 1;
      for (; k < n; ++k) {
        const uint8_t c = byte(pos++);
        if (c == kLF) {
          line_end = true;
          break;
        }
        if (fold_char(c) != s.folded_pattern[k]) break;
      }
      if (!line_end && k == n) {
        s.column = start + static_cast<uint32_t>(n) - s.line;
        return true;
      }
      if (!line_end) pos = start + 1;
    }
    if (line_end) {
      s.line = pos;
      if (pos >= limit) {
        if (s.line > size) s.line = size;
        return false;
      }
    }
  }
}

uint32_t reference_find(const std::vector<uint8_t>& t, uint32_t from, uint32_t end,
                        const std::vector<uint8_t>& p) {
  for (uint32_t s = from; s + p.size() <= end; ++s) {
    size_t i = 0;
    while (i < p.size() && fold_char(t[s + i]) == p[i]) ++i;
    if (i == p.size()) return s;
  }
  return end;
}

// Bytes a French text is made of, with the ones the folding treats apart.
const uint8_t kAlphabet[] = {
    'a',  'A',  'e',  'E',  'c',  'C',  'u',  'b',  'z',  ' ',  ' ',  ',',  '1',
    0x82, 0x8A, 0x88, 0x90, 0x91, 0x92, 0x85, 0x83, 0x87, 0x80, 0x81, 0x96, 0x97,
    0xA4, 0xA0, 0x98, 0x99, 0xFF, 0x7F, 0x00, 0x09, 0x0D, 0x0D, 0x0A, 0x0A,
};

// Bytes that fold to the same value as b, b among them.
std::vector<uint8_t> same_fold(uint8_t b) {
  std::vector<uint8_t> out;
  for (int c = 0; c < 256; ++c) {
    if (fold_char(static_cast<uint8_t>(c)) == fold_char(b)) out.push_back(static_cast<uint8_t>(c));
  }
  return out;
}

class Random {
 public:
  explicit Random(uint32_t seed) : g_(seed) {}
  uint32_t below(uint32_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, n - 1)(g_); }
  bool chance(int percent) { return below(100) < static_cast<uint32_t>(percent); }

  // Text with runs: repeated letters, LF and CR runs, long lines.
  std::vector<uint8_t> text(uint32_t size) {
    std::vector<uint8_t> t;
    const uint32_t alphabet = static_cast<uint32_t>(sizeof kAlphabet) - (chance(20) ? 0 : 2);
    while (t.size() < size) {
      const uint8_t b = kAlphabet[below(alphabet)];
      const uint32_t run = chance(10) ? 1 + below(6) : 1;
      for (uint32_t i = 0; i < run && t.size() < size; ++i) t.push_back(b);
    }
    return t;
  }

  // A folded pattern: often a piece of the text in other case or accents,
  // sometimes spoilt in one byte, sometimes made up.
  std::vector<uint8_t> pattern(const std::vector<uint8_t>& t) {
    const uint32_t n = 1 + (chance(50) ? below(4) : below(38));
    std::vector<uint8_t> p;
    if (!t.empty() && chance(80)) {
      const uint32_t at = below(static_cast<uint32_t>(t.size()));
      for (uint32_t i = 0; i < n && at + i < t.size(); ++i) {
        const std::vector<uint8_t> alike = same_fold(t[at + i]);
        p.push_back(alike[below(static_cast<uint32_t>(alike.size()))]);
      }
      if (chance(30)) p[below(static_cast<uint32_t>(p.size()))] = kAlphabet[below(sizeof kAlphabet)];
    } else {
      for (uint32_t i = 0; i < n; ++i) p.push_back(kAlphabet[below(sizeof kAlphabet)]);
    }
    // No expression holds these; the editor never lets them in.
    for (uint8_t& b : p) {
      if (b == 0x0A || b == 0x0D || b == 0x09 || b == 0x00 || b == 0x1B) b = 'e';
      b = fold_char(b);
    }
    return p;
  }

 private:
  std::mt19937 g_;
};

TEST(FindFolded, AgreesWithBytewiseOnRandomRuns) {
  Random r(20240601);
  for (int iter = 0; iter < 4000; ++iter) {
    const uint32_t size = iter < 300 ? r.below(70) : r.below(3000);
    // Exactly as large as the text, so a read outside it shows up under the
    // address sanitizer.
    const std::vector<uint8_t> t = r.text(size);
    for (int q = 0; q < 8; ++q) {
      const std::vector<uint8_t> p = r.pattern(t);
      const uint32_t from = r.below(size + 1);
      const uint32_t end = from + r.below(size - from + 1);
      const uint32_t want = reference_find(t, from, end, p);
      const int n = static_cast<int>(p.size());
      ASSERT_EQ(find_folded(t.data(), from, end, p.data(), n), want)
          << "size " << size << " from " << from << " end " << end << " n " << n;
      ASSERT_EQ(find_folded_bytewise(t.data(), from, end, p.data(), n), want);
      ASSERT_EQ(find_folded_scalar(t.data(), from, end, p.data(), n), want);
    }
  }
}

TEST(FindFolded, FindsEveryOccurrenceInALongRepetitiveText) {
  // Every alignment of a match against the fast path's blocks, next to
  // near misses.
  for (uint32_t n : {1u, 2u, 3u, 4u, 7u, 16u, 17u, 31u, 32u, 33u, 38u}) {
    std::vector<uint8_t> p(n);
    for (uint32_t i = 0; i < n; ++i) p[i] = fold_char(static_cast<uint8_t>("zq\x82\x85"[i % 4]));
    for (uint32_t at = 0; at < 80; ++at) {
      std::vector<uint8_t> t(at + n + 40, 'x');
      for (uint32_t i = 0; i < n; ++i) t[at + i] = static_cast<uint8_t>("Zq\x90" "a"[i % 4]);
      if (n > 1 && at >= n) {
        // A near miss before the occurrence: all but its last byte.
        for (uint32_t i = 0; i + 1 < n; ++i) t[at - n + i] = t[at + i];
      }
      const uint32_t size = static_cast<uint32_t>(t.size());
      EXPECT_EQ(find_folded(t.data(), 0, size, p.data(), static_cast<int>(n)), at) << n << " " << at;
      EXPECT_EQ(find_folded(t.data(), 0, at + n - 1, p.data(), static_cast<int>(n)), at + n - 1);
      EXPECT_EQ(find_folded(t.data(), at + 1, size, p.data(), static_cast<int>(n)), size);
      EXPECT_EQ(find_folded_scalar(t.data(), 0, size, p.data(), static_cast<int>(n)), at);
    }
  }
}

DocumentImage image_of(const std::vector<uint8_t>& t) {
  DocumentImage img;
  img.text = t.data();
  img.text_size = static_cast<uint32_t>(t.size());
  return img;
}

void set_pattern(SearchState& s, const std::vector<uint8_t>& p) {
  s.last_expression_length = static_cast<uint16_t>(p.size());
  for (size_t i = 0; i < p.size(); ++i) s.folded_pattern[i] = p[i];
}

std::string where(const SearchState& s, int step) {
  return "from line " + std::to_string(s.line) + " column " + std::to_string(s.column) +
         ", n " + std::to_string(s.last_expression_length) + ", step " + std::to_string(step) + ", text ";
}

TEST(SearchForward, AgreesWithTheReferenceFromAnyLineAndColumn) {
  Random r(77);
  for (int iter = 0; iter < 3000; ++iter) {
    std::vector<uint8_t> t = r.text(r.below(iter < 500 ? 40 : 2500));
    if (t.empty() || r.chance(70)) t.push_back(kLF);  // most texts end with a line end
    const DocumentImage img = image_of(t);
    for (int q = 0; q < 6; ++q) {
      SearchState s;
      set_pattern(s, r.pattern(t));
      // A line start, or the text's end where a pass may leave it.
      std::vector<uint32_t> starts = {0, static_cast<uint32_t>(t.size())};
      for (uint32_t i = 0; i < t.size(); ++i) {
        if (t[i] == kLF) starts.push_back(i + 1);
      }
      s.line = starts[r.below(static_cast<uint32_t>(starts.size()))];
      // The column lies in the line, at most on its line end: behind an
      // occurrence, which never holds a line end.
      uint32_t line_end = s.line;
      while (line_end < t.size() && t[line_end] != kLF) ++line_end;
      s.column = r.chance(30) ? 0 : r.below(line_end - s.line + 1);
      SearchState want = s;
      const bool found = reference_search(t, want);
      // Walk on like F4 does, a few occurrences at a time.
      for (int step = 0; step < 4; ++step) {
        SearchState got = s;
        ASSERT_EQ(search_forward(img, got), found) << where(s, step) << testing::PrintToString(t);
        ASSERT_EQ(got.line, want.line) << where(s, step) << testing::PrintToString(t);
        ASSERT_EQ(got.column, want.column) << where(s, step);
        if (!found) break;
        s = got;
        want = got;
        if (!reference_search(t, want)) {
          SearchState last = s;
          ASSERT_FALSE(search_forward(img, last));
          ASSERT_EQ(last.line, want.line);
          break;
        }
      }
    }
  }
}

// Where a pass ends near the end of the text area.
struct EndCase {
  const char* name;
  std::string text;
  uint32_t line, column;  // where the search starts
  bool found;
  uint32_t end_line;      // search_line afterwards
};

std::vector<EndCase> end_cases() {
  const std::string pad16(16, '\n');
  return {
      // Line 1 starts 17 bytes before the end: read.
      {"line 17 bytes before the end is read", std::string(30, '-') + "\ncible" + std::string(12, '\n'), 0, 0, true, 31},
      // Line 1 starts 16 bytes before the end: not read.
      {"line 16 bytes before the end is not", std::string(31, '-') + "\ncible" + std::string(11, '\n'), 0, 0, false, 32},
      {"the starting line is read wherever it is", std::string(40, '-') + "\ncible\n\n", 41, 0, true, 41},
      {"a text without a line end", std::string(20, 'z'), 0, 0, false, 20},
      {"a starting point past the text", std::string(20, 'z'), 20, 7, false, 20},
      {"an occurrence that reaches the text's end", std::string(3, '\n') + "cible", 3, 0, true, 3},
      {"an occurrence cut by the text's end", std::string(3, '\n') + "cibl", 3, 0, false, 7},
      {"column behind the occurrence", "cible cible\n" + pad16 + pad16, 0, 1, true, 0},
  };
}

TEST(SearchForward, EndsAtTheLastLinesOfTheTextArea) {
  for (const EndCase& c : end_cases()) {
    const std::vector<uint8_t> t(c.text.begin(), c.text.end());
    SearchState s;
    set_pattern(s, {'C', 'I', 'B', 'L', 'E'});
    s.line = c.line;
    s.column = c.column;
    SearchState ref = s;
    EXPECT_EQ(search_forward(image_of(t), s), c.found) << c.name;
    EXPECT_EQ(s.line, c.end_line) << c.name;
    EXPECT_EQ(reference_search(t, ref), c.found) << c.name;
    EXPECT_EQ(ref.line, c.end_line) << c.name;
  }
}

TEST(SearchForward, ColumnIsTheOffsetBehindTheOccurrence) {
  const std::string text = "x\nab cible cible\n" + std::string(32, '\n');
  const std::vector<uint8_t> t(text.begin(), text.end());
  SearchState s;
  set_pattern(s, {'C', 'I', 'B', 'L', 'E'});
  ASSERT_TRUE(search_forward(image_of(t), s));
  EXPECT_EQ(s.line, 2u);
  EXPECT_EQ(s.column, 8u);
  ASSERT_TRUE(search_forward(image_of(t), s));
  EXPECT_EQ(s.line, 2u);
  EXPECT_EQ(s.column, 14u);
  EXPECT_FALSE(search_forward(image_of(t), s));
  EXPECT_EQ(s.line, 33u);  // the first line 16 bytes before the end
}

}  // namespace
}  // namespace folio
