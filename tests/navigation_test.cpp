// Buttons and page navigation, end to end: the selection keys, pressing,
// the mouse, page turning and the summary page.
#include <gtest/gtest.h>

#include <array>

#include <string>
#include <vector>

#include "support/folio_play.h"
#include "support/play.h"
#include "support/script_case.h"
#include "compiler/image_writer.h"
#include "viewer/viewer.h"

namespace folio {
namespace {

using test::numbered_document;
using test::Outcome;
using test::Play;
using test::PrintTo;

// Colours of the fixtures: rows 1-24 in 0x17, row 0 in 0x31.
constexpr Attr kText = 0x17;
// Both values are expectations for pages whose text attribute is kText, as block() sets it: 0x1F
// is 0x17 with bit 0x08 added, and 0x71 is 0x17 with its hex digits swapped.
constexpr Attr kNormal = 0x1F;    // a button below row 0, painted normal
constexpr Attr kSelected = 0x71;  // the same, painted selected

// The parameters are not in the record's order: the record holds offset, height, width, kind,
// argument, while height comes last here so that one-row buttons can leave it out. button(5, 10,
// 8, 16) is one row of 8 cells with kind 16. Height and width are cut to 8 bits, so neither can
// pass 255.
ButtonRecord button(int row, int col, int width, uint16_t kind = 0, uint16_t arg = 0, int height = 1) {
  return {at(row, col), static_cast<uint8_t>(height), static_cast<uint8_t>(width), kind, arg};
}

// `flags` holds the page-turning permissions: bit 1 lets the reader turn back and bit 2 lets the
// reader turn forward, so 3 allows both and the default 0 makes either turn beep.
LinkBlockSpec block(std::vector<ButtonRecord> buttons, uint8_t flags = 0) {
  LinkBlockSpec b;
  b.text_attr = kText;
  b.title_attr = 0x31;
  b.scroll_flags = flags;
  b.buttons = std::move(buttons);
  return b;
}

// `n` buttons of kind 0 on rows 2, 3, ... at column 0, 5 cells wide.
LinkBlockSpec column_of_buttons(int n) {
  // Button k ends up on row 1 + k, which the tests below use to find its attribute. Up to 23
  // buttons fit before the rows run past row 24.
  std::vector<ButtonRecord> buttons;
  for (int i = 0; i < n; ++i) buttons.push_back(button(2 + i, 0, 5));
  return block(buttons);
}

// Cells whose attribute shows a selected button.
int selected_cells(const Play& p) {
  // This counts cells, not buttons: one selected button 5 cells wide gives 5. Row 0 is left out
  // because it has its own attribute, so kSelected does not describe a button there.
  int n = 0;
  for (int r = 1; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c) n += p.attr(r, c) == kSelected;
  }
  return n;
}

// --- Selection --------------------------------------------------------------

// The setup: how many buttons page 1 has.
using SelectionTest = test::ScriptTest<int>;

// The wanted values are page, current button, beeps and history, in that order; the last number is
// the setup. Buttons count from 1, and 0 means that none is current. "Down Down Down" on three
// buttons goes 1, 2, 3 and back to 1.
const SelectionTest::ParamType kSelectionCases[] = {
    {"start selects the first", "", {1, 1, 0, ""}, 3},
    {"down", "Down", {1, 2, 0, ""}, 3},
    {"right acts as down", "Right", {1, 2, 0, ""}, 3},
    {"down wraps from the last to the first", "Down Down Down", {1, 1, 0, ""}, 3},
    {"up wraps from the first to the last", "Up", {1, 3, 0, ""}, 3},
    {"left acts as up", "Left", {1, 3, 0, ""}, 3},
    {"up from the second", "Down Up", {1, 1, 0, ""}, 3},
    {"end", "End", {1, 3, 0, ""}, 3},
    {"home", "End Home", {1, 1, 0, ""}, 3},
    {"end on the last stays", "End End", {1, 3, 0, ""}, 3},
    {"one button: down", "Down", {1, 1, 0, ""}, 1},
    {"one button: up", "Up", {1, 1, 0, ""}, 1},
    {"one button: home and end", "End Home", {1, 1, 0, ""}, 1},
    {"no buttons: up", "Up", {1, 0, 0, ""}, 0},
    {"no buttons: down", "Down", {1, 0, 0, ""}, 0},
    {"no buttons: home", "Home", {1, 0, 0, ""}, 0},
    {"no buttons: end", "End", {1, 0, 0, ""}, 0},
    {"no buttons: enter", "Enter", {1, 0, 0, ""}, 0},
    {"no buttons: click on the page", "click@10,10", {1, 0, 0, ""}, 0},
};

TEST_P(SelectionTest, MovesAndPaintsTheSelection) {
  const int buttons = GetParam().setup;
  const uint16_t selected = GetParam().want.button;
  const ImageSpec spec = numbered_document(2, column_of_buttons(buttons));
  play(spec, [&](const Play& p) {
    // Button k lies on row 1 + k, so button 3 is read at row 4. Checking each button, not just the
    // current one, also catches an old selection that was not painted back to normal. With no
    // buttons the loop does not run.
    for (int k = 1; k <= buttons; ++k) {
      EXPECT_EQ(p.attr(1 + k, 0), k == selected ? kSelected : kNormal) << "button " << k;
    }
    // With fewer than two buttons nothing can visibly change.
    if (buttons < 2) {
      // An empty script gives the page as first drawn. With one button, Down and Up wrap to that
      // same button, so even a repaint has to leave the same bytes.
      EXPECT_EQ(p.screen(), Play(spec, "").screen());
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Navigation, SelectionTest, testing::ValuesIn(kSelectionCases),
                         test::case_name);

// Calls the selection handler directly on an open session, so that the screen can be marked
// beforehand and compared byte for byte afterwards.
TEST(Navigation, SelectingRepaintsOnlyTheTwoButtonsAttributes) {
  // Two buttons of two rows each; button 2 also passes column 79.
  const ImageSpec spec = numbered_document(
      1, block({button(3, 10, 6, 0, 0, 2), button(8, 76, 8, 0, 0, 2), button(20, 0, 3)}));
  Play p(spec, "");
  ASSERT_TRUE(p.ok());
  Viewer& v = p.session().viewer;
  // Something on the screen that a redraw would wipe out.
  ScreenBuffer& screen = p.session().console.screen;
  // A cell is two bytes, the character and then its attribute, so this writes a character only.
  // Row 15 is clear of the three buttons, which lie on rows 3-4, 8-9 and 20.
  screen.bytes[at(15, 40)] = '#';
  // The copy has to be taken after the mark is written and before the handler runs, or the
  // comparison would not show whether the mark survived.
  const ScreenBuffer before = screen;

  EXPECT_EQ(select_next_button(v), Flow::kLoop);
  EXPECT_EQ(v.state.current_button, 2);

  // The expected screen is the old one with only attribute bytes replaced: button 1 back to
  // normal, button 2 selected. Characters and button 3 stay as they were.
  ScreenBuffer expected = before;
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 6; ++c) expected.bytes[at(3 + r, 10 + c) + 1] = kNormal;
    // Offsets run on linearly past column 79. For r = 0 the first four cells are columns 76-79 of
    // row 8, and c = 4 gives 1432 + 8 = 1440, which is column 0 of row 9.
    for (int c = 0; c < 8; ++c) expected.bytes[at(8 + r, 76) + 2 * c + 1] = kSelected;
  }
  EXPECT_EQ(screen, expected);
  EXPECT_EQ(v.state.action_kind, 0);
}

// Button numbers must be kept in more than 8 bits: cut to a byte, 300 would become 44 and 256
// would become 0, the value for no button.
TEST(Navigation, SelectionCountsBeyond255Buttons) {
  // 300 one-cell buttons, one a cell from row 1 on.
  std::vector<ButtonRecord> many;
  // Button i + 1 sits i cells after the start of row 1. For the click at row 4, column 15, i is 3
  // * 80 + 15 = 255, which is button 256. The 300 cells end at row 4, column 59.
  for (int i = 0; i < 300; ++i) many.push_back({static_cast<uint16_t>(at(1, 0) + 2 * i), 1, 1, 0, 0});
  const ImageSpec spec = numbered_document(1, block(many));
  struct {
    const char* script;
    uint16_t button;
  } cases[] = {{"Up", 300}, {"Up Up", 299}, {"End Up", 299}, {"End Down", 1},
               {"Home Up Down", 1}, {"click@4,15", 256}, {"click@4,15 Up", 255}};
  for (const auto& c : cases) {
    Play p(spec, c.script);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.state().current_button, c.button) << c.script;
  }
}

TEST(Navigation, SelectionWrapsOnAPageOf65535Buttons) {
  // 65535 is the largest count that 16 bits hold, so one step past the last button overflows to 0
  // and has to come out as button 1. The records are identical and share one cell, since only the
  // count matters here.
  const ImageSpec spec = numbered_document(1, block(std::vector<ButtonRecord>(65535, {at(1, 0), 1, 1, 0, 0})));
  struct {
    const char* script;
    uint16_t button;
  } cases[] = {{"End Down", 1}, {"Up", 65535}, {"Up Down", 1}, {"End Up", 65534}};
  for (const auto& c : cases) {
    Play p(spec, c.script);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.state().current_button, c.button) << c.script;
  }
}

