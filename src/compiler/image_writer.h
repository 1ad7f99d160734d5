// Writes document image files from plain descriptions: what the document
// compiler produces, and what tests build their fixtures with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "doc/image.h"
#include "doc/image_format.h"

namespace folio {

// A link block's settings, without its buttons.
struct BlockSettings {
  uint8_t text_attr = 0x07;
  uint8_t title_attr = 0x07;
  uint8_t scroll_flags = 0;
  uint8_t help_attr = 0x36;
  uint16_t reserved = 0;  // bytes 6-7, which no reader looks at
};

struct LinkBlockSpec {
  uint8_t text_attr = 0x07;
  uint8_t title_attr = 0x07;
  uint8_t scroll_flags = 0;
  uint8_t help_attr = 0x36;
  std::vector<ButtonRecord> buttons;
  uint16_t reserved = 0;  // bytes 6-7, which no reader looks at
};

struct ImageSpec {
  // The text area's bytes up to the last page's end, lines ended as the
  // author wrote them. The writer adds the 44 empty lines and the filler.
  std::string text;
  uint16_t page_count = 0;
  std::vector<LinkBlockSpec> blocks;  // pages 1..blocks.size() are linked
  std::vector<std::string> actions;   // raw action records, in order
  uint16_t start_page = 1;
  uint16_t summary_page = 1;
  // The header's record count; by default the number of records.
  std::optional<uint16_t> action_record_count;
  // Bytes between the last record and the area's end, when a document
  // wants particular filler; otherwise zeros up to the 16-byte boundary.
  std::optional<std::string> link_filler;
  std::optional<std::string> text_filler;  // the same behind the text
  bool trailing_lines = true;              // add the 44 empty lines
  // Bytes that no reader looks at, for tools that must reproduce an image
  // exactly: the link header's copy of the linked page count (by default
  // the count), its 8 reserved bytes, and the file header's 10 reserved
  // bytes (offsets 14-15, then 24-31).
  std::optional<uint16_t> linked_copy;
  std::string link_reserved;    // up to 8 bytes, zeros after
  std::string header_reserved;  // up to 10 bytes, zeros after
};

// The two layouts of an action record. Nothing in a record says which it
// is: the action kind of the button that names it decides.
struct WindowRecord {
  uint16_t kind_word = format::kActionWindow;  // not read
  uint16_t source_page = 0;
  uint8_t source_column = 1;  // columns skipped at the start of each source line
  uint8_t source_row = 1;     // source lines skipped
  uint8_t window_rows = 0;
  uint8_t window_cols = 0;
  uint8_t window_attr = 0x70;
  uint16_t window_offset = 0;
  uint16_t reserved = 0;      // not read
  std::string tail;           // empty in a window as the compiler writes it
  uint8_t end = format::kCR;  // the byte after the tail
};

struct ProgramRecord {
  std::string program_name;  // up to 12 bytes, padded with 0 bytes
  uint8_t screen_mode = 0;
  std::string tail;  // the command tail's characters, up to 255
  uint8_t end = format::kCR;
};

// A record's bytes, 15 + tail length; a longer name or tail is cut.
std::string encode_record(const WindowRecord& r);
std::string encode_record(const ProgramRecord& r);

// Shorthands for documents built in code: a window with no tail, and a
// program record.
std::string window_record(uint16_t source_page, uint8_t source_column, uint8_t source_row,
                          uint8_t rows, uint8_t cols, uint8_t attr, uint16_t window_offset);
std::string program_record(const std::string& name, uint8_t screen_mode, const std::string& tail);

// The complete image file.
std::vector<uint8_t> write_image(const ImageSpec& spec);

// An image's text and link blocks given in pieces, as write_image lays
// them out: a document held in pieces (the compiler's model, a page's text
// and buttons apart) is written straight into the file's bytes, not
// copied into one ImageSpec first.
class ImagePieces {
 public:
  // The text area's pieces, in order.
  virtual size_t text_pieces() const = 0;
  virtual std::string_view text_piece(size_t i) const = 0;
  // The link blocks of pages 1..blocks(): each one's settings and its
  // buttons.
  virtual size_t blocks() const = 0;
  virtual BlockSettings block(size_t k) const = 0;
  virtual size_t buttons(size_t k) const = 0;
  virtual const ButtonRecord& button(size_t k, size_t b) const = 0;

 protected:
  ~ImagePieces() = default;
};

// The image file of `head` (all but its text and blocks) and `pieces`:
// its size, and its bytes written to `out`, which has room for that many.
// A text piece may already lie where it goes in `out`; it stays there.
size_t image_size(const ImageSpec& head, const ImagePieces& pieces);
void write_image(const ImageSpec& head, const ImagePieces& pieces, uint8_t* out);

// The screen offset of a cell, as button and window records store it: the
// short name that documents built in code (tests, fuzz seeds, benchmarks)
// give console's screen_offset.
constexpr uint16_t at(int row, int col) { return screen_offset(row, col); }

// A page of 25 lines from up to 25 texts, each ended by CR LF; missing
// lines are empty.
std::string page_text(const std::vector<std::string>& lines);

}  // namespace folio
