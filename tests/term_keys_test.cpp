// The terminal's key decoder: bytes as terminals send them, to BIOS key
// codes and mouse reports, with the time handed in.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "term/key_decoder.h"

namespace folio {
namespace {

std::string hex(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[5];
    std::snprintf(buf, sizeof buf, c < 0x20 || c >= 0x7F ? "\\x%02X" : "%c", c);
    out += buf;
  }
  return out;
}

// Feeds the bytes at once, then lets every waiting sequence settle.
std::vector<KeyCode> keys_of(const std::string& bytes, bool utf8 = true) {
  KeyDecoder d(utf8);
  std::vector<InputEvent> ev;
  d.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 1000, ev);
  d.expire(1000 + KeyDecoder::kSequenceTimeoutMs, ev);
  std::vector<KeyCode> out;
  for (const InputEvent& e : ev) {
    if (!e.is_mouse) out.push_back(e.key);
  }
  return out;
}

struct KeyCase {
  std::string bytes;
  std::vector<KeyCode> keys;
};

TEST(KeyDecoder, TranslatesWhatTerminalsSend) {
  const KeyCase cases[] = {
      // Characters, with the BIOS scan code of their key.
      {"q", {0x1071}},
      {"Q", {0x1051}},
      {"a1 ", {0x1E61, 0x0231, 0x3920}},
      {"/?", {0x352F, 0x353F}},
      {"\r", {0x1C0D}},
      {"\n", {0x1C0A}},  // Ctrl+Enter / Ctrl+J
      {"\t", {0x0F09}},
      {"\x7F", {0x0E08}},
      {"\x08", {0x0E08}},
      {"\x01", {0x1E01}},  // Ctrl+A
      {"\x1A", {0x2C1A}},  // Ctrl+Z as a key (when the terminal does not turn it into a signal)
      // UTF-8 to code page 437; what it lacks is dropped.
      {"\xC3\xA9", {0x0082}},          // é
      {"\xC3\x87\xC3\xA0", {0x0080, 0x0085}},  // Ç à
      {"\xE2\x94\x80", {0x00C4}},      // ─
      {"\xE2\x82\xAC", {}},            // € is not in code page 437
      {"x\xE2\x82\xACy", {0x2D78, 0x1579}},
      {"\xC2\x9B", {}},                // a C1 control typed as UTF-8
      {"\xFF" "a", {0x1E61}},          // not UTF-8: dropped, the rest stands
      // Esc alone, and the sequences of the keys the viewer uses.
      {"\x1B", {0x011B}},
      {"\x1B\x1B", {0x011B, 0x011B}},
      {"\x1BOP\x1BOQ\x1BOR\x1BOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      {"\x1B[11~\x1B[12~\x1B[13~\x1B[14~", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      {"\x1B[15~\x1B[17~\x1B[18~\x1B[19~\x1B[20~\x1B[21~", {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400}},
      {"\x1B[[A\x1B[[E", {0x3B00, 0x3F00}},  // Linux console
      {"\x1B[1;2P\x1B[15;2~", {0x5400, 0x5800}},  // Shift+F1, Shift+F5
      {"\x1B[A\x1B[B\x1B[C\x1B[D", {0x4800, 0x5000, 0x4D00, 0x4B00}},
      {"\x1BOA\x1BOD", {0x4800, 0x4B00}},  // application cursor keys
      {"\x1BO5C\x1BO2P", {0x7400, 0x5400}},  // a modifier inside SS3: Ctrl+Right, Shift+F1
      // The keypad in application mode: its characters, Enter as Enter.
      {"\x1BOp\x1BOy\x1BOn\x1BOk\x1BOM", {0x5230, 0x4939, 0x532E, 0x4E2B, 0xE00D}},
      {"\x1B[1;5C\x1B[1;5D", {0x7400, 0x7300}},  // Ctrl+Right, Ctrl+Left
      {"\x1B[H\x1B[F\x1BOH\x1BOF", {0x4700, 0x4F00, 0x4700, 0x4F00}},
      {"\x1B[1~\x1B[4~\x1B[7~\x1B[8~", {0x4700, 0x4F00, 0x4700, 0x4F00}},
      {"\x1B[2~\x1B[3~\x1B[5~\x1B[6~", {0x5200, 0x5300, 0x4900, 0x5100}},
      {"\x1B[5;5~\x1B[3;5~", {0x8400, 0x9300}},
      {"\x1B[Z", {0x0F00}},  // Shift+Tab
      // Ctrl+Enter where the terminal tells it apart.
      {"\x1B[13;5u", {0x1C0A}},
      {"\x1B[27;5;13~", {0x1C0A}},
      {"\x1B[13u", {0x1C0D}},
      {"\x1B[233u", {0x0082}},
      // Alt with a key, as Esc and its character in one burst or as CSI u and
      // modifyOtherKeys say it: the PC's Alt codes, without a character, so
      // that Alt+Q neither goes back nor quits.
      {"\x1Bq\x1BQ", {0x1000, 0x1000}},
      {"\x1B" "1\x1B=\x1B/\x1B ", {0x7800, 0x8300, 0x3500, 0x3920}},
      {"\x1B\r\x1B\x7F\x1B\t", {0x1C00, 0x0E00, 0xA500}},
      {"\x1B[113;3u\x1B[27;3;113~\x1B[27;3u", {0x1000, 0x1000, 0x0100}},
      {"\x1B[233;3u", {}},  // Alt+é has no code
      // Esc just before anything else: Esc, then that key.
      {"\x1B\x01", {0x011B, 0x1E01}},
      {"\x1B\xC3\xA9", {0x011B, 0x0082}},
      // Shift given with the unshifted letter.
      {"\x1B[113;2u", {0x1051}},
      // rxvt: Ctrl and Shift with the cursor keys, the modifier as final byte.
      {"\x1BOc\x1BOd\x1BOa\x1BOb", {0x7400, 0x7300, 0x8D00, 0x9100}},
      {"\x1B[a\x1B[b\x1B[c\x1B[d", {0x4800, 0x5000, 0x4D00, 0x4B00}},
      {"\x1B[7^\x1B[8^\x1B[5@\x1B[11^", {0x7700, 0x7500, 0x8400, 0x5E00}},
      {"\x1B[3$q", {0x5300, 0x1071}},  // Shift+Del, and the q behind it
      // What the viewer has no key for is dropped whole, and the rest stands.
      {"\x1B[23~x", {0x2D78}},  // F11
      {"\x1B[I\x1B[O", {}},     // focus reports
      {"\x1B[?1;2c", {}},       // a device attribute reply
      {"\x1B[200~ab\x1B[201~", {0x1E61, 0x3062}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(keys_of(c.bytes), c.keys) << "bytes: " << hex(c.bytes);
  }
}

// What terminals send that no key sends: control strings (DCS, APC, OSC,
// PM, SOS, with Esc or as 8-bit controls) and reports. Each is consumed
// whole, and the x behind it stands.
TEST(KeyDecoder, ControlStringsAndReportsAreNoKeys) {
  const KeyCase cases[] = {
      {"\x1BP1$r2 q\x1B\\x", {0x2D78}},                 // DCS: a setting's reply
      {"\x1BP>|xterm(388)\x1B\\x", {0x2D78}},          // DCS: the terminal's version
      {"\x1BP1+r6b75=1B4F41\x1B\\x", {0x2D78}},        // DCS: a terminfo capability
      {"\x1B_Gi=1;OK\x1B\\x", {0x2D78}},                // APC: a graphics reply
      {"\x1B]11;rgb:0000/0000/0000\x07x", {0x2D78}},     // OSC ended by BEL
      {"\x1B]10;rgb:ffff/ffff/ffff\x1B\\x", {0x2D78}}, // OSC ended by ST
      {"\x1B]l\xE2\x94\x9C title\x1B\\x", {0x2D78}},    // UTF-8 in the payload
      {"\x1B^private\x1B\\x", {0x2D78}},                // PM
      {"\x1BXstring\x1B\\x", {0x2D78}},                 // SOS
      {"\x90" "1$r2 q\x9Cx", {0x2D78}},                 // 8-bit DCS and ST
      {"\x9D" "11;rgb:0/0/0\x07x", {0x2D78}},           // 8-bit OSC
      {"\x9F" "Gi=1\x9Cx", {0x2D78}},                   // 8-bit APC
      {"\xC2\x90" "1$r2 q\xC2\x9Cx", {0x2D78}},         // C1 controls as UTF-8
      {"\x1BPq\x18x", {0x2D78}},                        // CAN aborts a string
      {"\x1BPq\x1A" "x", {0x2D78}},                     // so does SUB
      {"\x1BPabc\x1B[A", {0x4800}},                     // an Esc starting something else ends it
      {"\x1BP1$r2 q", {}},                               // never ended: dropped when settled
      // Reports: the cursor's position, device attributes and status,
      // the window's size, a mode's state.
      {"\x1B[12;1Rx", {0x2D78}},
      {"\x1B[24;80R", {}},
      {"\x1B[3;7P\x1B[2;2Q\x1B[9;1S", {}},
      {"\x1B[?12;1R", {}},
      {"\x1B[>0;276;0c\x1B[?62;22c", {}},
      {"\x1B[0n\x1B[8;25;80t\x1B[?1049;1$y", {}},
      // Keys with the same finals still are keys: F3 bare and with Ctrl
      // (which a report of row 1 cannot be told from).
      {"\x1B[R\x1B[1;5R", {0x3D00, 0x6000}},
      // 8-bit CSI and SS3 keys.
      {"\x9B" "A\x8FP", {0x4800, 0x3B00}},
      {"\x9B" "12;1Rx", {0x2D78}},
      // Other C1 controls are dropped alone.
      {"\x85x\x9Cx", {0x2D78, 0x2D78}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(keys_of(c.bytes), c.keys) << "bytes: " << hex(c.bytes);
    // In ISO 8859-1, 0x80-0x9F are the same controls.
    if (c.bytes.find('\xC2') == std::string::npos && c.bytes.find('\xE2') == std::string::npos) {
      EXPECT_EQ(keys_of(c.bytes, false), c.keys) << "ISO 8859-1 bytes: " << hex(c.bytes);
    }
  }
}

// A reply may come in pieces within the sequence's deadline; a locale
// whose set has characters from 0x80 to 0x9F reads them as characters.
TEST(KeyDecoder, ControlStringsInPiecesAndLocalesWithCharactersThere) {
  KeyDecoder d(true);
  std::vector<InputEvent> ev;
  d.feed(reinterpret_cast<const uint8_t*>("\x1BP1$r"), 6, 100, ev);
  d.expire(105, ev);
  d.feed(reinterpret_cast<const uint8_t*>("2 q\x1B\\q"), 6, 110, ev);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].key, 0x1071);

  std::array<char32_t, 128> koi8{};
  for (size_t i = 0; i < koi8.size(); ++i) koi8[i] = static_cast<char32_t>(0x80 + i);
  koi8[0x90 - 0x80] = U'\u2591';  // ░, code page 437's 0xB0
  koi8[0x9C - 0x80] = U'\u00B0';  // °, 0xF8
  KeyDecoder k(koi8);
  ev.clear();
  k.feed(reinterpret_cast<const uint8_t*>("\x90q\x9C"), 3, 0, ev);
  std::vector<KeyCode> got;
  for (const InputEvent& e : ev) got.push_back(e.key);
  EXPECT_EQ(got, (std::vector<KeyCode>{0x00B0, 0x1071, 0x00F8}));
}

TEST(KeyDecoder, OtherLocalesReadTheirCharacterSet) {
  EXPECT_EQ(keys_of("\xE9", false), std::vector<KeyCode>{0x0082});  // ISO 8859-1 by default
  EXPECT_EQ(keys_of("\xA4", false), std::vector<KeyCode>{});  // ¤ is not in code page 437
  // A locale's own set: here 0xE9 is Cyrillic И (not in code page 437)
  // and 0xE0 is à.
  std::array<char32_t, 128> high{};
  for (size_t i = 0; i < high.size(); ++i) high[i] = static_cast<char32_t>(0x80 + i);
  high[0xE9 - 0x80] = U'И';
  KeyDecoder d(high);
  std::vector<InputEvent> ev;
  d.feed(reinterpret_cast<const uint8_t*>("\xE9\xE0q"), 3, 0, ev);
  std::vector<KeyCode> got;
  for (const InputEvent& e : ev) got.push_back(e.key);
  EXPECT_EQ(got, (std::vector<KeyCode>{0x0085, 0x1071}));
}

TEST(KeyDecoder, LoneEscWaitsOnlyForItsDeadline) {
  KeyDecoder d(true);
  std::vector<InputEvent> ev;
  d.feed(reinterpret_cast<const uint8_t*>("\x1B"), 1, 500, ev);
  EXPECT_TRUE(ev.empty());
  ASSERT_TRUE(d.deadline().has_value());
  EXPECT_EQ(*d.deadline(), 500 + KeyDecoder::kSequenceTimeoutMs);
  EXPECT_LE(KeyDecoder::kSequenceTimeoutMs, 25u);  // no perceptible delay
  d.expire(500 + KeyDecoder::kSequenceTimeoutMs - 1, ev);
  EXPECT_TRUE(ev.empty());
  d.expire(500 + KeyDecoder::kSequenceTimeoutMs, ev);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].key, 0x011B);
  EXPECT_FALSE(d.deadline().has_value());
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsStillOneKey) {
  struct Split {
    std::string first, second;
    KeyCode key;
  };
  const Split splits[] = {
      {"\x1B", "OP", 0x3B00},
      {"\x1B[", "15~", 0x3F00},
      {"\x1B[1;5", "C", 0x7400},
      {"\xC3", "\xA9", 0x0082},
  };
  for (const Split& s : splits) {
    KeyDecoder d(true);
    std::vector<InputEvent> ev;
    d.feed(reinterpret_cast<const uint8_t*>(s.first.data()), s.first.size(), 100, ev);
    EXPECT_TRUE(ev.empty()) << hex(s.first);
    d.expire(105, ev);  // before the deadline
    d.feed(reinterpret_cast<const uint8_t*>(s.second.data()), s.second.size(), 106, ev);
    ASSERT_EQ(ev.size(), 1u) << hex(s.first + s.second);
    EXPECT_EQ(ev[0].key, s.key) << hex(s.first + s.second);
  }
}

// Alt comes as Esc and a character in one write; a character read after a
// lone Esc is a key of its own, however soon, while a sequence may still
// come in pieces.
TEST(KeyDecoder, EscThenCharacterIsAltOnlyWhenReadTogether) {
  struct Split {
    std::string second;
    uint64_t at;
    std::vector<KeyCode> keys;
  };
  const Split splits[] = {
      {"q", 100, {0x1000}},
      {"q", 101, {0x011B, 0x1071}},
      {"\x7F", 103, {0x011B, 0x0E08}},
      {"\x1B", 101, {0x011B, 0x011B}},
      {"[A", 105, {0x4800}},
      {"OQ", 105, {0x3C00}},
  };
  for (const Split& s : splits) {
    KeyDecoder d(true);
    std::vector<InputEvent> ev;
    d.feed(reinterpret_cast<const uint8_t*>("\x1B"), 1, 100, ev);
    d.feed(reinterpret_cast<const uint8_t*>(s.second.data()), s.second.size(), s.at, ev);
    d.expire(s.at + KeyDecoder::kSequenceTimeoutMs, ev);
    std::vector<KeyCode> got;
    for (const InputEvent& e : ev) got.push_back(e.key);
    EXPECT_EQ(got, s.keys) << hex(s.second) << " at " << s.at;
  }
}

TEST(KeyDecoder, IncompleteSequencePastItsDeadlineIsDropped) {
  KeyDecoder d(true);
  std::vector<InputEvent> ev;
  d.feed(reinterpret_cast<const uint8_t*>("\x1B[1;5"), 5, 0, ev);
  d.expire(100, ev);
  EXPECT_TRUE(ev.empty());
  d.feed(reinterpret_cast<const uint8_t*>("q"), 1, 101, ev);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].key, 0x1071);
}

// A sequence that never ends is noise; what follows it must not depend on
// where the reads cut the bytes.
TEST(KeyDecoder, OverlongSequenceDecodesTheSameHoweverReadsCutIt) {
  for (const std::string& tail : {std::string(";9uq"), std::string("q")}) {
    const std::string bytes = "\x1B[" + std::string(80, '<') + tail;
    KeyDecoder d(true);
    std::vector<InputEvent> ev;
    for (size_t i = 0; i < bytes.size(); ++i) {
      d.feed(reinterpret_cast<const uint8_t*>(&bytes[i]), 1, 0, ev);
    }
    d.expire(KeyDecoder::kSequenceTimeoutMs, ev);
    std::vector<KeyCode> split;
    for (const InputEvent& e : ev) split.push_back(e.key);
    EXPECT_EQ(split, keys_of(bytes)) << tail;
    ASSERT_FALSE(split.empty());
    EXPECT_EQ(split.back(), 0x1071) << tail;  // the q behind is still a q
  }
}

std::vector<MouseReport> mouse_of(const std::string& bytes) {
  KeyDecoder d(true);
  std::vector<InputEvent> ev;
  d.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, ev);
  std::vector<MouseReport> out;
  for (const InputEvent& e : ev) {
    EXPECT_TRUE(e.is_mouse) << hex(bytes);
    out.push_back(e.mouse);
  }
  return out;
}

TEST(KeyDecoder, MouseReports) {
  struct Case {
    std::string bytes;
    uint8_t button;
    bool press, motion, wheel;
    uint16_t col, row;
  };
  const Case cases[] = {
      {"\x1B[<0;10;5M", 0, true, false, false, 9, 4},
      {"\x1B[<0;10;5m", 0, false, false, false, 9, 4},
      {"\x1B[<2;80;25M", 2, true, false, false, 79, 24},
      {"\x1B[<1;1;1M", 1, true, false, false, 0, 0},
      {"\x1B[<32;12;6M", 0, true, true, false, 11, 5},   // drag with the left button
      {"\x1B[<35;12;6M", 3, true, true, false, 11, 5},   // motion with no button
      {"\x1B[<64;3;3M", 0, true, false, true, 2, 2},     // wheel
      {"\x1B[<16;4;4M", 0, true, false, false, 3, 3},    // Ctrl+click is a click
      {"\x1B[M !!", 0, true, false, false, 0, 0},        // legacy encoding
      {"\x1B[M#**", 3, false, false, false, 9, 9},       // legacy release
      // Past 16 bits the pointer stays on the far edge, never wraps.
      {"\x1B[<0;65536;3M", 0, true, false, false, 65535, 2},
      {"\x1B[<0;65537;3M", 0, true, false, false, 65535, 2},
      {"\x1B[<0;3;999999M", 0, true, false, false, 2, 65535},
      {"\x1B[<0;0;0M", 0, true, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<MouseReport> r = mouse_of(c.bytes);
    ASSERT_EQ(r.size(), 1u) << hex(c.bytes);
    EXPECT_EQ(r[0].button, c.button) << hex(c.bytes);
    EXPECT_EQ(r[0].press, c.press) << hex(c.bytes);
    EXPECT_EQ(r[0].motion, c.motion) << hex(c.bytes);
    EXPECT_EQ(r[0].wheel, c.wheel) << hex(c.bytes);
    EXPECT_EQ(r[0].col, c.col) << hex(c.bytes);
    EXPECT_EQ(r[0].row, c.row) << hex(c.bytes);
  }
}

// What the driver's event routine receives for a run of reports: the
// button state, or -1 where the driver reports nothing.
TEST(MouseButtons, GiveTheDriversButtonState) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> states;
  };
  const Case cases[] = {
      {"left click", "\x1B[<0;1;1M\x1B[<0;1;1m", {1, -1}},
      {"right click", "\x1B[<2;1;1M\x1B[<2;1;1m", {2, -1}},
      {"middle click", "\x1B[<1;1;1M", {4}},
      {"left then right held", "\x1B[<0;1;1M\x1B[<2;1;1M", {1, 3}},
      {"drag: one event per motion", "\x1B[<0;1;1M\x1B[<32;2;1M\x1B[<32;3;1M\x1B[<0;3;1m", {1, 1, 1, -1}},
      {"motion after release", "\x1B[<0;1;1M\x1B[<0;1;1m\x1B[<35;2;1M", {1, -1, 0}},
      {"wheel", "\x1B[<64;1;1M\x1B[<65;1;1M", {-1, -1}},
      {"legacy release clears all", "\x1B[M !!\x1B[M!!!\x1B[M#!!\x1B[MC\"!", {1, 5, -1, 0}},
  };
  for (const Case& c : cases) {
    MouseButtons b;
    std::vector<int> got;
    for (const MouseReport& r : mouse_of(c.bytes)) {
      const auto s = b.apply(r);
      got.push_back(s ? *s : -1);
    }
    EXPECT_EQ(got, c.states) << c.name;
  }
}

}  // namespace
}  // namespace folio