TEST(Navigation, SelectionOnAPageWithoutButtonsChangesNothing) {
  // The 16-bit steps give 0xFFFF and 1; with no buttons neither is taken.
  Play p(numbered_document(1), "");
  ASSERT_TRUE(p.ok());
  Viewer& v = p.session().viewer;
  const ScreenBuffer before = p.screen();
  // The four handlers share one signature and are called without any key handling in between, so
  // each one has to cope with an empty page by itself.
  for (Flow (*handler)(Viewer&) :
       {select_previous_button, select_next_button, select_first_button, select_last_button}) {
    EXPECT_EQ(handler(v), Flow::kLoop);
    EXPECT_EQ(v.state.current_button, 0);
  }
  // One comparison after the four calls is enough, because nothing redraws the page in between and
  // a stray painting by any of them would still stand.
  EXPECT_EQ(p.screen(), before);
  EXPECT_EQ(p.beeps(), 0);
}

// --- Pressing ---------------------------------------------------------------

struct PressCase {
  const char* name;
  // Compared as a whole 16-bit number: 0x0101 has 1 in its low byte but does not act as kind 1.
  uint16_t kind;
  uint16_t arg;
  uint16_t page;  // afterwards
  // When this is set the test returns before it looks at the page, so `page` has no effect in
  // those rows.
  bool ended;
};

