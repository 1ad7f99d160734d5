#include "term/terminal.h"

#include <cstdio>

namespace folio {

int run_terminal(const DocumentImage&, const TerminalOptions&) {
  std::fputs("folio: the terminal front end is not built yet; use 'folio play'\n", stderr);
  return 2;
}

}  // namespace folio
