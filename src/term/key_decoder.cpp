#include "term/key_decoder.h"

#include <algorithm>
#include <array>

#include "console/cp437.h"

namespace folio {
namespace {

constexpr uint8_t kEscByte = 0x1B;
// Longer than any sequence a terminal sends; what grows past it is noise.
constexpr size_t kMaxSequence = 64;

// A printable ASCII character or a control character typed with Ctrl, as
// the PC's keyboard gives it; DEL is what terminals send for Backspace.
KeyCode ascii_key(uint8_t c) {
  if (c == 0x7F) return keys::kBackspace;
  return key_for_char(c);
}

// Alt with a character key: on the PC a code without a character (Alt+Q is
// 0x1000), which the viewer ignores; the digit row has scan codes of its own.
std::optional<KeyCode> alt_key(uint8_t c) {
  switch (c) {
    case 0x0D: return KeyCode{0x1C00};
    case 0x09: return KeyCode{0xA500};
    case 0x08:
    case 0x7F: return KeyCode{0x0E00};
    case ' ': return keys::kSpace;
    default: break;
  }
  if (c < 0x21 || c > 0x7E) return std::nullopt;
  const uint8_t scan = ascii_scan(c);
  return make_key(scan >= 0x02 && scan <= 0x0D ? static_cast<uint8_t>(scan + 0x76) : scan, 0);
}

// The numeric keypad in application mode (ESC O and these letters), as the
// BIOS gives its keys with Num Lock on; 0 for other letters.
KeyCode keypad_key(uint8_t f) {
  if (f >= 'p' && f <= 'y') {
    constexpr uint8_t kDigitScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    return make_key(kDigitScan[f - 'p'], static_cast<uint8_t>('0' + f - 'p'));
  }
  switch (f) {
    case 'M': return 0xE00D;  // Enter
    case 'j': return 0x372A;  // *
    case 'k': return 0x4E2B;  // +
    case 'l': return 0x332C;  // , (where the keypad has one)
    case 'm': return 0x4A2D;  // -
    case 'n': return 0x532E;  // .
    case 'o': return 0xE02F;  // /
    case 'X': return 0x0D3D;  // =
    default: return 0;
  }
}

// Keys without a character, by the modifiers held: none, Shift, Ctrl, Alt.
enum class Special : uint8_t { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel };
constexpr KeyCode kSpecial[][4] = {
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
};

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl). Ctrl wins over
// Alt over Shift, as one BIOS code holds one modifier.
int modifier_column(unsigned m) {
  if (m < 2) return 0;
  const unsigned bits = m - 1;
  if (bits & 4) return 2;
  if (bits & 2) return 3;
  if (bits & 1) return 1;
  return 0;
}

KeyCode special_key(Special k, unsigned m) { return kSpecial[static_cast<int>(k)][modifier_column(m)]; }

// F1..F10 by modifier: scan codes 0x3B, 0x54 (Shift), 0x5E (Ctrl), 0x68 (Alt).
std::optional<KeyCode> function_key(int n, unsigned m) {
  if (n < 1 || n > 10) return std::nullopt;  // F11 and F12 have other codes; the viewer uses neither
  constexpr uint8_t kBase[4] = {0x3B, 0x54, 0x5E, 0x68};
  return make_key(static_cast<uint8_t>(kBase[modifier_column(m)] + n - 1), 0);
}

// The final bytes that CSI and SS3 sequences share: the cursor keys, Home,
// End and F1-F4, with modifier `m`. rxvt's lower-case a-d are the cursor
// keys with a modifier of their own, `lower_m`: Shift after CSI, Ctrl
// after SS3.
std::optional<KeyCode> final_byte_key(uint8_t f, unsigned m, unsigned lower_m) {
  switch (f) {
    case 'A': return special_key(Special::kUp, m);
    case 'B': return special_key(Special::kDown, m);
    case 'C': return special_key(Special::kRight, m);
    case 'D': return special_key(Special::kLeft, m);
    case 'H': return special_key(Special::kHome, m);
    case 'F': return special_key(Special::kEnd, m);
    case 'a': return special_key(Special::kUp, lower_m);
    case 'b': return special_key(Special::kDown, lower_m);
    case 'c': return special_key(Special::kRight, lower_m);
    case 'd': return special_key(Special::kLeft, lower_m);
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return function_key(f - 'P' + 1, m);
    default: return std::nullopt;
  }
}

// A key given by its character with modifiers (CSI u and xterm's
// modifyOtherKeys): only the combinations with a BIOS code of their own
// differ from the plain key.
std::optional<KeyCode> modified_char(unsigned code, unsigned m) {
  const int col = modifier_column(m);
  if (col == 3) {
    if (code == 27) return KeyCode{0x0100};
    return code < 0x80 ? alt_key(static_cast<uint8_t>(code)) : std::nullopt;
  }
  switch (code) {
    case 13: return col == 2 ? keys::kCtrlEnter : keys::kEnter;
    case 9: return col == 1 ? KeyCode{0x0F00} : col == 2 ? KeyCode{0x9400} : keys::kTab;
    case 27: return keys::kEsc;
    case 8:
    case 127: return col == 2 ? KeyCode{0x0E7F} : keys::kBackspace;
    default: break;
  }
  if (code >= 0x20 && code < 0x7F) {
    const bool letter = (code | 0x20) >= 'a' && (code | 0x20) <= 'z';
    if (col == 2 && letter) return ascii_key(static_cast<uint8_t>((code | 0x20) - 'a' + 1));
    // Some terminals give Shift with the unshifted letter.
    if (col == 1 && letter) return ascii_key(static_cast<uint8_t>(code & ~0x20u));
    return ascii_key(static_cast<uint8_t>(code));
  }
  const int b = unicode_to_cp437(code);
  if (b < 0) return std::nullopt;
  return make_key(0, static_cast<uint8_t>(b));
}

enum class Parse : uint8_t { kDone, kNeedMore };

struct Csi {
  char prefix = 0;  // '<', '?', '>' or '=' before the parameters
  unsigned params[8] = {};
  int count = 0;
  char final = 0;
};

void push_key(std::vector<InputEvent>& out, KeyCode k) {
  InputEvent e;
  e.key = k;
  out.push_back(e);
}

void push_mouse(std::vector<InputEvent>& out, unsigned b, unsigned x, unsigned y, bool release) {
  MouseReport r;
  r.wheel = (b & 64) != 0;
  r.motion = (b & 32) != 0;
  r.button = static_cast<uint8_t>(b & 3);
  r.press = !release && !(r.button == 3 && !r.motion);
  // Past the 16-bit range the pointer stays on its far edge.
  r.col = static_cast<uint16_t>(std::clamp(x, 1u, 0x10000u) - 1);
  r.row = static_cast<uint16_t>(std::clamp(y, 1u, 0x10000u) - 1);
  InputEvent e;
  e.is_mouse = true;
  e.mouse = r;
  out.push_back(e);
}

void csi_event(const Csi& c, std::vector<InputEvent>& out) {
  const unsigned p0 = c.count > 0 ? c.params[0] : 0;
  unsigned mod = c.count > 1 ? c.params[1] : 1;
  if (c.prefix == '<') {
    if ((c.final == 'M' || c.final == 'm') && c.count >= 3) {
      push_mouse(out, c.params[0], c.params[1], c.params[2], c.final == 'm');
    }
    return;
  }
  if (c.prefix != 0) return;  // replies to queries we never make
  if (const auto k = final_byte_key(static_cast<uint8_t>(c.final), mod, 2)) {
    // Keys of these finals have no parameter, or 1 before their modifier;
    // anything else is a report (ESC [ 12 ; 1 R places the cursor, and is
    // no F3). ESC [ 1 ; 5 R may be either: it stays Ctrl+F3.
    if (c.count == 0 || p0 == 1) push_key(out, *k);
    return;
  }
  switch (c.final) {
    case 'E': return;  // keypad 5
    case 'Z': return push_key(out, 0x0F00);  // Shift+Tab
    case 'u':
      if (auto k = modified_char(p0, mod)) push_key(out, *k);
      return;
    case '~': break;
    // rxvt puts the modifier in the final byte: Ctrl, Shift, both.
    case '^': mod = 5; break;
    case '$': mod = 2; break;
    case '@': mod = 6; break;
    default: return;  // focus reports and the like
  }
  switch (p0) {
    case 1:
    case 7: return push_key(out, special_key(Special::kHome, mod));
    case 4:
    case 8: return push_key(out, special_key(Special::kEnd, mod));
    case 2: return push_key(out, special_key(Special::kIns, mod));
    case 3: return push_key(out, special_key(Special::kDel, mod));
    case 5: return push_key(out, special_key(Special::kPgUp, mod));
    case 6: return push_key(out, special_key(Special::kPgDn, mod));
    case 27:
      if (c.count >= 3) {
        if (auto k = modified_char(c.params[2], mod)) push_key(out, *k);
      }
      return;
    default: break;
  }
  // F1-F5 are 11-15, F6-F10 are 17-21 (16 is skipped).
  int n = 0;
  if (p0 >= 11 && p0 <= 15) n = static_cast<int>(p0) - 10;
  if (p0 >= 17 && p0 <= 21) n = static_cast<int>(p0) - 11;
  if (auto k = function_key(n, mod)) push_key(out, *k);
}

// The C1 control (0x80-0x9F) that starts s, and how many bytes it takes;
// none when s starts with something else. In UTF-8 a raw byte there is no
// character, and the control may come as a character of its own (C2 80 to
// C2 9F); in a single-byte set a byte is a control where the locale has
// no character of its own there.
struct C1 {
  uint8_t code = 0;
  size_t length = 0;
};
C1 c1_at(const uint8_t* s, size_t n, const char32_t* high) {
  const uint8_t b = s[0];
  if (b < 0x80) return {};
  if (high != nullptr) {
    const char32_t c = high[b - 0x80];
    return c >= 0x80 && c <= 0x9F ? C1{static_cast<uint8_t>(c), 1} : C1{};
  }
  if (b <= 0x9F) return {b, 1};
  if (b == 0xC2 && n >= 2 && s[1] >= 0x80 && s[1] <= 0x9F) return {s[1], 2};
  return {};
}

// Control strings: DCS, SOS, OSC, PM and APC, by their final byte after
// Esc (P X ] ^ _) or as C1 controls (0x90 0x98 0x9D 0x9E 0x9F).
bool starts_string_after_esc(uint8_t b) { return b == 'P' || b == 'X' || b == ']' || b == '^' || b == '_'; }
bool starts_string_c1(uint8_t code) {
  return code == 0x90 || code == 0x98 || code == 0x9D || code == 0x9E || code == 0x9F;
}

// Longer than any reply a terminal sends unasked; past it, the string's
// first kMaxString bytes are dropped as noise.
constexpr size_t kMaxString = 1 << 16;

// A control string whose payload starts at s[body]: a terminal's reply or
// report, never a key, consumed whole. It ends at ST (Esc \, or the C1
// ST after an 8-bit introducer), BEL (which ends OSC in xterm's way), CAN
// or SUB (which abort it), or at an Esc that starts something else.
Parse parse_string(const uint8_t* s, size_t n, size_t body, bool eight_bit, const char32_t* high, bool settle,
                   size_t& used) {
  for (size_t i = body; i < n && i < kMaxString; ++i) {
    const uint8_t x = s[i];
    if (x == 0x07 || x == 0x18 || x == 0x1A) {
      used = i + 1;
      return Parse::kDone;
    }
    if (x == kEscByte) {
      if (i + 1 >= n) break;
      used = s[i + 1] == '\\' ? i + 2 : i;
      return Parse::kDone;
    }
    if (eight_bit) {
      const C1 c = c1_at(s + i, n - i, high);
      if (c.code == 0x9C) {
        used = i + c.length;
        return Parse::kDone;
      }
    }
  }
  if (!settle && n < kMaxString) return Parse::kNeedMore;
  used = n < kMaxString ? n : kMaxString;
  return Parse::kDone;
}

// SS3 with its final byte at s[body]: F1-F4, cursor and keypad keys in
// application mode.
Parse parse_ss3(const uint8_t* s, size_t n, size_t body, bool settle, size_t& used, std::vector<InputEvent>& out) {
  // Some terminals put the modifier in between: ESC O 2 P is Shift+F1.
  size_t i = body;
  unsigned mod = 0;
  while (i < n && i < body + 2 && s[i] >= '0' && s[i] <= '9') mod = mod * 10 + (s[i++] - '0');
  if (i == body) mod = 1;
  if (i >= n) {
    if (!settle) return Parse::kNeedMore;
    used = n;
    return Parse::kDone;
  }
  used = i + 1;
  const uint8_t f = s[i];
  if (const KeyCode k = keypad_key(f)) {
    push_key(out, k);
  } else if (const auto key = final_byte_key(f, mod, 5)) {
    push_key(out, *key);
  }
  return Parse::kDone;
}

// CSI with its parameters from s[body] on.
Parse parse_csi(const uint8_t* s, size_t n, size_t body, bool settle, size_t& used, std::vector<InputEvent>& out) {
  if (n > body && s[body] == 'M') {  // legacy mouse report: three bytes follow
    if (n < body + 4) {
      if (!settle) return Parse::kNeedMore;
      used = n;
      return Parse::kDone;
    }
    used = body + 4;
    const unsigned cb = s[body + 1] >= 32 ? s[body + 1] - 32u : 0;
    const unsigned cx = s[body + 2] >= 32 ? s[body + 2] - 32u : 0;
    const unsigned cy = s[body + 3] >= 32 ? s[body + 3] - 32u : 0;
    push_mouse(out, cb, cx, cy, false);
    return Parse::kDone;
  }
  if (n > body && s[body] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
    if (n < body + 2) {
      if (!settle) return Parse::kNeedMore;
      used = n;
      return Parse::kDone;
    }
    used = body + 2;
    if (s[body + 1] >= 'A' && s[body + 1] <= 'E') push_key(out, *function_key(s[body + 1] - 'A' + 1, 1));
    return Parse::kDone;
  }
  Csi c;
  size_t i = body;
  if (i < n && (s[i] == '<' || s[i] == '?' || s[i] == '>' || s[i] == '=')) c.prefix = static_cast<char>(s[i++]);
  bool in_param = false;
  for (; i < n && i < kMaxSequence; ++i) {
    const uint8_t x = s[i];
    if (x >= '0' && x <= '9') {
      if (!in_param) {
        if (c.count < 8) c.params[c.count] = 0;
        ++c.count;
        in_param = true;
      }
      unsigned& p = c.params[c.count <= 8 ? c.count - 1 : 7];
      if (p < 100000) p = p * 10 + (x - '0');
    } else if (x == ';' || x == ':') {
      if (!in_param) {
        if (c.count < 8) c.params[c.count] = x == ';' ? 1 : 0;
        ++c.count;
      }
      in_param = false;
    } else if ((x >= 0x40 && x <= 0x7E) || (x == '$' && c.prefix == 0 && in_param)) {
      // A final byte; rxvt's Shift puts one ('$') where others have an
      // intermediate.
      c.final = static_cast<char>(x);
      if (c.count > 8) c.count = 8;
      used = i + 1;
      csi_event(c, out);
      return Parse::kDone;
    } else if (x >= 0x20 && x <= 0x3F) {
      // intermediate or stray parameter byte: ignored
    } else {
      // A control byte inside: the sequence was cut; drop what came before it.
      used = i;
      return Parse::kDone;
    }
  }
  if (!settle && n < kMaxSequence) return Parse::kNeedMore;
  // Noise: drop the sequence's first kMaxSequence bytes, not what a read
  // happened to bring, so the bytes behind decode however reads cut them.
  used = n < kMaxSequence ? n : kMaxSequence;
  return Parse::kDone;
}

// One key or report at the start of s[0..n). Sets `used` to the bytes
// consumed. kNeedMore when the bytes may be the start of something longer;
// with `settle`, never kNeedMore.
Parse parse_one(const uint8_t* s, size_t n, const char32_t* high, bool settle, size_t& used,
                std::vector<InputEvent>& out) {
  const uint8_t b = s[0];
  if (b == kEscByte) {
    if (n == 1) {
      if (!settle) return Parse::kNeedMore;
      used = 1;
      push_key(out, keys::kEsc);
      return Parse::kDone;
    }
    if (s[1] == 'O') return parse_ss3(s, n, 2, settle, used, out);
    if (s[1] == '[') return parse_csi(s, n, 2, settle, used, out);
    if (starts_string_after_esc(s[1])) return parse_string(s, n, 2, false, high, settle, used);
    // Esc and a character in one burst is how terminals send Alt with
    // that character; Esc before anything else is Esc, then that key.
    if (const auto k = alt_key(s[1])) {
      used = 2;
      push_key(out, *k);
      return Parse::kDone;
    }
    used = 1;
    push_key(out, keys::kEsc);
    return Parse::kDone;
  }
  // 8-bit controls: no key sends one.
  if (const C1 c = c1_at(s, n, high); c.length > 0) {
    if (c.code == 0x9B) return parse_csi(s, n, c.length, settle, used, out);
    if (c.code == 0x8F) return parse_ss3(s, n, c.length, settle, used, out);
    if (starts_string_c1(c.code)) return parse_string(s, n, c.length, true, high, settle, used);
    used = c.length;
    return Parse::kDone;
  }
  if (b < 0x80) {
    used = 1;
    push_key(out, ascii_key(b));
    return Parse::kDone;
  }
  if (high != nullptr) {
    used = 1;
    const int c = unicode_to_cp437(high[b - 0x80]);
    if (c >= 0) push_key(out, make_key(0, static_cast<uint8_t>(c)));
    return Parse::kDone;
  }
  const size_t want = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  if (want > n) {
    // Wait for the rest only while what came so far can still be right.
    bool plausible = true;
    for (size_t i = 1; i < n; ++i) plausible = plausible && (s[i] & 0xC0) == 0x80;
    if (plausible && !settle) return Parse::kNeedMore;
    used = 1;
    return Parse::kDone;
  }
  char32_t c = 0;
  const int len = utf8_decode(s, n, &c);
  if (len <= 0) {
    used = 1;  // not UTF-8: dropped
    return Parse::kDone;
  }
  used = static_cast<size_t>(len);
  const int cp = unicode_to_cp437(c);
  if (cp >= 0) push_key(out, make_key(0, static_cast<uint8_t>(cp)));
  return Parse::kDone;
}

}  // namespace

