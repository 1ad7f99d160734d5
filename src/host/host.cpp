#include "host/host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "console/cp437.h"
#include "doc/executable.h"

namespace folio {

std::string describe(const ImageError& e) {
  char buf[200];
  std::string s;
  buf[0] = '\0';
  switch (e.code) {
    case ImageErrorCode::kNone:
      return "no error";
    case ImageErrorCode::kTooShort:
      std::snprintf(buf, sizeof buf, "truncated: %u bytes, shorter than the 32-byte header", e.value);
      break;
    case ImageErrorCode::kBadMagic:
      return "not a folio document";
    case ImageErrorCode::kBadVersion:
      std::snprintf(buf, sizeof buf, "unknown format version %u", e.value);
      break;
    case ImageErrorCode::kSizeNotAligned:
      std::snprintf(buf, sizeof buf, "area size %u is not a multiple of 16", e.value);
      break;
    case ImageErrorCode::kSizeMismatch:
      std::snprintf(buf, sizeof buf, "the header's area sizes make %u bytes, not the file's length",
                    e.value);
      break;
    case ImageErrorCode::kNoPages:
      return "page count is 0" + std::string(e.has_offset ? " (at offset 10)" : "");
    case ImageErrorCode::kTooManyLinked:
      std::snprintf(buf, sizeof buf, "%u linked pages is more than the page count", e.value);
      break;
    case ImageErrorCode::kTooFewLines:
      std::snprintf(buf, sizeof buf, "the text area has only %u line ends, fewer than 25 per page",
                    e.value);
      break;
    case ImageErrorCode::kLinkHeaderShort:
      return "the link area is shorter than its 16-byte header";
    case ImageErrorCode::kLinkBlockOverrun:
      std::snprintf(buf, sizeof buf, "the link block of page %u runs past the link area", e.value);
      break;
    case ImageErrorCode::kActionOverrun:
      std::snprintf(buf, sizeof buf, "action record %u runs past the link area", e.value);
      break;
    case ImageErrorCode::kNotExecutable:
      std::snprintf(buf, sizeof buf,
                    "an MS-DOS executable that carries no document: %u relocation entries, not the 4 "
                    "that locate one",
                    e.value);
      break;
    case ImageErrorCode::kMzBadHeader:
      s = "an MS-DOS executable whose header does not fit the file";
      break;
    case ImageErrorCode::kMzTruncated:
      std::snprintf(buf, sizeof buf, "an MS-DOS executable shorter than the %u bytes its header gives",
                    e.value);
      break;
    case ImageErrorCode::kMzRelocOutside:
      std::snprintf(buf, sizeof buf, "MS-DOS relocation entry %u names a word outside the load image",
                    e.value);
      break;
    case ImageErrorCode::kMzAreaSplit:
      std::snprintf(buf, sizeof buf,
                    "an MS-DOS executable whose relocated words point %u times into the file, not "
                    "twice (text and link areas) and twice beyond it",
                    e.value);
      break;
    case ImageErrorCode::kMzTooFewLines:
      if (e.extra == 0) {
        s = "the page directory has no room: it begins where the history buffer does";
        break;
      }
      std::snprintf(buf, sizeof buf,
                    "the text area has %u line ends, too few for the %u or %u pages of a %u-paragraph "
                    "page directory",
                    e.value, 2 * e.extra - 1, 2 * e.extra, e.extra);
      break;
    case ImageErrorCode::kBadTrailer:
      std::snprintf(buf, sizeof buf,
                    "the trailer places the carried document at offset %u, which does not end where "
                    "the trailer begins",
                    e.value);
      break;
  }
  if (s.empty()) s = buf;
  if (e.has_offset && e.code != ImageErrorCode::kNoPages) {
    std::snprintf(buf, sizeof buf, " (at offset %u)", e.offset);
    s += buf;
  }
  return s;
}

bool load_document_bytes(std::vector<uint8_t> bytes, const std::string& name, LoadedDocument& out,
                         std::string& error) {
  out.bytes = std::move(bytes);
  if (ImageError e = open_document(out.bytes, out.image)) {
    error = name + ": " + describe(e);
    return false;
  }
  return true;
}

bool load_document_file(const std::string& path, LoadedDocument& out, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = path + ": is a directory";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // Read to the end rather than trusting the size: the file may change
  // while it is read, and a copy in memory cannot change under the viewer.
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  std::fclose(f);
  if (failed) {
    error = path + ": " + std::strerror(err);
    return false;
  }
  return load_document_bytes(std::move(bytes), path, out, error);
}

bool load_default_document(const std::string& self_path, std::span<const uint8_t> builtin,
                           LoadedDocument& out, std::string& error) {
  const auto use_builtin = [&] {
    return load_document_bytes({builtin.begin(), builtin.end()}, "built-in document", out, error);
  };
  std::FILE* f = std::fopen(self_path.c_str(), "rb");
  if (f == nullptr) return use_builtin();
  uint8_t trailer[format::kTrailerSize];
  off_t size = -1;
  if (::fseeko(f, 0, SEEK_END) == 0) size = ::ftello(f);
  if (size < static_cast<off_t>(sizeof trailer) ||
      ::fseeko(f, size - static_cast<off_t>(sizeof trailer), SEEK_SET) != 0 ||
      std::fread(trailer, 1, sizeof trailer, f) != sizeof trailer || !has_trailer(trailer)) {
    std::fclose(f);
    return use_builtin();
  }
  const std::string name = self_path + " (its carried document)";
  CarriedImage carried;
  if (ImageError e = read_trailer(trailer, static_cast<uint64_t>(size), carried)) {
    std::fclose(f);
    error = name + ": " + describe(e);
    return false;
  }
  std::vector<uint8_t> bytes(carried.size);
  const bool read = ::fseeko(f, carried.offset, SEEK_SET) == 0 &&
                    std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  if (!read) {
    error = name + ": cannot be read";
    return false;
  }
  return load_document_bytes(std::move(bytes), name, out, error);
}

bool load_default_document(std::span<const uint8_t> builtin, LoadedDocument& out, std::string& error) {
  return load_default_document("/proc/self/exe", builtin, out, error);
}

std::string row_text(const ScreenBuffer& s, int row) {
  std::string out;
  char buf[4];
  for (int col = 0; col < kScreenCols; ++col) {
    const uint8_t ch = s.ch(row, col);
    const char32_t c = ch == 0 ? U' ' : cp437_to_unicode(ch);
    out.append(buf, static_cast<size_t>(utf8_encode(c, buf)));
  }
  return out;
}

std::string row_cells(const ScreenBuffer& s, int row) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(320);
  for (int i = 0; i < kRowBytes; ++i) {
    const uint8_t b = s.bytes[row * kRowBytes + i];
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string screen_text(const ScreenBuffer& s) {
  std::string out;
  for (int row = 0; row < kScreenRows; ++row) out += row_text(s, row) + "\n";
  return out;
}

std::string screen_attrs(const ScreenBuffer& s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int col = 0; col < kScreenCols; ++col) {
      const uint8_t a = s.attr(row, col);
      out += kHex[a >> 4];
      out += kHex[a & 15];
    }
    out += "\n";
  }
  return out;
}

std::string cp437_to_utf8(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) out.append(buf, static_cast<size_t>(utf8_encode(cp437_to_unicode(b), buf)));
  return out;
}

bool utf8_to_cp437(const std::string& utf8, std::string& out, size_t* bad) {
  out.clear();
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c;
    const int n = utf8_decode(p + i, utf8.size() - i, &c);
    const int b = n > 0 ? unicode_to_cp437(c) : -1;
    if (b < 0) {
      if (bad != nullptr) *bad = i;
      return false;
    }
    out += static_cast<char>(b);
    i += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace folio
