// The document image: reading it, checking what the viewer relies on, and
// the page directory, link header and record lookups built over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "doc/image_format.h"

namespace folio {

// The two areas and two counts of a document. The bytes belong to the
// caller and stay read-only for the whole run.
struct DocumentImage {
  const uint8_t* text = nullptr;  // TextArea
  uint32_t text_size = 0;
  const uint8_t* link = nullptr;  // LinkArea, which begins right behind the text
  uint32_t link_size = 0;
  uint16_t page_count = 0;
  uint16_t linked_page_count = 0;
};

enum class ImageErrorCode : uint8_t {
  kNone,
  kTooShort,           // shorter than the 32-byte header
  kBadMagic,           // not a folio document
  kBadVersion,         // value: the version found
  kSizeNotAligned,     // value: the size; offset: the header field
  kSizeMismatch,       // value: the file length the header implies
  kNoPages,            // page count of 0
  kTooManyLinked,      // value: linked_page_count
  kTooFewLines,        // value: the LF bytes found
  kLinkHeaderShort,    // link area shorter than its 16-byte header
  kLinkBlockOverrun,   // value: the page; offset: where its block starts
  kActionOverrun,      // value: the record number; offset: where it starts
  kNotExecutable,      // an MZ file without the 4 relocations; value: their count
  kMzBadHeader,        // an MZ header that does not fit its file
  kMzTruncated,        // value: the file length the MZ header gives
  kMzRelocOutside,     // value: the entry (from 1); offset: the entry
  kMzAreaSplit,        // value: relocated words that point inside the file
  kMzTooFewLines,      // value: the text area's LF bytes; extra: directory paragraphs
  kMzFarText,          // text behind the load image that its header does not describe; value: its size
  kMzFarDirectory,     // value: the page whose carried directory entry is wrong; offset: the entry
  kBadTrailer,         // a trailer that places its image outside the file
  kBadElfSection,      // an ELF section table, or its carried section, outside the file; value: the section (0: the table)
};

// What is wrong with a file, and where. `offset` is a byte offset in the
// file when `has_offset`.
struct ImageError {
  ImageErrorCode code = ImageErrorCode::kNone;
  uint32_t value = 0;
  uint32_t offset = 0;
  bool has_offset = false;
  uint32_t extra = 0;  // a second value, for the codes that say so
  explicit operator bool() const { return code != ImageErrorCode::kNone; }
};

// The checks of open_image_file that need only the file's first
// kFileHeaderSize bytes and its size: the magic, the version, and area
// sizes that make the file's length. A reader can so refuse a file by its
// header before reading the rest. Precondition: header.size() >=
// kFileHeaderSize.
ImageError check_image_header(std::span<const uint8_t> header, uint64_t file_size);

// Reads an image file (FOLIODOC header, text area, link area) and checks it.
// On success `out` points into `file`. `line_ends_seen` as for check_image.
ImageError open_image_file(std::span<const uint8_t> file, DocumentImage& out, uint32_t line_ends_seen = 0);

// Checks every invariant that the viewer relies on: the counts, enough line
// ends, link blocks and action records inside the link area. `text_base` and
// `link_base` are the areas' offsets in their file, for the error's offset.
// `line_ends_seen`: line ends that the caller has already found in the text
// (a PageWalk's); the text is counted only when they are too few.
ImageError check_image(const DocumentImage& image, uint32_t text_base, uint32_t link_base,
                       uint32_t line_ends_seen = 0);

// The LF bytes in text[0, size), counted until at least `enough` are found:
// the result is exact when it is below `enough`.
uint32_t count_line_ends(const uint8_t* text, uint32_t size, uint32_t enough = 0xFFFFFFFFu);

// count_line_ends a machine word at a time, and where the page that begins
// at `start` ends (start <= size: just after its 25th LF, or where the page
// budget or the text runs out before it) the same way: what builds without
// SSE2 use.
uint32_t count_line_ends_words(const uint8_t* text, uint32_t size, uint32_t enough = 0xFFFFFFFFu);
uint32_t page_end_words(const uint8_t* text, uint32_t size, uint32_t start);

struct PageEntry {
  uint32_t text_start;        // position of line 0 in the TextArea
  const uint8_t* link_block;  // into the LinkArea, or kDefaultLinkBlock
};

// The link block of every page beyond the linked ones.
extern const uint8_t kDefaultLinkBlock[8];

// Where each page's text begins, found while the text is still arriving: a
// reader calls advance() each time more of it is in memory, and the walk
// reads those bytes while the cache still holds them, instead of a pass of
// its own over a text larger than any cache. It finds what
// build_page_directory finds, and a page that ends at its 25th line end
// proves 25 of the line ends that check_image wants.
class PageWalk {
 public:
  PageWalk() = default;
  // `storage` holds `pages` entries; only their text_start is written.
  PageWalk(uint32_t text_size, uint16_t pages, std::span<PageEntry> storage)
      : size_(text_size), pages_(pages), storage_(storage) {}
  // The text's first `available` bytes (at most its size) are at `text`,
  // which may have moved since the last call.
  void advance(const uint8_t* text, uint32_t available);
  // Every page's start is known.
  bool done() const { return page_ == pages_; }
  // Line ends proven so far: 25 for each page that ended at its 25th.
  uint32_t line_ends_seen() const { return seen_; }

