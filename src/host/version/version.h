// The program's version, set in one place: the project's version in
// CMakeLists.txt, followed by the git description of the commit it was
// built from when it was built from a git checkout.
#pragma once

namespace folio {

// "0.1" or "0.1 (git b44580c)".
extern const char kVersion[];

// Prints "folio VERSION" on standard output, for every command's --version;
// returns the exit status (1 when standard output cannot take it).
int print_version();

}  // namespace folio
