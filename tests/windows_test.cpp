// Windows onto other pages, their frames, and the help window: what they
// put on the screen, and how the viewer waits for Esc while they show.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "host/text/cp437_text.h"
#include "host/text/screen_dump.h"
#include "support/play.h"
#include "compiler/image_writer.h"
#include "support/scratch.h"

namespace folio {
namespace {

using test::Play;
using test::PrintTo;

// window_rows builds its own text with exactly this many pages, so a change here must be made
// there too. Page 4 in the cases stands for the last page.
constexpr int kPages = 4;
// 62 characters with no blank among them, so a blank inside a window can only mean that no source
// cell was there.
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Line l of page p is 80 characters that differ by page, line and column,
// so a window shows exactly which cells of which line it took.
char source_char(int page, int line, int col) {
  return kAlphabet[(col + 7 * line + 19 * page) % 62];
}

std::string source_line(int page, int line) {
  std::string s;
  for (int c = 0; c < kScreenCols; ++c) s += source_char(page, line, c);
  return s;
}

// A document of long lines whose page 1 has one button, of kind 2, that
// opens action record `arg`.
ImageSpec window_document(std::vector<std::string> actions, uint16_t arg = 1) {
  ImageSpec s;
  for (int p = 1; p <= kPages; ++p) {
    std::vector<std::string> lines;
    for (int l = 0; l < format::kLinesPerPage; ++l) lines.push_back(source_line(p, l));
    s.text += page_text(lines);
  }
  s.page_count = kPages;
  LinkBlockSpec block{0x17, 0x31, 0, 0x36, {}};
  // The pages get copies of a block without buttons first. The button is then added to page 1's
  // copy alone, so the other pages stay without one.
  s.blocks.assign(kPages, block);
  // As the sole button when the viewer starts on page 1, it is the one a script's first Enter
  // presses. Records are counted from 1: arg 1 opens actions[0], while 0, or 2 with a single
  // record, is refused.
  s.blocks[0].buttons.push_back({at(24, 0), 1, 5, format::kActionWindow, arg});
  s.actions = std::move(actions);
  return s;
}

// Where a window lands once its record has been clamped and defaulted.
struct Geometry {
  // page counts from 1. The skips are how many source columns and lines lie left of and above the
  // window's first cell, so they double as 0-based positions in the page.
  int page, skip_cols, skip_rows, rows, cols;
  // A byte offset into the screen, two bytes a cell, naming the first text cell and not the
  // frame's corner. 0xA2 is 162, so cell 81: row 1, column 1.
  uint16_t offset;
  Attr text, frame;
};

// What the screen shows with window `g` over `base`, worked out cell by cell
// (runs continue linearly; nothing past the last cell). Lines past the
// document's last page are blank.
ScreenBuffer with_window(ScreenBuffer s, const Geometry& g) {
  // s is this function's own copy, so drawing into it leaves the caller's screen as it was.
  auto put = [&](int cell, char ch, Attr a) {
    // Cells off the screen are dropped one at a time while the rest of the window is still drawn.
    // With offset 0xF9E the first text cell is 1999, the last on the screen, and the remaining
    // text falls away.
    if (cell < 0 || cell >= kScreenRows * kScreenCols) return;
    s.bytes[2 * cell] = static_cast<uint8_t>(ch);
    s.bytes[2 * cell + 1] = a;
  };
  const int first = g.offset / 2;
  for (int r = 0; r < g.rows; ++r) {
    // A line number counted through the whole document, so a window that runs off the bottom of
    // its page goes on with the first line of the next one.
    const int line = (g.page - 1) * format::kLinesPerPage + g.skip_rows + r;
    for (int j = 0; j < g.cols; ++j) {
      const int col = g.skip_cols + j;
      // Source columns past 79 are blank, not taken from the following line. Skipping 78 columns
      // in a window 30 wide shows columns 78 and 79, then 28 blanks.
      const char ch = line < kPages * format::kLinesPerPage && col < kScreenCols
                          ? source_char(line / format::kLinesPerPage + 1, line % format::kLinesPerPage, col)
                          : ' ';
      // No wrap at the right edge is worked out separately: in a window at row 5, column 70, the
      // eleventh character is cell 480, which is row 6, column 0.
      put(first + kScreenCols * r + j, ch, g.text);
    }
  }
  // One row up and one cell left of the text, again in linear cells. For text at row 5, column 0
  // this is 400 - 81 = 319, so the corner stands at row 3, column 79. The widest window, 78
  // columns, has a frame of exactly 80 cells, so one row's right edge never lands on the next
  // row's left edge.
  const int top_left = first - kScreenCols - 1, h = g.rows + 2, w = g.cols + 2;
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      const bool top = i == 0, bottom = i == h - 1, left = j == 0, right = j == w - 1;
      char ch;
      if (top || bottom) {
        // Code page 437 bytes, as the screen holds them. Corners are tested before the horizontal,
        // since a corner is also part of the top or bottom row.
        ch = left ? (top ? '\xDA' : '\xC0') : right ? (top ? '\xBF' : '\xD9') : '\xC4';
      } else if (left || right) {
        ch = '\xB3';
      } else {
        continue;
      }
      // The label is 15 characters, in frame columns w - 17 to w - 3, which leaves one horizontal
      // before the corner. At w = 19, so 17 text columns, it fills columns 2 to 16. One column
      // less and the bottom edge is plain.
      if (bottom && w >= 19 && j >= w - 17 && j <= w - 3) ch = "< Pressez Esc >"[j - (w - 17)];
      put(top_left + kScreenCols * i + j, ch, g.frame);
    }
  }
  return s;
}

