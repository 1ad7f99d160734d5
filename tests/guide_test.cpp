// The built-in guide: built from docs/guide.txt into the program, sound by
// folio check, using every feature it explains, and walked end to end with
// `folio play` (which shows it when given no document).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "console/screen.h"
#include "doc/image_format.h"
#include "host/text/cp437_text.h"
#include "host/files/files.h"
#include "host/document/session.h"
#include "support/command.h"
#include "support/folio_play.h"
#include "compiler/check.h"
#include "compiler/commands.h"
#include "compiler/source_parse.h"

namespace folio {
namespace {

using namespace format;

// Two kinds of test share the model that guide() builds. The Guide tests inspect that model and
// the embedded image directly, while the GuidePlay tests run the program on a script of keys and
// read its JSON output. Page numbers and the way through the summary are looked up in the model by
// page name, so pages can be added or moved without rewriting those scripts.
const std::string kGuideFolder = std::string(FOLIO_SOURCE_DIR) + "/docs";
const std::string kGuidePath = kGuideFolder + "/guide.txt";

struct Guide {
  std::string source;
  std::vector<uint8_t> image;
  Model model;
};

// Built on the first call and shared by the later ones, so a build error is reported in whichever
// test asks first. The lambda returns a value, which rules out ASSERT macros; after a failure the
// tests go on with whatever was filled in.
const Guide& guide() {
  static const Guide g = [] {
    Guide out;
    std::string error;
    EXPECT_TRUE(read_whole_file(kGuidePath, out.source, error)) << error;
    std::vector<SourceError> errors;
    EXPECT_TRUE(build_source(out.source, out.image, errors, &out.model));
    for (const SourceError& e : errors) ADD_FAILURE() << format_error(kGuidePath, e);
    return out;
  }();
  return g;
}

// Page numbers count from 1, so the page at index 0 is page 1. That leaves 0 free as the result
// for an unknown name, which also fails the test.
uint16_t page_of(const std::string& name) {
  const std::deque<ModelPage>& pages = guide().model.pages;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].name == name) return static_cast<uint16_t>(i + 1);
  }
  ADD_FAILURE() << "the guide has no page " << name;
  return 0;
}

// Keys that go from anywhere to the summary and press its button that
// leads to page `name`.
std::string via_summary(const std::string& name) {
  const Model& m = guide().model;
  const ModelButtons& buttons = m.pages[m.summary_page - 1].buttons;
  for (size_t k = 0; k < buttons.size(); ++k) {
    if (buttons[k].record.action_kind == kActionGotoPage && buttons[k].record.action_arg == page_of(name)) {
      // The script counts on F2 selecting the first button and on each Down moving one further:
      // the button at index 2 gives "F2 Down Down Enter". If several buttons lead to the page, the
      // first is used.
      std::string keys = "F2";
      for (size_t i = 0; i < k; ++i) keys += " Down";
      return keys + " Enter";
    }
  }
  ADD_FAILURE() << "the summary leads to no page " << name;
  return "F2";
}

// Findings become text so that a comparison with an empty list prints the findings themselves when
// it fails.
std::vector<std::string> findings_of(const Model& m, const std::string& folder) {
  std::vector<std::string> out;
  for (const Finding& f : check_document(m, folder)) out.push_back(format_finding("guide", f));
  return out;
}

TEST(Guide, TheProgramCarriesTheGuideBuiltFromItsSource) {
  const std::vector<uint8_t> embedded(kBuiltinDocument, kBuiltinDocument + kBuiltinDocumentSize);
  EXPECT_EQ(guide().image, embedded) << "the embedded document is not docs/guide.txt as it stands";
}

TEST(Guide, CheckFindsNothingInTheSourceNorInTheEmbeddedImage) {
  EXPECT_EQ(findings_of(guide().model, kGuideFolder), std::vector<std::string>{});
  const std::vector<uint8_t> embedded(kBuiltinDocument, kBuiltinDocument + kBuiltinDocumentSize);
  DocumentImage img;
  ASSERT_FALSE(open_image_file(embedded, img));
  EXPECT_EQ(findings_of(model_from_image(img, embedded.data()), "."), std::vector<std::string>{});
}

