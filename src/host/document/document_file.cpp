#include "host/document/document_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "doc/executable.h"

namespace folio {

namespace {

std::string formatted(const char* format, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
  char buf[200];
  std::snprintf(buf, sizeof buf, format, a, b, c, d);
  return buf;
}

// What is wrong, without where.
std::string problem(const ImageError& e) {
  const unsigned v = e.value;
  switch (e.code) {
    case ImageErrorCode::kNone: return "no error";
    case ImageErrorCode::kTooShort: return formatted("truncated: %u bytes, shorter than the 32-byte header", v);
    case ImageErrorCode::kBadMagic: return "not a folio document";
    case ImageErrorCode::kBadVersion: return formatted("unknown format version %u", v);
    case ImageErrorCode::kSizeNotAligned: return formatted("area size %u is not a multiple of 16", v);
    case ImageErrorCode::kSizeMismatch:
      return formatted("the header's area sizes make %u bytes, not the file's length", v);
    case ImageErrorCode::kNoPages: return "page count is 0";
    case ImageErrorCode::kTooManyLinked: return formatted("%u linked pages is more than the page count", v);
    case ImageErrorCode::kTooFewLines:
      return formatted("the text area has only %u line ends, fewer than 25 per page", v);
    case ImageErrorCode::kLinkHeaderShort: return "the link area is shorter than its 16-byte header";
    case ImageErrorCode::kLinkBlockOverrun:
      return formatted("the link block of page %u runs past the link area", v);
    case ImageErrorCode::kActionOverrun: return formatted("action record %u runs past the link area", v);
    case ImageErrorCode::kNotExecutable:
      return formatted("an MS-DOS executable that carries no document: %u relocation entries, not the 4 "
                       "that locate one",
                       v);
    case ImageErrorCode::kMzBadHeader: return "an MS-DOS executable whose header does not fit the file";
    case ImageErrorCode::kMzTruncated:
      return formatted("an MS-DOS executable shorter than the %u bytes its header gives", v);
    case ImageErrorCode::kMzRelocOutside:
      return formatted("MS-DOS relocation entry %u names a word outside the load image", v);
    case ImageErrorCode::kMzAreaSplit:
      return formatted("an MS-DOS executable whose relocated words point %u times into the file, not "
                       "twice (text and link areas) and twice beyond it",
                       v);
    case ImageErrorCode::kMzTooFewLines:
      if (e.extra == 0) return "the page directory has no room: it begins where the history buffer does";
      return formatted("the text area has %u line ends, too few for the %u or %u pages of a %u-paragraph "
                       "page directory",
                       v, 2 * e.extra - 1, 2 * e.extra, e.extra);
    case ImageErrorCode::kMzFarText:
      return formatted("an MS-DOS executable whose text behind the load image (%u bytes) is not laid out "
                       "as its header says",
                       v);
    case ImageErrorCode::kMzFarDirectory:
      return formatted("the page directory behind the text gives page %u a place that is not where it is", v);
    case ImageErrorCode::kBadTrailer:
      return formatted("the trailer places the carried document at offset %u, which does not end where "
                       "the trailer begins",
                       v);
    case ImageErrorCode::kBadElfSection:
      if (v == 0) return "a program whose ELF section table leaves the file";
      return formatted("a program whose ELF section %u leaves the file", v);
  }
  return "";
}

// Where it is wrong, when the message tells: a file too short for its
// header or of another kind has no place, and the link area's header is
// named by the message itself.
bool tells_offset(ImageErrorCode c) {
  return c != ImageErrorCode::kNone && c != ImageErrorCode::kBadMagic && c != ImageErrorCode::kLinkHeaderShort;
}

}  // namespace

std::string describe(const ImageError& e) {
  std::string s = problem(e);
  if (e.has_offset && tells_offset(e.code)) s += formatted(" (at offset %u)", e.offset);
  return s;
}

namespace {

bool open_bytes(std::span<const uint8_t> bytes, const std::string& name, DocumentImage& image,
                std::string& error, uint32_t line_ends_seen = 0) {
  if (ImageError e = open_document(bytes, image, line_ends_seen)) {
    error = name + ": " + describe(e);
    return false;
  }
  return true;
}

// Walks an image file's pages as its blocks are read (read_to_end's
// on_read): the directory comes out of the read, and no pass over the
// whole text follows it.
class ReadWalk {
 public:
  explicit ReadWalk(std::vector<PageEntry>& directory) : directory_(directory) { directory_.clear(); }

