#include "play/headless.h"

#include <cstring>

extern char** environ;

namespace folio {

HeadlessPlatform::HeadlessPlatform(std::vector<ScriptStep> steps, bool mono, bool mouse)
    : steps_(steps.begin(), steps.end()), mono_(mono), mouse_(mouse) {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    environment_.insert(environment_.end(), *e, *e + std::strlen(*e));
    environment_.push_back(0);
  }
  environment_.push_back(0);
}

KeyCode HeadlessPlatform::read_keystroke() {
  const KeyCode k = keyboard_.front();
  keyboard_.pop_front();
  return k;
}

bool HeadlessPlatform::wait_for_input(Wait where) {
  last_wait = where;
  if (!keyboard_.empty()) return true;
  if (steps_.empty()) return false;
  const ScriptStep step = steps_.front();
  steps_.pop_front();
  for (const ScriptEvent& e : step.events) {
    if (!e.is_mouse) {
      keyboard_.push_back(e.key);
      continue;
    }
    if (e.has_position) {
      pointer_x_ = static_cast<uint16_t>(8 * e.col);
      pointer_y_ = static_cast<uint16_t>(8 * e.row);
    }
    // Without a registered routine the driver keeps the event to itself.
    if (mouse_ && routine_ != nullptr) routine_(routine_context_, e.buttons, pointer_x_, pointer_y_);
  }
  return true;
}

}  // namespace folio
