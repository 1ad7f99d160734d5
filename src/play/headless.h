// The headless platform: a keyboard and a mouse driver fed from a key
// script, a screen nobody looks at until the end, and a bell that counts.
// It serves `folio play`, the tests and the fuzz targets: the adapter, the
// DOS answers, the environment, the program runner and a hook at every
// wait can all be set before the viewer starts.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/platform.h"
#include "host/command_line/command_line.h"
#include "host/document/document_file.h"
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

class HeadlessPlatform : public Platform, public ProgramRunner {
 public:
  // Runs a program in place of a real one: returns what run_program
  // returns, and may fill in how the program ended.
  using StandIn = std::function<ExecError(const ProgramLaunch&, LaunchRecord&)>;
  // Sees every wait for input, after the screen was presented.
  using WaitHook = std::function<void(Wait)>;

  HeadlessPlatform(std::vector<ScriptStep> steps, bool mono, bool mouse);
  virtual ~HeadlessPlatform() = default;

  uint8_t startup_video_mode() override { return mono_ ? 7 : 3; }
  void set_video_mode(uint8_t mode) override {
    Platform::set_video_mode(mode);
    ++mode_sets;
  }
  bool vga_bios() override { return adapter >= Adapter::kVga; }
  bool ega_bios() override { return adapter >= Adapter::kEga; }
  void set_picture(bool on) override { picture_switches.push_back(on); }
  void present(const ScreenBuffer& screen, const ScreenView& view) override {
    presented_ = screen;
    presented_view_ = view;
  }
  void bell() override { ++beeps; }
  void restore_startup_mode() override { Platform::set_video_mode(startup_video_mode()); }

  // The next step of the script, all its keys typed at once; closed once
  // the script has run out.
  InputWait wait_for_input(Wait where) override;

  bool mouse_installed() override { return mouse_; }
  void set_mouse_position(uint16_t x, uint16_t y) override {
    pointer_x_ = x;
    pointer_y_ = y;
  }

  uint8_t dos_major_version() override { return dos_major; }
  uint16_t history_memory_units() override { return memory_units; }
  std::span<const uint8_t> environment_block() override { return environment_; }
  void write_stdout(const char* s, size_t n) override { output.append(s, n); }
  // Programs really run, with no input and their output kept in `launched`,
  // unless a runner stands in.
  ExecError run_program(const ProgramLaunch& launch) override;
  const char* default_interpreter() override;

  // NAME=value strings in place of the process environment; before the
  // viewer starts, which keeps pointers into it.
  void set_environment(const std::vector<std::string>& vars);
  // The block as given, ended properly or not.
  void set_environment_block(std::vector<uint8_t> block) { environment_ = std::move(block); }

  // The last screen presented, and what came with it.
  const ScreenBuffer& presented() const { return presented_; }
  const ScreenView& presented_view() const { return presented_view_; }

  // What the BIOS answers about the adapter (a colour start-up mode only).
  enum class Adapter : uint8_t { kCga, kEga, kVga };
  Adapter adapter = Adapter::kVga;
  uint8_t dos_major = 5;
  uint16_t memory_units = 0xFFFF;
  StandIn program_runner = nullptr;
  WaitHook wait_hook = nullptr;
  // Whether /bin/sh stands in when the environment names no interpreter.
  bool use_system_interpreter = true;

  int beeps = 0;
  int mode_sets = 0;
  std::vector<bool> picture_switches;  // set_picture's calls, in turn
  std::string output;
  std::vector<LaunchRecord> launched;
  Wait last_wait = Wait::kMain;

 private:
  std::deque<ScriptStep> steps_;
  bool mono_;
  bool mouse_;
  uint16_t pointer_x_ = 319;
  uint16_t pointer_y_ = 99;
  std::vector<uint8_t> environment_;
  ScreenBuffer presented_;
  ScreenView presented_view_{};
};

// `folio play`: runs the viewer on a script and prints its state.
extern const CommandSpec kPlayCommand;
// Opens the document named on the command line (null: none named): 0 with
// `out` holding it, or the exit status once the reason has been printed.
using DocumentOpener = std::function<int(const std::string* path, LoadedDocument& out)>;
// argv from "play" on. Without an opener, only images and single-file
// documents open.
int play_main(int argc, char** argv, const DocumentOpener& open = nullptr);

}  // namespace folio
