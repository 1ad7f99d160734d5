#include "import/characters.h"

#include <cstdint>

#include "console/cp437.h"

namespace folio::import {

namespace {

// Base letters of U+00C0-U+017F, for the accented letters that code page
// 437 lacks; '*' where a longer form or none is meant.
constexpr std::string_view kLatinBase =
    "AAAAAAACEEEEIIII" "DNOOOOOxOUUUUY*s" "aaaaaaaceeeeiiii" "dnooooo/ouuuuy*y"
    "AaAaAaCcCcCcCcDd" "DdEeEeEeEeEeGgGg" "GgGgHhHhIiIiIiIi" "Ii**JjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo" "Oo**RrRrRrSsSsSs" "SsTtTtTtUuUuUuUu" "UuUuWwYyYZzZzZzs";

struct Transliteration {
  char32_t c;
  std::string_view text;
};

// What a reader expects in place of characters that code page 437 lacks.
constexpr Transliteration kTransliterations[] = {
    {0x2018, "'"},   {0x2019, "'"},   {0x201A, ","},   {0x201B, "'"},   {0x2032, "'"},
    {0x00B4, "'"},   {0x201C, "\""},  {0x201D, "\""},  {0x201E, "\""},  {0x201F, "\""},
    {0x2033, "\""},  {0x2039, "<"},   {0x203A, ">"},   {0x2010, "-"},   {0x2011, "-"},
    {0x2012, "-"},   {0x2013, "-"},   {0x2014, "--"},  {0x2015, "--"},  {0x2212, "-"},
    {0x2026, "..."}, {0x0152, "OE"},  {0x0153, "oe"},  {0x0132, "IJ"},  {0x0133, "ij"},
    {0x00DE, "Th"},  {0x00FE, "th"},  {0x00A9, "(c)"}, {0x00AE, "(R)"}, {0x2122, "(TM)"},
    {0x20AC, "EUR"}, {0x2260, "!="},  {0x2713, "\xFB"}, {0x2714, "\xFB"}, {0x21D2, "=>"},
    {0x21D0, "<="},  {0x21D4, "<=>"}, {0x2030, "%o"},  {0x00B8, ","},   {0x00B9, "1"},
    {0x00B3, "3"},   {0x00BE, "3/4"}, {0x00A6, "|"},   {0x00A8, "\""},  {0x00AF, "-"},
    {0x02C6, "^"},   {0x02DC, "~"},   {0x2002, " "},   {0x2003, " "},   {0x2004, " "},
    {0x2005, " "},   {0x2006, " "},   {0x2008, " "},   {0x2009, " "},   {0x200A, " "},
    {0x2022, "\x07"}, {0x2023, ">"},  {0x2043, "-"},   {0x25E6, "o"},   {0x2219, "\xF9"},
    {0x21A6, "==>"}, {0x22A3, "-|"},  {0x2192, "->"},
    {0x00A0, "\xFF"}, {0x202F, "\xFF"}, {0x2007, "\xFF"},
    // Invisible: zero widths, the soft hyphen, a byte order mark.
    {0x200B, ""},    {0x200C, ""},    {0x200D, ""},    {0x2060, ""},    {0xFEFF, ""},
    {0x00AD, ""},
};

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
  for (const Transliteration& t : kTransliterations) {
    if (t.c == c) {
      out += t.text;
      return Kind::kKept;
    }
  }
  const int b = unicode_to_cp437(c);
  // The glyphs of TAB, LF and CR would end or break a line of the page.
  if (b > 0 && b != '\t' && b != '\n' && b != '\r') {
    out += static_cast<char>(b);
    return Kind::kKept;
  }
  if (c >= 0xC0 && c < 0xC0 + kLatinBase.size() && kLatinBase[c - 0xC0] != '*') {
    out += kLatinBase[c - 0xC0];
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

}  // namespace folio::import