// The first fields are the record as stored, before clamping; expected is written out by hand
// instead of computed, so that the test does not repeat the viewer's own clamping.
struct WindowCase {
  const char* name;
  uint16_t source_page;
  uint8_t source_column, source_row, rows, cols, attr;
  uint16_t window_offset;
  Geometry expected;
};

// Every field's clamps and defaults, and the geometry at the screen's edges.
// clang-format off
const WindowCase kWindowCases[] = {
    {"plain", 2, 5, 3, 4, 30, 0x30, at(6, 20), {2, 5, 3, 4, 30, at(6, 20), 0x30, 0x38}},
    {"source_page_0_is_the_last", 0, 5, 3, 4, 30, 0x30, at(6, 20), {4, 5, 3, 4, 30, at(6, 20), 0x30, 0x38}},
    {"source_page_past_the_count", 5, 5, 3, 4, 30, 0x30, at(6, 20), {4, 5, 3, 4, 30, at(6, 20), 0x30, 0x38}},
    {"source_page_FFFF", 0xFFFF, 5, 3, 4, 30, 0x30, at(6, 20), {4, 5, 3, 4, 30, at(6, 20), 0x30, 0x38}},
    {"source_column_0_as_1", 2, 0, 3, 4, 30, 0x30, at(6, 20), {2, 1, 3, 4, 30, at(6, 20), 0x30, 0x38}},
    {"source_column_1", 2, 1, 3, 4, 30, 0x30, at(6, 20), {2, 1, 3, 4, 30, at(6, 20), 0x30, 0x38}},
    {"source_column_78", 2, 78, 3, 4, 30, 0x30, at(6, 20), {2, 78, 3, 4, 30, at(6, 20), 0x30, 0x38}},
    {"source_column_79_as_78", 2, 79, 3, 4, 30, 0x30, at(6, 20), {2, 78, 3, 4, 30, at(6, 20), 0x30, 0x38}},
    {"source_column_255_as_78", 2, 255, 3, 4, 30, 0x30, at(6, 20), {2, 78, 3, 4, 30, at(6, 20), 0x30, 0x38}},
    {"source_row_0_as_1", 2, 5, 0, 4, 30, 0x30, at(6, 20), {2, 5, 1, 4, 30, at(6, 20), 0x30, 0x38}},
    {"source_row_23", 2, 5, 23, 4, 30, 0x30, at(6, 20), {2, 5, 23, 4, 30, at(6, 20), 0x30, 0x38}},
    {"source_row_24_as_23", 2, 5, 24, 4, 30, 0x30, at(6, 20), {2, 5, 23, 4, 30, at(6, 20), 0x30, 0x38}},
    {"source_row_200_as_23", 2, 5, 200, 4, 30, 0x30, at(6, 20), {2, 5, 23, 4, 30, at(6, 20), 0x30, 0x38}},
    {"window_rows_0_as_1", 2, 5, 3, 0, 30, 0x30, at(6, 20), {2, 5, 3, 1, 30, at(6, 20), 0x30, 0x38}},
    {"window_rows_23", 2, 5, 3, 23, 30, 0x30, at(1, 1), {2, 5, 3, 23, 30, at(1, 1), 0x30, 0x38}},
    {"window_rows_30_as_23", 2, 5, 3, 30, 30, 0x30, at(1, 1), {2, 5, 3, 23, 30, at(1, 1), 0x30, 0x38}},
    {"window_cols_0_as_1", 2, 5, 3, 4, 0, 0x30, at(6, 20), {2, 5, 3, 4, 1, at(6, 20), 0x30, 0x38}},
    {"window_cols_78", 2, 5, 3, 4, 78, 0x30, at(1, 1), {2, 5, 3, 4, 78, at(1, 1), 0x30, 0x38}},
    {"window_cols_79_as_78", 2, 5, 3, 4, 79, 0x30, at(1, 1), {2, 5, 3, 4, 78, at(1, 1), 0x30, 0x38}},
    {"window_cols_200_as_78", 2, 5, 3, 4, 200, 0x30, at(1, 1), {2, 5, 3, 4, 78, at(1, 1), 0x30, 0x38}},
    {"window_cols_17_labeled", 2, 5, 3, 4, 17, 0x30, at(6, 20), {2, 5, 3, 4, 17, at(6, 20), 0x30, 0x38}},
    {"window_cols_16_unlabeled", 2, 5, 3, 4, 16, 0x30, at(6, 20), {2, 5, 3, 4, 16, at(6, 20), 0x30, 0x38}},
    {"offset_0", 2, 5, 3, 4, 30, 0x30, 0, {2, 5, 3, 4, 30, 0xA2, 0x30, 0x38}},
    {"offset_A0_row_1_column_0_as_A2", 2, 5, 3, 4, 30, 0x30, 0xA0, {2, 5, 3, 4, 30, 0xA2, 0x30, 0x38}},
    {"offset_A2", 2, 5, 3, 4, 30, 0x30, 0xA2, {2, 5, 3, 4, 30, 0xA2, 0x30, 0x38}},
    {"offset_A3_as_A2", 2, 5, 3, 4, 30, 0x30, 0xA3, {2, 5, 3, 4, 30, 0xA2, 0x30, 0x38}},
    {"offset_A4", 2, 5, 3, 4, 30, 0x30, 0xA4, {2, 5, 3, 4, 30, 0xA4, 0x30, 0x38}},
    {"odd_offset_as_even", 2, 5, 3, 4, 30, 0x30, at(6, 20) + 1, {2, 5, 3, 4, 30, at(6, 20), 0x30, 0x38}},
    {"offset_F9E_last_cell", 2, 5, 3, 4, 30, 0x30, 0xF9E, {2, 5, 3, 4, 30, 0xF9E, 0x30, 0x38}},
    {"offset_F9F_as_F9E", 2, 5, 3, 4, 30, 0x30, 0xF9F, {2, 5, 3, 4, 30, 0xF9E, 0x30, 0x38}},
    {"offset_FA0_as_A2", 2, 5, 3, 4, 30, 0x30, 0xFA0, {2, 5, 3, 4, 30, 0xA2, 0x30, 0x38}},
    {"offset_FFFF_as_A2", 2, 5, 3, 4, 30, 0x30, 0xFFFF, {2, 5, 3, 4, 30, 0xA2, 0x30, 0x38}},
    {"attr_equal_colours_as_07", 2, 5, 3, 4, 30, 0x44, at(6, 20), {2, 5, 3, 4, 30, at(6, 20), 0x07, 0x0F}},
    {"attr_bright_blinking", 2, 5, 3, 4, 30, 0x9F, at(6, 20), {2, 5, 3, 4, 30, at(6, 20), 0x17, 0x1F}},
    {"runs_past_column_79", 2, 5, 3, 4, 20, 0x30, at(5, 70), {2, 5, 3, 4, 20, at(5, 70), 0x30, 0x38}},
    {"frame_from_column_0", 2, 5, 3, 4, 20, 0x30, at(5, 1), {2, 5, 3, 4, 20, at(5, 1), 0x30, 0x38}},
    {"text_at_column_0", 2, 5, 3, 4, 20, 0x30, at(5, 0), {2, 5, 3, 4, 20, at(5, 0), 0x30, 0x38}},
    {"frame_past_the_last_cell", 4, 1, 1, 23, 78, 0x30, 0xF9E, {4, 1, 1, 23, 78, 0xF9E, 0x30, 0x38}},
    {"frame_past_the_bottom", 2, 5, 3, 10, 30, 0x30, at(20, 40), {2, 5, 3, 10, 30, at(20, 40), 0x30, 0x38}},
    {"into_the_next_page", 3, 5, 20, 10, 30, 0x30, at(6, 20), {3, 5, 20, 10, 30, at(6, 20), 0x30, 0x38}},
    {"past_the_last_page", 4, 5, 20, 23, 30, 0x30, at(1, 1), {4, 5, 20, 23, 30, at(1, 1), 0x30, 0x38}},
};
// clang-format on


