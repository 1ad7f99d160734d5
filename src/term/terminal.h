// The terminal front end: the viewer in a real terminal, driven through
// its terminfo entry. Only this front end knows about escape sequences;
// the core hands it whole screens through Platform::present, and each one
// reaches the terminal in one write (term/output.h).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/platform.h"
#include "host/files/file_watch.h"
#include "doc/image.h"
#include "term/cells.h"
#include "term/key_decoder.h"
#include "term/layout.h"
#include "term/output.h"

namespace folio {

struct TerminalOptions {
  bool mono = false;
  bool no_mouse = false;
  // The document's source, looked at while the viewer waits: each change
  // reloads the document (folio --watch). Empty: none.
  std::string watch;
};

class TerminalPlatform : public Platform, public ProgramRunner, public SourceWatch {
 public:
  explicit TerminalPlatform(const TerminalOptions& options);
  virtual ~TerminalPlatform();
  TerminalPlatform(const TerminalPlatform&) = delete;
  TerminalPlatform& operator=(const TerminalPlatform&) = delete;

  // Takes the terminal over. False, with a one-line `error`, when standard
  // input and output are not a terminal that we can drive.
  bool start(std::string& error);
  // Gives the terminal back as it was; harmless when already given back.
  void stop();
  uint8_t startup_video_mode() override { return depth_ == ColourDepth::kMono ? 7 : 3; }
  void present(const ScreenBuffer& screen, const ScreenView& view) override;
  void bell() override;
  void restore_startup_mode() override { stop(); }

  bool poll_input() override;
  InputWait wait_for_input(Wait where) override;
  bool source_changed() override;

  bool mouse_installed() override { return mouse_; }

  // Around a program that a button starts. suspend_for_child gives the
  // terminal its ordinary state (echo, line editing, cursor shown, no mouse
  // reports); screen_mode 1 keeps the page on the screen with the cursor on
  // its row 0, column 0, 2 leaves the screen alone, any other value clears
  // it. While the program runs, Ctrl+C and Ctrl+\ are the program's.
  // resume_after_child takes the terminal back and repaints it whole at the
  // next present.
  void suspend_for_child(uint8_t screen_mode);
  void resume_after_child();

  // After the terminal has hung up, passes the hang-up on to what the
  // programs that had it left running, then waits (kHangupSignalsMs at most) for
  // the SIGCONT that follows: when the terminal's session leader ends, the
  // system sends SIGHUP and SIGCONT to what was its foreground, us among
  // them. Coming while we end, a SIGCONT undoes the stop that a tracer
  // (the leak checker's at exit, a debugger) has asked for, and leaves it
  // waiting for that stop for ever.
  void outlast_hangup();
  static constexpr int kHangupSignalsMs = 1000;

  // The process environment, made into a block once and kept.
  std::span<const uint8_t> environment_block() override;
  // The program with our terminal, between the two above.
  ExecError run_program(const ProgramLaunch& launch) override;
  const char* default_interpreter() override;

 private:
  void read_input(int timeout_ms);
  // The keys decoded so far go to the console's buffer.
  void hand_keys();
  void dispatch(const std::vector<InputEvent>& events);
  void handle_signals();
  void suspend_self();
  void take_terminal();
  void mouse_reporting(bool on);
  // What gives the viewer its terminal back from a program, written
  // before the repaint.
  std::string take_back_modes() const;
  void relayout(bool terminal_unknown);
  void update_focus();
  // Makes the view of a 24-row terminal start at screen row `first_row`.
  void show_from(int first_row);
  void draw();
  void draw_too_small();
  // What terminal cell row, column should show: a cell of the screen, or
  // the margin.
  TermCell wanted(int term_row, int term_col) const;

  TerminalOptions options_;
  bool in_screen_ = false;  // the terminal is ours (not given back)
  bool closed_ = false;     // no input will come again
  bool utf8_ = true;
  bool can_blink_ = true;
  bool mouse_ = false;
  bool xterm_modes_ = false;  // the terminal speaks xterm's private modes
  ColourDepth depth_ = ColourDepth::kMono;
  TerminalOutput output_;

  KeyDecoder decoder_{true};
  MouseButtons buttons_;
  // Keys decoded and not yet handed to the console: only while the window
  // is too small to show the screen do they wait here.
  std::deque<KeyCode> keys_;
  bool mouse_event_ = false;  // a mouse event reached the routine since the last wait
  std::optional<FileWatch> watch_;
  bool source_changed_ = false;  // since the viewer last asked

  int term_rows_ = 0;
  int term_cols_ = 0;
  int first_row_ = 0;
  Layout layout_;
  // The last complete screen the core presented, and what the terminal shows.
  ScreenBuffer presented_;
  CursorView cursor_{false, 0, 0};
  // What the reader works on, as last presented, and as the view last
  // followed it.
  Focus focus_;
  Focus followed_;
  bool focus_followed_ = false;  // false: follow at the next chance, whatever changed
  bool have_screen_ = false;
  ScreenBuffer shown_;
  bool shown_valid_ = false;
  bool full_repaint_ = true;

  std::vector<uint8_t> environment_;
};

class ReloadSource;

// Runs the viewer on the terminal until it quits. Returns the exit status.
// With options.watch, each change of that file steps the viewer with the
// build that `source` gives.
// `walked`: the page directory found while the file was read
// (LoadedDocument::directory), if any.
int run_terminal(const DocumentImage& image, const TerminalOptions& options, ReloadSource* source = nullptr,
                 std::vector<PageEntry> walked = {});

}  // namespace folio
