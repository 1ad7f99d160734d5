// folio import: Markdown and Info manuals into a folio document source,
// laid out for 80 x 25 with a title page, contents, page runs, navigation
// buttons and windows for notes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/commands.h"
#include "host/command_line/command_line.h"

namespace folio::import {

// Whether `folio build` takes the file for a text to import, by its name:
// .md, .markdown, .info, .info.gz (and an Info sub-file's .info-N).
bool is_importable(const std::string& path);

enum class ImportStatus { kDone, kUnreadable, kTooLarge };

inline constexpr size_t kMaxInput = size_t{256} << 20;  // more than any manual

// The files as one document's source, in the order given. `warnings`
// gains "FILE:LINE[:COLUMN]: warning: ..." lines. Unless kDone, `error` is
// one line naming the file that cannot be read, or where the text
// overflowed the format's limits.
// `limit` bounds what is read in all, sub-files and decompressed bytes
// included (tests and fuzzing give less than the 256 MB of the command).
ImportStatus import_files(const std::vector<std::string>& paths, std::string& source,
                          std::vector<std::string>& warnings, std::string& error, size_t limit = kMaxInput);

// The same, the source handed to `sink` in pieces as it is written:
// `ready` is called once `warnings` is complete, before the first piece,
// and nothing is written when it returns false.
ImportStatus import_files(const std::vector<std::string>& paths, std::vector<std::string>& warnings,
                          std::string& error, const std::function<bool()>& ready,
                          const std::function<void(std::string_view)>& sink, size_t limit = kMaxInput);

// What `folio build` is given to take Markdown and Info files directly.
const folio::SourceConverter& build_converter();

// `folio import FILE... [-o SOURCE]`; argv from the subcommand's name on.
extern const CommandSpec kImportCommand;
int import_command(int argc, char** argv);

}  // namespace folio::import
