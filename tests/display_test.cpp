// Page drawing: the attribute transforms, draw_line's layout of a line, the
// painting of buttons and scroll arrows.
#include <gtest/gtest.h>

#include "display/display.h"
#include "support/play.h"

namespace folio {
namespace {

using test::Play;

// One row gives three inputs, `a` and the two colour settings, and the four attributes expected
// from them. In {0x17, 0x01, 0x00, 0x10} the foreground 7 plus 1 wraps to 0 without a carry into
// the background 1. In {0x44, 0x00, 0x00, 0x07} foreground and background are equal, and light
// grey on black takes their place.
struct TransformRow {
  Attr a;
  uint8_t colour_offset;
  uint8_t intensity_toggle;
  Attr normal, normal_button, inverse_colour, inverse_mono;
};

// The worked table of the colour scheme, every value of it.
constexpr TransformRow kTransforms[] = {
    {0x17, 0x00, 0x00, 0x17, 0x1F, 0x71, 0x70}, {0x1F, 0x00, 0x00, 0x17, 0x1F, 0x71, 0x70},
    {0x31, 0x00, 0x00, 0x31, 0x39, 0x13, 0x70}, {0x70, 0x00, 0x00, 0x70, 0x78, 0x07, 0x07},
    {0x44, 0x00, 0x00, 0x07, 0x0F, 0x70, 0x70}, {0x17, 0x01, 0x00, 0x10, 0x18, 0x01, 0x70},
    {0x17, 0x10, 0x08, 0x2F, 0x27, 0x7A, 0x78}, {0x71, 0x06, 0x00, 0x07, 0x0F, 0x70, 0x70},
};

// A page in text attribute `text` with two buttons below row 0: button 1
// (current) on row 3, button 2 on row 5.
ImageSpec two_buttons_in(Attr text) {
  ImageSpec s;
  s.text = page_text({"title", "body"});
  s.page_count = 1;
  s.blocks = {{text, 0x31, 0, 0x36, {{at(3, 10), 1, 4, 0, 0}, {at(5, 10), 1, 4, 0, 0}}}};
  return s;
}

// The colour keys that take the reader's colours from the start to `c`.
std::string colour_keys(const ColourState& c) {
  std::string keys;
  for (int i = 0; i < (c.colour_offset & 0x07); ++i) keys += "F6 ";
  for (int i = 0; i < (c.colour_offset >> 4); ++i) keys += "F7 ";
  if (c.intensity_toggle) keys += "F8";
  return keys;
}

TEST(Colours, WorkedTable) {
  for (const TransformRow& r : kTransforms) {
    SCOPED_TRACE(testing::Message() << std::hex << "a=0x" << int{r.a} << " offset=0x"
                                    << int{r.colour_offset} << " toggle=0x" << int{r.intensity_toggle});
    const ColourState c{r.intensity_toggle, r.colour_offset};
    EXPECT_EQ(attr_normal(c, r.a), r.normal);
    EXPECT_EQ(attr_inverse(c, VideoMode::kColour, r.a), r.inverse_colour);
    EXPECT_EQ(attr_inverse(c, VideoMode::kMonochrome, r.a), r.inverse_mono);
    // And as the page shows them, the reader's keys pressed.
    Play colour(two_buttons_in(r.a), colour_keys(c));
    ASSERT_TRUE(colour.ok());
    EXPECT_EQ(colour.attr(1, 0), r.normal);
    EXPECT_EQ(colour.attr(5, 10), r.normal_button);
    EXPECT_EQ(colour.attr(3, 10), r.inverse_colour);
    Play mono(two_buttons_in(r.a), colour_keys(c), {.mono = true});
    EXPECT_EQ(mono.attr(5, 10), r.normal_button);
    EXPECT_EQ(mono.attr(3, 10), r.inverse_mono);
  }
}

TEST(Colours, KeysCycleBackToTheStart) {
  ColourState c;
  for (int i = 0; i < 8; ++i) next_foreground(c);
  EXPECT_EQ(c.colour_offset, 0);
  for (int i = 0; i < 3; ++i) next_foreground(c);
  // Eight steps of a three-bit colour come full circle, so the background is back at 0 and only
  // the three foreground steps remain.
  for (int i = 0; i < 8; ++i) next_background(c);
  EXPECT_EQ(c.colour_offset, 0x03);  // F7 leaves the foreground offset alone
  toggle_intensity(c);
  EXPECT_EQ(c.intensity_toggle, 0x08);
  toggle_intensity(c);
  EXPECT_EQ(c.intensity_toggle, 0x00);
  toggle_intensity(c);
  reset_colours(c);
  EXPECT_EQ(c.colour_offset, 0);
  EXPECT_EQ(c.intensity_toggle, 0);
}

// One page whose row 1 holds `line`; the rest is empty.
ImageSpec one_line(const std::string& line, const std::string& next = "next") {
  ImageSpec s;
  s.text = page_text({"title", line, next});
  s.page_count = 1;
  s.blocks = {{0x17, 0x31, 0, 0x36, {}}};
  return s;
}

struct LineCase {
  const char* name;
  std::string line;
  std::string shown;  // row 1 as text, trailing blanks trimmed
};

// Cuts blanks at the end only: the leading ones that a TAB makes are part of what is tested. A row
// of nothing but blanks becomes the empty string.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(DrawLine, LaysOutTheLine) {
  // Tab stops lie every 8 columns: from column 5 a TAB fills 5 to 7 and the x lands on 8; from
  // column 79 it reaches 80, the end of the row. The string with a NUL gives its length, as a
  // plain literal would end at it.
  const LineCase cases[] = {
      {"exactly 80", std::string(80, 'x'), std::string(80, 'x')},
      {"longer than 80 is cut", std::string(80, 'a') + "bbb", std::string(80, 'a')},
      {"empty", "", ""},
      {"CR takes no column", "a\rb\r\rc", "abc"},
      {"TAB at column 0", "\tx", "        x"},
      {"TAB at column 5", "12345\tx", "12345   x"},
      {"TAB at column 79 ends the row", std::string(79, 'y') + "\tzzz", std::string(79, 'y')},
      {"two TABs", "\t\tx", std::string(16, ' ') + "x"},
      {"control codes are glyphs", std::string("\x18\x01\x1b", 3), "↑☺←"},
      {"NUL shows as a space in the text dump", std::string("a\0b", 3), "a b"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Play p(one_line(c.line), "");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(trimmed(p.row(1)), c.shown);
    EXPECT_EQ(trimmed(p.row(2)), "next");  // exactly one line consumed
  }
}

TEST(DrawLine, EveryCellOfTheRowTakesTheRowsAttribute) {
  Play p(one_line("\tshort"), "");
  for (int col = 0; col < kScreenCols; ++col) {
    EXPECT_EQ(p.attr(0, col), 0x31) << col;
    EXPECT_EQ(p.attr(1, col), 0x17) << col;
  }
  // Column 3 lies in the TAB's span: the cell holds a space, not the TAB's own code.
  EXPECT_EQ(p.ch(1, 3), 0x20);
}

// A button record reads offset, height, width, action kind, action argument; `flags` asks for the
// scroll arrows.
ImageSpec with_buttons(std::vector<ButtonRecord> buttons, uint8_t flags = 0) {
  ImageSpec s;
  s.text = page_text({"title row with some words in it", "body"});
  s.page_count = 1;
  s.blocks = {{0x17, 0x31, flags, 0x36, std::move(buttons)}};
  return s;
}

TEST(Buttons, PaintedByAttributeOnly) {
  // Title 0x31 and text 0x17: normal buttons 0x39 on row 0 and 0x1F below;
  // the selected one 0x13 on row 0 and 0x71 below.
  Play p(with_buttons({{at(3, 10), 1, 4, 1, 1}, {at(0, 2), 2, 3, 1, 1}}), "");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.attr(3, 10), 0x71);  // button 1, current
  EXPECT_EQ(p.attr(3, 13), 0x71);
  EXPECT_EQ(p.attr(3, 14), 0x17);
  EXPECT_EQ(p.attr(0, 2), 0x39);  // button 2 spans rows 0 and 1
  EXPECT_EQ(p.attr(1, 4), 0x1F);
  EXPECT_EQ(p.ch(0, 2), 't');  // characters stay the page's
  Play q(with_buttons({{at(3, 10), 1, 4, 1, 1}, {at(0, 2), 2, 3, 1, 1}}), "Down");
  EXPECT_EQ(q.attr(0, 2), 0x13);
  EXPECT_EQ(q.attr(1, 4), 0x71);
  EXPECT_EQ(q.attr(3, 10), 0x1F);
}

TEST(Buttons, RowsWrapPastColumn79AndOddOffsetsNameTheCell) {
  // Button 1 sits at the origin only to be the current one, so that button 2 shows the normal
  // 0x1F. The odd offset is the attribute byte of cell 5,78; from there 4 cells run through 5,79
  // to 6,0 and 6,1.
  Play p(with_buttons({{at(0, 0), 1, 1, 0, 0}, {static_cast<uint16_t>(at(5, 78) + 1), 1, 4, 1, 1}}),
         "");
  ASSERT_TRUE(p.ok());
  for (auto [r, c] : {std::pair{5, 78}, {5, 79}, {6, 0}, {6, 1}}) EXPECT_EQ(p.attr(r, c), 0x1F) << r << "," << c;
  EXPECT_EQ(p.attr(5, 77), 0x17);
  EXPECT_EQ(p.attr(6, 2), 0x17);
}

TEST(Buttons, LowerNumberShowsInAnOverlapUnlessTheOtherIsCurrent) {
  const std::vector<ButtonRecord> b = {{at(4, 0), 1, 10, 1, 1}, {at(4, 5), 1, 10, 1, 1}};
  Play first(with_buttons(b), "");
  EXPECT_EQ(first.attr(4, 7), 0x71);
  // Button 2 current: its selected attribute shows over button 1 in the overlap.
  Play second(with_buttons(b), "Down");
  EXPECT_EQ(second.attr(4, 7), 0x71);
  EXPECT_EQ(second.attr(4, 2), 0x1F);
  Play back(with_buttons(b), "Down F5");  // a redraw keeps button 2 current
  EXPECT_EQ(back.attr(4, 7), 0x71);
  EXPECT_EQ(back.attr(4, 4), 0x1F);
}

TEST(Buttons, ARectanglePastTheLastCellStopsThere) {
  // 255 cells wide, 25 rows, starting at the last cell: only that cell.
  Play p(with_buttons({{at(24, 79), 25, 255, 1, 1}}), "");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.attr(24, 79), 0x71);
  EXPECT_EQ(p.attr(24, 78), 0x17);
  EXPECT_EQ(p.attr(0, 0), 0x31);
}

