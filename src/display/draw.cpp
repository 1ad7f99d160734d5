/*
 * Draws a page into the console's screen buffer in layers: text first, then button colours, then
 * scroll arrows. The order matters, because text writes both bytes of a cell, buttons recolour
 * only the attributes, and arrows replace both. Lines are found by reading on: each draw_line call
 * returns the position where the next one starts. Row 0 takes the title colours and the other rows
 * the body colours, for buttons as well as text.
 */
#include "display/display.h"

namespace folio {

using namespace format;

uint32_t draw_line(const Display& d, TextReader& text, uint32_t p, uint32_t s, int width, Attr attr) {
  uint8_t* screen = d.console.screen.bytes.data();
  // Page text goes straight into the buffer (the display is off); only
  // cells that lie on the screen are written. Inline also where the build
  // optimises for size (MS-DOS): a page is 2,000 calls.
  auto cell = [&](uint8_t ch) __attribute__((always_inline)) {
    if (s + 1 < kScreenBytes) {
      screen[s] = ch;
      screen[s + 1] = attr;
    }
    s += 2;
  };
  int left = width;
  for (;;) {
    const uint8_t b = text.at(p++);
    if (b == kCR) continue;
    if (b == kLF) {
      while (left-- > 0) cell(0x20);
      return p;
    }
    if (b == kTAB) {
      // Stops are counted from the right end of the run, so n never exceeds left. With 75 cells
      // left, (74 & 7) + 1 = 3 blanks bring an 80-cell line from column 5 to 8.
      const int n = ((left - 1) & 7) + 1;
      for (int i = 0; i < n; ++i) cell(0x20);
      left -= n;
    } else {
      cell(b);
      --left;
    }
    // A line that fills the run exactly still has its LF unread, so it too goes through the skip
    // below.
    if (left == 0) break;
  }
  // The run is full: the rest of the line is not shown.
  while (text.at(p++) != kLF) {
  }
  return p;
}

void draw_page(const Display& d) {
  const PageState& st = d.page;
  d.console.display_off();
  TextReader text(d.doc);
  uint32_t p = st.page_text;
  p = draw_line(d, text, p, 0, kScreenCols, attr_normal(d.colours, st.title_attr));
  const Attr body = attr_normal(d.colours, st.text_attr);
  for (int row = 1; row < kScreenRows; ++row) p = draw_line(d, text, p, screen_offset(row, 0), kScreenCols, body);
  d.console.display_on();
  // Painted from last to first, so where buttons overlap the lower number's colours stay.
  for (uint16_t k = st.button_count; k >= 1; --k) paint_button_normal(d, k);
  draw_scroll_arrows(d);
}

namespace {

PaintedButton paint_button(const Display& d, uint16_t k, Attr title, Attr body) {
  const PageState& st = d.page;
  PaintedButton found;
  // Set before the early returns, so even a result without rows carries its page.
  found.focus.page = st.current_page;
  if (k == 0) return found;
  const ButtonRecord b = read_button(st.page_link_block, k);
  if (!is_valid(validate_button(b))) return found;
  found.action_kind = b.action_kind;
  found.action_arg = b.action_arg;
  const uint32_t first = b.screen_offset / 2u;
  constexpr uint32_t kCells = kScreenBytes / 2;
  // Cells past the last one of the screen are not painted.
  for (uint32_t i = 0; i < b.height && first + kScreenCols * i < kCells; ++i) {
    for (uint32_t j = 0; j < b.width && first + kScreenCols * i + j < kCells; ++j) {
      const uint32_t cell = first + kScreenCols * i + j;
      d.console.put_attr(cell * 2 + 1, cell < kScreenCols ? title : body);
    }
  }
  // Offset 170 with height 3 gives rows 1 to 3; bottom is not clipped to the screen.
  found.focus.top = static_cast<int16_t>(b.screen_offset / kRowBytes);
  found.focus.bottom = static_cast<int16_t>(found.focus.top + b.height - 1);
  return found;
}

}  // namespace

PaintedButton paint_button_normal(const Display& d, uint16_t k) {
  // The XOR keeps buttons distinct from the text under either toggle setting: text 0x07 gives
  // 0x0F, and text 0x0F gives 0x07.
  return paint_button(d, k, attr_normal(d.colours, d.page.title_attr) ^ kIntensity,
                      attr_normal(d.colours, d.page.text_attr) ^ kIntensity);
}

PaintedButton paint_button_selected(const Display& d, uint16_t k) {
  const VideoMode mode = d.console.video.viewer_mode;
  return paint_button(d, k, attr_inverse(d.colours, mode, d.page.title_attr),
                      attr_inverse(d.colours, mode, d.page.text_attr));
}

void draw_scroll_arrows(const Display& d) {
  const PageState& st = d.page;
  const VideoMode mode = d.console.video.viewer_mode;
  if (st.scroll_flags & kScrollPrev) {
    const Attr a = attr_inverse(d.colours, mode, st.title_attr);
    d.console.put_cell(screen_offset(0, 77), 0xB3, a);
    d.console.put_cell(screen_offset(0, 78), 0x18, a);
    d.console.put_cell(screen_offset(0, 79), 0xB3, a);
  }
  if (st.scroll_flags & kScrollNext) {
    const Attr a = attr_inverse(d.colours, mode, st.text_attr);
    d.console.put_cell(screen_offset(24, 77), 0xB3, a);
    d.console.put_cell(screen_offset(24, 78), 0x19, a);
    d.console.put_cell(screen_offset(24, 79), 0xB3, a);
  }
}

}  // namespace folio