  void operator()(const DocumentBytes& bytes) {
    const uint8_t* h = bytes.data();
    if (!started_) {
      if (bytes.size() < format::kFileHeaderSize) return;
      started_ = true;
      if (std::memcmp(h + format::kOffMagic, format::kMagic, sizeof format::kMagic) != 0) return;
      const uint16_t pages = format::get16(h + format::kOffPageCount);
      text_size_ = format::get32(h + format::kOffTextSize);
      if (pages == 0) return;
      directory_.resize(pages);
      walk_ = PageWalk(text_size_, pages, directory_);
      walking_ = true;
    }
    if (!walking_) return;
    const size_t read = bytes.size() - format::kFileHeaderSize;
    walk_.advance(h + format::kFileHeaderSize, read < text_size_ ? static_cast<uint32_t>(read) : text_size_);
  }

  // The line ends proven, with the directory kept, once the whole text has
  // been walked; otherwise 0, and no directory.
  uint32_t finish() {
    if (walking_ && walk_.done()) return walk_.line_ends_seen();
    directory_.clear();
    return 0;
  }

 private:
  std::vector<PageEntry>& directory_;
  PageWalk walk_;
  uint32_t text_size_ = 0;
  bool started_ = false;
  bool walking_ = false;
};

}  // namespace

bool load_document_bytes(std::vector<uint8_t> bytes, const std::string& name, LoadedDocument& out,
                         std::string& error) {
  out.links = DocumentBytes();
  out.bytes.resize(0);
  if (!out.bytes.reserve(bytes.size())) {
    error = name + ": " + std::strerror(ENOMEM);
    return false;
  }
  if (!bytes.empty()) std::memcpy(out.bytes.data(), bytes.data(), bytes.size());
  out.bytes.resize(bytes.size());
  return open_bytes(out.bytes.span(), name, out.image, error);
}

namespace {

// Why a regular file is no document, known from its first and last bytes
// before the rest is read: an image's header that does not fit the file's
// size, or none of the beginnings and ends that a document has (an image's
// magic, an MS-DOS or ELF executable's signature, a carried document's
// trailer). kNone when it may be one.
ImageError probe(int fd, uint64_t size) {
  uint8_t head[format::kFileHeaderSize] = {}, tail[format::kTrailerSize] = {};
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n < 0) return {};  // the read says why
  const std::span<const uint8_t> first(head, static_cast<size_t>(n));
  if (first.size() >= sizeof format::kMagic && std::memcmp(head, format::kMagic, sizeof format::kMagic) == 0) {
    return first.size() == sizeof head ? check_image_header(first, size) : ImageError{};
  }
  const bool signed_program = (first.size() >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) ||
                              (first.size() >= 4 && std::memcmp(head, "\x7F" "ELF", 4) == 0);
  const bool trailer = size >= sizeof tail && ::pread(fd, tail, sizeof tail, static_cast<off_t>(size - sizeof tail)) ==
                                                   static_cast<ssize_t>(sizeof tail) && has_trailer(tail);
  if (signed_program || trailer) return {};
  return {ImageErrorCode::kBadMagic};
}

// For a mapped file: the link area the image was opened with, copied and
// checked again in its copy, which the image then reads.
bool keep_links(LoadedDocument& out, const std::string& name, std::string& error, uint32_t line_ends_seen) {
  DocumentImage& image = out.image;
  if (!out.links.reserve(image.link_size)) {
    error = name + ": " + std::strerror(ENOMEM);
    return false;
  }
  std::memcpy(out.links.data(), image.link, image.link_size);
  out.links.resize(image.link_size);
  const auto text_base = static_cast<uint32_t>(image.text - out.bytes.data());
  const auto link_base = static_cast<uint32_t>(image.link - out.bytes.data());
  image.link = out.links.data();
  if (ImageError e = check_image(image, text_base, link_base, line_ends_seen)) {
    error = name + ": " + describe(e);
    return false;
  }
  return true;
}

bool open_read_bytes(LoadedDocument& out, const std::string& name, std::string& error, uint32_t line_ends_seen) {
  if (open_bytes(out.bytes.span(), name, out.image, error, line_ends_seen) &&
      (!out.bytes.mapped() || keep_links(out, name, error, line_ends_seen))) {
    return true;
  }
  out.directory.clear();
  return false;
}

}  // namespace

