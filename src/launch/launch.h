// Programs and the command interpreter, started from buttons.
#pragma once

#include <cstdint>

namespace folio {

struct Viewer;

struct LauncherState {
  uint8_t exec_allowed = 0;
  const char* comspec_path = nullptr;  // into the environment block; null when not found
};

// Looks COMSPEC up in the platform's environment block.
void find_comspec(Viewer& v);
void reserve_program_memory(Viewer& v);
// Runs the program of action record k; always returns, with the mouse set
// up. False when input closed while its error screen waited for Esc.
bool run_program(Viewer& v, uint16_t k);

}  // namespace folio
