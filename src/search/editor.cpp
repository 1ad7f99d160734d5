// The one-line expression editor: overwrite mode, 38 characters at most.
#include "search/search.h"

namespace folio {

namespace {

constexpr Attr kFieldAttr = 0x0F;

void put_char_at(Console& c, uint8_t row, uint8_t col, uint8_t ch, uint8_t attr) {
  c.put_cell(screen_offset(row, col), ch, attr);
}

// Writes n >= 1 characters in the field's attribute from (row, col);
// returns the column after the last one.
uint8_t echo_text(Console& c, uint8_t row, uint8_t col, const uint8_t* text, int n) {
  for (int i = 0; i < n; ++i, ++col) put_char_at(c, row, col, text[i], kFieldAttr);
  return col;
}

// The open field, over the state it keeps between keys.
struct Field {
  Console& console;
  SearchState& s;
  uint8_t row;
  uint8_t first_col;
  int length;
  int cursor;

  Field(Console& c, SearchState& state)
      : console(c), s(state), row(state.field_row), first_col(state.field_col),
        length(state.field_length), cursor(state.field_cursor) {}
  // Runs on every return from edit_expression. Until then the new length and cursor are only in
  // the members, and the state's copies are stale.
  ~Field() {
    s.field_length = static_cast<uint16_t>(length);
    s.field_cursor = static_cast<uint16_t>(cursor);
  }

  // An index may equal the length: with 38 characters in a field at column 20, the cursor rests at
  // column 58, just behind the last one.
  uint8_t col(int index) const { return static_cast<uint8_t>(first_col + index); }
  void place_cursor() { console.set_cursor_pos(row, col(cursor)); }
  void move_to(int index) {
    cursor = index;
    place_cursor();
  }

  // Accepting an empty field stores length 0, so the previous expression is gone too.
  void accept() {
    s.entered_length = static_cast<uint16_t>(length);
    s.last_expression_length = static_cast<uint16_t>(length);
    for (int i = 0; i < length; ++i) s.last_expression[i] = static_cast<char>(s.edit_buffer[i]);
    s.last_expression[length] = '\0';
  }

  // Removes the character under the cursor; the cursor stays.
  void delete_at_cursor() {
    // Needs cursor < length. The tail moves left and a blank fills the last place, so redrawing
    // with the old length also erases the leftover cell: ABCD with the cursor at 1 becomes ACD
    // plus a blank, three cells drawn, length 3.
    for (int i = cursor; i + 1 < length; ++i) s.edit_buffer[i] = s.edit_buffer[i + 1];
    s.edit_buffer[length - 1] = 0x20;
    echo_text(console, row, col(cursor), s.edit_buffer + cursor, length - cursor);
    --length;
  }

  void recall() {
    const int n = s.last_expression_length;
    for (int i = 0; i < n; ++i) s.edit_buffer[i] = static_cast<uint8_t>(s.last_expression[i]);
    echo_text(console, row, first_col, s.edit_buffer, n);
    // Blanks what a longer text leaves behind: recalling 3 characters over 5 clears cells 3 and 4.
    for (int i = n; i < length; ++i) put_char_at(console, row, col(i), 0x20, kFieldAttr);
    length = n;
    move_to(n);
  }

  void type(uint8_t ch) {
    // Only typing at the end lengthens the text; a full field beeps there but can still be
    // overwritten further left.
    if (cursor == length) {
      if (length == kMaxExpressionLength) {
        console.beep();
        return;
      }
      ++length;
    }
    s.edit_buffer[cursor] = ch;
    put_char_at(console, row, col(cursor), ch, kFieldAttr);
    move_to(cursor + 1);
  }

  void scan_key(uint8_t code) {
    switch (code) {
      case key_scan(keys::kLeft):
        if (cursor > 0) move_to(cursor - 1);
        break;
      case key_scan(keys::kRight):
        if (cursor < length) move_to(cursor + 1);
        break;
      case key_scan(keys::kHome):
        move_to(0);
        break;
      case key_scan(keys::kEnd):
        move_to(length);
        break;
      case key_scan(keys::kDel):
        if (cursor < length) delete_at_cursor();
        break;
      case key_scan(keys::kCtrlRight):
        if (s.last_expression_length > 0) recall();
        break;
      default:
        break;
    }
  }
};

}  // namespace

// Draws nothing and leaves the cursor to the caller; last_expression survives, so it can be
// recalled.
void open_field(SearchState& s, uint8_t row, uint8_t col) {
  s.field_row = row;
  s.field_col = col;
  s.field_length = 0;
  s.field_cursor = 0;
}

bool edit_expression(Console& c, SearchState& s, KeyCode key) {
  Field f(c, s);
  const uint8_t ch = key_char(key);
  switch (ch) {
    case 0x1B:
      // The last expression stays as it was.
      s.entered_length = 0;
      return true;
    case 0x0D:
    case 0x0A:
      f.accept();
      return true;
    // Tab is dropped, since show_occurrence counts one cell per character.
    case 0x09:
      break;
    case 0x08:
      // Stepping left first puts the cursor on a character, as delete_at_cursor requires.
      if (f.cursor > 0) {
        f.move_to(f.cursor - 1);
        f.delete_at_cursor();
      }
      break;
    case 0x00:
      f.scan_key(key_scan(key));
      break;
    default:
      f.type(ch);
      break;
  }
  return false;
}

}  // namespace folio
