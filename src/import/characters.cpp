#include "import/characters.h"

#include <algorithm>
#include <cstdint>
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

// Calls f(c, line, column) for each character of the text, malformed bytes
// standing for themselves as Latin-1.
template <typename F>
void for_each_character(std::string_view utf8, F f) {
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  int line = 1, column = 1;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = p[i];
    int n = 1;
    if (c >= 0x80) {
      n = utf8_decode(p + i, utf8.size() - i, &c);
      if (n == 0) {
        c = p[i];
        n = 1;
      }
    }
    f(c, line, column);
    i += static_cast<size_t>(n);
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
}

}  // namespace

std::string to_cp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto plain = [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t'; };
  for (size_t i = 0; i < utf8.size();) {
    // Most of a text is printable ASCII, which stays as it is.
    size_t end = i;
    while (end < utf8.size() && plain(utf8[end])) ++end;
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
  return out;
}

std::vector<CharacterWarning> untranslatable_characters(std::string_view utf8) {
  std::vector<CharacterWarning> warnings;
  std::string scratch;
  std::u32string seen;
  for_each_character(utf8, [&](char32_t c, int line, int column) {
    if (c < 0x80) return;  // ASCII always has a form: itself or a blank
    scratch.clear();
    if (convert(c, scratch) != Kind::kReplaced) return;
    if (warnings.empty() || warnings.back().line != line) {
      warnings.push_back({line, column, {}});
      seen.clear();
    }
    if (seen.find(c) != std::u32string::npos) return;
    seen += c;
    char buf[4];
    warnings.back().characters.append(buf, static_cast<size_t>(utf8_encode(c, buf)));
  });
  return warnings;
}

std::string to_cp437_line(std::string_view utf8) {
  std::string out = to_cp437(utf8);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
  return out;
}

}  // namespace folio::import
