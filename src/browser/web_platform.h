// The Platform in a web page: the page's script hands in keystrokes and
// mouse events and paints what present leaves, with no blocking wait:
// after each input, main_loop steps the viewer until nothing is left.
#pragma once

#include <cstdint>

#include "console/platform.h"

namespace folio::web {

class WebPlatform final : public Platform, public ProgramRunner {
 public:
  explicit WebPlatform(bool mono) : mono_(mono) {}

  uint8_t startup_video_mode() override { return mono_ ? 7 : 3; }
  void present(const ScreenBuffer& screen, const ScreenView& view) override {
    presented = &screen;
    view_ = view;
  }
  void bell() override { ++beeps; }

  // Inputs come through the exports, never while the viewer waits.
  InputWait wait_for_input(Wait) override { return InputWait::kLater; }
  // A keystroke for the console's buffer.
  void type(KeyCode k) { keystroke(k); }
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
  bool mono_;
  ScreenView view_{};
};

}  // namespace folio::web
