#include "compiler/image_writer.h"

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
void pad16(std::string& s) {
  while (s.size() % kAreaAlign != 0) s += '\0';
}

void put_tail(std::string& r, const std::string& tail, uint8_t end) {
  const size_t n = tail.size() > 255 ? 255 : tail.size();
  r += static_cast<char>(n);
  r += tail.substr(0, n);
  r += static_cast<char>(end);
}

}  // namespace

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
  std::string r = p.program_name.substr(0, kProgNameSize);
  r.resize(kProgNameSize, '\0');
  r += static_cast<char>(p.screen_mode);
  put_tail(r, p.tail, p.end);
  return r;
}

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

std::string page_text(const std::vector<std::string>& lines) {
  std::string s;
  for (int i = 0; i < kLinesPerPage; ++i) {
    if (static_cast<size_t>(i) < lines.size()) s += lines[static_cast<size_t>(i)];
    s += "\r\n";
  }
  return s;
}

std::vector<uint8_t> write_image(const ImageSpec& spec) {
  std::string text = spec.text;
  if (spec.trailing_lines) text.append(kTrailingLines, '\n');
  if (spec.text_filler) {
    text += *spec.text_filler;
  }
  pad16(text);

  std::string link;
  append16(link, spec.linked_copy.value_or(static_cast<uint16_t>(spec.blocks.size())));
  append16(link, spec.start_page);
  append16(link, spec.summary_page);
  append16(link, spec.action_record_count.value_or(static_cast<uint16_t>(spec.actions.size())));
  link += spec.link_reserved.substr(0, 8);
  link.resize(kLinkHeaderSize, '\0');
  for (const LinkBlockSpec& b : spec.blocks) {
    append16(link, static_cast<uint16_t>(b.buttons.size()));
    link += static_cast<char>(b.text_attr);
    link += static_cast<char>(b.title_attr);
    link += static_cast<char>(b.scroll_flags);
    link += static_cast<char>(b.help_attr);
    append16(link, b.reserved);
    for (const ButtonRecord& btn : b.buttons) {
      append16(link, btn.screen_offset);
      link += static_cast<char>(btn.height);
      link += static_cast<char>(btn.width);
      append16(link, btn.action_kind);
      append16(link, btn.action_arg);
    }
  }
  for (const std::string& a : spec.actions) link += a;
  if (spec.link_filler) link += *spec.link_filler;
  pad16(link);

  std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
  append16(out, kVersion);
  append16(out, spec.page_count);
  append16(out, static_cast<uint16_t>(spec.blocks.size()));
  std::string reserved = spec.header_reserved.substr(0, 10);
  reserved.resize(10, '\0');
  out.push_back(static_cast<uint8_t>(reserved[0]));
  out.push_back(static_cast<uint8_t>(reserved[1]));
  append32(out, static_cast<uint32_t>(text.size()));
  append32(out, static_cast<uint32_t>(link.size()));
  out.insert(out.end(), reserved.begin() + 2, reserved.end());
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), link.begin(), link.end());
  return out;
}

}  // namespace folio