class WindowRecordTest : public testing::TestWithParam<WindowCase> {};

// The page before Enter is the background for the expected picture. Comparing whole screens
// therefore also proves that nothing outside the window and its frame changed.
TEST_P(WindowRecordTest, ClampsAndDraws) {
  const WindowCase& c = GetParam();
  const ImageSpec spec = window_document({window_record(
      c.source_page, c.source_column, c.source_row, c.rows, c.cols, c.attr, c.window_offset)});
  Play page(spec, "");
  Play shown(spec, "Enter");
  ASSERT_TRUE(page.ok() && shown.ok());
  EXPECT_EQ(shown.screen(), with_window(page.screen(), c.expected));
  EXPECT_EQ(shown.platform().last_wait, Wait::kEsc);
  // The window must be left with the display switched on again, not just drawn correctly in
  // memory.
  EXPECT_TRUE(shown.console().video.display_active);
}

// The case names become part of the test names, so they must be unique and keep to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Windows, WindowRecordTest, testing::ValuesIn(kWindowCases),
                         [](const testing::TestParamInfo<WindowCase>& i) {
                           return std::string(i.param.name);
                         });

// Cells of one row as glyphs, from column c0 to c1.
std::string glyphs(const ScreenBuffer& s, int row, int c0, int c1) {
  // Both end columns are included. The result is UTF-8, where a frame glyph takes several bytes,
  // so compare it as a whole and do not index it by column.
  std::string bytes;
  for (int c = c0; c <= c1; ++c) bytes += static_cast<char>(s.ch(row, c));
  return cp437_to_utf8(bytes);
}

