// Start-up and the main loop: the two key tables, the ways back into the
// loop, quit.
#include <gtest/gtest.h>

#include "host/document/document_file.h"
#include "support/play.h"

namespace folio {
namespace {

using test::numbered_document;
using test::Play;

TEST(StartUp, ShowsTheStartPageWithButtonOneSelected) {
  ImageSpec s = numbered_document(3, {0x17, 0x31, 0, 0x36, {{at(2, 0), 1, 5, 1, 1}}});
  s.start_page = 2;
  Play p(s, "");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.state().current_page, 2);
  EXPECT_EQ(p.state().current_button, 1);
  EXPECT_EQ(p.row(0).substr(0, 5), "p2 l0");
  EXPECT_EQ(p.attr(2, 0), 0x71);
  EXPECT_EQ(p.history(), "");
  EXPECT_EQ(p.viewer().history.capacity, 12);
  EXPECT_EQ(p.platform().last_wait, Wait::kMain);
  EXPECT_FALSE(p.console().cursor_view().visible);
  EXPECT_TRUE(p.console().mouse_view().shown);
  EXPECT_EQ(p.console().mouse_cell_offset(), 1998);
}

TEST(StartUp, OutOfRangeStartAndSummaryPagesBecomeOne) {
  for (uint16_t start : {0, 4}) {
    ImageSpec s = numbered_document(3);
    s.start_page = start;
    s.summary_page = start;
    Play p(s, "F2");
    EXPECT_EQ(p.state().current_page, 1) << start;
    EXPECT_EQ(p.history(), "1:0") << start;  // F2 went to page 1
  }
  ImageSpec s = numbered_document(3);
  s.summary_page = 3;  // the last page is a valid summary page
  EXPECT_EQ(Play(s, "F2").state().current_page, 3);
}

TEST(StartUp, StartPageWithoutButtonsHasNoCurrentButton) {
  ImageSpec s = numbered_document(2, {}, 1);
  s.start_page = 2;  // beyond the linked pages: the default link block
  Play p(s, "");
  EXPECT_EQ(p.state().current_button, 0);
  EXPECT_EQ(p.state().button_count, 0);
  EXPECT_EQ(p.state().text_attr, 0x07);
  EXPECT_EQ(p.state().title_attr, 0x07);
  EXPECT_EQ(p.state().scroll_flags, 0);
  EXPECT_EQ(p.state().help_attr, 0x36);
}

TEST(StartUp, HistoryCapacityIsFourEntriesAPageUpTo512) {
  for (auto [pages, capacity] : {std::pair{1, 4}, {85, 340}, {128, 512}, {300, 512}}) {
    Play p(numbered_document(pages, {}, 1), "");
    EXPECT_EQ(p.viewer().history.capacity, capacity) << pages;
  }
}

TEST(MainLoop, QuitKeysEndWithExitCodeZero) {
  for (const char* key : {"\"Q\"", "\"q\""}) {
    Play p(numbered_document(1), std::string(key) + " Down");
    EXPECT_TRUE(p.viewer().ended) << key;
    EXPECT_EQ(p.viewer().exit_code, 0);
    // Quit gives the startup mode back, which clears the screen.
    EXPECT_EQ(p.row(0), std::string(80, ' '));
  }
}

TEST(MainLoop, TheTablesNeverMix) {
  // 0x51 with a character is Q (quit); with none it is PgDn's scan code.
  const ImageSpec s = numbered_document(2, {0x07, 0x07, format::kScrollNext, 0x36, {}});
  Play pgdn(s, "0x5100");
  EXPECT_FALSE(pgdn.viewer().ended);
  EXPECT_EQ(pgdn.state().current_page, 2);
  Play q(s, "0x0051");
  EXPECT_TRUE(q.viewer().ended);
  // A character byte 0x3B is ';', not F1; a scan code with a character is
  // looked up by its character alone.
  Play semicolon(s, "0x3B3B");
  EXPECT_EQ(semicolon.screen(), Play(s, "").screen());
  Play esc_with_scan(s, "0x5100 0x4B1B");  // character 0x1B: Esc, goes back
  EXPECT_EQ(esc_with_scan.state().current_page, 1);
}

TEST(MainLoop, KeysInNeitherTableAreIgnoredSilently) {
  const ImageSpec s = numbered_document(2, {0x17, 0x31, 0, 0x36, {{at(2, 0), 1, 5, 1, 2}}});
  Play p(s, "F9 F10 Ins Del Tab Backspace \"x\" Shift+F1 Ctrl+A 0x0000");
  EXPECT_EQ(p.beeps(), 0);
  EXPECT_EQ(p.screen(), Play(s, "").screen());
  EXPECT_EQ(p.state().current_page, 1);
}

TEST(MainLoop, InputEndingLeavesTheViewerRunning) {
  Play p(numbered_document(1), "F6");
  EXPECT_FALSE(p.viewer().ended);
  EXPECT_EQ(p.viewer().colours.colour_offset, 1);
}

TEST(TypeAhead, HoldsFifteenKeysAndDropsTheRestWithABell) {
  TypeAhead t;
  // Round the ring several times: order is kept across its end.
  KeyCode next = 1, expected = 1;
  for (int round = 0; round < 4; ++round) {
    for (unsigned i = 0; i < TypeAhead::kCapacity; ++i) EXPECT_TRUE(t.push(next++));
    EXPECT_EQ(t.size(), TypeAhead::kCapacity);
    EXPECT_FALSE(t.push(0xFFFF));
    for (unsigned i = 0; i < 10; ++i) {
      KeyCode k = 0;
      ASSERT_TRUE(t.pop(k));
      EXPECT_EQ(k, expected++);
    }
    t.clear();
    expected = next;
    EXPECT_TRUE(t.empty());
  }
}

TEST(TypeAhead, AGroupTypedAheadKeepsItsFirstFifteenKeys) {
  // 20 buttons, one a row: each Down moves the selection by one.
  LinkBlockSpec block{0x17, 0x31, 0, 0x36, {}};
  for (int r = 1; r <= 20; ++r) block.buttons.push_back({at(r, 0), 1, 5, 1, 1});
  const ImageSpec doc = numbered_document(1, block);
  auto downs = [](int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += " Down";
    return s + " ]";
  };
  struct Case {
    const char* name;
    std::string script;
    uint16_t button;
    int beeps;
  };
  const Case cases[] = {
      {"fifteen fit", downs(15), 16, 0},
      {"the sixteenth is dropped", downs(16), 16, 1},
      {"each one past fifteen beeps", downs(19), 16, 4},
      {"the buffer empties between waits", downs(15) + " " + downs(15), 11, 0},
      // The keys are dropped as they are typed, before a refused PgUp
      // flushes what was kept.
      {"dropped before a flush", "[ PgUp" + downs(19).substr(1), 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Play p(doc, c.script);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.state().current_button, c.button);
    EXPECT_EQ(p.beeps(), c.beeps);
  }
}

// A front end shows what it is handed, so the viewer hands over only whole
// screens: never while a page, a window or the help is half drawn.
class WatchingPlatform : public HeadlessPlatform {
 public:
  using HeadlessPlatform::HeadlessPlatform;
  void present(const ScreenBuffer& screen, const ScreenView& view) override {
    ++presents;
    if (console != nullptr && !console->video.display_active) ++while_display_off;
    HeadlessPlatform::present(screen, view);
  }
  const Console* console = nullptr;
  int presents = 0;
  int while_display_off = 0;
};

TEST(Present, NeverBetweenDisplayOffAndOn) {
  // Button 1 turns to page 2, button 2 opens a window, button 3 runs a
  // program that is not there (its error screen).
  ImageSpec spec = numbered_document(3, {0x17, 0x31, format::kScrollNext | format::kScrollPrev, 0x36,
                                         {{at(2, 0), 1, 5, format::kActionGotoPage, 2},
                                          {at(3, 0), 1, 5, format::kActionWindow, 1},
                                          {at(4, 0), 1, 5, format::kActionRunProgram, 2}}});
  spec.actions = {window_record(3, 0, 5, 6, 30, 0x30, at(8, 20)), program_record("NOPE.EXE", 0, "")};
  const std::vector<uint8_t> image = write_image(spec);
  LoadedDocument loaded;
  std::string error;
  ASSERT_TRUE(load_document_bytes(image, "fixture", loaded, error)) << error;
  std::vector<ScriptStep> steps;
  // Pages, the help, the window, the error screen, the search field, a
  // match, the message, colours.
  ASSERT_TRUE(parse_script("F1 Esc Enter Esc Down Enter Esc Down Enter Esc Home F3 \"p2 l3\" Enter F4 Esc "
                           "F3 \"zzzz\" Enter Esc F6 F8 PgDn PgUp F2",
                           steps, error))
      << error;
  WatchingPlatform platform(std::move(steps), false, true);
  Session session(loaded.image, platform);
  platform.console = &session.console;
  session.run(platform);
  EXPECT_GE(platform.presents, 20);
  EXPECT_EQ(platform.while_display_off, 0);
}

}  // namespace
}  // namespace folio
