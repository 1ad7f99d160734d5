// The programs that `folio build` writes besides images, as this folio
// program has them.
#pragma once

#include "compiler/commands.h"

namespace folio {

// --exe from this program's own file; --dos when it carries the DOS viewer.
ProgramWriters program_writers();

}  // namespace folio
