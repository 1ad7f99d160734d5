// The largest documents the format allows, and documents that change on
// disk while they are open: they open, show and work like small ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "doc/image_format.h"
#include "host/document/document_file.h"
#include "host/text/screen_dump.h"
#include "host/document/session.h"
#include "play/headless.h"
#include "support/command.h"
#include "support/play.h"
#include "compiler/image_writer.h"

namespace folio {
namespace {

using namespace format;
using test::Play;
using test::PrintTo;

// --- 65,535 pages ------------------------------------------------------------

constexpr uint16_t kMaxPages = 0xFFFF;

// Every page linked, titled "pN", turning both ways, with one button: page 1's
// leads to the last page, every other page's back to page 1. Start and
// summary are the last page.
const std::vector<uint8_t>& max_pages_document() {
  static const std::vector<uint8_t> bytes = [] {
    ImageSpec s;
    s.page_count = kMaxPages;
    s.text.reserve(kMaxPages * 56u);
    for (uint32_t p = 1; p <= kMaxPages; ++p) {
      s.text += "p" + std::to_string(p) + "\r\n";
      for (int l = 1; l < kLinesPerPage; ++l) s.text += "\r\n";
    }
    const LinkBlockSpec block{0x07, 0x07, kScrollPrev | kScrollNext, 0x36,
                              {{at(0, 0), 1, 8, kActionGotoPage, 1}}};
    s.blocks.assign(kMaxPages, block);
    s.blocks[0].buttons[0].action_arg = kMaxPages;
    s.start_page = kMaxPages;
    s.summary_page = kMaxPages;
    return write_image(s);
  }();
  return bytes;
}

std::string title(const Play& p) {
  const std::string r = p.row(0);
  return r.substr(0, r.find(' '));
}

TEST(MaxPages, OpenAtTheLastPageAndMoveAcrossTheWholeRange) {
  struct Case {
    const char* keys;
    const char* title;
    const char* history;
    int beeps;
  };
  const Case cases[] = {
      {"", "p65535", "", 0},
      // Past the last page is page 0: refused without a sound.
      {"PgDn", "p65535", "", 0},
      {"PgUp", "p65534", "65535:1", 0},
      {"Enter", "p1", "65535:1", 0},
      {"Enter Enter", "p65535", "65535:1 1:1", 0},
      {"Enter PgUp", "p1", "65535:1", 0},  // page 1 turns back to page 0: refused
      {"Enter F2", "p65535", "65535:1 1:1", 0},
      {"Enter Esc Esc", "p65535", "", 1},
      {R"(F3 "p65533" Enter)", "p65533", "65535:1", 0},
  };
  for (const Case& c : cases) {
    Play p(max_pages_document(), c.keys);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(title(p), c.title) << c.keys;
    EXPECT_EQ(p.history(), c.history) << c.keys;
    EXPECT_EQ(p.beeps(), c.beeps) << c.keys;
  }
}

TEST(MaxPages, HistoryKeepsItsLatestEntriesOnly) {
  // 600 pages back: the history holds the last 512 of them.
  std::string keys;
  for (int i = 0; i < 600; ++i) keys += "PgUp ";
  Play turned(max_pages_document(), keys);
  ASSERT_TRUE(turned.ok());
  EXPECT_EQ(title(turned), "p64935");
  const HistoryStack& h = turned.viewer().history;
  ASSERT_EQ(h.depth, 512);
  EXPECT_EQ(h.entries[0].page, 65535 - 88);
  EXPECT_EQ(h.entries[511].page, 64936);

  for (int i = 0; i < 512; ++i) keys += "Esc ";
  Play back(max_pages_document(), keys + "Esc");
  EXPECT_EQ(title(back), "p65447");
  EXPECT_EQ(back.beeps(), 1);
}

// --- A page of 65,520 bytes -------------------------------------------------

// Page 1 is `size` bytes: a long title line and 24 empty lines. Page 2 is
// numbered.
ImageSpec long_page_document(uint32_t size) {
  ImageSpec s;
  s.text = std::string(size - kLinesPerPage, 'x') + "\n";
  s.text.append(kLinesPerPage - 1, '\n');
  std::vector<std::string> lines;
  for (int l = 0; l < kLinesPerPage; ++l) lines.push_back("p2 l" + std::to_string(l));
  s.text += page_text(lines);
  s.page_count = 2;
  s.blocks = {{0x07, 0x07, kScrollNext, 0x36, {}}};
  return s;
}

TEST(LongPage, PageOfTheWholeBudgetShowsAndTheNextFollowsIt) {
  Play p(long_page_document(kPageBudget), "");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.row(0), std::string(80, 'x'));
  EXPECT_EQ(p.viewer().doc.entry(2).text_start, kPageBudget);
  Play next(long_page_document(kPageBudget), "PgDn");
  EXPECT_EQ(next.row(0).substr(0, 5), "p2 l0");
  EXPECT_EQ(next.row(24).substr(0, 6), "p2 l24");
}

TEST(LongPage, PageOverTheBudgetEndsWhereTheBudgetRanOut) {
  // One byte over: the page's last line end falls outside its budget and
  // becomes the next page's first line.
  Play next(long_page_document(kPageBudget + 1), "PgDn");
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.viewer().doc.entry(2).text_start, kPageBudget);
  EXPECT_EQ(next.row(0), std::string(80, ' '));
  EXPECT_EQ(next.row(1).substr(0, 5), "p2 l0");
}