TEST(Buttons, RefusedRecordsAreNotPaintedAndLeaveNoAction) {
  // The text buffer has 25 x 80 cells of 2 bytes, 4000 or 0x0FA0 in all, so 0x0F9F is the last
  // valid offset.
  const std::vector<ButtonRecord> b = {
      {0x0FA0, 1, 4, 1, 1},   // offset past the last attribute byte
      {at(2, 0), 1, 0, 1, 1},  // width 0
      {at(3, 0), 0, 4, 1, 1},  // height 0
      {at(4, 0), 26, 4, 1, 1}, // height 26
      {0x0F9F, 1, 1, 16, 0},   // the last cell: valid
  };
  Play p(with_buttons(b), "");
  ASSERT_TRUE(p.ok());
  // Button 1 is current from the start, refused or not; its record asks for action 1, which must
  // not reach the state.
  EXPECT_EQ(p.state().action_kind, 0);
  EXPECT_EQ(p.state().action_arg, 0);
  for (int r = 2; r <= 4; ++r) EXPECT_EQ(p.attr(r, 0), 0x17) << r;
  EXPECT_EQ(p.attr(24, 79), 0x1F);
  Play last(with_buttons(b), "End");
  EXPECT_EQ(last.state().action_kind, 16);
  EXPECT_EQ(last.attr(24, 79), 0x71);
}

