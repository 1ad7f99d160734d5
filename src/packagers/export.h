// folio export: a document for the browser.
#pragma once

#include "compiler/commands.h"
#include "host/command_line/command_line.h"

namespace folio {

extern const CommandSpec kExportCommand;
// argv from "export" on; returns the exit status. Messages go to stderr,
// in English.
int export_command(int argc, char** argv, const DocumentInputs& inputs);

}  // namespace folio