// The document has three pages, which makes argument 4 the first one out of range and 3 the last
// valid one. Unknown kinds carry argument 3 so that treating them as a page link would show as a
// move to page 3.
const PressCase kPressCases[] = {
    {"goto page", 1, 3, 3, false},
    {"quit", 16, 0, 1, true},
    {"quit ignores its argument", 16, 7, 1, true},
    {"kind 0", 0, 3, 1, false},
    {"kind 3", 3, 3, 1, false},
    {"kind 4", 4, 3, 1, false},
    {"kind 17", 17, 3, 1, false},
    // Kinds are whole 16-bit values: neither byte alone decides.
    {"kind 0x0101", 0x0101, 3, 1, false},
    {"kind 0x0110", 0x0110, 3, 1, false},
    {"kind 0x1000", 0x1000, 3, 1, false},
    {"goto page 0", 1, 0, 1, false},
    {"goto past the last page", 1, 4, 1, false},
    {"goto page 0xFFFF", 1, 0xFFFF, 1, false},
};

class PressTest : public testing::TestWithParam<PressCase> {};

TEST_P(PressTest, ActsByKind) {
  const PressCase& c = GetParam();
  const ImageSpec spec = numbered_document(3, block({button(5, 10, 8, c.kind, c.arg)}));
  Play p(spec, "Enter");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.viewer().ended, c.ended);
  EXPECT_EQ(p.viewer().exit_code, 0);
  // This holds for refused presses too: a bad page number or an unknown kind is ignored without a
  // sound, unlike a page turn without its flag.
  EXPECT_EQ(p.beeps(), 0);
  if (c.ended) return;
  EXPECT_EQ(p.state().current_page, c.page);
  // Page 1 stands for "refused" in the table. A case that really linked to page 1 would not fit
  // here, because following a link to the page shown adds a history entry.
  if (c.page == 1) {
    // Refused: no history entry, and the page stands as it was.
    EXPECT_EQ(p.history(), "");
    EXPECT_EQ(p.screen(), Play(spec, "").screen());
  } else {
    // A history entry is written as page:button, the place that was left. Here that is page 1 with
    // its button 1 current.
    EXPECT_EQ(p.history(), "1:1");
    // Five characters cover "p3 l1", so this comparison fits one-digit page numbers only.
    EXPECT_EQ(p.row(1).substr(0, 5), "p" + std::to_string(c.page) + " l1");
  }
}

INSTANTIATE_TEST_SUITE_P(Navigation, PressTest, testing::ValuesIn(kPressCases),
                         test::case_name);

TEST(Navigation, QuitEndsWithExitCodeZero) {
  Play p(numbered_document(2, block({button(5, 10, 8, 16, 0)})), "Enter Down");
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p.viewer().ended);
  EXPECT_EQ(p.viewer().exit_code, 0);
  // Nothing read after the end.
  EXPECT_EQ(p.state().current_button, 1);
}

TEST(Navigation, AnInvalidButtonCanBeCurrentButShowsNothingAndDoesNothing) {
  // Button 2 links to page 2 but its record fails validation (height 0).
  const ImageSpec spec = numbered_document(
      2, block({button(2, 0, 5, 1, 2), button(3, 0, 5, 1, 2, 0), button(4, 0, 5, 1, 2)}));
  {
    Play p(spec, "Down");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.state().current_button, 2);
    // Moving on to the invalid button still takes the highlight off button 1, and as button 2 is
    // not painted, no cell shows a selection.
    EXPECT_EQ(selected_cells(p), 0);
    EXPECT_EQ(p.attr(2, 0), kNormal);
    EXPECT_EQ(p.attr(3, 0), kText);  // never painted
    EXPECT_EQ(p.attr(4, 0), kNormal);
    // The record itself has kind 1. The action stays 0 because it is taken over when a valid
    // button is painted as selected, and this is what makes Enter do nothing below.
    EXPECT_EQ(p.state().action_kind, 0);
  }
  {
    Play p(spec, "Down Enter");
    EXPECT_EQ(p.state().current_page, 1);
    EXPECT_EQ(p.history(), "");
    EXPECT_EQ(p.beeps(), 0);
  }
  {
    Play p(spec, "Down Down");  // the arrows pass over it
    EXPECT_EQ(p.state().current_button, 3);
  }
  {
    // Two clicks are needed to tell: if the button could be hit, the first click would select
    // button 2 and the second would follow its link to page 2.
    Play p(spec, "click@3,0 click@3,0");  // never hit
    EXPECT_EQ(p.state().current_button, 1);
    EXPECT_EQ(p.state().current_page, 1);
  }
}