// Two text rows from row 5 put the bottom edge on row 7. Text from column 20 puts the left corner
// at column 19 and the right one at 19 + cols + 1, column 37 for a width of 17.
TEST(WindowFrame, LabelEndsOneHorizontalBeforeTheCorner) {
  struct Case {
    uint8_t cols;
    const char* bottom;  // frame columns 19 on
  };
  const Case cases[] = {
      {17, "└─< Pressez Esc >─┘"},
      {16, "└────────────────┘"},
      {1, "└─┘"},
      {30, "└──────────────< Pressez Esc >─┘"},
  };
  for (const Case& c : cases) {
    // A uint8_t would be traced as a character; as an int the width shows as a number.
    SCOPED_TRACE(int{c.cols});
    Play shown(window_document({window_record(2, 1, 1, 2, c.cols, 0x30, at(5, 20))}), "Enter");
    EXPECT_EQ(glyphs(shown.screen(), 7, 19, 19 + c.cols + 1), c.bottom);
    EXPECT_EQ(shown.attr(7, 19 + c.cols + 1), 0x38);
  }
}

// Windows onto a page of hand-written lines, for the skipped columns.
std::string window_rows(const std::vector<std::string>& lines, uint8_t skip, uint8_t cols,
                        int rows) {
  // Source row 1 is the first that a record can ask for, so row 0 of page 2 cannot be shown. The
  // "title" line fills it, and lines[0] lands in the window's first row, at row 3, column 10.
  ImageSpec spec = window_document(
      {window_record(2, skip, 1, static_cast<uint8_t>(rows), cols, 0x30, at(3, 10))});
  std::vector<std::string> page2 = {"title"};
  page2.insert(page2.end(), lines.begin(), lines.end());
  // Replaces the generated text but keeps four pages, two of them empty, to agree with the page
  // count and blocks already set.
  spec.text = page_text({"page 1"}) + page_text(page2) + page_text({}) + page_text({});
  Play shown(spec, "Enter");
  std::string out;
  for (int r = 0; r < rows; ++r) {
    // The bar marks where a row ends, so trailing blanks count in the comparison.
    out += glyphs(shown.screen(), 3 + r, 10, 10 + cols - 1) + "|";
    // Blanks are checked too: the fill attribute has to reach the end of the row even where the
    // source line is short.
    for (int c = 10; c < 10 + cols; ++c) EXPECT_EQ(shown.attr(3 + r, c), 0x30) << r << "," << c;
  }
  return out;
}