TEST(Buttons, PaintingReportsWhatItFoundAndLeavesTheViewerAlone) {
  // Button 1 runs two rows from row 3; button 2's offset lies past the screen.
  Play p(with_buttons({{at(3, 10), 2, 4, 1, 5}, {0x0FA0, 1, 4, 1, 1}}), "");
  ASSERT_TRUE(p.ok());
  Viewer& v = p.session().viewer;
  const ViewerState before = v.state;
  const Focus focus_before = v.console.button_focus;
  struct Row {
    const char* name;
    uint16_t k;
    PaintedButton want;
  };
  const Row rows[] = {
      {"a valid button", 1, {1, 5, {3, 4, 1}}},
      {"a refused record", 2, {0, 0, {-1, -1, 1}}},
      {"no button", 0, {0, 0, {-1, -1, 1}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (const PaintedButton got : {paint_button_normal(v.display, r.k), paint_button_selected(v.display, r.k)}) {
      EXPECT_EQ(got.action_kind, r.want.action_kind);
      EXPECT_EQ(got.action_arg, r.want.action_arg);
      EXPECT_EQ(got.focus.top, r.want.focus.top);
      EXPECT_EQ(got.focus.bottom, r.want.focus.bottom);
      EXPECT_EQ(got.focus.page, r.want.focus.page);
    }
    EXPECT_EQ(v.state.action_kind, before.action_kind);
    EXPECT_EQ(v.state.action_arg, before.action_arg);
    EXPECT_EQ(v.console.button_focus, focus_before);
  }
}

TEST(ScrollArrows, DrawnAsTheFlagsAsk) {
  Play both(with_buttons({}, 3), "");
  // Each of the three glyphs takes 3 bytes in UTF-8, so the last 9 bytes are columns 77 to 79.
  EXPECT_EQ(both.row(0).substr(both.row(0).size() - 9), "│↑│");
  EXPECT_EQ(both.attr(0, 78), 0x13);
  EXPECT_EQ(both.attr(24, 78), 0x71);
  EXPECT_EQ(both.ch(24, 78), 0x19);
  Play none(with_buttons({}, 0), "");
  EXPECT_EQ(none.ch(0, 78), ' ');
  EXPECT_EQ(none.ch(24, 78), ' ');
}

TEST(ScrollArrows, ASelectedButtonOverAnArrowShowsItsAttributeThere) {
  Play p(with_buttons({{at(24, 76), 1, 4, 1, 1}}, 2), "");
  EXPECT_EQ(p.ch(24, 78), 0x19);
  EXPECT_EQ(p.attr(24, 78), 0x71);
  // Column 76 lies outside the arrow's three cells, so this attribute can only come from the
  // button.
  EXPECT_EQ(p.attr(24, 76), 0x71);
}

TEST(Monochrome, SelectedButtonIsReverseVideo) {
  Play p(with_buttons({{at(3, 0), 1, 4, 1, 1}}), "", {.mono = true});
  EXPECT_EQ(p.console().video.viewer_mode, VideoMode::kMonochrome);
  EXPECT_EQ(p.attr(3, 0), 0x70);
  ImageSpec rev = with_buttons({{at(3, 0), 1, 4, 1, 1}});
  rev.blocks[0].text_attr = 0x70;
  Play q(rev, "", {.mono = true});
  EXPECT_EQ(q.attr(3, 0), 0x07);
}

TEST(ColourKeys, RedrawWithTheNewColoursAndKeepTheRest) {
  const ImageSpec s = with_buttons({{at(3, 0), 1, 4, 1, 1}, {at(4, 0), 1, 4, 1, 1}});
  Play p(s, "Down F8");
  EXPECT_EQ(p.state().current_button, 2);
  EXPECT_EQ(p.attr(1, 10), 0x1F);  // text gains intensity
  EXPECT_EQ(p.attr(3, 0), 0x17);   // normal buttons lose it
  // F5 undoes the three colour changes but not the selection, so the screen matches a run with
  // Down alone.
  Play undo(s, "Down F8 F6 F7 F5");
  Play fresh(s, "Down");
  EXPECT_EQ(undo.screen(), fresh.screen());
  Play cycle(s, "F6 F6 F6 F6 F6 F6 F6 F6");
  EXPECT_EQ(cycle.screen(), Play(s, "").screen());
}

}  // namespace
}  // namespace folio