TEST(Navigation, PressActsOnWhatTheLastPaintingLeft) {
  // The record says quit; the values left behind say "go to page 3".
  Play p(numbered_document(3, block({button(5, 10, 8, 16, 0)})), "");
  ASSERT_TRUE(p.ok());
  Viewer& v = p.session().viewer;
  // Confirms that the first drawing took the action from the record, so that the values written
  // next are known to replace it.
  ASSERT_EQ(v.state.action_kind, 16);
  v.state.action_kind = 1;
  v.state.action_arg = 3;
  // The handler changes the page number at once but leaves loading and drawing to its caller,
  // which it asks for through the return value. The screen is therefore not checked here.
  EXPECT_EQ(press_button(v), Flow::kReloadAndDraw);
  EXPECT_EQ(v.state.current_page, 3);
  EXPECT_FALSE(v.ended);
}

TEST(Navigation, PressWithNoCurrentButtonDoesNothing) {
  // current_button 0 wins over whatever action values stand.
  Play p(numbered_document(3), "");
  ASSERT_TRUE(p.ok());
  Viewer& v = p.session().viewer;
  // These values would lead to page 3 if the press looked at them before checking that there is a
  // current button.
  v.state.action_kind = 1;
  v.state.action_arg = 3;
  EXPECT_EQ(press_button(v), Flow::kLoop);
  EXPECT_EQ(v.state.current_page, 1);
}

TEST(Navigation, WindowButtonWaitsForEscWithTheMouseHidden) {
  // Whatever the window shows, the press hides the mouse, waits for Esc (or
  // the right button) and then redraws with the mouse shown again.
  const ImageSpec spec = numbered_document(2, block({button(5, 10, 8, 2, 9)}));
  {
    // After Enter the viewer waits for Esc, so Down and PgDn are consumed without effect and the
    // play ends still in that wait.
    Play p(spec, "Enter Down PgDn");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.platform().last_wait, Wait::kEsc);
    EXPECT_FALSE(p.console().mouse_view().shown);
    EXPECT_EQ(p.state().current_page, 1);
  }
  // "right@" without coordinates presses the right button where the mouse already is. Either way
  // back has to restore the page exactly as first drawn, leave no history entry and make no sound.
  for (const char* back : {"Esc", "right@"}) {
    Play p(spec, std::string("Enter ") + back);
    EXPECT_EQ(p.platform().last_wait, Wait::kMain) << back;
    EXPECT_TRUE(p.console().mouse_view().shown) << back;
    EXPECT_EQ(p.screen(), Play(spec, "").screen()) << back;
    EXPECT_EQ(p.history(), "") << back;
    EXPECT_EQ(p.beeps(), 0) << back;
  }
}

TEST(Navigation, ProgramButtonPutsTheMouseBackWhereItWas) {
  const ImageSpec spec = numbered_document(2, block({button(5, 10, 8, 8, 1)}));
  Play p(spec, "move@20,70 Enter");
  ASSERT_TRUE(p.ok());
  // The mouse position is kept in pixels, 8 to a cell, so column 70 and row 20 are x = 560 and y =
  // 160.
  EXPECT_EQ(p.console().mouse.x, 8 * 70);
  EXPECT_EQ(p.console().mouse.y, 8 * 20);
  EXPECT_TRUE(p.console().mouse_view().shown);
  EXPECT_EQ(p.history(), "");
  // The mouse works again afterwards.
  Play q(numbered_document(2, block({button(5, 10, 8, 8, 1), button(6, 10, 8)})),
         "move@20,70 Enter click@6,12");
  // Button 2 on row 6 can only become current through the click, so this shows that both the
  // position and the clicks are handled again after the program.
  EXPECT_EQ(q.state().current_button, 2);
}

// --- Mouse ------------------------------------------------------------------

// Page 1 of the mouse fixture. Each button leads to its own page (button k
// to page k + 1, a page without buttons), so the page shows which one was
// pressed.
ImageSpec mouse_document() {
  // The records are deliberately not in screen order, and some overlap. Hit testing goes by record
  // number, not by position, so reordering this list changes the results expected in the tests
  // below.
  LinkBlockSpec b = block({
      button(10, 10, 5, 1, 2),                   // 1
      button(5, 10, 5, 1, 3),                    // 2: above button 1 on the screen
      button(12, 10, 10, 1, 4, 2),               // 3: rows 12-13, columns 10-19
      button(13, 15, 10, 1, 5),                  // 4: overlaps 3 on row 13, 15-19
      button(15, 78, 4, 1, 6),                   // 5: columns 78-79 and 0-1 of row 16
      {static_cast<uint16_t>(at(18, 20) + 1), 1, 2, 1, 7},  // 6: odd offset
      button(20, 40, 3, 1, 8, 3),                // 7: rows 20-22
  });
  // Eight pages give each of the seven buttons a target of its own. The last argument limits the
  // buttons to page 1, which is why the cases that follow a link expect current button 0.
  ImageSpec s = numbered_document(8, b, 1);
  return s;
}

