/*
 * Converts between the words of the document source and the bytes they stand for: colour
 * attributes, quoted strings and names. parse_colour cuts its text with words and looks each word
 * up in kColours, which also supplies the words for suggestions. colour_name goes the other way,
 * and what it returns parses back to the same attribute. quote escapes what is_literal_byte
 * refuses, besides the quote mark and the backslash.
 */
#include "compiler/source_syntax.h"

#include <array>
#include <cstdio>
#include <vector>

#include "console/cp437.h"
#include "host/text/suggest.h"

namespace folio::source {

namespace {

// Colours 0-7; "bright" adds 8. Other spellings people use come after.
struct ColourName {
  const char* name;
  uint8_t value;
};
// Several words may share a value, as yellow and brown do. The value 8 of grey already has the
// bright bit, so grey is refused after "bright" and as a background.
constexpr ColourName kColours[] = {
    {"black", 0}, {"blue", 1},    {"green", 2}, {"cyan", 3},   {"red", 4},
    {"magenta", 5}, {"yellow", 6}, {"white", 7}, {"brown", 6}, {"grey", 8},
    {"gray", 8},
};

// The words are views into `s` and hold only as long as its text does. Runs of blanks give no
// empty words.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::optional<uint8_t> colour_value(std::string_view w) {
  for (const ColourName& c : kColours) {
    if (w == c.name) return c.value;
  }
  return std::nullopt;
}

std::vector<std::string_view> colour_words() {
  std::vector<std::string_view> out{"bright", "on"};
  for (const ColourName& c : kColours) out.push_back(c.name);
  return out;
}

}  // namespace

std::string hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
  return buf;
}

std::optional<uint8_t> parse_colour(std::string_view text, std::string& error) {
  const std::vector<std::string_view> w = words(text);
  // A lone "0x" has no digit and goes on to the colour names, where it is refused.
  if (w.size() == 1 && w[0].size() > 2 && (w[0].substr(0, 2) == "0x" || w[0].substr(0, 2) == "0X")) {
    unsigned v = 0;
    for (char c : w[0].substr(2)) {
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      // The test comes before the digit is added, so v never passes 0xFF and the cast below loses
      // nothing: after 0x1E one more digit is refused.
      if (d < 0 || v > 0xF) {
        error = "a colour in hex is two digits, such as 0x1E";
        return std::nullopt;
      }
      v = v * 16 + static_cast<unsigned>(d);
    }
    return static_cast<uint8_t>(v);
  }
  size_t i = 0;
  uint8_t fg = 0;
  bool bright = false;
  if (i < w.size() && w[i] == "bright") bright = true, ++i;
  std::optional<uint8_t> f = i < w.size() ? colour_value(w[i]) : std::nullopt;
  if (!f || (bright && *f >= 8)) {
    error = "expected a colour such as \"bright yellow on blue\" or 0x1E";
    if (i < w.size()) error += did_you_mean(w[i], colour_words());
    return std::nullopt;
  }
  fg = static_cast<uint8_t>(*f | (bright ? 8 : 0));
  ++i;
  if (i >= w.size() || w[i] != "on") {
    error = "expected \"on\" and a background colour, as in \"white on blue\"";
    if (i < w.size()) error += did_you_mean(w[i], std::vector<std::string_view>{"on"});
    return std::nullopt;
  }
  ++i;
  std::optional<uint8_t> b = i < w.size() ? colour_value(w[i]) : std::nullopt;
  // A background has only three bits, because bit 7 of the attribute is blink. The last test
  // refuses words left over after the background.
  if (!b || *b >= 8 || i + 1 != w.size()) {
    error = i < w.size() && w[i] == "bright"
                ? "a background cannot be bright; write the attribute in hex, such as 0x9F"
                : "expected a background colour: black, blue, green, cyan, red, magenta, yellow "
                  "or white" +
                      (i < w.size() ? did_you_mean(w[i], colour_words()) : std::string());
    return std::nullopt;
  }
  // The foreground is in the low four bits: "bright yellow on blue" is 6 | 8 = 0x0E, then 1 << 4 =
  // 0x10, together 0x1E.
  return static_cast<uint8_t>(fg | (*b << 4));
}

std::string colour_name(uint8_t attr) {
  // No words exist for an attribute with the blink bit, so 0x9F stays "0x9F".
  if (attr & 0x80) return hex(attr, 2);
  static const char* const kNames[8] = {"black", "blue",    "green",  "cyan",
                                        "red",   "magenta", "yellow", "white"};
  const uint8_t fg = attr & 0x0F;
  std::string s = (fg & 8) ? "bright " : "";
  s += kNames[fg & 7];
  s += " on ";
  s += kNames[(attr >> 4) & 7];
  return s;
}

bool is_literal_byte(uint8_t b) {
  // 0x00 and 0xFF show as blanks that a reader cannot tell from a space;
  // TAB, LF and CR are not glyphs in page text.
  return b != 0x00 && b != 0xFF && b != 0x09 && b != 0x0A && b != 0x0D;
}

std::string quote(const std::string& bytes) {
  std::string out = "\"";
  char buf[4];
  for (unsigned char b : bytes) {
    switch (b) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (is_literal_byte(b)) {
          out.append(buf, static_cast<size_t>(utf8_encode(cp437_to_unicode(b), buf)));
        } else {
          // Only 0x00 and 0xFF get here, as the other bytes that are not literal have cases of
          // their own. hex gives "0x00", and without its first two characters that leaves the two
          // digits.
          out += "\\x";
          out += hex(b, 2).substr(2);
        }
    }
  }
  return out + "\"";
}

bool valid_name(std::string_view name) {
  // 1 for a letter, 2 for the other bytes a name may hold after its first.
  static constexpr std::array<uint8_t, 256> kName = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      t[static_cast<size_t>(c)] = letter ? 1 : (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ? 2 : 0;
    }
    return t;
  }();
  // The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative
  // index.
  if (name.empty() || kName[static_cast<uint8_t>(name[0])] != 1) return false;
  for (const char c : name) {
    if (kName[static_cast<uint8_t>(c)] == 0) return false;
  }
  return true;
}

}  // namespace folio::source
