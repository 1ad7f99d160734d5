/*
 * Turns a document's description into the bytes of an image: a file header, a text area and a link
 * area, in that order. The size of both areas is worked out first, because the header states them
 * and the caller needs them for its buffer; then one forward pass writes everything. Sizing and
 * writing must therefore count the same parts, and must be given the same head and pieces. The
 * record encoders are separate helpers that make byte strings of window and program records.
 */
#include "compiler/image_writer.h"

#include <cstring>

#include "doc/image_format.h"

namespace folio {

using namespace format;

namespace {

// Appends v to a record or an area being laid out.
template <typename Bytes>
void append16(Bytes& s, uint16_t v) {
  uint8_t b[2];
  put16(b, v);
  s.insert(s.end(), b, b + 2);
}
template <typename Bytes>
void append32(Bytes& s, uint32_t v) {
  uint8_t b[4];
  put32(b, v);
  s.insert(s.end(), b, b + 4);
}

// Writes a count byte, the tail, then the end byte, which the count leaves out. The count has to
// fit one byte, so a tail of 300 bytes is cut to 255.
void put_tail(std::string& r, const std::string& tail, uint8_t end) {
  const size_t n = tail.size() > 255 ? 255 : tail.size();
  r += static_cast<char>(n);
  r += tail.substr(0, n);
  r += static_cast<char>(end);
}

}  // namespace

// The order of the appends is the record's layout: 13 bytes of fixed fields, then the tail with
// its count and end bytes, so a 4-byte tail gives 19 bytes in all.
std::string encode_record(const WindowRecord& w) {
  std::string r;
  append16(r, w.kind_word);
  append16(r, w.source_page);
  r += static_cast<char>(w.source_column);
  r += static_cast<char>(w.source_row);
  r += static_cast<char>(w.window_rows);
  r += static_cast<char>(w.window_cols);
  r += static_cast<char>(w.window_attr);
  append16(r, w.window_offset);
  append16(r, w.reserved);
  put_tail(r, w.tail, w.end);
  return r;
}

std::string encode_record(const ProgramRecord& p) {
  // The name is cut or filled with zeros to exactly kProgNameSize, which keeps the screen mode at
  // a fixed offset. A name that fills the field has no zero after it.
  std::string r = p.program_name.substr(0, kProgNameSize);
  r.resize(kProgNameSize, '\0');
  r += static_cast<char>(p.screen_mode);
  put_tail(r, p.tail, p.end);
  return r;
}

// Fields that are not parameters, such as the kind word and the tail, keep the defaults of
// WindowRecord.
std::string window_record(uint16_t source_page, uint8_t source_column, uint8_t source_row,
                          uint8_t rows, uint8_t cols, uint8_t attr, uint16_t window_offset) {
  WindowRecord w;
  w.source_page = source_page;
  w.source_column = source_column;
  w.source_row = source_row;
  w.window_rows = rows;
  w.window_cols = cols;
  w.window_attr = attr;
  w.window_offset = window_offset;
  return encode_record(w);
}

std::string program_record(const std::string& name, uint8_t screen_mode, const std::string& tail) {
  ProgramRecord p;
  p.program_name = name;
  p.screen_mode = screen_mode;
  p.tail = tail;
  return encode_record(p);
}

// Gives exactly kLinesPerPage lines whatever it is passed: missing ones become a bare CR LF, and
// those past the limit are dropped.
std::string page_text(const std::vector<std::string>& lines) {
  std::string s;
  for (int i = 0; i < kLinesPerPage; ++i) {
    if (static_cast<size_t>(i) < lines.size()) s += lines[static_cast<size_t>(i)];
    s += "\r\n";
  }
  return s;
}

namespace {

// Rounds up to a multiple of kAreaAlign. If that were 16, 17 would give 32, while 16 and 0 would
// stay as they are.
size_t padded(size_t n) { return (n + kAreaAlign - 1) / kAreaAlign * kAreaAlign; }

// Adds up what write_image puts in the text area; a part added there must be counted here too.
size_t text_area_size(const ImageSpec& head, const ImagePieces& pieces) {
  size_t n = head.trailing_lines ? kTrailingLines : 0;
  for (size_t i = 0; i < pieces.text_pieces(); ++i) n += pieces.text_piece(i).size();
  if (head.text_filler) n += head.text_filler->size();
  return padded(n);
}

size_t link_area_size(const ImageSpec& head, const ImagePieces& pieces) {
  size_t n = kLinkHeaderSize;
  // The 1 is the block's own header, which takes 8 bytes like a button, so a block with 3 buttons
  // counts as 4.
  for (size_t k = 0; k < pieces.blocks(); ++k) n += kButtonSize * (1 + pieces.buttons(k));
  for (const std::string& a : head.actions) n += a.size();
  if (head.link_filler) n += head.link_filler->size();
  return padded(n);
}

// Writes bytes forward from where it stands.
struct Cursor {
  // Nothing checks for the end of the buffer; the sizes worked out beforehand are what keep the
  // writes inside it.
  uint8_t* at;
  void byte(uint8_t v) { *at++ = v; }
  void word(uint16_t v) { put16(at, v), at += 2; }
  void dword(uint32_t v) { put32(at, v), at += 4; }
  // Bytes that already lie where they go (a model's text laid out in
  // the image's own memory) are passed over.
  void bytes(std::string_view s) {
    // Only text lying exactly at its destination is skipped. Text that partly overlaps it must not
    // be passed, since memcpy does not allow that.
    if (!s.empty() && s.data() != reinterpret_cast<const char*>(at)) std::memcpy(at, s.data(), s.size());
    at += s.size();
  }
  // Zeros up to `end`.
  void zeros(uint8_t* end) {
    // `end` must not lie before `at`, or the difference would wrap to a huge size.
    std::memset(at, 0, static_cast<size_t>(end - at));
    at = end;
  }
};

// The pieces of one ImageSpec: its text whole, and its blocks.
class SpecPieces final : public ImagePieces {
 public:
  // Keeps a reference, so the spec must outlive this object.
  explicit SpecPieces(const ImageSpec& spec) : spec_(spec) {}
  size_t text_pieces() const override { return 1; }
  std::string_view text_piece(size_t) const override { return spec_.text; }
  size_t blocks() const override { return spec_.blocks.size(); }
  BlockSettings block(size_t k) const override {
    const LinkBlockSpec& b = spec_.blocks[k];
    return {b.text_attr, b.title_attr, b.scroll_flags, b.help_attr, b.reserved};
  }
  size_t buttons(size_t k) const override { return spec_.blocks[k].buttons.size(); }
  const ButtonRecord& button(size_t k, size_t b) const override { return spec_.blocks[k].buttons[b]; }

