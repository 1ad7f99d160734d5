// Where the 80 x 25 screen lies in a terminal of any size. Pure.
//
// A larger terminal shows the whole screen centred. A terminal of 24 rows
// shows 24 of the 25 rows, a view that starts at row 0 or row 1 of the
// screen. It shows rows 0-23, the title row included, unless what the
// reader works on needs row 24: whenever the selected button or the text
// cursor moves, the view starts at row 1 if it reaches row 24 (and fits in
// rows 1-24), else at row 0. The pointer slides it too: onto the terminal's
// last row, the view starts at row 1; onto its first row, at row 0. For a
// reader without a mouse, Ctrl+Down and Ctrl+Up (keys that the viewer
// ignores) slide it down and up, as the mouse wheel does. A smaller terminal shows a message instead.
#pragma once

#include <cstdint>

#include "console/keys.h"

namespace folio {

inline constexpr int kMinTermRows = 24;
inline constexpr int kMinTermCols = 80;

// The largest terminal that the viewer draws in; a larger one shows the
// screen centred in its top-left part. A full repaint writes every cell
// of it, so this bounds the time and bytes a repaint costs, and keeps the
// coordinates within what the output and the mouse reports hold.
inline constexpr int kMaxTermRows = 300;
inline constexpr int kMaxTermCols = 1000;

struct TermSize {
  int rows;
  int cols;
  friend bool operator==(const TermSize&, const TermSize&) = default;
};

// The size to draw in, for a terminal that reports `rows` x `cols`.
TermSize drawn_size(int rows, int cols);

struct Layout {
  bool too_small = false;
  int origin_row = 0;  // terminal row of screen row `first_row`
  int origin_col = 0;  // terminal column of screen column 0
  int first_row = 0;   // first screen row shown: 0, or 1 on a 24-row terminal
  int rows = 25;       // screen rows shown: 25 or 24
  friend bool operator==(const Layout&, const Layout&) = default;
};

// `first_row` is the view's start as it stood; it is kept only where the
// terminal is 24 rows high.
Layout compute_layout(int term_rows, int term_cols, int first_row);

// The view's start once the reader's focus has moved to screen rows
// top..bottom.
int follow_focus(const Layout& l, int top, int bottom);

// The view's start once the pointer stands on terminal row `term_row`: the
// view slides when the pointer reaches its first or last row.
int follow_pointer(const Layout& l, int term_row);

// The view's start once key `k` has been typed, or the wheel turned (down
// or up). The PC's mouse had no wheel: the viewer never hears of it.
int follow_key(const Layout& l, KeyCode k);
int follow_wheel(const Layout& l, bool down);

// Whether a terminal cell shows a cell of the screen (not the margin).
bool shows_screen(const Layout& l, int term_row, int term_col);

// The screen cell under a terminal cell, clamped to the screen.
struct ScreenCell {
  int row;
  int col;
};
ScreenCell screen_cell(const Layout& l, int term_row, int term_col);

}  // namespace folio
