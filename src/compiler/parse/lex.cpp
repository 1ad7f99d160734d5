/*
 * Turns a source line into checked characters, tokens and code page 437 bytes. scan_line goes
 * first and finds bad UTF-8 and stray CRs; decode_line then gives characters and byte offsets for
 * a line that is not ASCII, and tokenize reads either form into words and quoted strings. quoted
 * passes its unescaped characters through glyph_byte. When either of these two returns false, the
 * error has already been reported and the caller only has to stop.
 */
#include "compiler/parse/parser.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>
#include <string_view>

#include "compiler/source_syntax.h"
#include "console/cp437.h"
#include "host/text/cp437_text.h"
#include "host/text/transliterate.h"

namespace folio::parse {

using namespace format;

std::string utf8(char32_t c) {
  char buf[4];
  return std::string(buf, static_cast<size_t>(utf8_encode(c, buf)));
}

// U+00E9 comes out as 'é' (U+00E9), but 0x1B as control character U+001B.
std::string show_char(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  // Never the control itself: a terminal showing the message would obey it.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::string("control character ") + code;
  return "'" + utf8(c) + "' (" + code + ")";
}

// offsets gets one entry more than out, the line's length, so that the end of the last character
// can be looked up too: a two-byte character between two ASCII ones gives 0, 1, 3, 4. The line
// must have passed scan_line, as a malformed sequence has no length to step over.
void decode_line(std::string_view line, std::u32string& out, std::vector<uint32_t>& offsets) {
  out.clear();
  offsets.clear();
  const auto* p = reinterpret_cast<const uint8_t*>(line.data());
  size_t i = 0;
  while (i < line.size()) {
    offsets.push_back(static_cast<uint32_t>(i));
    char32_t c = p[i];
    i += c < 0x80 ? 1 : static_cast<size_t>(utf8_decode(p + i, line.size() - i, &c));
    out.push_back(c);
  }
  offsets.push_back(static_cast<uint32_t>(line.size()));
}

LineScan scan_line(std::string_view line) {
  LineScan s;
  const auto* p = reinterpret_cast<const uint8_t*>(line.data());
  const size_t n = line.size();
  constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  size_t i = 0;
  int chars = 0;
  while (i < n) {
    // Eight bytes at a time while they are ASCII and no CR: each one a
    // character.
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      // A CR byte becomes 0 here, and the next test sets its high bit: 0 - 1 is 0xFF, while 'A'
      // gives 0x4C - 1 = 0x4B, high bit clear. A hit only sends the word to the byte steps, which
      // find the exact column.
      const uint64_t cr = w ^ (kOnes * '\r');
      if (((w & kHighs) | ((cr - kOnes) & ~cr & kHighs)) == 0) {
        i += 8;
        chars += 8;
        continue;
      }
    }
    const uint8_t b = p[i];
    if (b < 0x80) {
      if (b == '\r' && s.cr == 0) s.cr = chars + 1;
      ++i;
      ++chars;
      continue;
    }
    s.ascii = false;
    char32_t c;
    const int k = utf8_decode(p + i, n - i, &c);
    if (k == 0) {
      // Columns count characters from 1, so 0 can mean none. Scanning ends here, and s.cr tells
      // only of a CR before this point.
      s.bad = chars + 1;
      return s;
    }
    i += static_cast<size_t>(k);
    ++chars;
  }
  return s;
}


// The word test only finds that some byte ends the run; the byte loop then finds which one, and
// also reads the last bytes that do not fill a word. 0x7E + 1 leaves the high bit clear and 0x7F +
// 1 sets it; 0x20 - 0x20 is 0 and 0x1F - 0x20 wraps to 0xFF.
size_t printable_prefix(std::string_view line) {
  const auto* p = reinterpret_cast<const uint8_t*>(line.data());
  const size_t n = line.size();
  constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    // A byte below 0x20, or one of 0x7F and above.
    if ((((w - kOnes * 0x20) & ~w) | ((w + kOnes) | w)) & kHighs) break;
  }
  while (i < n && p[i] >= 0x20 && p[i] < 0x7F) ++i;
  return i;
}

// True with no tokens means a blank or comment line; false means a faulty quoted string. The
// tokens' texts are views into raw or quoted_texts_, so they must not be used after the next call
// or once the line's own bytes are gone.
template <typename C>
bool Parser::tokenize(std::basic_string_view<C> line, std::string_view raw, std::vector<Token>& out) {
  out.clear();
  quoted_texts_.clear();
  // The byte where character i begins.
  const auto at = [&](size_t i) -> size_t {
    if constexpr (std::is_same_v<C, char>) {
      return i;
    } else {
      return char_offsets_[i];
    }
  };
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    // This is tested only where a token would start, so a#b is one word, while a #b is the word a
    // and a comment.
    if (line[i] == '#') break;
    Token t;
    t.column = static_cast<int>(i) + 1;
    if (line[i] == '"') {
      t.quoted = true;
      if (!quoted(line, i, t.bytes)) return false;
      t.text = quoted_texts_.emplace_back(cp437_to_utf8(t.bytes));
    } else {
      const size_t from = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      t.text = raw.substr(at(from), at(i) - at(from));
    }
    out.push_back(std::move(t));
  }
  return true;
}

