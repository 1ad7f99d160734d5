// Hosted helpers shared by the front ends and tools: loading a document
// from a file, describing what is wrong with one, and showing screens.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/screen.h"
#include "doc/image.h"

namespace folio {

// Memory that holds a document's bytes for the whole run. Large blocks come
// straight from the system, aligned for huge pages, so that reading a large
// file into them costs few page faults; nothing is cleared before use.
class DocumentBytes {
 public:
  DocumentBytes() = default;
  DocumentBytes(DocumentBytes&& other) noexcept { *this = std::move(other); }
  DocumentBytes& operator=(DocumentBytes&& other) noexcept;
  DocumentBytes(const DocumentBytes&) = delete;
  DocumentBytes& operator=(const DocumentBytes&) = delete;
  ~DocumentBytes() { release(); }

  // Room for `capacity` bytes, keeping the first size() of them; false when
  // the system has no memory to give.
  bool reserve(size_t capacity);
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
};

// A document in memory. `image` points into `bytes`, or into the program's
// own data for the built-in document.
struct LoadedDocument {
  DocumentBytes bytes;
  DocumentImage image;
};

// Reads a whole file into `out`, to its end whatever its size said. Only a
// regular file or a pipe: a directory or a device is refused, and so is more
// than memory can hold. On failure `error` is one line that names the file.
bool read_file_bytes(const std::string& path, DocumentBytes& out, std::string& error);
// The same as text: a source, a key script.
bool read_whole_file(const std::string& path, std::string& out, std::string& error);
// Writes `text` to standard output and flushes it. False when not all of it
// got there, with `error` a line that says why.
bool write_standard_output(const std::string& text, std::string& error);
// Reads and checks a document file. On failure `error` is one line that
// names the file and says what is wrong.
bool load_document_file(const std::string& path, LoadedDocument& out, std::string& error);
// The same for bytes already in memory (the built-in document); `name`
// stands for the file in the message.
bool load_document_bytes(std::vector<uint8_t> bytes, const std::string& name, LoadedDocument& out,
                         std::string& error);

// The document shown when none is named: the one appended behind this
// program's own file when it was written as a single-file document (only
// its trailer is read to find out), otherwise `builtin`.
bool load_default_document(std::span<const uint8_t> builtin, LoadedDocument& out, std::string& error);
// The same with the program's file named, for tests.
bool load_default_document(const std::string& self_path, std::span<const uint8_t> builtin,
                           LoadedDocument& out, std::string& error);

// What an ImageError means, in English, with its offset where it has one.
std::string describe(const ImageError& e);

// One screen row as UTF-8 glyphs (0x00 as a space).
std::string row_text(const ScreenBuffer& s, int row);
// One screen row as hex: character then attribute byte for each cell.
std::string row_cells(const ScreenBuffer& s, int row);
// The 25 rows of glyphs, one a line.
std::string screen_text(const ScreenBuffer& s);
// The 25 rows of attributes, two hex digits a cell, one row a line.
std::string screen_attrs(const ScreenBuffer& s);

// A code page 437 byte string as UTF-8, and back. from_utf8 fails on a
// character that code page 437 lacks, giving its index in `bad`.
std::string cp437_to_utf8(const std::string& bytes);
bool utf8_to_cp437(const std::string& utf8, std::string& out, size_t* bad = nullptr);

}  // namespace folio