KeyDecoder::KeyDecoder(bool utf8) : utf8_(utf8) {
  // ISO 8859-1 is the first 256 characters of Unicode.
  for (size_t i = 0; i < high_.size(); ++i) high_[i] = static_cast<char32_t>(0x80 + i);
}

KeyDecoder::KeyDecoder(const std::array<char32_t, 128>& high) : utf8_(false), high_(high) {}

void KeyDecoder::feed(const uint8_t* data, size_t n, uint64_t now_ms, std::vector<InputEvent>& out) {
  if (n == 0) return;
  // Terminals send Alt with a character as Esc and the character in one
  // write: a lone Esc read earlier is the Esc key, and what follows it is a
  // key of its own, unless it may go on a sequence that came in pieces.
  if (pending_.size() == 1 && pending_[0] == static_cast<char>(kEscByte) && now_ms != pending_since_ &&
      data[0] != '[' && data[0] != 'O') {
    push_key(out, keys::kEsc);
    pending_.clear();
  }
  if (pending_.empty()) pending_since_ = now_ms;
  pending_.append(reinterpret_cast<const char*>(data), n);
  decode(false, out);
  // Whatever still waits started with this feed's bytes at the latest.
  if (!pending_.empty() && pending_.size() <= n) pending_since_ = now_ms;
}

