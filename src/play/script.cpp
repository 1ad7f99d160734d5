#include "play/script.h"

#include <cctype>
#include <cstring>
#include <optional>

#include "console/cp437.h"
#include "host/text/cp437_text.h"
#include "host/text/suggest.h"

namespace folio {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool parse_uint(const std::string& s, unsigned max, unsigned& out) {
  if (s.empty() || s.size() > 5) return false;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > max) return false;
  out = v;
  return true;
}

struct MouseKind {
  const char* name;
  uint16_t buttons;
  bool needs_position;
};
constexpr MouseKind kMouseKinds[] = {{"click", 1, false}, {"right", 2, false}, {"middle", 4, false},
                                     {"both", 3, false},  {"drag", 1, true},   {"move", 0, true}};

// Every key name, for "did you mean".
const std::vector<std::string>& all_key_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const KeyName& k : key_names()) n.emplace_back(k.name);
    for (int f = 1; f <= 10; ++f) {
      n.push_back("F" + std::to_string(f));
      n.push_back("Shift+F" + std::to_string(f));
    }
    for (char c = 'A'; c <= 'Z'; ++c) n.push_back(std::string("Ctrl+") + c);
    return n;
  }();
  return names;
}

// A mouse token: click@R,C and its kin; nullopt when the word is not one.
std::optional<ScriptEvent> mouse_token(const std::string& word, bool& bad) {
  bad = false;
  const size_t at = word.find('@');
  if (at == std::string::npos) return std::nullopt;
  const std::string kind = lower(word.substr(0, at));
  const std::string where = word.substr(at + 1);
  for (const MouseKind& k : kMouseKinds) {
    if (kind != k.name) continue;
    ScriptEvent e;
    e.is_mouse = true;
    e.buttons = k.buttons;
    if (where.empty()) {
      if (k.needs_position) break;
      return e;
    }
    const size_t comma = where.find(',');
    unsigned r, c;
    if (comma == std::string::npos || !parse_uint(where.substr(0, comma), 24, r) ||
        !parse_uint(where.substr(comma + 1), 79, c)) {
      break;
    }
    e.has_position = true;
    e.x = static_cast<uint16_t>(8 * c);
    e.y = static_cast<uint16_t>(8 * r);
    return e;
  }
  bad = true;
  return std::nullopt;
}

// The text of the "quoted" token that starts at text[i], where a backslash
// before a quote or a backslash stands for nothing. Moves `i` past the
// closing quote, or to the end when there is none (false).
bool quoted_text(const std::string& text, size_t& i, std::string& bytes) {
  ++i;
  while (i < text.size()) {
    if (text[i] == '"') {
      ++i;
      return true;
    }
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
      bytes += text[i + 1];
      i += 2;
      continue;
    }
    bytes += text[i++];
  }
  return false;
}

// The code page 437 character of a word that is one printable character
// (which stands for itself); -1 when the word is no single character, -2
// when it is one that code page 437 lacks.
int lone_character(const std::string& word) {
  char32_t c;
  if (utf8_decode(reinterpret_cast<const uint8_t*>(word.data()), word.size(), &c) != static_cast<int>(word.size())) {
    return -1;
  }
  std::string typed;
  if (!utf8_to_cp437(word, typed) || typed.size() != 1) return -2;
  const auto b = static_cast<uint8_t>(typed[0]);
  return b >= 0x20 ? b : -1;
}

// The event of a word: a lone character, a 0xHHHH code, a mouse token or a
// key name; else nullopt, with `what` saying what is wrong with it and
// `hint` what it may have meant.
std::optional<ScriptEvent> word_event(const std::string& word, const char*& what, std::string& hint) {
  if (const int ch = lone_character(word); ch >= 0) {
    ScriptEvent e;
    e.key = key_for_char(static_cast<uint8_t>(ch));
    return e;
  } else if (ch == -2) {
    what = "a character that code page 437 lacks:";
    return std::nullopt;
  }
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    const std::string hex = word.substr(2);
    if (hex.size() > 4 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      what = "bad number";
      return std::nullopt;
    }
    ScriptEvent e;
    e.key = static_cast<KeyCode>(std::stoul(hex, nullptr, 16));
    return e;
  }
  bool bad = false;
  if (auto m = mouse_token(word, bad)) return m;
  if (bad) {
    what = "bad mouse token";
    std::vector<std::string_view> kinds;
    for (const MouseKind& k : kMouseKinds) kinds.emplace_back(k.name);
    hint = did_you_mean(word.substr(0, word.find('@')), kinds, true);
    return std::nullopt;
  }
  if (auto k = key_by_name(word)) {
    ScriptEvent e;
    e.key = *k;
    return e;
  }
  what = "unknown key";
  hint = did_you_mean(word, all_key_names(), true);
  return std::nullopt;
}

// "line L, column C" of byte `at` of `text`, columns counted in characters.
std::string where(const std::string& text, size_t at) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      ++line;
      column = 1;
    } else if ((b & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

bool parse_script(const std::string& text, std::vector<ScriptStep>& out, std::string& error, bool comments) {
  std::vector<ScriptStep> steps;
  bool in_group = false;
  size_t group_at = 0;
  auto emit = [&](const ScriptEvent& e) {
    if (in_group) {
      steps.back().events.push_back(e);
    } else {
      steps.push_back({{e}});
    }
  };
  auto fail = [&](const std::string& what, const std::string& token, size_t at, const std::string& hint = "") {
    error = where(text, at) + ": " + what + " \"" + token + "\"" + hint;
    return false;
  };
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t start = i;
    if (std::isspace(c)) {
      ++i;
    } else if (c == '#' && comments) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '[') {
      if (in_group) return fail("nested bracket", "[", start);
      in_group = true;
      group_at = start;
      steps.push_back({});
      ++i;
    } else if (c == ']') {
      if (!in_group) return fail("unmatched bracket", "]", start);
      in_group = false;
      ++i;
    } else if (c == '"') {
      std::string bytes, typed;
      const bool closed = quoted_text(text, i, bytes);
      const std::string token = text.substr(start, i - start);
      if (!closed) return fail("unclosed text", token, start);
      if (!utf8_to_cp437(bytes, typed)) return fail("a character that code page 437 lacks in", token, start);
      for (const unsigned char b : typed) {
        ScriptEvent e;
        e.key = key_for_char(b);
        emit(e);
      }
    } else {
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '[' &&
             text[i] != ']' && text[i] != '"') {
        ++i;
      }
      const std::string word = text.substr(start, i - start);
      const char* what = "";
      std::string hint;
      const std::optional<ScriptEvent> e = word_event(word, what, hint);
      if (!e) return fail(what, word, start, hint);
      emit(*e);
    }
  }
  if (in_group) return fail("unclosed bracket", "[", group_at);
  out.insert(out.end(), steps.begin(), steps.end());
  return true;
}

}  // namespace folio