// --- Buttons of the largest sizes ---------------------------------------------

struct BigButton {
  const char* name;
  ButtonRecord button{};
  int painted;     // cells whose attribute the selection changes
  int far_row;     // the button's last cell on the screen, which a click hits
  int far_col;
};

// clang-format off
const BigButton kBigButtons[] = {
    {"255_wide_from_the_first_cell", {at(0, 0), 1, 255, 0, 0}, 255, 3, 14},
    {"255_wide_on_the_last_row", {at(24, 0), 1, 255, 0, 0}, 80, 24, 79},
    {"255_wide_25_high", {at(0, 0), 25, 255, 0, 0}, 1999, 24, 79},  // all but button 1's cell
    {"25_high_from_row_0", {at(0, 5), 25, 3, 0, 0}, 75, 24, 7},
    {"25_high_from_row_24", {at(24, 5), 25, 3, 0, 0}, 3, 24, 7},
    {"the_last_cell_255_wide_25_high", {0x0F9F, 25, 255, 0, 0}, 1, 24, 79},
};
// clang-format on


class BigButtonTest : public testing::TestWithParam<BigButton> {};

TEST_P(BigButtonTest, PaintsOnlyTheScreenAndIsHitAtItsFarEnd) {
  const BigButton& c = GetParam();
  // Button 1 is one cell at row 12, column 40, never overlapping; the big
  // one is button 2.
  auto spec = [&](bool with_big) {
    ImageSpec s = test::numbered_document(2);
    s.blocks[0] = {0x17, 0x1E, 0, 0x36, {{at(12, 40), 1, 1, kActionGotoPage, 2}}};
    if (with_big) s.blocks[0].buttons.push_back(c.button);
    return s;
  };
  const std::string click = "click@" + std::to_string(c.far_row) + "," + std::to_string(c.far_col);
  Play base(spec(false), "");
  Play selected(spec(true), "End");
  Play clicked(spec(true), click);
  ASSERT_TRUE(base.ok() && selected.ok() && clicked.ok());
  int changed = 0;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int col = 0; col < kScreenCols; ++col) {
      if (r == 12 && col == 40) continue;  // button 1, painted normal in one and selected in the other
      if (selected.attr(r, col) != base.attr(r, col)) ++changed;
      EXPECT_EQ(selected.ch(r, col), base.ch(r, col));
    }
  }
  EXPECT_EQ(changed, c.painted);
  EXPECT_NE(selected.attr(c.far_row, c.far_col), base.attr(c.far_row, c.far_col));
  EXPECT_EQ(selected.state().current_button, 2);
  EXPECT_EQ(clicked.state().current_button, 2) << click;
  EXPECT_EQ(clicked.state().current_page, 1);
}

INSTANTIATE_TEST_SUITE_P(Limits, BigButtonTest, testing::ValuesIn(kBigButtons),
                         [](const testing::TestParamInfo<BigButton>& i) { return std::string(i.param.name); });

// --- Command tails of 255 bytes -------------------------------------------------