using ClickTest = test::ScriptTest<>;

// Button 1 is current at the start, so a single click on it presses, while any other button needs
// one click to select it and a second to press. Steps in brackets arrive together: in
// "[click@13,17 Down]" the click alone would give button 3 and both steps would give 4, so the
// expected 2 shows that only Down counted.
const ClickTest::ParamType kClickCases[] = {
    {"first click selects", "click@5,12", {1, 2, 0, ""}},
    {"second click presses", "click@5,12 click@5,14", {3, 0, 0, "1:2"}},
    {"click on the current button presses", "click@10,14", {2, 0, 0, "1:1"}},
    {"click beside a button does nothing", "click@10,15", {1, 1, 0, ""}},
    {"click at the left of a button does nothing", "click@5,9", {1, 1, 0, ""}},
    {"move over a button does nothing", "move@5,12 move@5,13", {1, 1, 0, ""}},
    {"click after a move selects", "move@5,12 click@", {1, 2, 0, ""}},
    {"drag selects", "drag@5,10", {1, 2, 0, ""}},
    {"drag within the button presses", "drag@5,10 drag@5,11", {3, 0, 0, "1:2"}},
    {"a click selects, a move does not press", "click@5,10 move@5,11", {1, 2, 0, ""}},
    {"lower row of a two-row button", "click@13,11", {1, 3, 0, ""}},
    {"overlap goes to the lower record", "click@13,17", {1, 3, 0, ""}},
    {"beyond the overlap", "click@13,22", {1, 4, 0, ""}},
    {"run passing column 79", "click@16,1", {1, 5, 0, ""}},
    {"run passing column 79 ends", "click@16,2", {1, 1, 0, ""}},
    {"odd offset names its cell", "click@18,20", {1, 6, 0, ""}},
    {"odd offset: second cell", "click@18,21", {1, 6, 0, ""}},
    {"odd offset: no third cell", "click@18,22", {1, 1, 0, ""}},
    {"last row of a three-row button", "click@22,42", {1, 7, 0, ""}},
    {"below a three-row button", "click@23,41", {1, 1, 0, ""}},
    {"a key typed ahead wins and the click is dropped", "[click@5,12 Down]", {1, 2, 0, ""}},
    {"a click typed ahead of a key is dropped too", "[click@13,17 Down]", {1, 2, 0, ""}},
};

TEST_P(ClickTest, SelectsThenPresses) { play(mouse_document()); }

INSTANTIATE_TEST_SUITE_P(Navigation, ClickTest, testing::ValuesIn(kClickCases),
                         test::case_name);

TEST(Navigation, HitTestWalksTheRecordsInOrder) {
  Play p(mouse_document(), "");
  ASSERT_TRUE(p.ok());
  Viewer& v = p.session().viewer;
  struct {
    int row, col;
    uint16_t hit;
  } cells[] = {{10, 10, 1}, {5, 14, 2}, {12, 19, 3}, {13, 15, 3}, {13, 24, 4}, {15, 79, 5},
               {16, 0, 5},  {18, 20, 6}, {20, 40, 7}, {21, 42, 7}, {0, 0, 0},  {24, 79, 0}};
  for (const auto& c : cells) {
    // This points at the last pixel of the cell, which must still count as that cell: column 79
    // gives x = 639, and 639 / 8 is 79 again.
    v.console.mouse_event_handler(0, static_cast<uint16_t>(8 * c.col + 7), static_cast<uint16_t>(8 * c.row + 7));
    EXPECT_EQ(hit_test(v), c.hit) << "row " << c.row << ", column " << c.col;
  }
}

