// Writes a single-file document: a folio program that carries an image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace folio {

// Writes `out_path`: the program at `folio_binary_path` (without the
// document it may already carry, and without the debug information and
// symbols that follow its loaded sections) with `image` (an image file or an MZ
// executable that opens) in its ELF section elf::kCarriedSection, which
// strip and objcopy keep; a program that is not a 64-bit ELF file gets the
// image behind it, then the trailer that locates it. The new file
// gets the program's permission bits. On failure `error` says why and
// nothing is left at `out_path` (a file that stood there stays as it was).
bool write_executable(const std::string& folio_binary_path, const std::vector<uint8_t>& image,
                      const std::string& out_path, std::string& error);

}  // namespace folio
