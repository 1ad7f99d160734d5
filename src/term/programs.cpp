// Programs that buttons start, on the terminal.
#include "host/process/process.h"
#include "term/output.h"
#include "term/terminal.h"

namespace folio {
namespace {

// Modes that the viewer never sets and a program may leave behind, put as
// a terminal of the xterm family starts: no X10 mouse and no mouse reports
// of any kind or encoding, no focus reports, no bracketed paste, origin
// mode off, lines wrapping at the margin, ASCII in G0 and G0 in use.
constexpr char kProgramModesOff[] =
    "\033[?9l\033[?1000l\033[?1001l\033[?1002l\033[?1003l\033[?1005l\033[?1006l\033[?1015l"
    "\033[?1004l\033[?2004l\033[?6l\033[?7h\033(B\017";

}  // namespace

std::span<const uint8_t> TerminalPlatform::environment_block() {
  if (environment_.empty()) environment_ = process_environment_block();
  return environment_;
}

ExecError TerminalPlatform::run_program(const ProgramLaunch& launch) {
  suspend_for_child(launch.screen_mode);
  ChildOutcome outcome;
  const ExecError code = run_child(launch, ChildStdio::kInherit, outcome);
  resume_after_child();
  return code;
}

const char* TerminalPlatform::default_interpreter() { return system_interpreter(); }

std::string TerminalPlatform::take_back_modes() const {
  // What a program may have left that the output never sets again by
  // itself: keypad and insert modes, attributes, the scrolling region.
  // The repaint that follows clears whatever screen it finds.
  std::string out;
  // First back to the alternate screen, for a program that left it (one
  // that stayed there leaves nothing to do), so that the resets below
  // that move the cursor do not move the one the normal screen keeps.
  append_capability(out, capability("smcup"));
  if (xterm_modes_) out += kProgramModesOff;
  append_capability(out, capability("rmkx"));
  append_capability(out, capability("rmir"));
  append_capability(out, capability("sgr0"));
  if (depth_ != ColourDepth::kMono) append_capability(out, capability("op"));
  append_capability(out, output_.scrolling_region());
  return out;
}

}  // namespace folio
