// The back history, end to end: what records an entry, going back to the
// page and button left, the capacity and what falls out when it is full.
#include <gtest/gtest.h>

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

// `n` buttons on rows 2, 3, ... at column 0; button k of kind `kinds[k-1]`
// with argument `args[k-1]` where given.
LinkBlockSpec buttons(int n, std::vector<uint16_t> kinds = {}, std::vector<uint16_t> args = {},
                      uint8_t flags = 0) {
  LinkBlockSpec b;
  b.text_attr = 0x17;
  b.title_attr = 0x31;
  b.scroll_flags = flags;
  for (int i = 0; i < n; ++i) {
    const size_t k = static_cast<size_t>(i);
    b.buttons.push_back({at(2 + i, 0), 1, 5, k < kinds.size() ? kinds[k] : uint16_t{0},
                         k < args.size() ? args[k] : uint16_t{0}});
  }
  return b;
}

// Three pages; on each, button 3 leads to the next page (page 3 to page
// 1) and the others do nothing. Page 1 scrolls forward.
ImageSpec three_pages() {
  ImageSpec s = numbered_document(3);
  s.blocks[0] = buttons(3, {0, 0, 1}, {0, 0, 2}, 2);
  s.blocks[1] = buttons(3, {0, 0, 1}, {0, 0, 3});
  s.blocks[2] = buttons(3, {0, 0, 1}, {0, 0, 1});
  return s;
}

using BackTest = test::ScriptTest<>;

const BackTest::ParamType kBackCases[] = {
    {"esc at start-up beeps", "Esc", {1, 1, 1, ""}},
    {"and discards the keys typed ahead", "[Esc Down Down]", {1, 1, 1, ""}},
    {"but not the keys after", "[Esc Down] Down", {1, 2, 1, ""}},
    {"back to the button left", "End Enter", {2, 1, 0, "1:3"}},
    {"esc", "End Enter Esc", {1, 3, 0, ""}},
    {"right button", "End Enter right@", {1, 3, 0, ""}},
    {"right button with a position", "End Enter right@20,20", {1, 3, 0, ""}},
    {"back from a page turn", "Down PgDn Esc", {1, 2, 0, ""}},
    {"back records nothing", "End Enter Esc Esc", {1, 3, 1, ""}},
    {"two links", "End Enter End Enter", {3, 1, 0, "1:3 2:3"}},
    {"two links, one back", "End Enter End Enter Esc", {2, 3, 0, "1:3"}},
    {"two links, two back", "End Enter End Enter Esc Esc", {1, 3, 0, ""}},
    {"two links, three back", "End Enter End Enter Esc Esc Esc", {1, 3, 1, ""}},
    {"the selection after going back is the reader's", "End Enter Esc Up Up", {1, 1, 0, ""}},
    {"page turns that beep record nothing", "End Enter PgUp PgDn", {2, 1, 2, "1:3"}},
    {"summary page from the summary page", "Down F2", {1, 1, 0, "1:2"}},
    {"and back to its button", "Down F2 Esc", {1, 2, 0, ""}},
    {"middle button and right button", "Down middle@ right@", {1, 2, 0, ""}},
    {"around the three pages", "End Enter End Enter End Enter", {1, 1, 0, "1:3 2:3 3:3"}},
};

TEST_P(BackTest, GoesBackToThePageAndButtonLeft) {
  const Outcome& want = GetParam().want;
  play(three_pages(), [&](const Play& p) {
    // The button taken back is painted selected.
    EXPECT_EQ(p.attr(1 + want.button, 0), 0x71);
    EXPECT_EQ(p.row(1).substr(0, 5), "p" + std::to_string(want.page) + " l1");
  });
}

INSTANTIATE_TEST_SUITE_P(History, BackTest, testing::ValuesIn(kBackCases), test::case_name);

TEST(History, ReturningToAPageWithoutButtonsGivesButtonZero) {
  // Page 1 has no buttons and scrolls forward; page 2 has two.
  ImageSpec s = numbered_document(2);
  s.blocks[0] = buttons(0, {}, {}, 2);
  s.blocks[1] = buttons(2);
  Play p(s, "PgDn Down Esc");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.state().current_page, 1);
  EXPECT_EQ(p.state().current_button, 0);
  EXPECT_EQ(p.state().action_kind, 0);
  EXPECT_EQ(p.history(), "");
  EXPECT_EQ(p.screen(), Play(s, "").screen());
}

TEST(History, HandlersOtherThanPageChangesRecordNothing) {
  // Colours, help, a window, a program and the selection keys.
  ImageSpec s = numbered_document(2);
  s.blocks[0] = buttons(3, {2, 8, 0}, {1, 1, 0});
  Play p(s, "F5 F6 F7 F8 F1 Esc Enter Esc Down Enter End Home \"q\"");
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p.viewer().ended);
  EXPECT_EQ(p.history(), "");
  EXPECT_EQ(p.beeps(), 0);
}

// A document of `pages` pages, page 1 the summary page, without buttons.
struct CapacityCase {
  const char* name;
  int pages;
  uint16_t capacity;
};

const CapacityCase kCapacityCases[] = {
    {"one page", 1, 4},
    {"two pages", 2, 8},
    {"five pages", 5, 20},
    {"128 pages", 128, 512},
    {"129 pages", 129, 512},
    {"300 pages", 300, 512},
};

class CapacityTest : public testing::TestWithParam<CapacityCase> {};

