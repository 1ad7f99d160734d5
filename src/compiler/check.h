// The document checker: what in a document does not work as its author
// meant, with its place, each finding as grave as faults.h says.
#pragma once

#include <string>
#include <vector>

#include "compiler/faults.h"
#include "compiler/source_model.h"
#include "host/command_line/command_line.h"

namespace folio {

struct Finding {
  Fault fault;
  SourcePlace place;  // in the source, when the document came from one
  std::string where;  // "page 3, button 2", "window 'legend'"
  std::string message;
  int count = 1;  // the faults it stands for: more than one when it counts repeats
  bool error() const { return is_error(fault); }
};

// `folder` is where the document lies, for the programs it names; empty
// leaves them unchecked.
std::vector<Finding> check_document(const Model& model, const std::string& folder);

// "FILE:LINE:COLUMN: error: WHERE: MESSAGE", or "FILE: warning: WHERE: MESSAGE".
std::string format_finding(const std::string& file, const Finding& f);

extern const CommandSpec kCheckCommand;
int check_command(int argc, char** argv);

}  // namespace folio