TEST(Guide, UsesEveryFeatureItExplains) {
  const Model& m = guide().model;
  EXPECT_NE(m.start_page, m.summary_page) << "a start page of its own and a summary for F2";
  // Runs of pages that PgUp and PgDn turn through.
  std::vector<int> runs;
  int run = 1;
  // Here p is the index of the following page. The loop goes one step past the last pair, where
  // the size test comes first and keeps pages[p] from being read, so that a run reaching the last
  // page is still recorded. Two pages join only if the first scrolls forward and the second
  // scrolls back; three joined pages count 1, 2, 3 and are stored as one run of 3. Single pages
  // are not stored.
  for (size_t p = 1; p <= m.pages.size(); ++p) {
    const bool joined = p < m.pages.size() && m.pages[p - 1].linked &&
                        (m.pages[p - 1].block.scroll_flags & kScrollNext) &&
                        (m.pages[p].block.scroll_flags & kScrollPrev);
    if (joined) {
      ++run;
    } else {
      if (run > 1) runs.push_back(run);
      run = 1;
    }
  }
  EXPECT_GE(runs.size(), 3u);
  EXPECT_GE(*std::max_element(runs.begin(), runs.end()), 3);
  // Windows onto several pages beyond the linked ones; every kind of program.
  std::set<uint16_t> sources;
  int windows = 0, shells = 0, commands = 0, kept = 0;
  for (const ModelRecord& r : m.records) {
    const auto* b = reinterpret_cast<const uint8_t*>(r.bytes.data());
    // Window and program records have different layouts, so a window must leave the loop body
    // before the program fields are read.
    if (r.is_window) {
      ++windows;
      const uint16_t source = get16(b + kWinSourcePage);
      EXPECT_GT(source, m.linked_page_count()) << r.name;
      // A set, because two windows onto the same page count as one source.
      sources.insert(source);
      continue;
    }
    const bool named = b[kProgName] != 0;
    const uint8_t tail_length = b[kActTailLength];
    // No name and no tail counts as the interactive shell, a name with a tail as a command. A
    // record with just one of the two adds to neither count, and the screen mode is counted
    // independently of both.
    shells += !named && tail_length == 0;
    commands += named && tail_length > 0;
    kept += b[kProgScreenMode] == 1;
  }
  EXPECT_GE(windows, 4);
  EXPECT_GE(sources.size(), 3u);
  EXPECT_EQ(shells, 1);
  EXPECT_GE(commands, 1);
  EXPECT_GE(kept, 1);
  bool quits = false;
  std::set<uint8_t> help_colours, text_colours;
  for (const ModelPage& p : m.pages) {
    if (!p.linked) continue;
    help_colours.insert(p.block.help_attr);
    text_colours.insert(p.block.text_attr);
    for (const ModelButton& b : p.buttons) quits |= b.record.action_kind == kActionQuit;
  }
  EXPECT_TRUE(quits);
  EXPECT_GE(help_colours.size(), 2u);
  EXPECT_GE(text_colours.size(), 2u);
}

TEST(Guide, ButtonsCoverTheirWordsAndNoTextHidesUnderTheArrows) {
  // Marks one column off, or a line that runs into a corner the scroll
  // arrows take, look wrong on the screen and are easily missed.
  for (const ModelPage& p : guide().model.pages) {
    if (!p.linked) continue;
    std::vector<std::string> rows;
    // Takes exactly kLinesPerPage rows and counts on every one of them ending in a line feed.
    for (size_t at = 0; rows.size() < kLinesPerPage;) {
      const size_t end = p.text.find('\n', at);
      std::string row(p.text.substr(at, end - at));
      if (!row.empty() && row.back() == '\r') row.pop_back();
      // The padding makes columns 0 to 79 readable even in an empty row, so the column lookups and
      // the substr at 77 below stay in range.
      rows.push_back(row + std::string(80, ' '));
      at = end + 1;
    }
    for (const ModelButton& b : p.buttons) {
      // A screen cell takes two bytes, so the remainder within a row is halved to get the column.
      // With rows of 160 bytes, offset 330 is row 2, column 5.
      const int row = b.record.screen_offset / kRowBytes, col = b.record.screen_offset % kRowBytes / 2;
      for (int r = row; r < row + b.record.height; ++r) {
        const std::string& line = rows[static_cast<size_t>(r)];
        // Only the first and last columns of each button row must hold a glyph; blanks between
        // words are fine. A button at column 5 with width 8 is tested at columns 5 and 12.
        EXPECT_NE(line[static_cast<size_t>(col)], ' ') << p.name << " row " << r << " column " << col;
        EXPECT_NE(line[static_cast<size_t>(col + b.record.width - 1)], ' ')
            << p.name << " row " << r << " column " << col + b.record.width - 1;
      }
    }
    const auto corner_clear = [](const std::string& line) { return line.substr(77, 3) == "   "; };
    if (p.block.scroll_flags & kScrollPrev) {
      EXPECT_TRUE(corner_clear(rows[0])) << p.name;
    }
    if (p.block.scroll_flags & kScrollNext) {
      EXPECT_TRUE(corner_clear(rows[24])) << p.name;
    }
  }
}

