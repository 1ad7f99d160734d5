#include "launch/launch.h"

#include "viewer/viewer.h"

namespace folio {

void find_comspec(Viewer& v) {
  static constexpr char kName[] = "COMSPEC=";
  const std::span<const uint8_t> env = v.console.platform().environment_block();
  v.launcher.comspec_path = nullptr;
  size_t p = 0;
  while (p < env.size() && env[p] != 0) {
    size_t i = 0;
    while (i < 8 && p + i < env.size() && env[p + i] == static_cast<uint8_t>(kName[i])) ++i;
    if (i == 8) {
      v.launcher.comspec_path = reinterpret_cast<const char*>(env.data() + p + 8);
      return;
    }
    // On to the string after the first NUL at or after the difference.
    p += i;
    while (p < env.size() && env[p] != 0) ++p;
    ++p;
  }
}

// Off DOS there is always memory for a program.
void reserve_program_memory(Viewer& v) { v.launcher.exec_allowed = 1; }

bool run_program(Viewer& v, uint16_t) {
  v.console.mouse_setup();
  return true;
}

}  // namespace folio
