// A platform for fuzzing the viewer: input comes from a list of steps
// decoded from the fuzz input, programs "run" without running anything,
// and a hook sees the viewer every time the main loop waits.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <vector>

#include "console/platform.h"
#include "fuzz_input.h"

namespace folio::fuzz {

struct Event {
  bool mouse = false;
  KeyCode key = 0;
  uint16_t buttons = 0;
  uint16_t x = 0;
  uint16_t y = 0;
};

// What reaches the viewer at once, as one key or a group typed ahead.
using Step = std::vector<Event>;

class FuzzPlatform final : public Platform {
 public:
  using Hook = void (*)(void* context);

  FuzzPlatform(std::vector<Step> steps, bool mono, bool mouse, bool vga)
      : steps_(steps.begin(), steps.end()), mono_(mono), mouse_(mouse), vga_(vga) {}

  void on_main_wait(Hook hook, void* context) {
    hook_ = hook;
    hook_context_ = context;
  }
  // The results that started programs report, in turn.
  void program_results(std::vector<uint16_t> codes) { codes_ = std::move(codes); }
  // The environment block as given, terminated or not; and whether the
  // system has an interpreter of its own.
  void environment(std::vector<uint8_t> block, bool interpreter) {
    environment_ = std::move(block);
    interpreter_ = interpreter;
  }
  std::span<const uint8_t> environment_block() override {
    return environment_.empty() ? Platform::environment_block() : std::span<const uint8_t>(environment_);
  }
  const char* default_interpreter() override { return interpreter_ ? "/bin/sh" : nullptr; }

  uint8_t startup_video_mode() override { return mono_ ? 7 : 3; }
  bool vga_bios() override { return vga_; }
  bool ega_bios() override { return vga_; }
  void present(const ScreenBuffer& s, const CursorView& c, const MouseView&) override {
    // The cursor shown must lie on the screen.
    if (c.visible) FUZZ_CHECK(c.row < kScreenRows && c.col < kScreenCols);
    sink_ = static_cast<uint8_t>(sink_ ^ s.bytes[0]);
  }
  void bell() override { ++beeps; }

  bool key_waiting() override { return !keyboard_.empty(); }
  KeyCode read_keystroke() override {
    FUZZ_CHECK(!keyboard_.empty());
    const KeyCode k = keyboard_.front();
    keyboard_.pop_front();
    return k;
  }
  bool wait_for_input(Wait where) override {
    if (where == Wait::kMain && hook_ != nullptr) hook_(hook_context_);
    if (!keyboard_.empty()) return true;
    if (steps_.empty()) return false;
    const Step step = steps_.front();
    steps_.pop_front();
    for (const Event& e : step) {
      if (!e.mouse) {
        keyboard_.push_back(e.key);
      } else if (mouse_ && routine_ != nullptr) {
        routine_(routine_context_, e.buttons, e.x, e.y);
      }
    }
    return true;
  }

  bool mouse_installed() override { return mouse_; }
  void set_mouse_routine(MouseRoutine routine, void* context) override {
    routine_ = routine;
    routine_context_ = context;
  }

  uint16_t run_program(const ProgramLaunch& l) override {
    // Everything handed over must be readable: a NUL-ended path and a
    // command tail of length byte, characters and CR.
    FUZZ_CHECK(l.path != nullptr && l.tail != nullptr);
    for (const char* p = l.path; *p != '\0'; ++p) sink_ = static_cast<uint8_t>(sink_ ^ static_cast<uint8_t>(*p));
    const uint8_t n = l.tail[0];
    for (unsigned i = 1; i <= n; ++i) sink_ = static_cast<uint8_t>(sink_ ^ l.tail[i]);
    FUZZ_CHECK(l.tail[n + 1] == 0x0D);
    ++programs;
    if (codes_.empty()) return 0;
    return codes_[(programs - 1) % codes_.size()];
  }

  int beeps = 0;
  int programs = 0;

 private:
  std::deque<Step> steps_;
  std::deque<KeyCode> keyboard_;
  bool mono_;
  bool mouse_;
  bool vga_;
  MouseRoutine routine_ = nullptr;
  void* routine_context_ = nullptr;
  Hook hook_ = nullptr;
  void* hook_context_ = nullptr;
  std::vector<uint16_t> codes_;
  std::vector<uint8_t> environment_;
  bool interpreter_ = false;
  volatile uint8_t sink_ = 0;
};

}  // namespace folio::fuzz
