// The Platform in a web page: the page's script hands in keystrokes and
// mouse events and paints what present leaves, with no blocking wait. The
// viewer is stepped once per input, as main_loop would step it.
#pragma once

#include <cstdint>

#include "console/platform.h"

namespace folio::web {

class WebPlatform final : public Platform {
 public:
  explicit WebPlatform(bool mono) : mono_(mono) {}

  uint8_t startup_video_mode() override { return mono_ ? 7 : 3; }
  void present(const ScreenBuffer& screen, const ScreenView& view) override {
    presented = &screen;
    view_ = view;
  }
  void bell() override { ++beeps; }

  bool key_waiting() override { return head_ != tail_; }
  KeyCode read_keystroke() override;
  // A keystroke for the BIOS buffer; dropped when it is full, as the PC's is.
  void type(KeyCode k);
  // The driver's event: button bits and position in driver units.
  void mouse(uint16_t buttons, uint16_t x, uint16_t y) { mouse_event(buttons, x, y); }

  bool mouse_installed() override { return true; }

  // A browser runs no program. The interpreter's name keeps an empty
  // program name from the COMSPEC message, and every run ends in the
  // launcher's error screen without a file said to be missing (access
  // denied, which the screen shows with no name).
  ExecError run_program(const ProgramLaunch&) override { return ExecError::kAccessDenied; }
  const char* default_interpreter() override { return "COMMAND.COM"; }

  const ScreenView& view() const { return view_; }
  const ScreenBuffer* presented = nullptr;
  uint32_t beeps = 0;

 private:
  // The BIOS buffer holds 15 keystrokes.
  static constexpr unsigned kBufferSize = 16;
  bool mono_;
  KeyCode buffer_[kBufferSize] = {};
  unsigned head_ = 0, tail_ = 0;
  ScreenView view_{};
};

}  // namespace folio::web
