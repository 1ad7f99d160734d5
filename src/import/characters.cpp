#include "import/characters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "console/cp437.h"
#include "host/text/transliterate.h"

namespace folio::import {

namespace {

enum class Kind { kKept, kReplaced };

// Appends c's code page 437 form to out; kReplaced when only '?' fits.
Kind convert(char32_t c, std::string& out) {
  if (c >= 0x20 && c < 0x7F) {  // most of any text: kept as it is
    out += static_cast<char>(c);
    return Kind::kKept;
  }
  if (c == '\n' || c == '\t') {
    out += static_cast<char>(c);
    return Kind::kKept;
  }
  if (c == '\r' || (c >= 0x300 && c < 0x370)) return Kind::kKept;  // combining accents: the letter stays
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
    out += ' ';
    return Kind::kKept;
  }
  if (const std::optional<std::string_view> t = transliteration(c)) {
    out += *t;
    return Kind::kKept;
  }
  const int b = unicode_to_cp437(c);
  // The glyphs of TAB, LF and CR would end or break a line of the page.
  if (b > 0 && b != '\t' && b != '\n' && b != '\r') {
    out += static_cast<char>(b);
    return Kind::kKept;
  }
  out += '?';
  return Kind::kReplaced;
}

}  // namespace

std::string to_cp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  append_cp437(utf8, out);
  return out;
}

void append_cp437(std::string_view utf8, std::string& out) {
  const auto plain = [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t'; };
  for (size_t i = 0; i < utf8.size();) {
    // Most of a text is printable ASCII, which stays as it is.
    size_t end = i;
    for (;;) {
      // Eight bytes at a time where none is above 0x7E or below 0x20.
      constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
      uint64_t w;
      while (end + 8 <= utf8.size()) {
        std::memcpy(&w, utf8.data() + end, 8);
        const uint64_t low = (w - 0x20 * kOnes) & ~w & kHigh, del = ((w ^ 0x7F * kOnes) - kOnes) & ~(w ^ 0x7F * kOnes) & kHigh;
        if ((w & kHigh) != 0 || low != 0 || del != 0) break;
        end += 8;
      }
      // Then byte by byte up to the next that is not plain; a line end
      // or a tab is plain too, and the words go on after it.
      const size_t word_end = std::min(end + 8, utf8.size());
      while (end < word_end && plain(utf8[end])) ++end;
      if (end < word_end || end == utf8.size()) break;
    }
    out.append(utf8, i, end - i);
    i = end;
    if (i == utf8.size()) break;
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data()) + i;
    char32_t c = *p;
    int n = utf8_decode(p, utf8.size() - i, &c);
    if (n == 0) {
      c = *p;
      n = 1;
    }
    convert(c, out);
    i += static_cast<size_t>(n);
  }
}

std::vector<CharacterWarning> untranslatable_characters(std::string_view utf8) {
  std::vector<CharacterWarning> warnings;
  std::string scratch;
  std::u32string seen;
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const size_t size = utf8.size();
  // Columns count characters: those of a line's bytes that continue one
  // (and malformed bytes stand for themselves, as Latin-1).
  int line = 1;
  size_t line_start = 0, continuing = 0;
  for (size_t i = 0; i < size;) {
    // ASCII always has a form (itself or a blank): only line ends count.
    // Eight bytes at a time, most of a text.
    size_t j = i;
    for (uint64_t w; j + 8 <= size; j += 8) {
      std::memcpy(&w, p + j, 8);
      if ((w & 0x8080808080808080u) != 0) break;
    }
    while (j < size && p[j] < 0x80) ++j;
    if (const void* last = ::memrchr(p + i, '\n', j - i)) {
      line += static_cast<int>(std::count(p + i, p + j, '\n'));
      line_start = static_cast<size_t>(static_cast<const uint8_t*>(last) - p) + 1;
      continuing = 0;
    }
    if (j == size) break;
    char32_t c = p[j];
    int n = utf8_decode(p + j, size - j, &c);
    if (n == 0) {
      c = p[j];
      n = 1;
    }
    const int column = static_cast<int>(j - line_start - continuing) + 1;
    continuing += static_cast<size_t>(n - 1);
    i = j + static_cast<size_t>(n);
    scratch.clear();
    if (convert(c, scratch) != Kind::kReplaced) continue;
    if (warnings.empty() || warnings.back().line != line) {
      warnings.push_back({line, column, {}});
      seen.clear();
    }
    if (seen.find(c) != std::u32string::npos) continue;
    seen += c;
    char buf[4];
    warnings.back().characters.append(buf, static_cast<size_t>(utf8_encode(c, buf)));
  }
  return warnings;
}

std::string to_cp437_line(std::string_view utf8) {
  std::string out = to_cp437(utf8);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
  return out;
}

}  // namespace folio::import
