// The document tools as subcommands of the folio program: build, unbuild
// and check. Each takes argv from the subcommand's name on and returns the
// exit status; messages go to stderr, in English.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/faults.h"
#include "doc/image.h"
#include "host/document/document_file.h"
#include "host/command_line/command_line.h"
#include "host/files/files.h"  // write_file_atomically, same_file

namespace folio {

// What `build` takes besides sources: files of other formats that are
// turned into source text first (imports). `convert` hands the text to
// `sink` in pieces, in order, cut anywhere, or, returning false before
// any piece, gives the exit status and a line saying why; either way
// `warnings` gains lines to show. The text may say where its lines came
// from: a comment line "# from FILE:LINE" stands for the lines after it,
// and build's messages about them point there.
inline constexpr const char* kConvertedFrom = "# from ";

struct SourceConverter {
  std::function<bool(const std::string& path)> accepts;
  std::function<bool(const std::string& path, const std::function<void(std::string_view)>& sink,
                     std::vector<std::string>& warnings, std::string& error, int& status)>
      convert;
};

// A source file compiled in memory as build does it: read (or converted by
// `converter` when it accepts the file), refused when it is no source,
// compiled, and checked as folio check does.
struct CompiledSource {
  // 0 when `image` holds the document; 1 for errors of the source or of
  // the check (or, when strict, any warning); 2 when the file cannot be
  // read or is not a source.
  int status = 2;
  std::vector<uint8_t> image;
  // What build prints on standard error, in order, FILE:LINE:COLUMN each:
  // the converter's warnings, then the errors or the check's findings,
  // each with its severity.
  std::vector<std::string> messages;
  // When status is not 0, why, in a line: "3 errors", "FILE: No such file
  // or directory", the converter's reason.
  std::string failure;
  size_t errors = 0, warnings = 0;
  int error_line = 0, error_column = 0;  // where the first error stands
  std::string error_text;  // what it is, in French (french_text), in UTF-8
};
// The file is opened under `rules` (a watched source: no pipe), and
// refused unread when it is larger than any source can be. With
// `document`, the image is written into it and opened there, as
// load_document_bytes would open it, rather than into `image`: a document
// compiled to be shown is not copied again.
CompiledSource compile_file(const std::string& path, const SourceConverter* converter, bool strict,
                            const ReadRules& rules = {}, LoadedDocument* document = nullptr);

// The programs that build writes besides images (--exe, --dos), given by the
// folio program, so that the compiler alone writes images only. An empty
// member: this folio has no such writer, and build refuses the option.
struct ProgramWriters {
  // A folio program that carries `image` (an image file's bytes).
  std::function<bool(const std::vector<uint8_t>& image, const std::string& output, std::string& error)> executable;
  // An MS-DOS program that carries `doc`.
  std::function<bool(const DocumentImage& doc, const std::string& output, std::string& error)> dos;
};

// Where a command's document comes from.
struct DocumentInputs {
  const SourceConverter* converter = nullptr;  // files that are imported first
  // The document shown when none is named, unless this program carries
  // one of its own (load_default_document).
  std::span<const uint8_t> builtin;
};

// The document a command reads, one function for them all: the file
// `path` names, an image or a program that carries one as it is,
// otherwise a source (or a file that the converter accepts) compiled in
// memory; with no path, the document folio shows with none. Returns 0
// with `out` holding the document, or the exit status after printing on
// standard error what build prints (the source's errors and warnings),
// each line of folio's own starting with `tool`.
int open_input(const std::string* path, const DocumentInputs& inputs, const char* tool, LoadedDocument& out);

// What build and unbuild take, for their --help and folio's.
extern const CommandSpec kBuildCommand;
extern const CommandSpec kUnbuildCommand;

int build_command(int argc, char** argv, const SourceConverter* converter = nullptr,
                  const ProgramWriters* writers = nullptr);
int unbuild_command(int argc, char** argv);


}  // namespace folio
