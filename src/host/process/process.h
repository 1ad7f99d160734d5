// Starting the programs that buttons name, as POSIX processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"

namespace folio {

enum class ChildStdio : uint8_t {
  // The program gets our terminal: its own process group in the
  // foreground, so Ctrl+C and Ctrl+Z reach it and not us.
  kInherit,
  // Standard input from /dev/null; standard output and error captured
  // together into ChildOutcome::output. No terminal is touched.
  kCaptureNullInput,
};

struct ChildOutcome {
  int exit_status = -1;  // the exit code, or -1 when it did not exit by itself
  int signal = 0;        // the signal that ended it, or 0
  std::string output;    // kCaptureNullInput only
};

// Runs the program to its end. Returns kNone when it started (and
// `outcome` says how it ended), or the DOS code of why it could not: not
// found, out of memory, access denied (no permission or not executable),
// bad format (not a format the system runs, also a script whose
// interpreter is missing).
//
// A named program is looked for in the current directory only (never on
// PATH); when the name does not exist as written, a name that differs only
// in case stands in for each part of it. Its arguments are the words of
// the command tail, so the tail can never change which program runs. The
// interpreter (launch.interpreter) runs a non-empty tail as `-c TEXT`, or
// is an interactive shell in which typing EXIT leaves.
ExecError run_child(const ProgramLaunch& launch, ChildStdio stdio, ChildOutcome& outcome);

// For the front end's signal handlers (async-signal-safe): passes SIGHUP
// or SIGTERM, then SIGCONT so that a stopped program sees it too, to the
// program that has the terminal now or starts to have it later. After a
// SIGHUP the terminal has gone: run_child waits kHangupGraceMs more for
// the program, then returns without it (one that ignores the hang-up is
// left running), and so does every later run_child on the terminal.
void pass_signal_to_program(int sig);
inline constexpr int kHangupGraceMs = 2000;

// The one record of the terminal's hang-up, whoever finds it: the SIGHUP
// that pass_signal_to_program is given, or the front end's input ending
// (note_hang_up, async-signal-safe). run_child and the end of the front
// end both act on it.
void note_hang_up();
bool hung_up();

// After a hang-up: SIGHUP and SIGCONT to what is left of the process
// groups of the last programs that had the terminal (children they left
// running), as a shell gives its jobs. Linux only (reads /proc).
void hang_up_leftover_children();

// NUL-terminated NAME=value strings ended by an empty string.
std::vector<uint8_t> make_environment_block(const std::vector<std::string>& vars);
// The same of this process's environment.
std::vector<uint8_t> process_environment_block();

// /bin/sh when it can be run, else null.
const char* system_interpreter();

}  // namespace folio