 private:
  const ImageSpec& spec_;
};

}  // namespace

size_t image_size(const ImageSpec& head, const ImagePieces& pieces) {
  return kFileHeaderSize + text_area_size(head, pieces) + link_area_size(head, pieces);
}

// `out` must have room for image_size() bytes of the same head and pieces. Text laid out there in
// advance has to start right after the file header, as the header is written first.
void write_image(const ImageSpec& head, const ImagePieces& pieces, uint8_t* out) {
  const size_t text_size = text_area_size(head, pieces), link_size = link_area_size(head, pieces);
  // Brought to exactly 10 bytes because the header splits them: 2 go before the area sizes and 8
  // after.
  std::string reserved = head.header_reserved.substr(0, 10);
  reserved.resize(10, '\0');
  Cursor c{out};
  c.bytes(std::string_view(reinterpret_cast<const char*>(kMagic), sizeof kMagic));
  c.word(kVersion);
  c.word(head.page_count);
  c.word(static_cast<uint16_t>(pieces.blocks()));
  c.bytes(std::string_view(reserved).substr(0, 2));
  c.dword(static_cast<uint32_t>(text_size));
  c.dword(static_cast<uint32_t>(link_size));
  c.bytes(std::string_view(reserved).substr(2));

  for (size_t i = 0; i < pieces.text_pieces(); ++i) c.bytes(pieces.text_piece(i));
  if (head.trailing_lines) {
    std::memset(c.at, '\n', kTrailingLines);
    c.at += kTrailingLines;
  }
  if (head.text_filler) c.bytes(*head.text_filler);
  c.zeros(out + kFileHeaderSize + text_size);

  // The block count unless the spec sets another value, which is written as given even when it
  // disagrees with the blocks. The action record count below works the same way.
  c.word(head.linked_copy.value_or(static_cast<uint16_t>(pieces.blocks())));
  c.word(head.start_page);
  c.word(head.summary_page);
  c.word(head.action_record_count.value_or(static_cast<uint16_t>(head.actions.size())));
  c.bytes(std::string_view(head.link_reserved).substr(0, 8));
  // Fills what a short link_reserved leaves, so that the first block starts right after the link
  // header.
  c.zeros(out + kFileHeaderSize + text_size + kLinkHeaderSize);
  for (size_t k = 0; k < pieces.blocks(); ++k) {
    const BlockSettings b = pieces.block(k);
    const size_t n = pieces.buttons(k);
    c.word(static_cast<uint16_t>(n));
    c.byte(b.text_attr);
    c.byte(b.title_attr);
    c.byte(b.scroll_flags);
    c.byte(b.help_attr);
    c.word(b.reserved);
    for (size_t j = 0; j < n; ++j) {
      const ButtonRecord& btn = pieces.button(k, j);
      c.word(btn.screen_offset);
      c.byte(btn.height);
      c.byte(btn.width);
      c.word(btn.action_kind);
      c.word(btn.action_arg);
    }
  }
  for (const std::string& a : head.actions) c.bytes(a);
  if (head.link_filler) c.bytes(*head.link_filler);
  // Ends the padding exactly at image_size(), so every byte of the buffer has been set.
  c.zeros(out + kFileHeaderSize + text_size + link_size);
}

std::vector<uint8_t> write_image(const ImageSpec& spec) {
  const SpecPieces pieces(spec);
  std::vector<uint8_t> out(image_size(spec, pieces));
  write_image(spec, pieces, out.data());
  return out;
}

}  // namespace folio
