// Build step: `folio build` on its own, for the guide that the folio program
// carries. folio itself cannot compile it, since it is made from the result.
#include "compiler/commands.h"

int main(int argc, char** argv) { return folio::build_command(argc, argv); }
