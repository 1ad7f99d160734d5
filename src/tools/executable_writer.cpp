/*
 * Makes a program that carries its own document by appending an image and a trailer to a copy of
 * the folio binary. The result is the program's bytes, the image, then the image's offset and size
 * as 32-bit numbers and a magic. The image is opened as a check before any file is touched, and
 * the result is put together in memory before writing begins.
 */
#include "tools/executable_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "doc/executable.h"
#include "doc/image_format.h"
#include "host/host.h"

namespace folio {

namespace {

// Low byte first: 0x00012345 goes in as 45 23 01 00.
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
  // read_trailer returns an error value, so `!` means success. Without the cut, each rewrite would
  // add a document behind the old one.
  if (has_trailer(bytes) &&
      !read_trailer(std::span(bytes).last(format::kTrailerSize), bytes.size(), old)) {
    bytes.resize(old.offset);
  }
  // Offset and size are stored in 32 bits; this bound keeps the casts below from losing anything.
  if (bytes.size() + image.size() + format::kTrailerSize > 0xFFFFFFFFu) {
    error = out_path + ": the program and its document would exceed 4 GiB";
    return false;
  }
  const auto offset = static_cast<uint32_t>(bytes.size());
  bytes.insert(bytes.end(), image.begin(), image.end());
  put32(bytes, offset);
  put32(bytes, static_cast<uint32_t>(image.size()));
  bytes.insert(bytes.end(), format::kTrailerMagic, format::kTrailerMagic + sizeof format::kTrailerMagic);

  // Written beside the target and renamed over it, so that a failure
  // leaves no half-written program behind.
  const std::string part = out_path + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = out_path + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  // A write that returns 0 sets no errno; clearing it first lets EIO stand in below.
  errno = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  int err = 0;
  if (done != bytes.size()) err = errno != 0 ? errno : EIO;
  // Created as 0600, the file takes the program's permission bits before the rename puts it in
  // place.
  if (err == 0 && ::fchmod(fd, st.st_mode & 0777) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(part.c_str(), out_path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(part.c_str());
    error = out_path + ": " + std::strerror(err);
    return false;
  }
  return true;
}

}  // namespace folio