 private:
  uint32_t size_ = 0;
  uint16_t pages_ = 0;
  std::span<PageEntry> storage_;
  uint16_t page_ = 0;   // pages whose start and end are known
  uint32_t start_ = 0;  // where page page_ + 1 begins
  uint32_t seen_ = 0;
};

// A run of the text area that the viewer can address: bytes[i] is the byte
// at position begin + i, for begin <= position < end.
struct TextRun {
  const uint8_t* bytes = nullptr;
  uint32_t begin = 0;
  uint32_t end = 0;
};

// The areas and page directory of a document that a platform keeps where
// the viewer cannot address them (MS-DOS: beyond the viewer's 64 KB
// segment, or in extended memory), handed out as copies. Where they are in
// memory, a document has none.
class FarDocument {
 public:
  // A run that holds `pos`, which is below the text's size, and at least
  // kRunAhead bytes from it on (all the rest, where fewer are left); it
  // stays valid until the next call.
  static constexpr uint32_t kRunAhead = 64;
  virtual TextRun text_run(uint32_t pos) = 0;
  // Page p's text_start (1 <= p <= page_count), from a directory that the
  // platform built; its link_block is not read.
  virtual PageEntry entry(uint16_t page) = 0;
  // Page p's link block, or the DefaultLinkBlock; it stays valid until
  // the next call, whatever else is read meanwhile.
  virtual const uint8_t* link_block(uint16_t page) = 0;
  // The n bytes of the link area from `pos` (n at most kLinkRunMax: an
  // action record with the longest tail); valid until the next call.
  static constexpr uint32_t kLinkRunMax = 272;
  virtual const uint8_t* link_run(uint32_t pos, uint32_t n) = 0;

 protected:
  ~FarDocument() = default;
};

// A document opened for viewing: the image and what start-up derives from it.
struct Document {
  DocumentImage image;
  PageEntry* directory = nullptr;  // page_count entries; page p at [p - 1]
  // The storage given to build_page_directory already holds every page's
  // text_start (a PageWalk filled it while the file was read).
  bool text_walked = false;
  uint32_t first_action_record = 0;  // position in the LinkArea
  uint16_t start_page = 1;
  uint16_t summary_page = 1;
  uint16_t action_record_count = 0;

  // Set by a platform that keeps the areas and the directory itself; then
  // image.text, image.link and `directory` are not used.
  FarDocument* far = nullptr;