template bool Parser::tokenize(std::string_view, std::string_view, std::vector<Token>&);
template bool Parser::tokenize(std::u32string_view, std::string_view, std::vector<Token>&);

// Reads a quoted string that starts at line[i]; leaves i after its end.
template <typename C>
bool Parser::quoted(std::basic_string_view<C> line, size_t& i, std::string& bytes) {
  const int open = static_cast<int>(i) + 1;
  ++i;
  while (i < line.size()) {
    const char32_t c = line[i];
    const int col = static_cast<int>(i) + 1;
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\') {
      // A lone backslash at the end of the line leaves the while loop and is reported as an
      // unclosed quote.
      if (i + 1 >= line.size()) break;
      const char32_t e = line[i + 1];
      i += 2;
      switch (e) {
        case '\\': bytes += '\\'; continue;
        case '"': bytes += '"'; continue;
        case 't': bytes += '\t'; continue;
        case 'n': bytes += '\n'; continue;
        case 'r': bytes += '\r'; continue;
        case '0': bytes += '\0'; continue;
        case 'x': {
          int v = 0;
          // Exactly two digits are read: \x0A gives 0 * 16 + 10 = 10, and in \x0AB the B is an
          // ordinary character.
          for (int k = 0; k < 2; ++k) {
            const char32_t h = i < line.size() ? line[i] : 0;
            const int d = h >= '0' && h <= '9'   ? static_cast<int>(h - '0')
                          : h >= 'a' && h <= 'f' ? static_cast<int>(h - 'a' + 10)
                          : h >= 'A' && h <= 'F' ? static_cast<int>(h - 'A' + 10)
                                                 : -1;
            if (d < 0) {
              error(Fault::kBadEscape, line_, col, "\\x takes two hex digits, as in \\x0A");
              return false;
            }
            v = v * 16 + d;
            ++i;
          }
          bytes += static_cast<char>(v);
          continue;
        }
        default:
          error(Fault::kBadEscape, line_, col, "unknown escape \\" + utf8(e) +
                                "; the escapes are \\\\ \\\" \\t \\n \\r \\0 and \\xHH");
          return false;
      }
    }
    if (!glyph_byte(c, col, true, bytes)) return false;
    ++i;
  }
  error(Fault::kUnclosedQuote, line_, open, "this quoted string has no closing \"");
  return false;
}

template bool Parser::quoted(std::string_view, size_t&, std::string&);
template bool Parser::quoted(std::u32string_view, size_t&, std::string&);

bool Parser::glyph_byte(char32_t c, int col, bool in_quotes, std::string& bytes) {
  if (c == '\t') {
    bytes += '\t';
    return true;
  }
  // Control characters are refused, other ASCII stands for itself, and the rest is looked up among
  // the glyphs.
  const int b = (c < 0x20 || c == 0x7F) ? -1 : c < 0x80 ? static_cast<int>(c) : glyphs_.byte(c);
  if (b < 0) {
    std::string message = show_char(c) + " is not in code page 437";
    if (!in_quotes && c < 0x20) {
      message += "; write its glyph, or \\x" + source::hex(static_cast<unsigned>(c), 2).substr(2) + " in a quoted line";
    } else if (const std::optional<std::string_view> t = transliteration(c)) {
      // What import writes for it, named rather than written: the text is
      // the author's, and a build does not change it behind their back.
      message += t->empty() ? "; leave it out: it shows nothing" : "; write it as '" + cp437_to_utf8(std::string(*t)) + "'";
      if (!t->empty()) suggestion_ = cp437_to_utf8(std::string(*t));
    }
    error(Fault::kNotInCodePage, line_, col, message, utf8(c));
    return false;
  }
  // A typed tab has returned above, so these bytes come from the glyph lookup: ♪ is the glyph of
  // byte 0x0D, and writing that byte would give a CR, not a note.
  if (b == kTAB || b == kLF || b == kCR) {
    error(Fault::kHiddenGlyph, line_, col, "'" + utf8(c) + "' is the glyph of byte " + source::hex(static_cast<unsigned>(b), 2) +
                          (in_quotes ? ", which is never shown; write \\t, \\n or \\r for that byte"
                                     : ", which a page never shows as a glyph; use a quoted line to write that byte"));
    return false;
  }
  bytes += static_cast<char>(b);
  return true;
}

}  // namespace folio::parse
