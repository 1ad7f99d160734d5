// KeyCode: the 16-bit value the PC BIOS keyboard service returns, scan code
// in the high byte, code page 437 character in the low byte (0 for keys
// without a character).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace folio {

using KeyCode = uint16_t;

constexpr uint8_t key_char(KeyCode k) { return static_cast<uint8_t>(k & 0xFF); }
constexpr uint8_t key_scan(KeyCode k) { return static_cast<uint8_t>(k >> 8); }
constexpr KeyCode make_key(uint8_t scan, uint8_t ch) {
  return static_cast<KeyCode>((scan << 8) | ch);
}

namespace keys {
inline constexpr KeyCode kEsc = 0x011B;
inline constexpr KeyCode kEnter = 0x1C0D;
inline constexpr KeyCode kCtrlEnter = 0x1C0A;
inline constexpr KeyCode kTab = 0x0F09;
inline constexpr KeyCode kBackspace = 0x0E08;
inline constexpr KeyCode kSpace = 0x3920;
inline constexpr KeyCode kUp = 0x4800;
inline constexpr KeyCode kDown = 0x5000;
inline constexpr KeyCode kLeft = 0x4B00;
inline constexpr KeyCode kRight = 0x4D00;
inline constexpr KeyCode kHome = 0x4700;
inline constexpr KeyCode kEnd = 0x4F00;
inline constexpr KeyCode kPgUp = 0x4900;
inline constexpr KeyCode kPgDn = 0x5100;
inline constexpr KeyCode kIns = 0x5200;
inline constexpr KeyCode kDel = 0x5300;
inline constexpr KeyCode kCtrlLeft = 0x7300;
inline constexpr KeyCode kCtrlRight = 0x7400;
// F1..F10 are scan codes 0x3B..0x44; Shift+F1..F10 are 0x54..0x5D.
constexpr KeyCode f_key(int n) { return make_key(static_cast<uint8_t>(0x3A + n), 0); }
constexpr KeyCode shift_f_key(int n) { return make_key(static_cast<uint8_t>(0x53 + n), 0); }
inline constexpr KeyCode kF1 = f_key(1);
inline constexpr KeyCode kF2 = f_key(2);
inline constexpr KeyCode kF3 = f_key(3);
inline constexpr KeyCode kF4 = f_key(4);
}  // namespace keys

// The scan code of the US keyboard's key that types printable ASCII
// character c (shifted or not), or 0 for other characters.
uint8_t ascii_scan(uint8_t c);

// The KeyCode that typing code page 437 character ch gives on the PC: a
// printable ASCII character with its key's scan code; a control character
// as Ctrl with its key (Enter, Tab, Backspace and Esc as themselves, LF as
// Ctrl+Enter); anything else (typed with Alt and the keypad) with no scan
// code.
KeyCode key_for_char(uint8_t ch);

// The KeyCode of a key name, case-insensitive: Esc, Enter, Tab, Backspace,
// Space, Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, F1-F10,
// Shift+F1-Shift+F10, Ctrl+Enter, Ctrl+Left, Ctrl+Right, Ctrl+A-Ctrl+Z, and
// the other names of some: Escape, Return, PageUp, PageDown, Insert,
// Delete, BS.
std::optional<KeyCode> key_by_name(std::string_view name);

// The names that key_by_name knows one by one, as people write them (not
// F1-F10, Shift+F1-Shift+F10, Ctrl+A-Ctrl+Z).
struct KeyName {
  std::string_view name;
  KeyCode code;
};
std::span<const KeyName> key_names();

}  // namespace folio