  PageEntry entry(uint16_t page) const { return far == nullptr ? directory[page - 1] : far->entry(page); }
  // Page p's link block: for the page on the screen, which it stays until
  // the next call (see FarDocument).
  const uint8_t* link_block(uint16_t page) const {
    return far == nullptr ? directory[page - 1].link_block : far->link_block(page);
  }
  // n bytes (at most FarDocument::kLinkRunMax) of the link area from `pos`.
  const uint8_t* link_bytes(uint32_t pos, uint32_t n) const {
    return far == nullptr ? image.link + pos : far->link_run(pos, n);
  }
  // The run of text that holds `pos` (< image.text_size): all of it unless
  // the platform keeps it.
  TextRun text_run(uint32_t pos) const {
    return far == nullptr ? TextRun{image.text, 0, image.text_size} : far->text_run(pos);
  }
};

// The text a byte at a time, wherever it lives. Past its end every byte
// reads as a line end, so no reader can run off a text that ends without
// one. A far run lasts only until the next fetch: one reader at a time.
class TextReader {
 public:
  explicit TextReader(const Document& doc) : doc_(doc) {}
  // Inline even where the build optimises for size (MS-DOS): it is called
  // for every byte drawn.
  [[gnu::always_inline]] uint8_t at(uint32_t pos) {
    if (pos - run_.begin >= run_.end - run_.begin && !fetch(pos)) return format::kLF;
    return run_.bytes[pos - run_.begin];
  }

 private:
  [[gnu::noinline]] bool fetch(uint32_t pos) {
    if (pos >= doc_.image.text_size) return false;
    run_ = doc_.text_run(pos);
    return true;
  }
  const Document& doc_;
  TextRun run_;
};

// The LF bytes in the text's [from, to), counted as count_line_ends counts.
uint32_t count_line_ends(const Document& doc, uint32_t from, uint32_t to, uint32_t enough = 0xFFFFFFFFu);

// Fills the directory (storage must hold page_count entries) and
// first_action_record; the text positions only unless text_walked. A far
// document's platform built its directory: only first_action_record is set.
// Precondition: check_image accepted the image.
void build_page_directory(Document& doc, std::span<PageEntry> storage);
void read_link_header(Document& doc);

// Action record k (from 1), or null when k is 0 or beyond the count; a far
// document's stays valid until the link area is read again.
const uint8_t* find_action_record(const Document& doc, uint16_t k);

struct ButtonRecord {
  uint16_t screen_offset;
  uint8_t height;
  uint8_t width;
  uint16_t action_kind;
  uint16_t action_arg;
};

// Button record k (from 1) of a link block.
ButtonRecord read_button(const uint8_t* link_block, uint16_t k);

// Whether the viewer uses a button record, and if not, the first reason
// it refuses it for, in this order.
enum class ButtonValidity : uint8_t {
  kValid,
  kOffsetPastScreen,  // screen_offset above kMaxButtonOffset
  kNoWidth,           // width 0
  kNoHeight,          // height 0
  kTooHigh,           // height above kMaxButtonHeight
};
ButtonValidity validate_button(const ButtonRecord& b);
constexpr bool is_valid(ButtonValidity v) { return v == ButtonValidity::kValid; }

// Cells of the screen (80 x 25), as a button's cells are numbered.
inline constexpr uint16_t kButtonCells = (format::kMaxButtonOffset + 1) / 2;

// Calls f(cell) for each of button b's cells, in order: those the viewer
// paints and hits, `height` rows 80 cells apart from the cell that
// screen_offset / 2 names, each `width` cells long and running on past
// column 79; none past the last cell.
template <typename F>
constexpr void for_each_button_cell(const ButtonRecord& b, F f) {
  constexpr uint32_t kRowCells = 80;
  const uint32_t first = b.screen_offset / 2u;
  for (uint32_t r = 0; r < b.height && first + kRowCells * r < kButtonCells; ++r) {
    for (uint32_t c = 0; c < b.width && first + kRowCells * r + c < kButtonCells; ++c) {
      f(static_cast<uint16_t>(first + kRowCells * r + c));
    }
  }
}

// Which button owns each cell: the first, in record order, that covers it
// and passes validate_button takes its clicks and shows its colours.
// Precondition: called for every valid button of a page, in record order,
// with `owner` all 0 at the start. Gives button k the cells no earlier
// button has; returns the lowest-numbered earlier button it overlaps, or 0.
uint16_t claim_button_cells(std::span<uint16_t, kButtonCells> owner, uint16_t k, const ButtonRecord& b);

}  // namespace folio
