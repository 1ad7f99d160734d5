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
  int exit_status = -1;  // -1 when the program could not be started
  std::string output;
};

class HeadlessPlatform : public Platform {
 public:
  HeadlessPlatform(std::vector<ScriptStep> steps, bool mono, bool mouse);
  virtual ~HeadlessPlatform() = default;

  uint8_t startup_video_mode() override { return mono_ ? 7 : 3; }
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

  int beeps = 0;
  std::string output;
  std::vector<LaunchRecord> launched;
  Wait last_wait = Wait::kMain;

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
};

// `folio play`: runs the viewer on a script and prints its state.
int play_main(int argc, char** argv, int first);

}  // namespace folio
