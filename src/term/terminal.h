// The terminal front end: the viewer in a real terminal.
#pragma once

#include "doc/image.h"

namespace folio {

struct TerminalOptions {
  bool mono = false;
  bool no_mouse = false;
};

// Runs the viewer on the terminal until it quits. Returns the exit status.
int run_terminal(const DocumentImage& image, const TerminalOptions& options);

}  // namespace folio