// claim_button_cells (what check's overlaps and the static site's links
// read) against the viewer's own hit test, cell by cell, over buttons that
// overlap, run on past column 79 or the last cell, overlap themselves, or
// are refused yet lie over others.
TEST(Navigation, EveryCellOwnerIsTheButtonAClickHits) {
  ImageSpec tangled = mouse_document();
  std::vector<ButtonRecord>& more = tangled.blocks[0].buttons;
  // Inserting at the front moves every other button up by one, so the former button 2 is now
  // button 3. The refused record has the lowest number and would win each cell it covers if it
  // were not skipped.
  more.insert(more.begin(), button(5, 10, 5, 1, 2, 0));  // refused, over button 2
  // The first row covers 100 cells from cell 160 and the second starts 80 cells later at 240, so
  // cells 240-259, columns 0-19 of row 3, belong to both.
  more.push_back(button(2, 0, 100, 1, 2, 2));              // 100 wide: its rows overlap
  // Only columns 76-79 of row 24 are left on the screen; the other six cells of its width fall
  // outside and must not be written to `owner`.
  more.push_back(button(24, 76, 10, 1, 2));               // past the last cell
  more.push_back(button(2, 70, 20, 1, 2, 3));              // over the wide one
  // 0x0F9F is 3999, or 24 * 160 + 159: an odd offset that names the last cell of the screen, with
  // a width reaching far past it.
  more.push_back({0x0F9F, 1, 255, 1, 2});                  // the last cell's attribute
  for (const ImageSpec& spec : {mouse_document(), tangled}) {
    Play p(spec, "");
    ASSERT_TRUE(p.ok());
    Viewer& v = p.session().viewer;
    // Starts at 0 in each cell, which is also what the hit test returns where there is no button,
    // so unclaimed cells compare equal.
    std::array<uint16_t, kButtonCells> owner{};
    // Buttons claim their cells in ascending order. Since the hit test returns the lowest number
    // that covers a cell, a later claim must leave cells that are already taken alone.
    for (uint16_t k = 1; k <= v.state.button_count; ++k) {
      const ButtonRecord b = read_button(v.state.page_link_block, k);
      // Refused buttons are skipped here because the viewer does not hit them either; claiming
      // their cells would hide the valid buttons beneath.
      if (is_valid(validate_button(b))) claim_button_cells(owner, k, b);
    }
    for (int cell = 0; cell < kButtonCells; ++cell) {
      const int row = cell / kScreenCols, col = cell % kScreenCols;
      v.console.mouse_event_handler(0, static_cast<uint16_t>(8 * col + 7), static_cast<uint16_t>(8 * row + 7));
      // Stops at the first mismatch, as one wrong button would otherwise report a failure for each
      // cell it covers.
      ASSERT_EQ(owner[static_cast<size_t>(cell)], hit_test(v)) << "row " << row << ", column " << col << " of "
                                                                << v.state.button_count << " buttons";
    }
  }
}

// The setup: the scroll flags of page 2, where the reader starts. The
// pages have no buttons.
using CornerTest = test::ScriptTest<uint8_t>;

// The active corners are columns 77-79 of row 0, which turn back, and of row 24, which turn
// forward. With flags 2 the upper corner beeps and with flags 1 the lower one does; a click
// elsewhere on the page is ignored without a beep.
const CornerTest::ParamType kCornerCases[] = {
    {"row 0 column 76", "click@0,76", {2, 0, 0, ""}, 3},
    {"row 0 column 77", "click@0,77", {1, 0, 0, "2:0"}, 3},
    {"row 0 column 79", "click@0,79", {1, 0, 0, "2:0"}, 3},
    {"row 0 corner without the flag", "click@0,78", {2, 0, 1, ""}, 2},
    {"row 1 column 77", "click@1,77", {2, 0, 0, ""}, 3},
    {"row 23 column 79", "click@23,79", {2, 0, 0, ""}, 3},
    {"row 24 column 76", "click@24,76", {2, 0, 0, ""}, 3},
    {"row 24 column 77", "click@24,77", {3, 0, 0, "2:0"}, 3},
    {"row 24 column 79", "click@24,79", {3, 0, 0, "2:0"}, 3},
    {"row 24 corner without the flag", "click@24,77", {2, 0, 1, ""}, 1},
    {"middle of the page", "click@12,40", {2, 0, 0, ""}, 3},
};

TEST_P(CornerTest, CornersTurnThePage) {
  ImageSpec spec = numbered_document(3, block({}, 3));
  // Blocks count from 0 and pages from 1, so blocks[1] belongs to page 2, the start page.
  spec.blocks[1].scroll_flags = GetParam().setup;
  spec.start_page = 2;
  play(spec);
}

INSTANTIATE_TEST_SUITE_P(Navigation, CornerTest, testing::ValuesIn(kCornerCases),
                         test::case_name);

TEST(Navigation, AButtonOverACornerTakesTheClick) {
  // Page 2 scrolls both ways; its one button covers the upper arrow and
  // leads to page 3, where PgUp would lead to page 1.
  ImageSpec spec = numbered_document(3, block({}, 3));
  // The button covers columns 77-79 of row 0, the whole upper corner. It is the only button and
  // therefore current from the start, so one click presses it.
  spec.blocks[1].buttons = {button(0, 77, 3, 1, 3)};
  spec.start_page = 2;
  Play p(spec, "click@0,78");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.state().current_page, 3);
  EXPECT_EQ(p.history(), "2:1");
  // The lower corner, uncovered, still acts as PgDn, and beeps without its
  // flag.
  spec.blocks[1].scroll_flags = 1;
  // Flag 1 allows turning back only, so the lower corner refuses with a beep just as PgDn would.
  Play q(spec, "click@24,78");
  EXPECT_EQ(q.beeps(), 1);
  EXPECT_EQ(q.state().current_page, 2);
}

// --- Page turning -----------------------------------------------------------

struct TurnSetup {
  uint8_t flags;  // of every page
  uint16_t start;
};
using TurnTest = test::ScriptTest<TurnSetup>;