// What `folio play` (on the built-in document) says after a script.
struct Played {
  test::PlayOutput out;
  // A member that is a number, or -1.
  int number(const std::string& member) const {
    const std::string v = out.member(member);
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    // The whole member must be a number: 12 gives 12, while "esc" with its quotes gives -1. Empty
    // text needs its own test, since strtol stops at its terminator just as it does after a
    // complete number.
    return v.empty() || *end != '\0' ? -1 : static_cast<int>(n);
  }
  // The glyphs of the blinking cells, row after row, as UTF-8.
  std::string blinking() const {
    const size_t at = out.json.find("\"cells\": [");
    std::string bytes;
    // The search starts at the opening bracket, behind the quotes of the member name. Each step
    // skips the closing quote of the current row and lands on the opening quote of the next, until
    // that lies past the closing bracket.
    for (size_t q = out.json.find('"', at + 9); q != std::string::npos && q < out.json.find(']', at);
         q = out.json.find('"', out.json.find('"', q + 1) + 1)) {
      // A row is 80 cells of four hex digits, two for the character and two for the attribute. Bit
      // 0x80 of the attribute means blinking, so 41F0 adds an A and 4170 adds nothing.
      const std::string row = out.json.substr(q + 1, 320);
      for (size_t c = 0; c + 4 <= row.size(); c += 4) {
        if (std::stoi(row.substr(c + 2, 2), nullptr, 16) & 0x80) {
          bytes += static_cast<char>(std::stoi(row.substr(c, 2), nullptr, 16));
        }
      }
    }
    return cp437_to_utf8(bytes);
  }
};

// Every call is a fresh run, which is why the tests repeat a script from its start to look one key
// further. The single quotes keep spaces and double quotes within one argument, so a script must
// not contain an apostrophe.
Played play(const std::string& keys) {
  const test::CommandResult r = test::run_folio("play --keys '" + keys + "'");
  EXPECT_EQ(r.status, 0) << keys << "\n" << r.err;
  return {{r.status, r.out}};
}

TEST(GuidePlay, FromTheSummaryToAPageAndAWindowThenBackAllTheWay) {
  const uint16_t start = guide().model.start_page, summary = guide().model.summary_page;
  const uint16_t windows = page_of("fenetres");
  const std::string there = via_summary("fenetres");
  // Each Down holds the one capital D that via_summary can produce, so the count plus one is the
  // button's number from 1: "F2 Down Down Enter" gives 3.
  const std::string summary_button = std::to_string(std::count(there.begin(), there.end(), 'D') + 1);

  // The script from via_summary already ends with the Enter that opens the page; this further
  // Enter presses the page's first button.
  const Played shown = play(there + " Enter");
  EXPECT_EQ(shown.number("page"), windows);
  // Members come back as raw JSON, so strings are compared with their quotes.
  EXPECT_EQ(shown.out.member("waiting"), "\"esc\"");
  EXPECT_NE(shown.out.json.find("│Une fenêtre simple, en noir sur cyan."), std::string::npos) << shown.out.json;

  const Played closed = play(there + " Enter Esc");
  EXPECT_EQ(closed.number("page"), windows);
  EXPECT_EQ(closed.out.member("waiting"), "\"main\"");
  EXPECT_EQ(closed.out.json.find("│Une fenêtre simple"), std::string::npos);
  // The history holds pairs of page and button, oldest first. The closed window leaves no entry in
  // it.
  EXPECT_EQ(closed.out.member("history"), "[[" + std::to_string(start) + ", 1], [" + std::to_string(summary) +
                                              ", " + summary_button + "]]");

  const Played back = play(there + " Enter Esc Esc");
  EXPECT_EQ(back.number("page"), summary);
  EXPECT_EQ(back.out.member("button"), summary_button);
  // The four Esc keys close the window, return to the summary, return to the start page and then
  // find nothing left to go back to, which gives the single beep.
  const Played home = play(there + " Enter Esc Esc Esc Esc");
  EXPECT_EQ(home.number("page"), start);
  EXPECT_EQ(home.number("beeps"), 1);
}

