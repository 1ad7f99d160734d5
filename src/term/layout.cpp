/*
 * Turns the terminal's size into a Layout and maps cells and view starts through it, with no state
 * kept here. The follow functions leave the Layout unchanged and only return a first row, which
 * compute_layout takes as its `first_row`.
 */
#include "term/layout.h"

#include <algorithm>

namespace folio {
namespace {

constexpr KeyCode kCtrlUp = 0x8D00;
constexpr KeyCode kCtrlDown = 0x9100;

}  // namespace

TermSize drawn_size(int rows, int cols) {
  return {std::clamp(rows, 1, kMaxTermRows), std::clamp(cols, 1, kMaxTermCols)};
}

Layout compute_layout(int term_rows, int term_cols, int first_row) {
  Layout l;
  if (term_rows < kMinTermRows || term_cols < kMinTermCols) {
    l.too_small = true;
    return l;
  }
  // An odd spare column goes to the right margin: 83 columns give origin 1, leaving 2.
  l.origin_col = (term_cols - 80) / 2;
  if (term_rows >= 25) {
    l.origin_row = (term_rows - 25) / 2;
    l.first_row = 0;
    l.rows = 25;
  } else {
    l.origin_row = 0;
    l.first_row = first_row == 1 ? 1 : 0;
    l.rows = 24;
  }
  return l;
}

int follow_focus(const Layout& l, int top, int bottom) {
  if (l.too_small || l.rows == 25) return l.first_row;
  // A focus spanning rows 0 to 24 cannot fit, so its top wins and the view starts at 0.
  return bottom >= 24 && top >= 1 ? 1 : 0;
}

int follow_pointer(const Layout& l, int term_row) {
  if (l.too_small || l.rows == 25) return l.first_row;
  if (term_row >= l.origin_row + l.rows - 1) return 1;
  if (term_row <= l.origin_row) return 0;
  return l.first_row;
}

int follow_key(const Layout& l, KeyCode k) {
  if (l.too_small || l.rows == 25) return l.first_row;
  if (k == kCtrlDown) return 1;
  if (k == kCtrlUp) return 0;
  return l.first_row;
}

int follow_wheel(const Layout& l, bool down) { return follow_key(l, down ? kCtrlDown : kCtrlUp); }

bool shows_screen(const Layout& l, int term_row, int term_col) {
  return !l.too_small && term_row >= l.origin_row && term_row < l.origin_row + l.rows &&
         term_col >= l.origin_col && term_col < l.origin_col + 80;
}

ScreenCell screen_cell(const Layout& l, int term_row, int term_col) {
  // With first_row 1, terminal row 23 is screen row 24; margin cells clamp to the nearest edge.
  return {std::clamp(term_row - l.origin_row + l.first_row, 0, 24),
          std::clamp(term_col - l.origin_col, 0, 79)};
}

}  // namespace folio
