// Whole files in memory: reading a document's or a source's bytes, writing
// files whole, and writing text to standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace folio {

// Memory that holds a document's bytes for the whole run: a regular file
// mapped read-only (map_file), or a copy. Large copies come straight from
// the system, aligned for huge pages, so that reading a large file into
// them costs few page faults; nothing is cleared before use.
//
// A mapped file may change or be cut while it is mapped. What changes
// shows through; the pages that a cut takes away read as zeros from the
// first access that finds them gone (recover_lost_pages), instead of
// ending the process with SIGBUS. Whoever reads a mapping must therefore
// take its bytes as they come: a check made at opening holds only for
// what is copied out of it.
class DocumentBytes {
 public:
  DocumentBytes() = default;
  DocumentBytes(DocumentBytes&& other) noexcept { *this = std::move(other); }
  DocumentBytes& operator=(DocumentBytes&& other) noexcept;
  DocumentBytes(const DocumentBytes&) = delete;
  DocumentBytes& operator=(const DocumentBytes&) = delete;
  ~DocumentBytes() { release(); }

  // Room for `capacity` bytes, keeping the first size() of them; false when
  // the system has no memory to give. Precondition: not mapped().
  bool reserve(size_t capacity);
  // The same for bytes laid out as they come, whose end is not known ahead:
  // room for at least `capacity`, by doubling, in memory mapped from the
  // system, which the system makes larger where it lies or moves without a
  // copy (data() may change). Pages not yet written cost no memory.
  // Precondition: not mapped().
  bool grow(size_t capacity);
  // The first `size` bytes of the regular file open on `fd`, mapped
  // read-only in place of what was held; false (and nothing changed) when
  // the system does not map it.
  bool map_file(int fd, size_t size);
  bool mapped() const { return file_mapped_; }
  // Precondition: n <= capacity().
  void resize(size_t n) { size_ = n; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  std::span<const uint8_t> span() const { return {data_, size_}; }

 private:
  void release();
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t mapped_ = 0;  // bytes mapped from the system at data_; 0 when from new[]
  bool file_mapped_ = false;  // data_ maps a file
};

// How a file may be read.
struct ReadRules {
  // Whether a pipe or FIFO is read to its end: yes for a name the user
  // gave (<(command), /dev/stdin), no for one that folio comes to by itself
  // (the watched source read again, a file beside another), which must be
  // a regular file.
  bool pipes = true;
  // A regular file larger than this is refused before a byte of it is read,
  // with `too_large` after its name.
  uint64_t largest = UINT64_MAX;
  const char* too_large = "too large";
};

// Opens `path` to read it under `rules`. A device, a directory or a socket
// is refused before it is opened; the open never waits (a FIFO without a
// writer) and never takes a terminal. Returns the descriptor, with `st`
// the file's status, or -1 with `error` one line that names the file.
int open_for_reading(const std::string& path, const ReadRules& rules, struct stat& st, std::string& error);

// For a handler of SIGBUS (async-signal-safe). When `address` lies in a
// mapped file, the file has been cut under it: the mapping from that page
// to its end becomes zeros, and true says that the access may be made
// again. False for any other address. The first map_file installs a
// handler that calls it and gives any other SIGBUS to the handler found
// before it; a front end that installs its own later must call it first.
bool recover_lost_pages(const void* address);

// Reads a whole file into `out`, to its end whatever its size said, as
// open_for_reading opens it: a regular file is mapped (DocumentBytes), a
// pipe or a file that the system does not map is copied; more than memory
// can hold is refused too. On failure `error` is one line that names the
// file. `on_read`, when given, sees `out` after each block read (256 KiB
// at most), while the block is in the cache, or once, mapped whole; `out`
// may move between calls.
bool read_file_bytes(const std::string& path, DocumentBytes& out, std::string& error,
                     const std::function<void(const DocumentBytes&)>& on_read = {}, const ReadRules& rules = {});
// The same as text, read straight into `out`: a source, a key script.
bool read_whole_file(const std::string& path, std::string& out, std::string& error, const ReadRules& rules = {});
// Reads from `fd`, from `offset` on, to the end of the file, into `out`;
// `expected` is the size it should have from there. False with `err` set
// on a read error or when memory runs out. `on_read` as for read_file_bytes.
bool read_to_end(int fd, off_t offset, size_t expected, DocumentBytes& out, int& err,
                 const std::function<void(const DocumentBytes&)>& on_read = {});
// Writes `text` to standard output and flushes it. False when not all of it
// got there, with `error` a line that says why.
bool write_standard_output(const std::string& text, std::string& error);

// Whether writing `output` would replace `input`: the same name, or another
// name (./x, a link) of the same file.
bool same_file(const std::string& input, const std::string& output);
// Writes a file so that it is either complete or untouched: the bytes go to
// a temporary file beside it, which then replaces it. `mode` is the file's
// permission bits; by default those that a new file gets. A symlink's
// target is written, the link kept; a device, FIFO or socket is written
// into as it is, never replaced; a directory or a loop of links is an
// error.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                           std::string& error, std::optional<mode_t> mode = std::nullopt);
// The same, for bytes that come in pieces, so that they need not be held
// whole: open, write each piece, then finish. Until finished, what stood
// at the path is untouched (a device or FIFO gets the pieces as they
// come); unfinished, the temporary file is removed. The errors are those
// of write_file_atomically, a write's told by finish.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();
  bool open(const std::string& path, std::string& error, std::optional<mode_t> mode = std::nullopt);
  void write(const void* bytes, size_t size);
  bool finish(std::string& error);

 private:
  std::string shown_, path_, temp_;  // temp_ empty: written into as it is
  int fd_ = -1;
  int err_ = 0;  // the first write's error
  std::optional<mode_t> mode_;
};
// Writes a file that folio names itself inside a folder it fills (a static
// site's pages): whatever stands at `path`, a file, a link or a FIFO, is
// replaced by the new file, written beside it and renamed over it; a link
// is never followed nor a FIFO opened. A directory there is an error.
bool replace_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
}  // namespace folio
