// The document tools as subcommands of the folio program: build, unbuild
// and check. Each takes argv from the subcommand's name on and returns the
// exit status; messages go to stderr, in English.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace folio {

int build_command(int argc, char** argv);
int unbuild_command(int argc, char** argv);

// Writes a file so that it is either complete or untouched: the bytes go to
// a temporary file beside it, which then replaces it. `mode` is the file's
// permission bits; by default those that a new file gets. A symlink's
// target is written, the link kept; a device, FIFO or socket is written
// into as it is, never replaced; a directory is an error.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                           std::string& error, std::optional<mode_t> mode = std::nullopt);

}  // namespace folio
