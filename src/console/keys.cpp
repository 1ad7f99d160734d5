/*
 * Turns characters and typed key names into key codes. One table of keyboard rows gives a
 * character its scan code, and key_for_char joins that to the character, reading control bytes as
 * Ctrl with a letter. key_by_name tries its table of names first, then the numbered function keys,
 * then Ctrl with one letter, which it passes on to key_for_char. The tables are constant and no
 * state is kept between calls.
 */
#include "console/keys.h"

namespace folio {
namespace {

// The US keyboard's character keys, row by row: the scan code of the
// row's first key, its characters, and the same keys shifted.
struct CharKeyRow {
  uint8_t first_scan;
  const char* plain;
  const char* shifted;
};
// Scan codes run on without gaps along a row, so an index into the string is the distance from
// first_scan. Both strings of a row must keep the same length and order.
constexpr CharKeyRow kCharRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};
constexpr uint8_t kSpaceScan = 0x39;

using namespace std::string_view_literals;

// The names, then the other names people give the same keys.
constexpr KeyName kNames[] = {
    {"Esc", keys::kEsc},          {"Enter", keys::kEnter},       {"Tab", keys::kTab},
    {"Backspace", keys::kBackspace}, {"Space", keys::kSpace},    {"Up", keys::kUp},
    {"Down", keys::kDown},        {"Left", keys::kLeft},         {"Right", keys::kRight},
    {"Home", keys::kHome},        {"End", keys::kEnd},           {"PgUp", keys::kPgUp},
    {"PgDn", keys::kPgDn},        {"Ins", keys::kIns},           {"Del", keys::kDel},
    {"Ctrl+Enter", keys::kCtrlEnter}, {"Ctrl+Left", keys::kCtrlLeft},
    {"Ctrl+Right", keys::kCtrlRight},
    {"Escape", keys::kEsc},       {"Return", keys::kEnter},      {"PageUp", keys::kPgUp},
    {"PageDown", keys::kPgDn},    {"Insert", keys::kIns},        {"Delete", keys::kDel},
    {"BS", keys::kBackspace},
};

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

// Whether `name` is `prefix` followed by something, case aside; `rest` is
// what follows.
bool starts_with(std::string_view name, std::string_view prefix, std::string_view& rest) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (lower(name[i]) != lower(prefix[i])) return false;
  }
  // This is a view into the caller's text, so it must not outlive it.
  rest = std::string_view(name.data() + prefix.size(), name.size() - prefix.size());
  return true;
}

bool equals(std::string_view name, std::string_view other) {
  std::string_view rest;
  return starts_with(name, other, rest) && rest.empty();
}

// 1-10 written in decimal (at most five digits, no sign), else 0.
int function_number(std::string_view digits) {
  // Five digits keep n at or below 99999. Leading zeros pass, so "01" counts as 1.
  if (digits.empty() || digits.size() > 5) return 0;
  int n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 10 ? n : 0;
}

}  // namespace

uint8_t ascii_scan(uint8_t c) {
  if (c == ' ') return kSpaceScan;
  for (const CharKeyRow& r : kCharRows) {
    for (int i = 0; r.plain[i] != '\0'; ++i) {
      // Either form gives the same scan code: 'e' and 'E' sit at index 2 of the row at 0x10, hence
      // 0x12.
      if (static_cast<uint8_t>(r.plain[i]) == c || static_cast<uint8_t>(r.shifted[i]) == c) {
        return static_cast<uint8_t>(r.first_scan + i);
      }
    }
  }
  return 0;
}

KeyCode key_for_char(uint8_t ch) {
  // These cases must come before the range test below: 0x08, 0x09, 0x0A and 0x0D also lie in
  // 0x01-0x1A and would come out as Ctrl+H, I, J and M.
  switch (ch) {
    case 0x00: return 0x0300;  // Ctrl+@
    case 0x08: return keys::kBackspace;
    case 0x09: return keys::kTab;
    case 0x0A: return keys::kCtrlEnter;
    case 0x0D: return keys::kEnter;
    case 0x1B: return keys::kEsc;
    case 0x1C: return 0x2B1C;  // Ctrl+backslash
    case 0x1D: return 0x1B1D;  // Ctrl+]
    case 0x1E: return 0x071E;  // Ctrl+^
    case 0x1F: return 0x0C1F;  // Ctrl+_
    default: break;
  }
  // 0x03 becomes 'c', scan code 0x2E, so the result is 0x2E03.
  if (ch >= 0x01 && ch <= 0x1A) return make_key(ascii_scan(static_cast<uint8_t>('a' + ch - 1)), ch);
  if (ch < 0x7F) return make_key(ascii_scan(ch), ch);
  return make_key(0, ch);
}

std::span<const KeyName> key_names() { return kNames; }

std::optional<KeyCode> key_by_name(std::string_view name) {
  for (const KeyName& k : kNames) {
    if (equals(name, k.name)) return k.code;
  }
  std::string_view rest;
  if (starts_with(name, "shift+f"sv, rest)) {
    // Zero means no valid number, so F0 and F11 give no key.
    if (const int n = function_number(rest)) return keys::shift_f_key(n);
    return std::nullopt;
  }
  if (starts_with(name, "f"sv, rest)) {
    if (const int n = function_number(rest)) return keys::f_key(n);
    return std::nullopt;
  }
  if (starts_with(name, "ctrl+"sv, rest) && rest.size() == 1) {
    const char c = lower(rest[0]);
    // The letter becomes its control byte, so Ctrl+M gives 0x0D and with it the code of Enter.
    if (c >= 'a' && c <= 'z') return key_for_char(static_cast<uint8_t>(c - 'a' + 1));
  }
  return std::nullopt;
}

}  // namespace folio