// The setup is the flags and the start page. A missing flag beeps, and the beep throws away keys
// that are already waiting; a turn that is allowed but has no page to go to does neither. "[PgUp
// Down]" on page 1 thus stays on button 1 with flags 2, but reaches button 2 with flags 1.
const TurnTest::ParamType kTurnCases[] = {
    {"page down", "PgDn", {2, 1, 0, "1:1"}, {2, 1}},
    {"page up", "PgUp", {1, 1, 0, "2:1"}, {1, 2}},
    {"page down keeps the button left on the way", "Down PgDn", {2, 1, 0, "1:2"}, {3, 1}},
    {"page down without the flag beeps", "PgDn", {1, 1, 1, ""}, {1, 1}},
    {"page up without the flag beeps", "PgUp", {2, 1, 1, ""}, {2, 2}},
    {"page up on page 1 is refused silently", "PgUp", {1, 1, 0, ""}, {1, 1}},
    {"page down on the last page is refused silently", "PgDn", {3, 1, 0, ""}, {2, 3}},
    {"the beep discards keys typed ahead", "[PgUp Down]", {1, 1, 1, ""}, {2, 1}},
    {"but not the keys after", "[PgUp Down] Down", {1, 2, 1, ""}, {2, 1}},
    {"every key typed ahead goes", "[PgUp Down Down PgDn]", {1, 1, 1, ""}, {2, 1}},
    {"a refusal without a beep keeps them", "[PgUp Down]", {1, 2, 0, ""}, {1, 1}},
    {"keys typed ahead of a turn reach the next page", "[PgDn Down]", {2, 2, 0, "1:1"}, {3, 1}},
    {"two pages down", "PgDn PgDn", {3, 1, 0, "1:1 2:1"}, {2, 1}},
};

TEST_P(TurnTest, TheFlagAloneDecides) {
  const TurnSetup& setup = GetParam().setup;
  ImageSpec spec = numbered_document(3, column_of_buttons(3));
  // Each page gets the same flags, so a script that turns twice, such as "PgDn PgDn", meets the
  // same rule on the page it reaches.
  for (LinkBlockSpec& b : spec.blocks) b.scroll_flags = setup.flags;
  spec.start_page = setup.start;
  play(spec);
}

INSTANTIATE_TEST_SUITE_P(Navigation, TurnTest, testing::ValuesIn(kTurnCases),
                         test::case_name);

// --- Summary page and links to the page shown --------------------------------

// The setup: the start page.
using SummaryTest = test::ScriptTest<uint16_t>;

// Going to the summary page records the place left and selects button 1, even when that page is
// already shown. Esc takes the entry back and restores its button: "End F2 Esc" on page 3 ends on
// button 3 with an empty history.
const SummaryTest::ParamType kSummaryCases[] = {
    {"F2", "Down F2", {3, 1, 0, "1:2"}, 1},
    {"middle button", "Down middle@10,10", {3, 1, 0, "1:2"}, 1},
    {"two buttons at once", "Down both@10,10", {3, 1, 0, "1:2"}, 1},
    {"middle button with the mouse still", "Down middle@", {3, 1, 0, "1:2"}, 1},
    {"F2 on the summary page", "End F2", {3, 1, 0, "3:3"}, 3},
    {"and back", "End F2 Esc", {3, 3, 0, ""}, 3},
    {"F2 twice", "F2 Down F2", {3, 1, 0, "1:1 3:2"}, 1},
};

TEST_P(SummaryTest, GoesToTheSummaryPage) {
  ImageSpec spec = numbered_document(4, column_of_buttons(3));
  spec.summary_page = 3;
  spec.start_page = GetParam().setup;
  play(spec, [&](const Play& p) { EXPECT_EQ(p.attr(1 + GetParam().want.button, 0), kSelected); });
}

INSTANTIATE_TEST_SUITE_P(Navigation, SummaryTest, testing::ValuesIn(kSummaryCases),
                         test::case_name);

TEST(Navigation, ALinkToThePageShownRecordsItAndSelectsButtonOne) {
  // Button 3 links to its own page.
  const ImageSpec spec = numbered_document(
      2, block({button(2, 0, 5), button(3, 0, 5), button(4, 0, 5, 1, 1)}));
  // End makes button 3 current before Enter, so the entry 1:3 can be told apart from the button 1
  // that is selected afterwards.
  Play p(spec, "End Enter");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.state().current_page, 1);
  EXPECT_EQ(p.state().current_button, 1);
  EXPECT_EQ(p.history(), "1:3");
  EXPECT_EQ(p.attr(2, 0), kSelected);
  EXPECT_EQ(p.attr(4, 0), kNormal);
}

