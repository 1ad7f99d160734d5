// The document tools as subcommands of the folio program: build, unbuild
// and check. Each takes argv from the subcommand's name on and returns the
// exit status; messages go to stderr, in English.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace folio {

// What `build` takes besides sources: files of other formats that are
// turned into source text first (imports). `convert` gives the text or,
// when it returns false, the exit status and a line saying why; either
// way `warnings` gains lines to show.
struct SourceConverter {
  std::function<bool(const std::string& path)> accepts;
  std::function<bool(const std::string& path, std::string& text, std::vector<std::string>& warnings,
                     std::string& error, int& status)>
      convert;
};

int build_command(int argc, char** argv, const SourceConverter* converter = nullptr);
int unbuild_command(int argc, char** argv);

// Writes a file so that it is either complete or untouched: the bytes go to
// a temporary file beside it, which then replaces it. `mode` is the file's
// permission bits; by default those that a new file gets. A symlink's
// target is written, the link kept; a device, FIFO or socket is written
// into as it is, never replaced; a directory is an error.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                           std::string& error, std::optional<mode_t> mode = std::nullopt);

}  // namespace folio