bool load_document_file(const std::string& path, LoadedDocument& out, std::string& error, const ReadRules& rules) {
  ReadWalk walk(out.directory);
  out.links = DocumentBytes();
  struct stat st {};
  const int fd = open_for_reading(path, rules, st, error);
  if (fd < 0) return false;
  if (S_ISREG(st.st_mode)) {
    if (ImageError e = probe(fd, static_cast<uint64_t>(st.st_size))) {
      ::close(fd);
      error = path + ": " + describe(e);
      return false;
    }
  }
  const size_t expected = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  // A regular file is mapped and walked where it lies; anything else read.
  int err = 0;
  bool read = expected > 0 && out.bytes.map_file(fd, expected);
  if (read) {
    walk(out.bytes);
  } else {
    read = read_to_end(fd, 0, expected, out.bytes, err, std::ref(walk));
  }
  ::close(fd);
  if (!read) {
    out.directory.clear();
    error = path + ": " + std::strerror(err);
    return false;
  }
  return open_read_bytes(out, path, error, walk.finish());
}

bool load_default_document(const std::string& self_path, std::span<const uint8_t> builtin,
                           LoadedDocument& out, std::string& error) {
  // The built-in document stays where the program carries it.
  out.links = DocumentBytes();
  const auto use_builtin = [&] {
    out.bytes = DocumentBytes();
    out.directory.clear();
    return open_bytes(builtin, "built-in document", out.image, error);
  };
  const int fd = ::open(self_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return use_builtin();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return use_builtin();
  }
  // Only the headers are read to find the document: the program itself
  // may be megabytes.
  int fd_for_reader = fd;
  const FileReader reader{static_cast<uint64_t>(st.st_size),
                          [](void* f, uint64_t offset, uint8_t* to, size_t n) {
                            return ::pread(*static_cast<int*>(f), to, n, static_cast<off_t>(offset)) ==
                                   static_cast<ssize_t>(n);
                          },
                          &fd_for_reader};
  const std::string name = self_path + " (its carried document)";
  CarriedImage carried;
  bool found = false;
  ImageError e = find_carried_section(reader, carried, found);
  if (!e && !found) {
    // A single-file document written before they carried a section.
    uint8_t trailer[format::kTrailerSize];
    if (reader.size < sizeof trailer ||
        !reader.read(reader.context, reader.size - sizeof trailer, trailer, sizeof trailer) ||
        !has_trailer(trailer)) {
      ::close(fd);
      return use_builtin();
    }
    e = read_trailer(trailer, reader.size, carried);
  }
  if (e) {
    ::close(fd);
    error = name + ": " + describe(e);
    return false;
  }
  int err = 0;
  ReadWalk walk(out.directory);
  const bool read = read_to_end(fd, carried.offset, carried.size, out.bytes, err, std::ref(walk)) &&
                    out.bytes.size() >= carried.size;
  ::close(fd);
  if (!read) {
    out.directory.clear();
    error = name + ": cannot be read";
    return false;
  }
  // Only the image: what follows it in the file is not part of it.
  out.bytes.resize(carried.size);
  const uint32_t seen = walk.finish();
  if (open_bytes(out.bytes.span(), name, out.image, error, seen)) return true;
  out.directory.clear();
  return false;
}

bool load_default_document(std::span<const uint8_t> builtin, LoadedDocument& out, std::string& error) {
  return load_default_document("/proc/self/exe", builtin, out, error);
}

}  // namespace folio
