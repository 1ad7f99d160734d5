/*
 * Joins a folio program and a document image into one executable: the program's bytes, the image,
 * then a trailer of two little-endian 32-bit values (the image's offset and size) and the magic
 * bytes. The image must open before any file is read, and the result is built whole in memory
 * before it is written.
 */
#include "doctools/executable_writer.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "doc/executable.h"
#include "doc/image_format.h"
#include "doctools/commands.h"
#include "host/document_file.h"
#include "host/files.h"

namespace folio {

namespace {

void put32(std::vector<uint8_t>& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

bool write_executable(const std::string& folio_binary_path, const std::vector<uint8_t>& image,
                      const std::string& out_path, std::string& error) {
  DocumentImage check;
  if (ImageError e = open_plain_document(image, check)) {
    error = "the document does not open: " + describe(e);
    return false;
  }
  struct stat st {};
  if (::stat(folio_binary_path.c_str(), &st) != 0) {
    error = folio_binary_path + ": " + std::strerror(errno);
    return false;
  }
  DocumentBytes program;
  if (!read_file_bytes(folio_binary_path, program, error)) return false;
  std::vector<uint8_t> bytes(program.data(), program.data() + program.size());
  // A program that already carries a document gives only its own part.
  CarriedImage old;
  if (has_trailer(bytes) &&
      !read_trailer(std::span(bytes).last(format::kTrailerSize), bytes.size(), old)) {
    // Drops the old image together with its trailer, so repeated writes do not pile up documents.
    bytes.resize(old.offset);
  }
  // The trailer holds 32-bit values; this keeps the casts below from losing bits.
  if (bytes.size() + image.size() + format::kTrailerSize > 0xFFFFFFFFu) {
    error = out_path + ": the program and its document would exceed 4 GiB";
    return false;
  }
  const auto offset = static_cast<uint32_t>(bytes.size());
  bytes.insert(bytes.end(), image.begin(), image.end());
  put32(bytes, offset);
  put32(bytes, static_cast<uint32_t>(image.size()));
  bytes.insert(bytes.end(), format::kTrailerMagic, format::kTrailerMagic + sizeof format::kTrailerMagic);
  // Takes over the program's permission bits.
  return write_file_atomically(out_path, bytes, error, st.st_mode & 0777);
}

}  // namespace folio