TEST_P(CapacityTest, FourEntriesAPageAtMost512) {
  const CapacityCase& c = GetParam();
  // F2 on the summary page records it every time; then PgDn to page 2 (or
  // F2 once more on a document of one page) pushes the first entry out.
  ImageSpec s = numbered_document(c.pages, buttons(0, {}, {}, 2));
  std::string script;
  for (int i = 0; i < c.capacity; ++i) script += "F2 ";
  Play full(s, script);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full.viewer().history.capacity, c.capacity);
  EXPECT_EQ(full.viewer().history.depth, c.capacity);
  EXPECT_EQ(full.beeps(), 0);

  std::string more = script + (c.pages > 1 ? "PgDn" : "F2");
  Play over(s, more);
  EXPECT_EQ(over.viewer().history.depth, c.capacity);
  // Esc as often as there are entries goes back through them all, the
  // next one beeps.
  std::string back = more;
  for (int i = 0; i < c.capacity; ++i) back += " Esc";
  Play empty(s, back);
  EXPECT_EQ(empty.viewer().history.depth, 0);
  EXPECT_EQ(empty.beeps(), 0);
  EXPECT_EQ(empty.state().current_page, 1);
  Play beep(s, back + " Esc");
  EXPECT_EQ(beep.beeps(), 1);
}

INSTANTIATE_TEST_SUITE_P(History, CapacityTest, testing::ValuesIn(kCapacityCases), test::case_name);

// Two pages of four buttons that scroll both ways, so that every entry
// shows which change made it.
ImageSpec two_scrolling_pages() { return numbered_document(2, buttons(4, {}, {}, 3)); }

// Nine page changes, each leaving a different (page, button).
constexpr const char* kNineChanges =
    "PgDn "            // 1:1
    "Down PgUp "       // 2:2
    "Down Down PgDn "  // 1:3
    "End PgUp "        // 2:4
    "PgDn "            // 1:1
    "Down PgUp "       // 2:2
    "Down Down PgDn "  // 1:3
    "End PgUp "        // 2:4
    "Down PgDn";       // 1:2, the ninth: the first falls out

TEST(History, TheOldestEntryFallsOutWhenFull) {
  const ImageSpec s = two_scrolling_pages();
  Play eight(s, "PgDn Down PgUp Down Down PgDn End PgUp PgDn Down PgUp Down Down PgDn End PgUp");
  ASSERT_TRUE(eight.ok());
  EXPECT_EQ(eight.history(), "1:1 2:2 1:3 2:4 1:1 2:2 1:3 2:4");
  Play nine(s, kNineChanges);
  EXPECT_EQ(nine.history(), "2:2 1:3 2:4 1:1 2:2 1:3 2:4 1:2");
  EXPECT_EQ(nine.state().current_page, 2);
  EXPECT_EQ(nine.state().current_button, 1);
}

TEST(History, GoingBackThroughAFullHistory) {
  const ImageSpec s = two_scrolling_pages();
  // Each Esc takes the newest entry off the eight that the nine changes left.
  struct {
    int escapes;
    Outcome want;
  } steps[] = {{1, {1, 2, 0, "2:2 1:3 2:4 1:1 2:2 1:3 2:4"}},
               {2, {2, 4, 0, "2:2 1:3 2:4 1:1 2:2 1:3"}},
               {4, {2, 2, 0, "2:2 1:3 2:4 1:1"}},
               {5, {1, 1, 0, "2:2 1:3 2:4"}},
               {8, {2, 2, 0, ""}},
               {9, {2, 2, 1, ""}}};
  for (const auto& st : steps) {
    std::string script = kNineChanges;
    for (int i = 0; i < st.escapes; ++i) script += " Esc";
    Play p(s, script);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.outcome(), st.want) << st.escapes << " Esc";
  }
}

TEST(History, PushesAfterAFullHistoryWentBackStartFromThere) {
  // Going back frees places; new entries take them without dropping any.
  const ImageSpec s = two_scrolling_pages();
  Play p(s, std::string(kNineChanges) + " Esc Esc End PgUp");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.history(), "2:2 1:3 2:4 1:1 2:2 1:3 2:4");
  EXPECT_EQ(p.state().current_page, 1);
}

TEST(History, ThroughTheFolioBinary) {
  const ImageSpec s = two_scrolling_pages();
  struct {
    std::string script;
    const char* page;
    const char* button;
    const char* history;
    const char* beeps;
  } runs[] = {
      {"[Esc Down]", "1", "1", "[]", "1"},
      {"End PgDn", "2", "1", "[[1, 4]]", "0"},
      {"End PgDn Esc", "1", "4", "[]", "0"},
      {kNineChanges, "2", "1", "[[2, 2], [1, 3], [2, 4], [1, 1], [2, 2], [1, 3], [2, 4], [1, 2]]", "0"},
      {std::string(kNineChanges) + " Esc right@", "2", "4", "[[2, 2], [1, 3], [2, 4], [1, 1], [2, 2], [1, 3]]",
       "0"},
  };
  for (const auto& r : runs) {
    const test::PlayOutput out = test::run_folio_play(s, r.script);
    EXPECT_EQ(out.status, 0) << r.script;
    EXPECT_EQ(out.member("page"), r.page) << r.script;
    EXPECT_EQ(out.member("button"), r.button) << r.script;
    EXPECT_EQ(out.member("history"), r.history) << r.script;
    EXPECT_EQ(out.member("beeps"), r.beeps) << r.script;
  }
}

}  // namespace
}  // namespace folio
