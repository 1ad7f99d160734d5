// folio export: a document for the browser.
#pragma once

namespace folio {

// argv from "export" on; returns the exit status. Messages go to stderr,
// in English.
int export_command(int argc, char** argv);

}  // namespace folio
