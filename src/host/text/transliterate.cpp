#include "host/text/transliterate.h"

#include "console/cp437.h"

namespace folio {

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

}  // namespace

std::optional<std::string_view> transliteration(char32_t c) {
  for (const Transliteration& t : kTransliterations) {
    if (t.c == c) return t.text;
  }
  const int b = unicode_to_cp437(c);
  if (b > 0 && b != '\t' && b != '\n' && b != '\r') return std::nullopt;
  if (c >= 0xC0 && c < 0xC0 + kLatinBase.size() && kLatinBase[c - 0xC0] != '*') {
    return kLatinBase.substr(c - 0xC0, 1);
  }
  return std::nullopt;
}

}  // namespace folio
