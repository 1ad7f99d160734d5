// folio import: Markdown and Info manuals into a folio document source,
// laid out for 80 x 25 with a title page, contents, page runs, navigation
// buttons and windows for notes.
#pragma once

#include <string>
#include <vector>

#include "compiler/commands.h"

namespace folio::import {

// Whether `folio build` takes the file for a text to import, by its name:
// .md, .markdown, .info, .info.gz (and an Info sub-file's .info-N).
bool is_importable(const std::string& path);

enum class ImportStatus { kDone, kUnreadable, kTooLarge };

// The files as one document's source, in the order given. `warnings`
// gains "FILE:LINE[:COLUMN]: warning: ..." lines. Unless kDone, `error` is
// one line naming the file that cannot be read, or where the text
// overflowed the format's limits.
ImportStatus import_files(const std::vector<std::string>& paths, std::string& source,
                          std::vector<std::string>& warnings, std::string& error);

// What `folio build` is given to take Markdown and Info files directly.
const folio::SourceConverter& build_converter();

// `folio import FILE... [-o SOURCE]`; argv from the subcommand's name on.
int import_command(int argc, char** argv);

}  // namespace folio::import
