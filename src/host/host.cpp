/*
 * Brings a document's bytes into memory, from a file, a vector or the tail of the running program,
 * has them checked, and turns errors and screens into text. The loaders first fill a
 * DocumentBytes, by read_to_end or by a copy, and only then let open_bytes set the image, so the
 * image points at a block that has stopped moving. Built-in bytes are the exception: they are
 * opened where they lie. A loader that fails returns false with a one-line message, for which
 * describe words what the format check found. The screen and code page helpers at the end share no
 * state with the loading.
 */
#include "host/host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "console/cp437.h"
#include "doc/executable.h"

namespace folio {

// Each case either returns its text at once, sets `s`, or formats into `buf`; after the switch an
// empty `s` takes what `buf` holds. Only the cases that reach the end get the common offset
// suffix.
std::string describe(const ImageError& e) {
  char buf[200];
  std::string s;
  // Keeps the result an empty string, not uninitialised bytes, for a code that no case handles.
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
      // Handled apart because the message below computes 2 * extra - 1, which makes no sense for
      // 0. With extra = 5 it reads "the 9 or 10 pages of a 5-paragraph page directory": two pages
      // share a paragraph, and the last may be half used.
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

namespace {

// 2 MiB: both the alignment of mapped blocks and the size from which reserve maps memory instead
// of using new[].
constexpr size_t kHugePage = size_t{2} << 20;

// Why a file of this type is not read, or null: only files and pipes are.
const char* unreadable_type(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (!S_ISREG(mode) && !S_ISFIFO(mode)) return "not a file or a pipe";
  return nullptr;
}

// An ImageError tests true when there is an error. `bytes` must outlive `image` and stay where it
// is, so callers pass it only once it has its final size.
bool open_bytes(std::span<const uint8_t> bytes, const std::string& name, DocumentImage& image,
                std::string& error) {
  if (ImageError e = open_document(bytes, image)) {
    error = name + ": " + describe(e);
    return false;
  }
  return true;
}

// Reads from `fd`, from `offset` on, to the end of the file. `expected` is
// the size the file should have from there; one read() of it usually takes
// all, and the room for one byte more sees a file that grew without a
// second block. A file that changes while it is read gives the bytes that
// read() gave: the copy in memory is what gets checked, and it cannot change
// afterwards.
bool read_to_end(int fd, off_t offset, size_t expected, DocumentBytes& out, int& err) {
  // Drops the old contents but keeps the block, so a buffer used before is filled again, and a
  // reserve that has to grow copies nothing.
  out.resize(0);
  // Offset 0 skips the seek because a pipe cannot seek and would fail here.
  if (offset != 0 && ::lseek(fd, offset, SEEK_SET) != offset) {
    err = errno;
    return false;
  }
  // For a file of 100000 bytes this makes room for 100001: the first read takes 100000, and the
  // second, with one byte of room, returns 0 and ends the loop. Without that byte the block would
  // double just to see the end.
  if (!out.reserve(expected < 65536 ? 65536 : expected + 1)) {
    err = ENOMEM;
    return false;
  }
  for (;;) {
    // A full block must grow before the read: asked for 0 bytes, read() returns 0, which would
    // pass for the end of the file. The capacity is at least 65536 here, so doubling always asks
    // for more.
    if (out.size() == out.capacity() && !out.reserve(out.capacity() * 2)) {
      err = ENOMEM;
      return false;
    }
    const ssize_t n = ::read(fd, out.data() + out.size(), out.capacity() - out.size());
    if (n < 0) {
      // A signal came before any byte was read; nothing is lost by asking again.
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (n == 0) return true;
    out.resize(out.size() + static_cast<size_t>(n));
  }
}

}  // namespace

// The block itself stays at its address, so an image that points into it remains valid under the
// new owner. `other` is left empty, and its destructor then frees nothing. The move constructor
// relies on this too: its fields start out null and zero, so release() has nothing to free.
DocumentBytes& DocumentBytes::operator=(DocumentBytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void DocumentBytes::release() {
  // mapped_ records which allocator the block came from, as munmap and delete[] cannot stand in
  // for each other. An empty object takes the delete[] branch, where null is harmless.
  if (mapped_ != 0) {
    ::munmap(data_, mapped_);
  } else {
    delete[] data_;
  }
  data_ = nullptr;
  size_ = capacity_ = mapped_ = 0;
}

// Never shrinks. Growing moves the bytes to a new block, so pointers and spans taken earlier go
// stale; on failure the old block and its contents are untouched.
bool DocumentBytes::reserve(size_t capacity) {
  if (capacity <= capacity_) return true;
  uint8_t* data = nullptr;
  size_t mapped = 0;
  if (capacity < kHugePage) {
    data = new (std::nothrow) uint8_t[capacity];
    if (data == nullptr) return false;
  } else {
    // Map a huge page more than needed and keep the aligned part: the
    // kernel backs aligned 2 MB ranges with huge pages when asked.
    const size_t length = (capacity + kHugePage - 1) / kHugePage * kHugePage;
    void* m = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (m == MAP_FAILED) return false;
    auto* base = static_cast<uint8_t*>(m);
    // Distance from the mapping's start to the next 2 MiB boundary. A base 0.5 MiB past a boundary
    // gives a head of 1.5 MiB, and the remaining 0.5 MiB of the spare page is cut off behind the
    // block. The outer remainder turns a full 2 MiB into 0 when the base is already aligned.
    const size_t head = (kHugePage - reinterpret_cast<uintptr_t>(base) % kHugePage) % kHugePage;
    if (head != 0) ::munmap(base, head);
    if (kHugePage - head != 0) ::munmap(base + head + length, kHugePage - head);
    data = base + head;
    mapped = length;
    ::madvise(data, length, MADV_HUGEPAGE);  // a hint; without it, small pages
  }
  // The copy has to come before release(), which frees the source. An empty object may have a null
  // data_, which memcpy must not be given even for 0 bytes.
  if (size_ != 0) std::memcpy(data, data_, size_);
  // release() sets size_ to 0, so it is saved across the call.
  const size_t size = size_;
  release();
  data_ = data;
  size_ = size;
  // The capacity asked for, not the rounded length; mapped_ keeps the length that munmap needs.
  capacity_ = capacity;
  mapped_ = mapped;
  return true;
}

// Copies the vector into `out`, because the image keeps pointing at the bytes after the parameter
// is gone.
bool load_document_bytes(std::vector<uint8_t> bytes, const std::string& name, LoadedDocument& out,
                         std::string& error) {
  out.bytes.resize(0);
  if (!out.bytes.reserve(bytes.size())) {
    error = name + ": " + std::strerror(ENOMEM);
    return false;
  }
  if (!bytes.empty()) std::memcpy(out.bytes.data(), bytes.data(), bytes.size());
  out.bytes.resize(bytes.size());
  return open_bytes(out.bytes.span(), name, out.image, error);
}

bool read_file_bytes(const std::string& path, DocumentBytes& out, std::string& error) {
  // Looked at before it is opened: opening a device may do something of
  // its own, and reading one may never end.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (const char* why = unreadable_type(st.st_mode)) {
    error = path + ": " + why;
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // Again once open, in case the name went to something else meanwhile.
  if (::fstat(fd, &st) != 0 || unreadable_type(st.st_mode) != nullptr) {
    // Saved at once, since close() may change errno. It is used only when the type is acceptable
    // and fstat itself failed.
    const int err = errno;
    const char* why = unreadable_type(st.st_mode);
    ::close(fd);
    error = path + ": " + (why != nullptr ? why : std::strerror(err));
    return false;
  }
  // The size is only a first guess (and 0 for a pipe).
  const size_t expected = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  int err = 0;
  const bool read = read_to_end(fd, 0, expected, out, err);
  ::close(fd);
  if (!read) {
    error = path + ": " + std::strerror(err);
    return false;
  }
  return true;
}

// The bytes go over unchanged, with line ends and zero bytes kept. `out` is not touched when the
// read fails.
bool read_whole_file(const std::string& path, std::string& out, std::string& error) {
  DocumentBytes bytes;
  if (!read_file_bytes(path, bytes, error)) return false;
  out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

bool write_standard_output(const std::string& text, std::string& error) {
  // Cleared so that an error left by an earlier call is not reported as this one's; if the failing
  // call sets none, the message falls back to EIO.
  errno = 0;
  // fwrite may only fill the stdio buffer, so a full disk or a closed pipe can first show in
  // fflush.
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) {
    return true;
  }
  error = std::string("standard output: ") + std::strerror(errno != 0 ? errno : EIO);
  return false;
}

// Use `out` only after true: a failure may come when its bytes are already replaced and its image
// is not.
bool load_document_file(const std::string& path, LoadedDocument& out, std::string& error) {
  return read_file_bytes(path, out.bytes, error) && open_bytes(out.bytes.span(), path, out.image, error);
}

// Falls back to the built-in document only when the program's file cannot be opened or shows no
// trailer. Once a trailer is found, a failure is reported, so that a damaged carried document is
// not silently replaced by another one.
bool load_default_document(const std::string& self_path, std::span<const uint8_t> builtin,
                           LoadedDocument& out, std::string& error) {
  // The built-in document stays where the program carries it.
  const auto use_builtin = [&] {
    out.bytes = DocumentBytes();
    return open_bytes(builtin, "built-in document", out.image, error);
  };
  const int fd = ::open(self_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return use_builtin();
  uint8_t trailer[format::kTrailerSize];
  struct stat st {};
  // The order matters: the size test keeps the pread offset from going negative, and has_trailer
  // looks at the buffer only after a full read has filled it.
  const bool has = ::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof trailer) &&
                   ::pread(fd, trailer, sizeof trailer, st.st_size - static_cast<off_t>(sizeof trailer)) ==
                       static_cast<ssize_t>(sizeof trailer) &&
                   has_trailer(trailer);
  if (!has) {
    ::close(fd);
    return use_builtin();
  }
  const std::string name = self_path + " (its carried document)";
  CarriedImage carried;
  if (ImageError e = read_trailer(trailer, static_cast<uint64_t>(st.st_size), carried)) {
    ::close(fd);
    error = name + ": " + describe(e);
    return false;
  }
  int err = 0;
  // The read runs to the end of the file and so takes in the trailer as well. Fewer bytes than
  // carried.size means the file got shorter since fstat; no errno goes with that, hence the fixed
  // message.
  const bool read = read_to_end(fd, carried.offset, carried.size, out.bytes, err) &&
                    out.bytes.size() >= carried.size;
  ::close(fd);
  if (!read) {
    error = name + ": cannot be read";
    return false;
  }
  // Only the image: the trailer behind it is not part of it.
  out.bytes.resize(carried.size);
  return open_bytes(out.bytes.span(), name, out.image, error);
}

bool load_default_document(std::span<const uint8_t> builtin, LoadedDocument& out, std::string& error) {
  // On Linux this link leads to the running program's file, whatever the current directory or the
  // name it was started by.
  return load_default_document("/proc/self/exe", builtin, out, error);
}

std::string row_text(const ScreenBuffer& s, int row) {
  std::string out;
  char buf[4];
  for (int col = 0; col < kScreenCols; ++col) {
    const uint8_t ch = s.ch(row, col);
    const char32_t c = ch == 0 ? U' ' : cp437_to_unicode(ch);
    // `buf` is not a terminated string; the length that utf8_encode returns says how much of it
    // counts.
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
    // High half first: 0x4e gives "4" from b >> 4 and "e" from b & 15.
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
  // The loop variable is unsigned so that bytes from 0x80 up stay positive: 0x82 is é and comes
  // out as the two bytes C3 A9.
  for (unsigned char b : bytes) out.append(buf, static_cast<size_t>(utf8_encode(cp437_to_unicode(b), buf)));
  return out;
}

// `out` must not be the same string as `utf8`, as it is cleared first. On failure it holds the
// characters converted so far.
bool utf8_to_cp437(const std::string& utf8, std::string& out, size_t* bad) {
  out.clear();
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c;
    const int n = utf8_decode(p + i, utf8.size() - i, &c);
    // `c` is looked at only when the decoder took at least one byte, so malformed UTF-8 and a
    // character the code page lacks end in the same failure.
    const int b = n > 0 ? unicode_to_cp437(c) : -1;
    if (b < 0) {
      // A byte index, not a count of characters: in "aé漢" the third character fails with 3, after
      // one byte for a and two for é.
      if (bad != nullptr) *bad = i;
      return false;
    }
    out += static_cast<char>(b);
    i += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace folio