// A TAB brings the count of columns still to go down to the next lower multiple of 8: 10 becomes
// 8, 9 becomes 8, 8 becomes 0 and 3 becomes 0. The same count runs over the window's width once
// the skip is done, so in a 20-wide row a leading TAB goes from 20 to 16 and writes 4 spaces.
TEST(WindowSkippedColumns, TabStopsCountFromTheColumnsLeftToSkip) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    uint8_t skip, cols;
    std::string shown;  // each window row, then '|'
  };
  const std::vector<Case> cases = {
      // 10 to skip: the TAB goes down to 8, eight more characters follow.
      {"tab first, skip 10", {"\t01234567ABCDEFGH"}, 10, 8, "ABCDEFGH|"},
      // 3 to skip: the TAB takes them all.
      {"tab first, skip 3", {"\tXYZ"}, 3, 8, "XYZ     |"},
      // From 8 left the TAB takes all 8, though it stands at column 2.
      {"tab after 2, skip 10", {"ab\tcdefghijkl"}, 10, 8, "cdefghij|"},
      // 9 left: a TAB takes 1, the next one 8.
      {"two tabs, skip 9", {"\t\tABC"}, 9, 8, "ABC     |"},
      {"cr takes no column", {"a\rbcdefgh"}, 2, 4, "cdef|"},
      // Too short for the skip: blank row, and the next row shows the next line.
      {"short line", {"short", "0123456789abcdef"}, 10, 6, "      |abcdef|"},
      {"line as long as the skip", {"abc", "0123456789"}, 3, 4, "    |3456|"},
      {"empty line", {"", "0123"}, 1, 3, "   |123|"},
      // In a run of 20 a TAB writes 4 spaces.
      {"tab after the skip, 20 wide", {"x\tHELLO"}, 1, 20, "    HELLO           |"},
      {"line cut at the window", {"x0123456789", "yABC"}, 1, 4, "0123|ABC |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One window row for each source line, so a line that spilled into the next row, or was
    // swallowed by the skip, would shift the rows after it.
    const int rows = static_cast<int>(c.lines.size());
    EXPECT_EQ(window_rows(c.lines, c.skip, c.cols, rows), c.shown);
  }
}

TEST(WindowSource, PastTheTextAreaShowsBlankRows) {
  // No empty lines behind the last page, and a text area that ends on
  // its last LF: rows past it still show blanks, not what lies behind.
  ImageSpec spec = window_document({window_record(4, 1, 23, 23, 10, 0x30, at(1, 1))});
  // The loop that follows pads the text to a multiple of 16 bytes. It inserts ahead of the last
  // two bytes, so the text still ends the way it did.
  spec.trailing_lines = false;
  while (spec.text.size() % 16 != 0) spec.text.insert(spec.text.size() - 2, "z");
  Play page(spec, "");
  Play shown(spec, "Enter");
  ASSERT_TRUE(page.ok() && shown.ok());
  EXPECT_EQ(shown.screen(),
            with_window(page.screen(), {4, 1, 23, 23, 10, at(1, 1), 0x30, 0x38}));
}

