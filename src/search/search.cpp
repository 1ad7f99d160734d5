// F3 and F4: the search box, the search through the text area, and showing
// an occurrence by making it blink on its page.
#include "search/search.h"

#include "search/find.h"
#include "viewer/viewer.h"

namespace folio {

namespace {

using format::kCR;
using format::kLF;
using format::kTAB;

// The box's colours are fixed: the reader's colour keys never reach them.
constexpr Attr kFrameAttr = 0x0E;
constexpr Attr kMessageAttr = 0x06;
constexpr Attr kFieldAttr = 0x0F;

constexpr uint32_t kBoxOffset = screen_offset(20, 18);
constexpr int kBoxRows = 4;
constexpr int kBoxCols = 42;
constexpr uint8_t kPromptRow = 21;
constexpr uint8_t kFieldRow = 22;
constexpr uint8_t kInsideCol = 19;
constexpr uint8_t kFieldCol = 20;
constexpr int kInsideWidth = 40;

// Code page 437: 0x82 is é, 0x85 is à.
constexpr char kPrompt[] = " Chercher :                             ";
constexpr char kNotFound[] = " Expression non trouv\x82" "e                 ";
constexpr char kNoExpression[] = " Il n'y a aucune expression \x85 chercher  ";
constexpr char kSearching[] = " Recherche en cours ...                 ";
static_assert(sizeof kPrompt == kInsideWidth + 1 && sizeof kNotFound == kInsideWidth + 1 &&
              sizeof kNoExpression == kInsideWidth + 1 && sizeof kSearching == kInsideWidth + 1);

// The search stops at the first line that starts this close to the link area.
constexpr uint32_t kEndMargin = 16;

void blank_inside(Console& c, uint8_t row, Attr attr) {
  for (int i = 0; i < kInsideWidth; ++i) c.put_cell(screen_offset(row, kInsideCol + i), 0x20, attr);
}

void draw_search_box(Viewer& v) { draw_box(v, kBoxSingle, kBoxOffset, kBoxRows, kBoxCols, kFrameAttr); }

// Rows 21 and 22 of the box: the last expression above the message.
void show_search_message(Viewer& v, const char* message) {
  Console& c = v.console;
  c.put_string(message, screen_offset(kFieldRow, kInsideCol), kMessageAttr);
  blank_inside(c, kPromptRow, kFieldAttr);
  c.put_string(v.search.last_expression, screen_offset(kPromptRow, kFieldCol), kFieldAttr);
}

// The framed message, then Esc; the page is drawn again afterwards.
Flow message_box(Viewer& v, const char* message) {
  draw_labeled_frame(v, kBoxSingle, kBoxOffset, kBoxRows, kBoxCols, kFrameAttr);
  show_search_message(v, message);
  return wait_for_esc(v, AfterEsc::kShowMouse);
}

// The page whose text holds position `pos`: the last one that starts at or
// before it (page starts never decrease).
uint16_t page_of(const Document& doc, uint32_t pos) {
  uint32_t lo = 0;  // pages before lo start at or before pos
  uint32_t hi = doc.image.page_count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (doc.directory[mid].text_start <= pos) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return static_cast<uint16_t>(lo);
}

// Shows the occurrence that search_forward found, or refuses it (false)
// without touching the screen: it must lie on a linked page, on a screen row
// and start before display column 80.
bool show_match(Viewer& v) {
  const Document& doc = v.doc;
  const SearchState& s = v.search;
  const int n = s.last_expression_length;

  const uint16_t p = page_of(doc, s.search_line);
  if (p == 0 || p > doc.image.linked_page_count) return false;

  // The line's row is the number of line ends before it on its page.
  const uint32_t page_start = doc.entry(p).text_start;
  const uint32_t ends = count_line_ends(doc.image.text + page_start, s.search_line - page_start, kScreenRows);
  if (ends > kScreenRows - 1) return false;
  const int row = static_cast<int>(ends);

  // Laid out as draw_line lays out the line.
  uint32_t col = 0;
  const uint32_t first = s.search_line + s.search_column - static_cast<uint32_t>(n);
  for (uint32_t i = s.search_line; i < first; ++i) {
    const uint8_t b = doc.text_byte(i);
    if (b == kTAB) {
      col = (col & ~7u) + 8;
    } else if (b != kCR) {
      ++col;
    }
    if (col >= kScreenCols) return false;
  }

  ViewerState& st = v.state;
  if (p != st.current_page) {
    history_push(v);
    st.current_page = p;
    st.current_button = 1;
    load_page(v);
  }
  draw_page(v);
  paint_button_selected(v, st.current_button);
  v.console.mouse_show();

  // The pattern holds no TAB: the occurrence takes n cells of its row.
  for (uint32_t i = 0; i < static_cast<uint32_t>(n) && col + i < kScreenCols; ++i) {
    const uint32_t a = screen_offset(row, static_cast<int>(col + i)) + 1u;
    v.console.put_attr(a, v.console.screen.bytes[a] | kBlink);
  }
  return true;
}

// Searches on from where the search stands; in mode 2 once more from the
// start of the text. Ends in the main loop with the occurrence blinking, or
// with the message that nothing was found.
Flow run_search(Viewer& v) {
  SearchState& s = v.search;
  for (;;) {
    if (search_forward(v.doc.image, s) && show_match(v)) return Flow::kLoop;
    if (s.search_mode == 1) break;
    s.search_line = 0;
    s.search_column = 0;
    s.search_mode = 1;
  }
  return message_box(v, kNotFound);
}

}  // namespace

bool search_forward(const DocumentImage& image, SearchState& s) {
  const uint8_t* text = image.text;
  const uint32_t size = image.text_size;
  const uint32_t limit = size > kEndMargin ? size - kEndMargin : 0;
  const uint32_t start = s.search_line + s.search_column;

  // The line end at which the search stops: the first one from `start`
  // behind which fewer than 17 bytes are left. Past the text every byte
  // counts as a line end.
  uint32_t stop = start;
  if (limit > 0 && stop < limit - 1) stop = limit - 1;
  while (stop < size && text[stop] != kLF) ++stop;

  const int n = s.last_expression_length;
  const uint32_t at = find_folded(text, start, stop, s.folded_pattern, n);
  if (at == stop) {
    s.search_line = stop < size ? stop + 1 : size;
    return false;
  }
  uint32_t line = at;
  while (line > s.search_line && text[line - 1] != kLF) --line;
  s.search_line = line;
  s.search_column = at + static_cast<uint32_t>(n) - line;
  return true;
}

Flow start_search(Viewer& v) {
  Console& c = v.console;
  v.pointer_x = c.mouse.mouse_x;
  v.pointer_y = c.mouse.mouse_y;
  c.mouse_hide();
  draw_search_box(v);
  c.put_string(kPrompt, screen_offset(kPromptRow, kInsideCol), kMessageAttr);
  blank_inside(c, kFieldRow, kFieldAttr);
  c.set_cursor_pos(kFieldRow, kFieldCol);
  c.show_saved_cursor();
  open_field(v.search, kFieldRow, kFieldCol);
  v.waiting = Wait::kEdit;
  return Flow::kLoop;
}

Flow expression_entered(Viewer& v) {
  Console& c = v.console;
  SearchState& s = v.search;
  c.hide_cursor();
  c.mouse_set_position(v.pointer_x, v.pointer_y);
  if (s.entered_length == 0) {
    c.mouse_show();
    return Flow::kRedraw;
  }
  for (int i = 0; i < s.entered_length; ++i) s.folded_pattern[i] = fold_char(s.edit_buffer[i]);
  s.search_line = 0;
  s.search_column = 0;
  s.search_mode = 1;
  return run_search(v);
}

Flow continue_search(Viewer& v) {
  SearchState& s = v.search;
  v.console.mouse_hide();
  if (s.last_expression_length == 0) return message_box(v, kNoExpression);
  draw_search_box(v);
  show_search_message(v, kSearching);
  s.search_mode = 2;
  return run_search(v);
}

}  // namespace folio
