// F3 and F4: the search box, the search through the text area, and showing
// an occurrence by making it blink on its page.
#include "search/search.h"

#include "display/display.h"
#include "search/find.h"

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

void draw_search_box(Console& c) { draw_box(c, kBoxSingle, kBoxOffset, kBoxRows, kBoxCols, kFrameAttr); }

// Rows 21 and 22 of the box: the last expression above the message.
void show_search_message(Console& c, const SearchState& s, const char* message) {
  c.put_string(message, screen_offset(kFieldRow, kInsideCol), kMessageAttr);
  blank_inside(c, kPromptRow, kFieldAttr);
  c.put_string(s.last_expression, screen_offset(kPromptRow, kFieldCol), kFieldAttr);
}

// The framed message, which waits for Esc; the page is drawn again afterwards.
SearchOutcome message_box(Console& c, const SearchState& s, const char* message) {
  draw_labeled_frame(c, kBoxSingle, kBoxOffset, kBoxRows, kBoxCols, kFrameAttr);
  show_search_message(c, s, message);
  return {SearchOutcome::Kind::kMessage};
}

// The page whose text holds position `pos`: the last one that starts at or
// before it (page starts never decrease).
uint16_t page_of(const Document& doc, uint32_t pos) {
  uint32_t lo = 0;  // pages before lo start at or before pos
  uint32_t hi = doc.image.page_count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (doc.entry(static_cast<uint16_t>(mid + 1)).text_start <= pos) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return static_cast<uint16_t>(lo);
}

// Where the occurrence that search_forward found is shown, or false when
// it is refused: it must lie on a linked page, on a screen row and start
// before display column 80.
bool locate_match(const Document& doc, const SearchState& s, SearchOutcome& out) {
  const int n = s.last_expression_length;

  const uint16_t p = page_of(doc, s.line);
  if (p == 0 || p > doc.image.linked_page_count) return false;

  // The line's row is the number of line ends before it on its page.
  const uint32_t page_start = doc.entry(p).text_start;
  const uint32_t ends = count_line_ends(doc, page_start, s.line, kScreenRows);
  if (ends > kScreenRows - 1) return false;

  // Laid out as draw_line lays out the line.
  TextReader text(doc);
  uint32_t col = 0;
  const uint32_t first = s.line + s.column - static_cast<uint32_t>(n);
  for (uint32_t i = s.line; i < first; ++i) {
    const uint8_t b = text.at(i);
    if (b == kTAB) {
      col = (col & ~7u) + 8;
    } else if (b != kCR) {
      ++col;
    }
    if (col >= kScreenCols) return false;
  }
  out = {SearchOutcome::Kind::kFound, p, static_cast<uint8_t>(ends), static_cast<uint8_t>(col)};
  return true;
}

// Searches on from where the search stands; reading on, once more from the
// start of the text. Ends with an occurrence to show, or with the message
// that nothing was found.
SearchOutcome run_search(const Document& doc, Console& c, SearchState& s) {
  for (;;) {
    SearchOutcome found;
    if (search_forward(doc, s) && locate_match(doc, s, found)) return found;
    if (s.mode == SearchMode::kFromStart) break;
    s.line = 0;
    s.column = 0;
    s.mode = SearchMode::kFromStart;
  }
  return message_box(c, s, kNotFound);
}

// find_folded over the text's [from, end), run after run; each run after
// the first starts early enough to hold an occurrence that the last one cut.
uint32_t find_in_text(const Document& doc, uint32_t from, uint32_t end, const uint8_t* pattern, int n) {
  const uint32_t len = static_cast<uint32_t>(n);
  while (from < end && end - from >= len) {
    const TextRun r = doc.text_run(from);
    const uint32_t hi = r.end < end ? r.end : end;
    const uint32_t at = find_folded(r.bytes, from - r.begin, hi - r.begin, pattern, n);
    if (at != hi - r.begin) return r.begin + at;
    if (hi == end || hi - from < len) break;
    from = hi - len + 1;
  }
  return end;
}

}  // namespace

bool search_forward(const Document& doc, SearchState& s) {
  const uint32_t size = doc.image.text_size;
  const uint32_t limit = size > kEndMargin ? size - kEndMargin : 0;
  const uint32_t start = s.line + s.column;
  TextReader text(doc);

  // The line end at which the search stops: the first one from `start`
  // behind which fewer than 17 bytes are left. Past the text every byte
  // counts as a line end.
  uint32_t stop = start;
  if (limit > 0 && stop < limit - 1) stop = limit - 1;
  while (stop < size && text.at(stop) != kLF) ++stop;

  const int n = s.last_expression_length;
  const uint32_t at = find_in_text(doc, start, stop, s.folded_pattern, n);
  if (at == stop) {
    s.line = stop < size ? stop + 1 : size;
    return false;
  }
  // A reader of its own: the runs that the search fetched may have taken
  // the place of the first reader's.
  TextReader back(doc);
  uint32_t line = at;
  while (line > s.line && back.at(line - 1) != kLF) --line;
  s.line = line;
  s.column = at + static_cast<uint32_t>(n) - line;
  return true;
}

bool search_forward(const DocumentImage& image, SearchState& s) {
  Document doc;
  doc.image = image;
  return search_forward(doc, s);
}

SearchOutcome start_search(Console& c, SearchState& s) {
  c.mouse_hide();
  draw_search_box(c);
  c.put_string(kPrompt, screen_offset(kPromptRow, kInsideCol), kMessageAttr);
  blank_inside(c, kFieldRow, kFieldAttr);
  c.set_cursor_pos(kFieldRow, kFieldCol);
  c.show_saved_cursor();
  open_field(s, kFieldRow, kFieldCol);
  return {SearchOutcome::Kind::kEditing};
}

SearchOutcome expression_entered(const Document& doc, Console& c, SearchState& s) {
  c.hide_cursor();
  if (s.entered_length == 0) return {SearchOutcome::Kind::kCancelled};
  for (int i = 0; i < s.entered_length; ++i) s.folded_pattern[i] = fold_char(s.edit_buffer[i]);
  s.line = 0;
  s.column = 0;
  s.mode = SearchMode::kFromStart;
  return run_search(doc, c, s);
}

SearchOutcome continue_search(const Document& doc, Console& c, SearchState& s) {
  c.mouse_hide();
  if (s.last_expression_length == 0) return message_box(c, s, kNoExpression);
  draw_search_box(c);
  show_search_message(c, s, kSearching);
  s.mode = SearchMode::kReadingOn;
  return run_search(doc, c, s);
}

// The pattern holds no TAB: the occurrence takes its length in cells of
// its row, up to the row's end.
void show_occurrence(Console& c, const SearchState& s, const SearchOutcome& found) {
  const uint32_t n = s.last_expression_length;
  for (uint32_t i = 0; i < n && found.col + i < kScreenCols; ++i) {
    const uint32_t a = screen_offset(found.row, static_cast<int>(found.col + i)) + 1u;
    c.put_attr(a, c.screen.bytes[a] | kBlink);
  }
}

}  // namespace folio
