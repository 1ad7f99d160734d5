#include "play/script.h"

#include <cctype>
#include <cstring>
#include <optional>

#include "host/cp437_text.h"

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

// A mouse token: click@R,C and its kin; nullopt when the word is not one.
std::optional<ScriptEvent> mouse_token(const std::string& word, bool& bad) {
  bad = false;
  const size_t at = word.find('@');
  if (at == std::string::npos) return std::nullopt;
  static constexpr struct {
    const char* name;
    uint16_t buttons;
    bool needs_position;
  } kKinds[] = {{"click", 1, false}, {"right", 2, false}, {"middle", 4, false},
                {"both", 3, false},  {"drag", 1, true},   {"move", 0, true}};
  const std::string kind = lower(word.substr(0, at));
  const std::string where = word.substr(at + 1);
  for (const auto& k : kKinds) {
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

// The event of a word: a 0xHHHH code, a mouse token or a key name; else
// nullopt, with `what` saying what is wrong with it.
std::optional<ScriptEvent> word_event(const std::string& word, const char*& what) {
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
    return std::nullopt;
  }
  if (auto k = key_by_name(word)) {
    ScriptEvent e;
    e.key = *k;
    return e;
  }
  what = "unknown token";
  return std::nullopt;
}

}  // namespace

bool parse_script(const std::string& text, std::vector<ScriptStep>& out, std::string& error) {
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
  auto fail = [&](const std::string& what, const std::string& token, size_t at) {
    error = what + " \"" + token + "\" at position " + std::to_string(at + 1);
    return false;
  };
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t start = i;
    if (std::isspace(c)) {
      ++i;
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
      const std::optional<ScriptEvent> e = word_event(word, what);
      if (!e) return fail(what, word, start);
      emit(*e);
    }
  }
  if (in_group) return fail("unclosed bracket", "[", group_at);
  out.insert(out.end(), steps.begin(), steps.end());
  return true;
}

}  // namespace folio
