#include "play/script.h"

#include <cctype>
#include <cstring>

#include "host/cp437_text.h"

namespace folio {
namespace {

// US keyboard scan codes of the letters a-z.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

struct Named {
  const char* name;
  KeyCode code;
};

constexpr Named kNames[] = {
    {"esc", keys::kEsc},         {"enter", keys::kEnter},       {"tab", keys::kTab},
    {"backspace", keys::kBackspace}, {"space", keys::kSpace},   {"up", keys::kUp},
    {"down", keys::kDown},       {"left", keys::kLeft},         {"right", keys::kRight},
    {"home", keys::kHome},       {"end", keys::kEnd},           {"pgup", keys::kPgUp},
    {"pgdn", keys::kPgDn},       {"ins", keys::kIns},           {"del", keys::kDel},
    {"ctrl+enter", keys::kCtrlEnter}, {"ctrl+left", keys::kCtrlLeft},
    {"ctrl+right", keys::kCtrlRight},
};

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

}  // namespace

KeyCode key_for_char(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return make_key(kLetterScan[ch - 'a'], ch);
  if (ch >= 'A' && ch <= 'Z') return make_key(kLetterScan[ch - 'A'], ch);
  if (ch >= '1' && ch <= '9') return make_key(static_cast<uint8_t>(ch - '1' + 2), ch);
  if (ch == '0') return make_key(0x0B, ch);
  if (ch == ' ') return keys::kSpace;
  // Other characters come from keys we do not model, or from Alt and the
  // numeric keypad, which gives no scan code.
  return make_key(0, ch);
}

std::optional<KeyCode> key_by_name(const std::string& name) {
  const std::string n = lower(name);
  for (const Named& k : kNames) {
    if (n == k.name) return k.code;
  }
  if (n.size() >= 2 && n[0] == 'f') {
    unsigned f;
    if (parse_uint(n.substr(1), 10, f) && f >= 1) return keys::f_key(static_cast<int>(f));
  }
  if (n.rfind("shift+f", 0) == 0) {
    unsigned f;
    if (parse_uint(n.substr(7), 10, f) && f >= 1) return keys::shift_f_key(static_cast<int>(f));
  }
  if (n.size() == 6 && n.rfind("ctrl+", 0) == 0 && n[5] >= 'a' && n[5] <= 'z') {
    const int i = n[5] - 'a';
    return make_key(kLetterScan[i], static_cast<uint8_t>(i + 1));
  }
  return std::nullopt;
}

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
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    const size_t start = i;
    if (c == '[') {
      if (in_group) return fail("nested bracket", "[", start);
      in_group = true;
      group_at = start;
      steps.push_back({});
      ++i;
      continue;
    }
    if (c == ']') {
      if (!in_group) return fail("unmatched bracket", "]", start);
      in_group = false;
      ++i;
      continue;
    }
    if (c == '"') {
      std::string bytes;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
          bytes += text[i + 1];
          i += 2;
          continue;
        }
        bytes += text[i++];
      }
      const std::string token = text.substr(start, i - start);
      if (!closed) return fail("unclosed text", token, start);
      std::string typed;
      if (!utf8_to_cp437(bytes, typed)) return fail("a character that code page 437 lacks in", token, start);
      for (const unsigned char b : typed) {
        ScriptEvent e;
        e.key = key_for_char(b);
        emit(e);
      }
      continue;
    }
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '[' &&
           text[i] != ']' && text[i] != '"') {
      ++i;
    }
    const std::string word = text.substr(start, i - start);
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
      const std::string hex = word.substr(2);
      if (hex.size() > 4 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return fail("bad number", word, start);
      }
      ScriptEvent e;
      e.key = static_cast<KeyCode>(std::stoul(hex, nullptr, 16));
      emit(e);
      continue;
    }
    bool bad = false;
    if (auto m = mouse_token(word, bad)) {
      emit(*m);
      continue;
    }
    if (bad) return fail("bad mouse token", word, start);
    if (auto k = key_by_name(word)) {
      ScriptEvent e;
      e.key = *k;
      emit(e);
      continue;
    }
    return fail("unknown token", word, start);
  }
  if (in_group) return fail("unclosed bracket", "[", group_at);
  out.insert(out.end(), steps.begin(), steps.end());
  return true;
}

}  // namespace folio