TEST(LongTail, ReachesTheProgramWholeAndTheRecordBehindItIsFound) {
  // The interpreter's record: "/C echo " and then A's, 255 bytes in all.
  const std::string tail = "/C echo " + std::string(255 - 8, 'A');
  ImageSpec s = test::numbered_document(2);
  s.blocks[0].buttons = {{at(1, 0), 1, 5, kActionRunProgram, 1}, {at(2, 0), 1, 5, kActionWindow, 2}};
  s.actions = {program_record("", 1, tail), window_record(2, 1, 1, 3, 20, 0x30, at(10, 10))};
  Play ran(s, "Enter");
  ASSERT_TRUE(ran.ok());
  ASSERT_EQ(ran.platform().launched.size(), 1u);
  const LaunchRecord& r = ran.platform().launched[0];
  EXPECT_EQ(r.tail, tail);
  EXPECT_EQ(r.output, std::string(255 - 8, 'A') + "\n");
  EXPECT_EQ(r.exit_status, 0);

  // Record 2 lies right behind the 270 bytes of record 1.
  Play window(s, "Down Enter");
  ASSERT_TRUE(window.ok());
  EXPECT_NE(window.row(10).find("2 l"), std::string::npos) << window.row(10);
}

// --- A document that changes on disk while it is open -------------------------------

TEST(ChangingFile, ChangedWhileOpenTheSessionGoesOn) {
  // Page 1's button starts a program that changes the document's file (P);
  // the viewer then goes on to page 3 with the buttons it read at start-up.
  // The file is mapped: its text shows as the file now holds it, and what
  // a cut took away reads as blanks. Opened again, the changed file is
  // refused with a reason.
  struct Change {
    const char* name;
    const char* command;
    long size_after;  // -1: as before
    const char* reopened;
    bool text_kept;  // page 3's text still in the file
  };
  const Change changes[] = {
      {"emptied", ": > P", 0, "not a folio document", false},
      {"cut_short", "truncate -s 100 P", 100, "the header's area sizes make", false},
      {"overwritten_in_place", "printf XXXXXXXX | dd of=P conv=notrunc status=none", -1,
       "not a folio document", true},
      {"replaced", "echo hello > P.new && mv P.new P", 6, "not a folio document", true},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("limits_changed_") + c.name + ".fol";
    const std::string path = test::write_fixture(name, {});  // the program needs the path first
    std::string command = c.command;
    const std::string quoted = "'" + path + "'";
    for (size_t at = command.find('P'); at != std::string::npos; at = command.find('P', at + quoted.size())) {
      command.replace(at, 1, quoted);
    }
    ImageSpec s = test::numbered_document(3);
    s.blocks[0].buttons = {{at(1, 0), 1, 5, kActionRunProgram, 1}, {at(2, 0), 1, 5, kActionGotoPage, 3}};
    s.blocks[0].scroll_flags = kScrollNext;
    s.actions = {program_record("", 1, "/C " + command)};
    const std::vector<uint8_t> bytes = write_image(s);
    ASSERT_EQ(test::write_fixture(name, bytes), path);

    LoadedDocument doc;
    std::string error;
    ASSERT_TRUE(load_document_file(path, doc, error)) << error;
    std::vector<ScriptStep> steps;
    ASSERT_TRUE(parse_script("Enter PgDn Esc Down Enter", steps, error)) << error;
    HeadlessPlatform platform(std::move(steps), false, true);
    Session session(doc.image, platform);
    session.run(platform);

    ASSERT_EQ(platform.launched.size(), 1u);
    EXPECT_EQ(platform.launched[0].exit_status, 0) << platform.launched[0].output;
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    const long expected_size = c.size_after < 0 ? static_cast<long>(bytes.size()) : c.size_after;
    EXPECT_EQ(static_cast<long>(f.tellg()), expected_size) << "the program did not change the file";
    if (c.text_kept) {
      EXPECT_EQ(row_text(session.console.screen, 0).substr(0, 5), "p3 l0");
      EXPECT_EQ(row_text(session.console.screen, 24).substr(0, 6), "p3 l24");
    } else {
      EXPECT_EQ(row_text(session.console.screen, 0), std::string(kScreenCols, ' '));
      EXPECT_EQ(row_text(session.console.screen, 24).substr(0, 77), std::string(77, ' '));
    }
    EXPECT_EQ(session.viewer.state.current_page, 3);

    LoadedDocument again;
    EXPECT_FALSE(load_document_file(path, again, error));
    EXPECT_NE(error.find(c.reopened), std::string::npos) << error;
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace folio
