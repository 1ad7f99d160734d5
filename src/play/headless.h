// The headless platform: a keyboard buffer and a mouse driver fed from a
// key script, a screen nobody looks at until the end, and a bell that counts.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/platform.h"
#include "play/script.h"

namespace folio {

struct LaunchRecord {
  std::string path;
  std::string tail;  // the command tail's characters, code page 437
  uint8_t screen_mode = 0;
  int exit_status = -1;  // -1 when it could not start or a signal ended it
  int signal = 0;        // the signal that ended it, or 0
  std::string output;    // standard output and error together
  // What the program found on the screen when it started.
  ScreenBuffer screen;
  CursorView cursor{};
};

class HeadlessPlatform : public Platform {
 public:
  HeadlessPlatform(std::vector<ScriptStep> steps, bool mono, bool mouse);
  virtual ~HeadlessPlatform() = default;

  uint8_t startup_video_mode() override { return mono_ ? 7 : 3; }
  void present(const ScreenBuffer& screen, const CursorView& cursor, const MouseView&) override {
    presented_ = screen;
    presented_cursor_ = cursor;
  }
  void bell() override { ++beeps; }

  bool key_waiting() override { return !keyboard_.empty(); }
  KeyCode read_keystroke() override;
  bool wait_for_input(Wait where) override;

  bool mouse_installed() override { return mouse_; }
  void set_mouse_routine(MouseRoutine routine, void* context) override {
    routine_ = routine;
    routine_context_ = context;
  }
  void set_mouse_position(uint16_t x, uint16_t y) override {
    pointer_x_ = x;
    pointer_y_ = y;
  }

  std::span<const uint8_t> environment_block() override { return environment_; }
  void write_stdout(const char* s, size_t n) override { output.append(s, n); }
  // Programs really run, with no input and their output kept in `launched`.
  uint16_t run_program(const ProgramLaunch& launch) override;
  const char* default_interpreter() override;

  // NAME=value strings in place of the process environment; before the
  // viewer starts, which keeps pointers into it.
  void set_environment(const std::vector<std::string>& vars);

  int beeps = 0;
  std::string output;
  std::vector<LaunchRecord> launched;
  Wait last_wait = Wait::kMain;
  // Whether /bin/sh stands in when the environment names no interpreter.
  bool use_system_interpreter = true;

 private:
  std::deque<ScriptStep> steps_;
  std::deque<KeyCode> keyboard_;
  bool mono_;
  bool mouse_;
  MouseRoutine routine_ = nullptr;
  void* routine_context_ = nullptr;
  uint16_t pointer_x_ = 319;
  uint16_t pointer_y_ = 99;
  std::vector<uint8_t> environment_;
  ScreenBuffer presented_;
  CursorView presented_cursor_{};
};

// `folio play`: runs the viewer on a script and prints its state.
int play_main(int argc, char** argv, int first);

}  // namespace folio
