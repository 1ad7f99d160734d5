#include "display/display.h"
#include "viewer/viewer.h"

namespace folio {

using namespace format;

uint32_t draw_line(Viewer& v, uint32_t p, uint32_t s, int width, Attr attr) {
  const Document& doc = v.doc;
  uint8_t* screen = v.console.screen.bytes.data();
  // Page text goes straight into the buffer (the display is off); only
  // cells that lie on the screen are written.
  auto cell = [&](uint8_t ch) {
    if (s + 1 < kScreenBytes) {
      screen[s] = ch;
      screen[s + 1] = attr;
    }
    s += 2;
  };
  int left = width;
  for (;;) {
    const uint8_t b = doc.text_byte(p++);
    if (b == kCR) continue;
    if (b == kLF) {
      while (left-- > 0) cell(0x20);
      return p;
    }
    if (b == kTAB) {
      const int n = ((left - 1) & 7) + 1;
      for (int i = 0; i < n; ++i) cell(0x20);
      left -= n;
    } else {
      cell(b);
      --left;
    }
    if (left == 0) break;
  }
  // The run is full: the rest of the line is not shown.
  while (doc.text_byte(p++) != kLF) {
  }
  return p;
}

void draw_page(Viewer& v) {
  ViewerState& st = v.state;
  v.console.display_off();
  uint32_t p = st.page_text;
  p = draw_line(v, p, 0, kScreenCols, attr_normal(v.colours, st.title_attr));
  const Attr body = attr_normal(v.colours, st.text_attr);
  for (int row = 1; row < kScreenRows; ++row) p = draw_line(v, p, screen_offset(row, 0), kScreenCols, body);
  v.console.display_on();
  for (uint16_t k = st.button_count; k >= 1; --k) paint_button_normal(v, k);
  draw_scroll_arrows(v);
}

namespace {

// The focus of the button painted, or none when it is refused.
Focus paint_button(Viewer& v, uint16_t k, Attr title, Attr body) {
  ViewerState& st = v.state;
  st.action_kind = 0;
  st.action_arg = 0;
  Focus focus{-1, -1, st.current_page};
  if (k == 0) return focus;
  const ButtonRecord b = read_button(st.page_link_block, k);
  if (!validate_button(b)) return focus;
  st.action_kind = b.action_kind;
  st.action_arg = b.action_arg;
  const uint32_t first = b.screen_offset / 2u;
  constexpr uint32_t kCells = kScreenBytes / 2;
  // Cells past the last one of the screen are not painted.
  for (uint32_t i = 0; i < b.height && first + kScreenCols * i < kCells; ++i) {
    for (uint32_t j = 0; j < b.width && first + kScreenCols * i + j < kCells; ++j) {
      const uint32_t cell = first + kScreenCols * i + j;
      v.console.put_attr(cell * 2 + 1, cell < kScreenCols ? title : body);
    }
  }
  focus.top = static_cast<int16_t>(b.screen_offset / kRowBytes);
  focus.bottom = static_cast<int16_t>(focus.top + b.height - 1);
  return focus;
}

}  // namespace

void paint_button_normal(Viewer& v, uint16_t k) {
  paint_button(v, k, attr_normal(v.colours, v.state.title_attr) ^ kIntensity,
               attr_normal(v.colours, v.state.text_attr) ^ kIntensity);
}

void paint_button_selected(Viewer& v, uint16_t k) {
  const uint8_t mode = v.console.video.viewer_mode;
  v.console.button_focus = paint_button(v, k, attr_inverse(v.colours, mode, v.state.title_attr),
                                        attr_inverse(v.colours, mode, v.state.text_attr));
}

void draw_scroll_arrows(Viewer& v) {
  const ViewerState& st = v.state;
  const uint8_t mode = v.console.video.viewer_mode;
  if (st.scroll_flags & kScrollPrev) {
    const Attr a = attr_inverse(v.colours, mode, st.title_attr);
    v.console.put_cell(screen_offset(0, 77), 0xB3, a);
    v.console.put_cell(screen_offset(0, 78), 0x18, a);
    v.console.put_cell(screen_offset(0, 79), 0xB3, a);
  }
  if (st.scroll_flags & kScrollNext) {
    const Attr a = attr_inverse(v.colours, mode, st.text_attr);
    v.console.put_cell(screen_offset(24, 77), 0xB3, a);
    v.console.put_cell(screen_offset(24, 78), 0x19, a);
    v.console.put_cell(screen_offset(24, 79), 0xB3, a);
  }
}

void redraw(Viewer& v) {
  draw_page(v);
  paint_button_selected(v, v.state.current_button);
}

}  // namespace folio