TEST(Navigation, GotoPageOnAPageWithoutButtonsGivesButtonZero) {
  // Page 2 is not linked and so has no buttons.
  const ImageSpec spec = numbered_document(2, block({button(5, 0, 5, 1, 2)}), 1);
  Play p(spec, "Enter");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.state().current_page, 2);
  EXPECT_EQ(p.state().current_button, 0);
  // The action of the link just followed was kind 1 with page 2. It has to be cleared on a page
  // that paints no button, or stale values would remain after the jump.
  EXPECT_EQ(p.state().action_kind, 0);
  EXPECT_EQ(p.history(), "1:1");
  Play q(spec, "Enter Enter Down");  // nothing to press or select there
  EXPECT_EQ(q.state().current_page, 2);
  EXPECT_EQ(q.state().current_button, 0);
  EXPECT_EQ(q.history(), "1:1");
}

struct HeaderCase {
  const char* name;
  uint16_t start;
  // Out-of-range values are replaced with page 1 when the document is opened, not treated as
  // errors, so each case here still has to open.
  uint16_t summary;
  uint16_t start_shown;
  uint16_t summary_reached;  // by F2 from the start page
};

const HeaderCase kHeaderCases[] = {
    {"both valid", 2, 3, 2, 3},
    {"start 0", 0, 3, 1, 3},
    {"start past the last page", 4, 3, 1, 3},
    {"start 0xFFFF", 0xFFFF, 3, 1, 3},
    {"summary 0", 2, 0, 2, 1},
    {"summary past the last page", 2, 4, 2, 1},
};

class HeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, OutOfRangeStartAndSummaryPagesBecomeOne) {
  const HeaderCase& c = GetParam();
  ImageSpec spec = numbered_document(3);
  spec.start_page = c.start;
  spec.summary_page = c.summary;
  // Two plays are needed: the first shows where the viewer starts, the second where F2 leads from
  // there.
  Play p(spec, "");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.state().current_page, c.start_shown);
  EXPECT_EQ(p.state().current_button, 0);  // the pages have no buttons
  Play q(spec, "F2");
  EXPECT_EQ(q.state().current_page, c.summary_reached);
  // The entry holds the start page after correction. A header start of 4 in this three-page
  // document records 1:0, with 0 because the pages have no buttons.
  EXPECT_EQ(q.history(), std::to_string(c.start_shown) + ":0");
}

INSTANTIATE_TEST_SUITE_P(Navigation, HeaderTest, testing::ValuesIn(kHeaderCases),
                         test::case_name);

// --- Through the folio binary -------------------------------------------------

TEST(NavigationBinary, ReportsPageButtonHistoryAndBeeps) {
  ImageSpec spec = numbered_document(3, column_of_buttons(3));
  // Index 2 is button 3, on row 4, so "Up" from button 1 wraps to it and "click@4,2" hits it. With
  // argument 2 it becomes the only button that leads anywhere.
  spec.blocks[0].buttons[2].action_kind = 1;
  spec.blocks[0].buttons[2].action_arg = 2;
  // Page 2 may turn back but not forward, so PgDn there beeps, and in "[PgDn Down]" the beep also
  // drops the Down and leaves button 1 current.
  spec.blocks[1].scroll_flags = 1;
  spec.summary_page = 3;
  struct {
    const char* script;
    // The expected values are strings because they are compared with the text of the binary's
    // output, so the spacing in "[[1, 3], [2, 1]]" matters.
    const char* page;
    const char* button;
    const char* history;
    const char* beeps;
  } runs[] = {
      {"Up", "1", "3", "[]", "0"},
      {"Up Enter", "2", "1", "[[1, 3]]", "0"},
      {"Up Enter PgDn", "2", "1", "[[1, 3]]", "1"},
      {"Up Enter [PgDn Down]", "2", "1", "[[1, 3]]", "1"},
      {"Up Enter PgUp", "1", "1", "[[1, 3], [2, 1]]", "0"},
      {"click@4,2 click@4,2 F2", "3", "1", "[[1, 3], [2, 1]]", "0"},
      {"Esc", "1", "1", "[]", "1"},
  };
  for (const auto& r : runs) {
    const test::PlayOutput out = test::run_folio_play(spec, r.script);
    // A beep or a refused key is not a failure of the program: the status is 0 in each run,
    // including those that expect one beep.
    EXPECT_EQ(out.status, 0) << r.script;
    EXPECT_EQ(out.member("page"), r.page) << r.script;
    EXPECT_EQ(out.member("button"), r.button) << r.script;
    EXPECT_EQ(out.member("history"), r.history) << r.script;
    EXPECT_EQ(out.member("beeps"), r.beeps) << r.script;
    EXPECT_EQ(out.member("ended"), "false") << r.script;
  }
}

TEST(NavigationBinary, QuitButtonEndsWithExitCodeZero) {
  const ImageSpec spec = numbered_document(1, block({button(5, 0, 5, 16, 0)}));
  const test::PlayOutput out = test::run_folio_play(spec, "Enter");
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.member("ended"), "true");
  EXPECT_EQ(out.member("exit_code"), "0");
  // String values keep their quotation marks in the output, hence the escaped ones here. Once the
  // viewer has ended it is not waiting for any input.
  EXPECT_EQ(out.member("waiting"), "\"none\"");
}

}  // namespace
}  // namespace folio