TEST(GuidePlay, SearchFindsAccentedWordsWhateverTheAccentsAndCaseTyped) {
  const uint16_t start = guide().model.start_page;
  const struct {
    const char* typed;
    const char* shown;  // the word as the guide writes it, blinking
  } cases[] = {
      {"fenetre", "fenêtre"},
      {"fenêtre", "fenêtre"},
      {"FENETRE", "fenêtre"},
      {"ecran", "écran"},
      {"ÉCRAN", "écran"},
      {"francais", "français"},
  };
  for (const auto& c : cases) {
    const std::string find = std::string("F3 \"") + c.typed + "\" Enter";
    const Played found = play(find);
    // Equality also shows that nothing else on the screen blinks.
    EXPECT_EQ(found.blinking(), c.shown) << c.typed;
    // Esc goes back to where the search began.
    EXPECT_EQ(play(find + " Esc").number("page"), start) << c.typed;
  }
}

TEST(GuidePlay, PageTurnsRunThroughAChapterAndStopAtItsEnds) {
  const std::string first = via_summary("pas-1");
  const uint16_t p1 = page_of("pas-1");
  // Relies on the chapter being three consecutive pages beginning with pas-1. A further turn at
  // either end keeps the page and beeps once.
  EXPECT_EQ(play(first + " PgDn PgDn").number("page"), p1 + 2);
  const Played end = play(first + " PgDn PgDn PgDn");
  EXPECT_EQ(end.number("page"), p1 + 2);
  EXPECT_EQ(end.number("beeps"), 1);
  EXPECT_EQ(play(first + " PgDn PgDn PgUp").number("page"), p1 + 1);
  const Played before = play(first + " PgUp");
  EXPECT_EQ(before.number("page"), p1);
  EXPECT_EQ(before.number("beeps"), 1);
}

TEST(GuidePlay, ProgramButtonsRunTheirProgramsAndComeBackToThePage) {
  // After each program the selection is still on its button, so a single Down reaches the next
  // one.
  const Played p = play(via_summary("programmes") + " Enter Down Enter Down Enter");
  EXPECT_EQ(p.number("page"), page_of("programmes"));
  EXPECT_EQ(p.out.member("waiting"), "\"main\"");
  // Cut down to the launch list, so that the same words in the screen text earlier in the output
  // cannot satisfy the searches.
  const std::string launched = p.out.json.substr(p.out.json.find("\"launched\""));
  // The interactive shell, then /bin/sh with the two commands; each gets
  // the screen its button asks for.
  EXPECT_NE(launched.find("\"tail\": \"\", \"screen_mode\": 2, \"exit_status\": 0"), std::string::npos) << launched;
  EXPECT_NE(launched.find("{\"path\": \"/bin/sh\", \"tail\": \"-c \\\"ls -l;"), std::string::npos) << launched;
  for (const char* part : {"\"screen_mode\": 0, ", "\"output\": \"total ", "\"screen_mode\": 1, ",
                           "\"output\": \" La page reste affichée derrière ce message. Pressez Entrée. \""}) {
    EXPECT_NE(launched.find(part), std::string::npos) << part << "\nin: " << launched;
  }
}

TEST(GuidePlay, TheQuitButtonEndsTheViewer) {
  // Relies on the quit button being the one that End selects on the start page.
  const Played p = play("End Enter");
  EXPECT_EQ(p.out.member("ended"), "true");
  EXPECT_EQ(p.out.member("exit_code"), "0");
}

}  // namespace
}  // namespace folio