std::optional<uint64_t> KeyDecoder::deadline() const {
  if (pending_.empty()) return std::nullopt;
  return pending_since_ + kSequenceTimeoutMs;
}

void KeyDecoder::expire(uint64_t now_ms, std::vector<InputEvent>& out) {
  if (pending_.empty() || now_ms < pending_since_ + kSequenceTimeoutMs) return;
  decode(true, out);
}

void KeyDecoder::decode(bool settle, std::vector<InputEvent>& out) {
  const auto* s = reinterpret_cast<const uint8_t*>(pending_.data());
  const size_t n = pending_.size();
  size_t at = 0;
  while (at < n) {
    size_t used = 0;
    if (parse_one(s + at, n - at, utf8_ ? nullptr : high_.data(), settle, used, out) == Parse::kNeedMore) break;
    at += used;
  }
  pending_.erase(0, at);
}

std::optional<uint16_t> MouseButtons::apply(const MouseReport& r) {
  if (r.wheel) return std::nullopt;
  constexpr uint16_t kBit[3] = {1, 4, 2};  // left, middle, right
  if (r.motion) {
    // The report names one held button (or none); keep what else we knew
    // to be held, unless nothing is.
    if (r.button == 3) {
      held_ = 0;
    } else {
      held_ |= kBit[r.button];
    }
    return held_;
  }
  if (r.button == 3) {  // legacy release: of every button
    held_ = 0;
    return std::nullopt;
  }
  if (!r.press) {
    held_ &= static_cast<uint16_t>(~kBit[r.button]);
    return std::nullopt;
  }
  held_ |= kBit[r.button];
  return held_;
}

}  // namespace folio
