// The document tools as subcommands of the folio program: build, unbuild
// and check. Each takes argv from the subcommand's name on and returns the
// exit status; messages go to stderr, in English.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace folio {

int build_command(int argc, char** argv);
int unbuild_command(int argc, char** argv);

// Writes a file so that it is either complete or untouched: the bytes go to
// a temporary file beside it, which then replaces it.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                           std::string& error, bool executable = false);

}  // namespace folio
