// Programs and the command interpreter, started from buttons.
#pragma once

#include <cstdint>
#include <span>

#include "console/console.h"
#include "doc/image.h"

namespace folio {

// Code page 437, 40 characters: row 1 of the error screen for code 8, and
// the start-up's message when no memory is left for the history.
inline constexpr char kNoMemoryText[] = " La m\x82moire disponible est insuffisante ";
static_assert(sizeof kNoMemoryText == 41);

struct LauncherState {
  bool exec_allowed = false;  // memory was left for programs at start-up
  // Into the environment block, NUL-terminated; null when not found.
  const char* comspec_path = nullptr;
  // SHELL's value, which stands in for a missing COMSPEC; null when SHELL
  // is absent or empty.
  const char* shell_path = nullptr;
  char program_name[13] = {};       // the record's 12 name bytes and a NUL
  const char* exec_path = nullptr;  // program_name or the interpreter's path
  uint8_t exec_screen_mode = 0;
  // The program to run while start_program's kRun stands.
  ProgramLaunch launch{};
};

// Looks COMSPEC (and SHELL) up in the environment block, which must stay
// for the whole run. Run once at start-up.
void find_comspec(LauncherState& l, std::span<const uint8_t> environment);
// Leaves the memory beyond a history of `history_units` to programs; with
// too little, every program button shows the memory message.
void reserve_program_memory(LauncherState& l, Platform& platform, uint16_t history_units);
// Where a launch stands.
enum class LaunchOutcome : uint8_t {
  kDone,         // the program ran, or the record was refused: the mouse is
                 // set up, and the viewer redraws its page
  kErrorScreen,  // the error screen is up and waits for Esc
  kRun,          // l.launch is to run, on the screen presented for it; then
                 // program_ended with how it went
};

// Starts the program of action record k: kRun, or an end without one.
LaunchOutcome start_program(const Document& doc, Console& c, LauncherState& l, uint16_t k);
// After kRun, once the program has ended: kDone or kErrorScreen.
LaunchOutcome program_ended(Console& c, const LauncherState& l, ExecError error);

}  // namespace folio
