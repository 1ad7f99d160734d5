// Terminal input as the PC would have seen it: the bytes a terminal sends
// for keys and mouse reports, turned into BIOS KeyCodes and mouse events.
// Pure: no I/O, the time is handed in by the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/keys.h"

namespace folio {

// One mouse report of the terminal (xterm SGR or legacy encoding).
struct MouseReport {
  uint8_t button = 0;    // 0 left, 1 middle, 2 right, 3 none (motion with no button, legacy release)
  bool press = true;     // false for a release
  bool motion = false;   // the pointer moved (with `button` held, or none)
  bool wheel = false;    // a wheel turn; carries no button state
  uint16_t col = 0;      // terminal cell, from 0
  uint16_t row = 0;
};

struct InputEvent {
  bool is_mouse = false;
  KeyCode key = 0;
  MouseReport mouse;
};

class KeyDecoder {
 public:
  // How long an incomplete sequence (a lone Esc above all) may wait for the
  // rest of its bytes. Terminals send a key's sequence in one write, so a few
  // milliseconds tell Esc from the start of F1 without a perceptible delay.
  static constexpr uint64_t kSequenceTimeoutMs = 15;

  // `utf8`: input characters are UTF-8; otherwise each byte is ISO 8859-1.
  explicit KeyDecoder(bool utf8);
  // Each byte is one character, those from 0x80 up as `high` gives them
  // (the locale's single-byte character set).
  explicit KeyDecoder(const std::array<char32_t, 128>& high);

  // Decodes what it can of the bytes received at `now_ms`; bytes that may
  // still be the start of a sequence wait for more or for the deadline.
  // Esc and a character received at the same instant are Alt with it.
  void feed(const uint8_t* data, size_t n, uint64_t now_ms, std::vector<InputEvent>& out);
  // When the waiting bytes are settled by expire(), if any wait.
  std::optional<uint64_t> deadline() const;
  // Settles the waiting bytes once the deadline has passed: a lone Esc is
  // the Esc key, an incomplete sequence is dropped.
  void expire(uint64_t now_ms, std::vector<InputEvent>& out);
  // Forgets the waiting bytes (the terminal was given away).
  void reset() { pending_.clear(); }

 private:
  void decode(bool settle, std::vector<InputEvent>& out);

  bool utf8_;
  std::array<char32_t, 128> high_;
  std::string pending_;
  uint64_t pending_since_ = 0;
};

// The button state that the mouse driver's event routine receives (bit 0
// left, bit 1 right, bit 2 middle), kept across reports.
class MouseButtons {
 public:
  // The state to hand the event routine for this report, or nullopt for
  // events the driver does not report (releases, wheel turns).
  std::optional<uint16_t> apply(const MouseReport& r);
  uint16_t held() const { return held_; }
  void clear() { held_ = 0; }

 private:
  uint16_t held_ = 0;
};

}  // namespace folio
