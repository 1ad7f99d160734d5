// Documents that travel inside executables: an MS-DOS MZ file that carries
// its areas in its load image, and a folio program with an image file
// appended behind it. Bytes in, a checked DocumentImage or an error out.
#pragma once

#include <cstdint>
#include <span>

#include "doc/image.h"

namespace folio {

// Reads an MZ executable whose four relocation entries name the words that
// hold the paragraphs of the TextArea, PageDirectory, LinkArea and history
// buffer (counted from the start of the load image). The link area runs to
// the end of the load image; linked_page_count is the link header's copy;
// page_count is the larger of the two counts that the directory's d
// paragraphs can hold (2d - 1, 2d) whose 25 lines a page and 44 trailing
// lines the text area's line ends cover. On success `out` points into
// `file`; error offsets are offsets in `file`.
ImageError open_mz_executable(std::span<const uint8_t> file, DocumentImage& out);

// Where an appended image lies in its file.
struct CarriedImage {
  uint32_t offset = 0;
  uint32_t size = 0;
};

// Reads the bytes of a file on demand, so that a program's few headers can
// be looked at without reading all of it.
struct FileReader {
  uint64_t size = 0;
  // Fills `out` with the `n` bytes at `offset`; false when they are not all
  // there or cannot be read.
  bool (*read)(void* context, uint64_t offset, uint8_t* out, size_t n) = nullptr;
  void* context = nullptr;
};

// Looks in a 64-bit little-endian ELF file for the section that carries a
// single-file document's image (elf::kCarriedSection). `found` is false,
// with no error, for any other file and for one without that section; an
// error when the file's section table, or the section, leaves the file.
ImageError find_carried_section(const FileReader& file, CarriedImage& out, bool& found);

// Whether `file` ends in a trailer's magic (how single-file documents were
// written before they carried their image in a section).
bool has_trailer(std::span<const uint8_t> file);
// Reads a trailer: `trailer` is the last kTrailerSize bytes of a file of
// `file_size` bytes. Refuses a trailer without the magic, or one whose
// image does not end right where the trailer begins.
ImageError read_trailer(std::span<const uint8_t> trailer, uint64_t file_size, CarriedImage& out);

// An image file or an MZ executable, told apart by their first bytes.
ImageError open_plain_document(std::span<const uint8_t> file, DocumentImage& out);

// Any file that carries a document: an image file, an MZ executable, a
// program with the image in its carried section, or a file with an image
// appended behind a trailer-ended program. Error offsets
// are offsets in `file`. `line_ends_seen`: line ends that a PageWalk over
// an image file's text has proven (check_image); other files ignore it.
ImageError open_document(std::span<const uint8_t> file, DocumentImage& out, uint32_t line_ends_seen = 0);

}  // namespace folio
