// Programs that buttons start, on the terminal.
#include "host/process.h"
#include "term/terminal.h"

// Last: term.h names its capabilities with macros (bell, lines, ...).
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>

namespace folio {
namespace {

// Modes that the viewer never sets and a program may leave behind, put as
// a terminal of the xterm family starts: no X10 mouse and no mouse reports
// of any kind or encoding, no focus reports, no bracketed paste, origin
// mode off, lines wrapping at the margin, ASCII in G0 and G0 in use.
constexpr char kProgramModesOff[] =
    "\033[?9l\033[?1000l\033[?1001l\033[?1002l\033[?1003l\033[?1005l\033[?1006l\033[?1015l"
    "\033[?1004l\033[?2004l\033[?6l\033[?7h\033(B\017";

std::string* g_out = nullptr;
int put_byte(int c) {
  *g_out += static_cast<char>(c);
  return c;
}

// A terminfo string with its padding worked out; nothing when the
// terminal lacks it.
void append_cap(std::string& out, const char* s) {
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  g_out = &out;
  tputs(s, 1, put_byte);
  g_out = nullptr;
}

const char* cap(const char* name) { return tigetstr(const_cast<char*>(name)); }

}  // namespace

std::span<const uint8_t> TerminalPlatform::environment_block() {
  if (environment_.empty()) environment_ = process_environment_block();
  return environment_;
}

uint16_t TerminalPlatform::run_program(const ProgramLaunch& launch) {
  suspend_for_child(launch.screen_mode);
  ChildOutcome outcome;
  const uint16_t code = run_child(launch, ChildStdio::kInherit, outcome);
  resume_after_child();
  return code;
}

const char* TerminalPlatform::default_interpreter() { return system_interpreter(); }

std::string TerminalPlatform::take_back_modes() const {
  // Curses believes the attributes normal (every refresh ends so), the
  // keypad local and the scrolling region whole, and the repaint that
  // follows clears whatever screen it finds.
  std::string out;
  // First back to the alternate screen, for a program that left it (one
  // that stayed there leaves nothing to do), so that the resets below
  // that move the cursor do not move the one the normal screen keeps.
  append_cap(out, cap("smcup"));
  if (xterm_modes_) out += kProgramModesOff;
  append_cap(out, cap("rmkx"));
  append_cap(out, cap("rmir"));
  append_cap(out, cap("sgr0"));
  if (depth_ != ColourDepth::kMono) append_cap(out, cap("op"));
  const char* csr = cap("csr");
  if (csr != nullptr && csr != reinterpret_cast<const char*>(-1)) append_cap(out, tiparm(csr, 0, LINES - 1));
  return out;
}

}  // namespace folio
