/*
 * Turns the tokens of a statement into checked values: numbers, colours, pairs, references and
 * strings. A helper that refuses a token reports the error itself and returns false or an empty
 * optional, so a caller can stop without a message of its own. pair and ref build on number, which
 * holds the range check. once keeps the keys seen so far in set_ with their lines, to refuse a
 * repeat.
 */
#include "compiler/parse/parser.h"

#include <algorithm>

#include "compiler/source_syntax.h"

namespace folio::parse {

using namespace format;

namespace {

// The keywords of a usage text: its words in lower case ("unlinked" in
// "page NAME, or page NAME unlinked"), for a slip in one of them.
std::vector<std::string> usage_words(std::string_view usage) {
  std::vector<std::string> out;
  std::string w;
  // One step past the end reads as a space, which closes a word that the text ends with.
  for (size_t i = 0; i <= usage.size(); ++i) {
    const char c = i < usage.size() ? usage[i] : ' ';
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-') {
      w += c;
      continue;
    }
    // Drops placeholders such as NAME, and single letters: "page NAME, or page NAME unlinked"
    // gives page, or, page, unlinked.
    if (w.size() >= 2 && std::all_of(w.begin(), w.end(), [](char x) { return x < 'A' || x > 'Z'; })) {
      out.push_back(w);
    }
    w.clear();
  }
  return out;
}

}  // namespace

// n counts the keyword too. With too few tokens the error points at the last one, so t must not be
// empty; with too many, at the first one over.
bool Parser::count(const std::vector<Token>& t, size_t n, const char* usage) {
  if (t.size() == n) return true;
  if (t.size() < n) {
    error(Fault::kIncomplete, t.back(), std::string("incomplete: write ") + usage);
  } else {
    error(Fault::kUnexpected, t[n], std::string("unexpected '") + std::string(t[n].text) + "'; write " + usage +
                    hint(t[n].text, usage_words(usage)));
  }
  return false;
}

bool Parser::once(const Token& key) {
  const auto it = std::find_if(set_.begin(), set_.end(), [&](const auto& k) { return k.first == key.text; });
  if (it == set_.end()) {
    set_.emplace_back(key.text, line_);
  } else {
    error(Fault::kAlreadySet, key, std::string(key.text) + " is already set at line " + std::to_string(it->second));
    return false;
  }
  return true;
}

std::optional<uint32_t> Parser::number(const Token& t, uint32_t max) {
  const std::string s(t.text);
  uint64_t v = 0;
  bool ok = !s.empty() && !t.quoted;
  // A bare 0x is too short for this branch and fails as a decimal at its x. A leading zero alone
  // does not change the base: 010 is 10, while 0x17 is 1 * 16 + 7 = 23.
  if (ok && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    for (size_t i = 2; i < s.size() && ok; ++i) {
      const char c = s[i];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      ok = d >= 0;
      v = v * 16 + static_cast<uint64_t>(d < 0 ? 0 : d);
      // Held at the 32-bit maximum, so a long run of digits cannot wrap round to a small value
      // that passes the check against max.
      if (v > 0xFFFFFFFF) v = 0xFFFFFFFF;
    }
  } else {
    for (size_t i = 0; i < s.size() && ok; ++i) {
      ok = s[i] >= '0' && s[i] <= '9';
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > 0xFFFFFFFF) v = 0xFFFFFFFF;
    }
  }
  if (!ok) {
    error(Fault::kNotANumber, t, "expected a number, not '" + s + "'");
    return std::nullopt;
  }
  if (v > max) {
    error(Fault::kTooLarge, t, s + " is too large (at most " + std::to_string(max) + ")");
    return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

std::optional<uint8_t> Parser::colour(const std::vector<Token>& t) {
  if (t.size() < 2) {
    error(Fault::kIncomplete, t[0], std::string(t[0].text) + " needs a colour, such as \"white on blue\" or 0x17");
    return std::nullopt;
  }
  std::string text;
  // The words are joined again by one space, so a colour may come as several tokens: white, on,
  // blue.
  for (size_t i = 1; i < t.size(); ++i) text += (i > 1 ? " " : "") + std::string(t[i].text);
  std::string why;
  std::optional<uint8_t> c = source::parse_colour(text, why);
  if (!c) error(Fault::kBadColour, t[1], why);
  return c;
}

std::optional<std::pair<uint32_t, uint32_t>> Parser::pair(const Token& t, char sep, uint32_t max_a,
                                                          uint32_t max_b, const char* what) {
  const size_t k = t.text.find(sep);
  if (k == std::string::npos || t.quoted) {
    error(Fault::kBadPair, t, std::string("expected ") + what);
    return std::nullopt;
  }
  Token a = t, b = t;
  a.text = t.text.substr(0, k);
  b.text = t.text.substr(k + 1);
  // With 3,10 at column 8, the second half is at column 8 + 1 + 1 = 10, so an error in it points
  // at the right place. A second comma stays in this half, where number refuses it.
  b.column = t.column + static_cast<int>(k) + 1;
  if (a.text.empty() || b.text.empty()) {
    error(Fault::kBadPair, t, std::string("expected ") + what);
    return std::nullopt;
  }
  std::optional<uint32_t> x = number(a, max_a);
  if (!x) return std::nullopt;
  std::optional<uint32_t> y = number(b, max_b);
  if (!y) return std::nullopt;
  return std::make_pair(*x, *y);
}

std::optional<Ref> Parser::ref(const Token& t) {
  Ref r;
  r.place = at(t);
  if (!t.text.empty() && t.text[0] >= '0' && t.text[0] <= '9') {
    std::optional<uint32_t> n = number(t, 0xFFFF);
    if (!n) return std::nullopt;
    r.is_number = true;
    r.number = *n;
    return r;
  }
  if (t.quoted) {
    error(Fault::kQuotedName, t, "a name is written without quotes");
    return std::nullopt;
  }
  if (!source::valid_name(t.text)) {
    error(Fault::kNotAName, t, "'" + std::string(t.text) + "' is not a name");
    return std::nullopt;
  }
  // The reference may wait for the end of the source, so its name is kept in names_ rather than
  // left in the token.
  r.name = names_.keep(t.text);
  return r;
}

std::optional<std::string> Parser::string_arg(const Token& t) {
  if (!t.quoted) {
    error(Fault::kNotQuoted, t, "expected a quoted string, such as \"abc\"");
    return std::nullopt;
  }
  return t.bytes;
}

}  // namespace folio::parse
