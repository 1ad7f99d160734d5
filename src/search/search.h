// The search expression editor and the accent- and case-blind search.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "console/keys.h"
#include "doc/image.h"

namespace folio {

inline constexpr int kMaxExpressionLength = 38;

// Where F4 looks next.
enum class SearchMode : uint8_t {
  kFromStart,  // from the start of the document
  kReadingOn,  // on from the last occurrence
};

// The editor's own state and the search position, for the whole run.
// Invariant: last_expression holds last_expression_length characters and a
// 0 byte, and never an LF, CR, TAB, Esc or 0. While the field is open,
// field_cursor <= field_length <= 38, and the hardware cursor stands at
// column field_col + field_cursor of field_row.
struct SearchState {
  uint8_t edit_buffer[kMaxExpressionLength] = {};
  uint8_t field_row = 0;
  uint8_t field_col = 0;
  uint16_t field_length = 0;
  uint16_t field_cursor = 0;
  uint16_t entered_length = 0;  // outcome of the last edit; 0 cancelled or empty
  char last_expression[kMaxExpressionLength + 1] = {};
  uint16_t last_expression_length = 0;  // 0: no expression
  uint8_t folded_pattern[kMaxExpressionLength] = {};
  uint32_t line = 0;  // start of the line where the search stands
  // Offset in that line behind the last occurrence. 32 bits: a line of the
  // text area may be longer than 65,535 bytes.
  uint32_t column = 0;
  SearchMode mode = SearchMode::kFromStart;
};

// --- The expression editor -------------------------------------------------
// Opens the one-line field at `row` from column `col`, empty.
void open_field(SearchState& s, uint8_t row, uint8_t col);
// One key for the open field. True once the reader has accepted or
// cancelled: entered_length then says which (0 cancelled or empty), and
// an acceptance has set the last expression.
bool edit_expression(Console& c, SearchState& s, KeyCode key);

// --- The search ------------------------------------------------------------
// What each of the codes 0x81-0x97 is compared as.
inline constexpr char kFoldTable[] = "UEAAAACEEEIIIAAEEAOOOUU";

constexpr uint8_t fold_char(uint8_t c) {
  if (c >= 0x61 && c <= 0x7A) return static_cast<uint8_t>(c - 0x20);
  if (c >= 0x81 && c <= 0x97) return static_cast<uint8_t>(kFoldTable[c - 0x81]);
  return c;
}

// Looks for the first occurrence of folded_pattern (last_expression_length
// bytes, at least 1) at or after s.line + s.column that no line end
// interrupts. Precondition: s.line is a line start (or the text's end)
// and s.column at most that line's length, as every search leaves them.
// Found: s.line is the occurrence's line and s.column the offset just
// behind it. Not found: s.line is the first line not read, once a line
// end leaves fewer than 17 bytes before the link area.
// Bytes past the text area read as line ends, so no text is read out of
// bounds whatever it ends with.
bool search_forward(const Document& doc, SearchState& s);
// The same over an image held in memory.
bool search_forward(const DocumentImage& image, SearchState& s);

// How a part of F3 or F4 ended; the viewer carries on from there. The
// search never changes the page: it reports where an occurrence lies.
struct SearchOutcome {
  enum class Kind : uint8_t {
    kEditing,    // the field is open: its keys go to edit_expression
    kCancelled,  // the field closed with nothing to look for
    kFound,      // an occurrence to show, at page, row, col
    kMessage,    // a message covers the page until Esc
  };
  Kind kind = Kind::kCancelled;
  uint16_t page = 0;  // from 1, a linked page
  uint8_t row = 0;    // 0-24
  uint8_t col = 0;    // 0-79, the first cell of the occurrence
};

// F3: the box and the empty field, the mouse cursor hidden. kEditing.
SearchOutcome start_search(Console& c, SearchState& s);
// Once the field has closed: nothing (kCancelled), or the search from the
// start of the text.
SearchOutcome expression_entered(const Document& doc, Console& c, SearchState& s);
// F4: the search on from where it stood, round to the start once.
SearchOutcome continue_search(const Document& doc, Console& c, SearchState& s);
// Over the page drawn again: the occurrence that the search found blinks.
void show_occurrence(Console& c, const SearchState& s, const SearchOutcome& found);

}  // namespace folio
