#include "play/headless.h"

#include "host/process/process.h"

namespace folio {

HeadlessPlatform::HeadlessPlatform(std::vector<ScriptStep> steps, bool mono, bool mouse)
    : steps_(steps.begin(), steps.end()), mono_(mono), mouse_(mouse),
      environment_(process_environment_block()) {}

void HeadlessPlatform::set_environment(const std::vector<std::string>& vars) {
  environment_ = make_environment_block(vars);
}

ExecError HeadlessPlatform::run_program(const ProgramLaunch& launch) {
  LaunchRecord r;
  r.path = launch.path;
  r.tail.assign(reinterpret_cast<const char*>(launch.tail + 1), launch.tail[0]);
  r.screen_mode = launch.screen_mode;
  r.screen = presented_;
  r.cursor = presented_view_.cursor;
  ExecError code;
  if (program_runner) {
    code = program_runner(launch, r);
  } else {
    ChildOutcome outcome;
    code = run_child(launch, ChildStdio::kCaptureNullInput, outcome);
    if (code == ExecError::kNone) {
      r.exit_status = outcome.exit_status;
      r.signal = outcome.signal;
      r.output = std::move(outcome.output);
    }
  }
  launched.push_back(std::move(r));
  return code;
}

const char* HeadlessPlatform::default_interpreter() {
  return use_system_interpreter ? system_interpreter() : nullptr;
}

InputWait HeadlessPlatform::wait_for_input(Wait where) {
  last_wait = where;
  if (wait_hook) wait_hook(where);
  if (steps_.empty()) return InputWait::kClosed;
  const ScriptStep step = steps_.front();
  steps_.pop_front();
  for (const ScriptEvent& e : step.events) {
    if (!e.is_mouse) {
      keystroke(e.key);
      continue;
    }
    if (e.has_position) {
      pointer_x_ = e.x;
      pointer_y_ = e.y;
    }
    // Without a registered routine the driver keeps the event to itself.
    if (mouse_) mouse_event(e.buttons, pointer_x_, pointer_y_);
  }
  return InputWait::kReady;
}

}  // namespace folio