// The document has one record, so 0, 2 and 0xFFFF name none. The button press still enters the
// wait for Esc, with the page unchanged under it.
TEST(WindowWait, RefusedRecordLeavesThePageAndWaitsForEsc) {
  for (const uint16_t arg : {uint16_t{0}, uint16_t{2}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(arg);
    const ImageSpec spec = window_document({window_record(2, 1, 1, 3, 20, 0x30, at(5, 5))}, arg);
    Play page(spec, "");
    // The keys come both as a group typed ahead, in brackets, and singly. In the main loop "q"
    // would quit and Enter would press the button again.
    Play waiting(spec, R"(Enter ["q" Down] Enter)");
    EXPECT_EQ(waiting.screen(), page.screen());
    EXPECT_EQ(waiting.platform().last_wait, Wait::kEsc);
    EXPECT_FALSE(waiting.viewer().ended);
    EXPECT_FALSE(waiting.console().mouse_view().shown);
    // The Esc ends the wait; it is not a step back (which would beep here).
    Play after(spec, R"(Enter "q" Esc)");
    // Back in the main loop, with the mouse pointer shown again; the wait had hidden it.
    EXPECT_EQ(after.platform().last_wait, Wait::kMain);
    EXPECT_EQ(after.beeps(), 0);
    EXPECT_TRUE(after.console().mouse_view().shown);
    EXPECT_EQ(after.screen(), page.screen());
  }
}

TEST(WindowWait, OnlyEscOrTheRightButtonCloses) {
  ImageSpec spec = window_document({window_record(2, 1, 1, 3, 20, 0x30, at(5, 5))});
  // These flags let PgDn turn the page in the main loop, so a PgDn that leaked out of the wait
  // would show up in current_page.
  spec.blocks[0].scroll_flags = 3;
  // A second target for leaks: Down could select this button, and the clicks at 20,1 aim at it.
  // Pressing it would go to page 3.
  spec.blocks[0].buttons.push_back({at(20, 0), 1, 5, format::kActionGotoPage, 3});
  Play page(spec, "");
  Play window(spec, "Enter");
  // The blanks at both ends matter, because the string is joined directly to "Enter" before it and
  // to the closing key after it.
  const std::string ignored =
      R"( "qQ" Enter Down PgDn F1 F2 F3 [End Enter] click@20,1 click@20,1 middle@1,1 both@1,1 )";
  Play still(spec, "Enter" + ignored);
  EXPECT_EQ(still.screen(), window.screen());
  EXPECT_EQ(still.platform().last_wait, Wait::kEsc);
  EXPECT_FALSE(still.viewer().ended);
  EXPECT_FALSE(still.console().mouse_view().shown);
  EXPECT_EQ(still.state().current_page, 1);
  EXPECT_EQ(still.state().current_button, 1);
  EXPECT_EQ(still.beeps(), 0);

  // The ignored input is played again before closing, to show that none of it was kept and acted
  // on once the main loop resumes.
  for (const char* close : {"Esc", "right@10,10"}) {
    SCOPED_TRACE(close);
    Play closed(spec, "Enter" + ignored + close);
    EXPECT_EQ(closed.screen(), page.screen());
    EXPECT_EQ(closed.platform().last_wait, Wait::kMain);
    EXPECT_TRUE(closed.console().mouse_view().shown);
    EXPECT_EQ(closed.state().current_page, 1);
    // Opening and closing a window is not a page visit, so it leaves no entry to step back to.
    EXPECT_EQ(closed.history(), "");
    EXPECT_EQ(closed.beeps(), 0);
  }
}

// --- The help window ------------------------------------------------------

// Columns 10-48 of rows 2-22.
const char* const kHelpPicture[] = {
    " ╔═══════════════════════════════════╗ ", " ║               AIDE                ║ ",
    " ╟──────┬────────────────────────────╢ ", " ║  F1  │ affiche cette fenêtre      ║ ",
    " ║  F2  │ passe à la page Sommaire   ║ ", " ║  F3  │ recherche d'une expression ║ ",
    " ║  F4  │ poursuivre la recherche    ║ ", " ║  F5  │ couleurs initiales         ║ ",
    " ║  F6  │ modifie couleur lettres    ║ ", " ║  F7  │ modifie couleur fond       ║ ",
    " ║  F8  │ intensité forte / faible   ║ ", " ║      │                            ║ ",
    " ║ ↑↓→← │ change le bouton           ║ ", " ║ ◄─┘  │ presse le bouton           ║ ",
    " ║ PgUp │ page précédente            ║ ", " ║ PgDn │ page suivante              ║ ",
    " ║      │ (si l'ascenseur le permet) ║ ", " ║ Esc  │ retour en arrière          ║ ",
    " ║      │                            ║ ", " ║  Q   │ Quitter l'hypertexte       ║ ",
    " ╚══════╧════════════< Pressez Esc >═╝ ",
};
// The same cells: F the fill attribute, K the frame's (fill XOR 0x08).
const char* const kHelpAttrs[] = {
    "FKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKF", "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF",
    "FKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF", "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF",
    "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF", "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF",
    "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF", "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF",
    "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF", "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF",
    "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF", "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF",
    "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF", "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF",
    "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF", "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF",
    "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF", "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF",
    "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF", "FKKKKKKKFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKF",
    "FKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKF",
};

struct HelpCase {
  const char* name;
  // Page 2's value counts only in the case that turns the page first; the others open the help
  // from page 1.
  uint8_t help_attr_page1, help_attr_page2;
  // The final F1 must be the one that opens the help: the test cuts the script there to get the
  // screen underneath.
  const char* script;  // ends with the help window shown
  Attr fill, frame;
};

// The fill loses the bright and blink bits, and the frame is the fill with the bright bit flipped:
// 0xFE gives 0x76 and 0x7E. Equal colours, as in 0x00, fall back to 0x07. The user's colour
// changes come on top: F6 makes 0x36 into 0x37, and F8 makes the fill bright, 0x3E, which turns
// the frame dim, 0x36.
const HelpCase kHelpCases[] = {
    {"attr_36", 0x36, 0x36, "F1", 0x36, 0x3E},
    {"attr_00", 0x00, 0x00, "F1", 0x07, 0x0F},
    {"attr_bright_blinking", 0xFE, 0x36, "F1", 0x76, 0x7E},
    {"after_F6", 0x36, 0x36, "F6 F1", 0x37, 0x3F},
    {"after_F8", 0x36, 0x36, "F8 F1", 0x3E, 0x36},
    {"on_the_next_page", 0x36, 0x1C, "PgDn F1", 0x14, 0x1C},
    {"over_a_window", 0x36, 0x36, R"(Enter ["q"] Esc F1)", 0x36, 0x3E},
};

ImageSpec help_document(const HelpCase& c) {
  // With its frame this window covers rows 1 to 22, more than the whole help area, so anything
  // left over from it would show in or around the help. Just the "over_a_window" case opens it.
  ImageSpec spec = window_document({window_record(2, 1, 1, 20, 70, 0x30, at(2, 5))});
  for (LinkBlockSpec& b : spec.blocks) b.scroll_flags = 3;
  spec.blocks[0].help_attr = c.help_attr_page1;
  spec.blocks[1].help_attr = c.help_attr_page2;
  return spec;
}


class HelpWindowTest : public testing::TestWithParam<HelpCase> {};

TEST_P(HelpWindowTest, CellsAndAttributes) {
  const HelpCase& c = GetParam();
  const ImageSpec spec = help_document(c);
  // rfind takes the last F1, so "PgDn F1" leaves "PgDn " and a bare "F1" leaves an empty script.
  // Colour and page changes ahead of it stay in the comparison screen.
  const std::string before = std::string(c.script).substr(0, std::string(c.script).rfind("F1"));
  Play page(spec, before);
  Play shown(spec, c.script);
  ASSERT_TRUE(page.ok() && shown.ok());
  for (int r = 0; r < kScreenRows; ++r) {
    for (int col = 0; col < kScreenCols; ++col) {
      // Outside the 21 by 39 cells of the help, the page must keep both characters and attributes.
      // ASSERT stops at the first difference, where a misplaced window would otherwise report
      // hundreds.
      if (r < 2 || r > 22 || col < 10 || col > 48) {
        ASSERT_EQ(shown.ch(r, col), page.ch(r, col)) << r << "," << col;
        ASSERT_EQ(shown.attr(r, col), page.attr(r, col)) << r << "," << col;
      } else {
        // The tables start at the help's top left cell, so screen row 2, column 10 is entry
        // [0][0].
        const Attr want = kHelpAttrs[r - 2][col - 10] == 'K' ? c.frame : c.fill;
        EXPECT_EQ(shown.attr(r, col), want) << r << "," << col;
      }
    }
    if (r >= 2 && r <= 22) {
      // Compared a row at a time because the expected picture is UTF-8 and its bytes do not line
      // up with columns.
      EXPECT_EQ(glyphs(shown.screen(), r, 10, 48), kHelpPicture[r - 2]);
    }
  }
  EXPECT_EQ(shown.platform().last_wait, Wait::kEsc);
  EXPECT_FALSE(shown.console().mouse_view().shown);
  EXPECT_TRUE(shown.console().video.display_active);

  // Esc brings back the page, with nothing else changed.
  Play closed(spec, std::string(c.script) + R"( [Down "q" F2] Esc)");
  // The keys typed while the help was up would move the selection, quit or go to the summary page
  // if they reached the main loop. The page must also come back in the colours chosen before F1.
  EXPECT_EQ(closed.screen(), page.screen());
  EXPECT_EQ(closed.state().current_page, page.state().current_page);
  EXPECT_EQ(closed.state().current_button, page.state().current_button);
  EXPECT_EQ(closed.viewer().colours.colour_offset, page.viewer().colours.colour_offset);
  EXPECT_EQ(closed.viewer().colours.intensity_toggle, page.viewer().colours.intensity_toggle);
  EXPECT_EQ(closed.history(), page.history());
  EXPECT_EQ(closed.platform().last_wait, Wait::kMain);
  EXPECT_TRUE(closed.console().mouse_view().shown);
}

INSTANTIATE_TEST_SUITE_P(Help, HelpWindowTest, testing::ValuesIn(kHelpCases),
                         [](const testing::TestParamInfo<HelpCase>& i) {
                           return std::string(i.param.name);
                         });

// Checks the raw bytes on the screen. The picture comparison goes through cp437_to_utf8, so it
// depends on that conversion being right, above all for arrows, which sit among the control codes.
TEST(HelpWindow, TextBytesInCodePage437) {
  Play shown(window_document({}), "F1");
  struct Cell {
    int row, col;
    uint8_t ch;
  };
  // Positions follow from the picture: the divider is at column 18 and the text starts at column
  // 20, so in "affiche cette fenêtre" on row 5 the ê falls on column 37.
  const Cell cells[] = {
      {14, 13, 0x18}, {14, 14, 0x19}, {14, 15, 0x1A}, {14, 16, 0x1B},  // the arrows
      {15, 13, 0x11}, {15, 14, 0xC4}, {15, 15, 0xD9},                  // Enter
      {5, 37, 0x88},  {6, 26, 0x85},  {12, 28, 0x82}, {16, 27, 0x82}, {16, 29, 0x82},
      {19, 34, 0x8A}, {4, 18, 0xC2},  {22, 18, 0xCF}, {4, 11, 0xC7},  {4, 47, 0xB6},
  };
  for (const Cell& c : cells) EXPECT_EQ(shown.ch(c.row, c.col), c.ch) << c.row << "," << c.col;
  // The divider also runs through the two blank rows, 13 and 20. Its ends on rows 4 and 22 are
  // other bytes, checked in the list.
  for (int r = 5; r <= 21; ++r) EXPECT_EQ(shown.ch(r, 18), 0xB3) << r;
}

// --- Through the folio binary ---------------------------------------------

std::string run_play(const ImageSpec& spec, const std::string& args) {
  // Calls reuse one file name. That works because a call does not return until its child process
  // has finished.
  const std::string path = test::process_dir() + "/windows.fol";
  const std::vector<uint8_t> bytes = write_image(spec);
  test::write_file(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  // The command goes through the shell: args is pasted in unchanged, so callers must quote scripts
  // that contain spaces, and the path, which is not quoted, must contain none.
  const std::string cmd = std::string(FOLIO_BINARY) + " play " + args + " " + path;
  FILE* f = popen(cmd.c_str(), "r");
  // An empty result makes the caller's searches for expected text fail, so a command that could
  // not be started does not pass unnoticed.
  if (f == nullptr) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // pclose waits for the child and gives its exit status, which is why the output is read to its
  // end first. A bad status marks the test as failed, but the output is still returned for the
  // caller's messages.
  EXPECT_EQ(pclose(f), 0) << cmd;
  return out;
}

TEST(WindowsThroughPlay, HelpWindowText) {
  const std::string out = run_play(window_document({}), "--keys F1 --text");
  EXPECT_NE(out.find("║ ↑↓→← │ change le bouton           ║"), std::string::npos) << out;
  EXPECT_NE(out.find("╚══════╧════════════< Pressez Esc >═╝"), std::string::npos) << out;
}

TEST(WindowsThroughPlay, WindowWaitsForEsc) {
  // 17 columns is the narrowest window with a label, so its complete bottom edge can be searched
  // for as one short string.
  const ImageSpec spec = window_document({window_record(2, 1, 1, 2, 17, 0x30, at(5, 20))});
  // The single quotes are for the shell; the double quotes inside them reach the script parser,
  // which reads "q" as a typed character.
  const std::string shown = run_play(spec, "--keys 'Enter \"q\"'");
  EXPECT_NE(shown.find("\"waiting\": \"esc\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("└─< Pressez Esc >─┘"), std::string::npos) << shown;
  const std::string closed = run_play(spec, "--keys 'Enter \"q\" Esc'");
  EXPECT_NE(closed.find("\"waiting\": \"main\""), std::string::npos) << closed;
  // With the wait back to main, the label must be gone as well, which shows that the page was
  // redrawn over the window.
  EXPECT_EQ(closed.find("Pressez Esc"), std::string::npos) << closed;
}

}  // namespace
}  // namespace folio
