// Programs that buttons start, on the terminal.
#include "host/process.h"
#include "term/terminal.h"

namespace folio {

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

}  // namespace folio
