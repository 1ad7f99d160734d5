// Writes an MS-DOS executable that carries a document: the DOS viewer
// and the document's two areas in one MZ load image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doc/image.h"

namespace folio {

// The DOS viewer's memory image as the build links it (from its settings
// block on), carried by the folio program.
extern const uint8_t kDosViewer[];
extern const size_t kDosViewerSize;

// The DOS viewer that this folio program carries: kDosViewer, or none when
// it was built without it (FOLIO_DOS=OFF), which then has no kDosViewer.
std::optional<std::span<const uint8_t>> built_in_dos_viewer();

// The largest load image, page directory and history that DOS can hold in
// 640 KB beside itself; a document beyond it could never start.
inline constexpr uint32_t kDosMaxProgramBytes = 600u * 1024u;
// An XMS block holds at most 65,535 KB.
inline constexpr uint64_t kDosMaxExtendedBytes = 0xFFFFull * 1024;

// Lays out `viewer` (a memory image starting with its settings block) and
// `doc`: MZ header with four relocations, the viewer's stack, code and data,
// the TextArea and the LinkArea on paragraph boundaries, the page directory
// and the history buffer beyond the end of the file. A document too large
// for conventional memory keeps its text, and a directory, in the file
// behind the load image instead (docs/format.md). False with `error` when
// the viewer image is not one or the document cannot fit.
bool make_dos_executable(std::span<const uint8_t> viewer, const DocumentImage& doc,
                         std::vector<uint8_t>& out, std::string& error);

}  // namespace folio
