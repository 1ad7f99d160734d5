// The author's loop: the viewer stepped with a new build of its document
// keeps its place, and a build that failed leaves the view as it was with
// the reason on the last row; the file watch that sets it off; and opening
// a source straight from `folio SOURCE`.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/keys.h"
#include "host/files/file_watch.h"
#include "packagers/live_source.h"
#include "support/command.h"
#include "support/play.h"
#include "support/printers.h"
#include "support/scratch.h"
#include "viewer/viewer.h"

namespace folio {
namespace {

using test::Outcome;
using test::PrintTo;

// `pages` pages whose rows say "TAG pP"; on each, button k (row k) turns to
// page k, or opens window 1 when k is past the last page and `window`.
ImageSpec document(int pages, int buttons, const std::string& tag, bool window = false) {
  ImageSpec s;
  for (int p = 1; p <= pages; ++p) s.text += page_text({tag + " p" + std::to_string(p)});
  s.page_count = static_cast<uint16_t>(pages);
  LinkBlockSpec b;
  for (int k = 1; k <= buttons; ++k) {
    const bool opens = window && k > pages;
    b.buttons.push_back({at(k, 0), 1, 5, opens ? format::kActionWindow : format::kActionGotoPage,
                         static_cast<uint16_t>(opens ? 1 : k)});
  }
  s.blocks.assign(static_cast<size_t>(pages), b);
  if (window) s.actions = {window_record(1, 0, 0, 3, 20, 0x30, at(10, 10))};
  return s;
}

// A viewer started on a document with no script, stepped by the test.
class Viewed {
 public:
  explicit Viewed(const ImageSpec& spec) : platform_({}, false, true) {
    load(spec, first_);
    session_ = std::make_unique<Session>(first_.image, platform_);
    session_->run(platform_);
  }
  void keys(const std::vector<KeyCode>& codes) {
    for (KeyCode k : codes) step(session_->viewer, Keystroke{k});
  }
  StepResult reload(const ImageSpec& spec) {
    versions_.push_back(std::make_unique<Version>());
    Version& v = *versions_.back();
    load(spec, v.doc);
    v.directory.resize(v.doc.image.page_count);
    return step(session_->viewer, Reload{&v.doc.image, v.directory, nullptr});
  }
  StepResult fail(const char* row) { return step(session_->viewer, Reload{nullptr, {}, row}); }
  StepResult input(const Input& in) { return step(session_->viewer, in); }
  Viewer& viewer() { return session_->viewer; }
  Outcome outcome() const {
    const Viewer& v = session_->viewer;
    std::string history;
    for (uint16_t i = 0; i < v.history.depth; ++i) {
      history += (i ? " " : "") + std::to_string(v.history.entries[i].page) + ":" +
                 std::to_string(v.history.entries[i].button);
    }
    return {v.state.current_page, v.state.current_button, platform_.beeps, history};
  }
  std::string row(int r) const { return row_text(session_->console.screen, r); }
  const ScreenBuffer& screen() const { return session_->console.screen; }

 private:
  struct Version {
    LoadedDocument doc;
    std::vector<PageEntry> directory;
  };
  static void load(const ImageSpec& spec, LoadedDocument& out) {
    std::string error;
    EXPECT_TRUE(load_document_bytes(write_image(spec), "fixture", out, error)) << error;
  }
  HeadlessPlatform platform_;
  LoadedDocument first_;
  std::vector<std::unique_ptr<Version>> versions_;
  std::unique_ptr<Session> session_;
};

using namespace keys;

struct ReloadCase {
  std::string name;
  ImageSpec before;
  std::vector<KeyCode> keys;  // from page 1, button 1
  ImageSpec after;
  Outcome expected;  // no beeps in any
};

const ReloadCase kReloadCases[] = {
    {"same page and button", document(3, 3, "old"), {kDown, kDown, kEnter, kDown}, document(3, 3, "new"),
     {3, 2, 0, "1:3"}},
    {"the page is gone: the last one", document(3, 3, "old"), {kDown, kDown, kEnter}, document(2, 3, "new"),
     {2, 1, 0, "1:3"}},
    {"the button is gone: the last one", document(3, 3, "old"), {kDown, kDown}, document(3, 2, "new"),
     {1, 2, 0, ""}},
    {"no buttons left", document(3, 3, "old"), {kDown}, document(3, 0, "new"), {1, 0, 0, ""}},
    {"buttons again select the first", document(3, 0, "old"), {}, document(3, 2, "new"), {1, 1, 0, ""}},
    {"history entries kept to what exists", document(3, 3, "old"), {kDown, kDown, kEnter, kDown, kDown, kEnter},
     document(1, 2, "new"), {1, 1, 0, "1:2 1:2"}},
    {"an open window closes", document(1, 2, "old", true), {kDown, kEnter}, document(1, 2, "new", true),
     {1, 2, 0, ""}},
    {"the search field closes", document(2, 2, "old"), {kF3, 'a'}, document(2, 2, "new"), {1, 1, 0, ""}},
};

class ReloadTest : public testing::TestWithParam<ReloadCase> {};

TEST_P(ReloadTest, KeepsThePlaceAndShowsTheNewBuild) {
  const ReloadCase& c = GetParam();
  Viewed v(c.before);
  v.keys(c.keys);
  const StepResult r = v.reload(c.after);
  EXPECT_EQ(v.outcome(), c.expected);
  EXPECT_EQ(r.waiting, Wait::kMain);
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(v.row(0).substr(0, 6), "new p" + std::to_string(c.expected.page));
  // The new build is the one that keys now work on.
  v.keys({kEsc});
  if (c.expected.history.empty()) {
    EXPECT_EQ(v.outcome().beeps, 1);
  } else {
    EXPECT_EQ(v.row(0).substr(0, 6), "new p" + c.expected.history.substr(0, c.expected.history.find(':')));
  }
}

INSTANTIATE_TEST_SUITE_P(Reload, ReloadTest, testing::ValuesIn(kReloadCases), test::case_name);

TEST(Reload, AFailedBuildLeavesTheViewWithTheReasonOnTheLastRow) {
  Viewed v(document(1, 2, "old", true));
  v.keys({kDown, kEnter});  // button 2 opens the window
  const ScreenBuffer shown = v.screen();
  const StepResult r = v.fail("a.txt : erreur ligne 3, colonne 1");
  EXPECT_EQ(r.waiting, Wait::kEsc);
  EXPECT_EQ(v.outcome(), (Outcome{1, 2, 0, ""}));
  EXPECT_EQ(v.row(24), "a.txt : erreur ligne 3, colonne 1" + std::string(80 - 33, ' '));
  for (int row = 0; row < 24; ++row) EXPECT_EQ(v.row(row), row_text(shown, row)) << "row " << row;
  // The old build goes on: Esc closes its window, and a good build then
  // replaces it where the reader stands.
  v.keys({kEsc});
  EXPECT_EQ(v.row(0).substr(0, 6), "old p1");
  v.reload(document(1, 2, "new", true));
  EXPECT_EQ(v.outcome(), (Outcome{1, 2, 0, ""}));
  EXPECT_EQ(v.row(0).substr(0, 6), "new p1");
}

// The console reports a change of the source; the viewer asks its source
// for the build, and without one nothing happens.
TEST(Reload, AChangeOfTheSourceStepsTheBuildThatItsSourceGives) {
  class Failing final : public ReloadSource {
   public:
    Reload reload() override {
      ++asked;
      return {nullptr, {}, "BUILD FAILED"};
    }
    int asked = 0;
  };
  Viewed v(document(2, 2, "A"));
  const ScreenBuffer before = v.screen();
  EXPECT_EQ(v.input(SourceChanged{}).waiting, Wait::kMain);
  EXPECT_EQ(v.screen(), before);
  Failing source;
  v.viewer().reloads = &source;
  v.input(SourceChanged{});
  EXPECT_EQ(source.asked, 1);
  EXPECT_EQ(v.row(24).substr(0, 12), "BUILD FAILED");
  // The end of input changes nothing, and asks for no build.
  const ScreenBuffer failed = v.screen();
  EXPECT_EQ(v.input(InputClosed{}).waiting, Wait::kMain);
  EXPECT_EQ(v.screen(), failed);
  EXPECT_EQ(source.asked, 1);
}

// The row of a source that fails: its first error in French, the slip
// that caused the others rather than the mark it left without a button,
// cut at the end of the row.
TEST(Reload, TheFailureRowSaysWhatTheFirstErrorIsAndWhere) {
  const std::string dir = test::fresh_dir("failure_row");
  const auto row = [&](const std::string& name, const std::string& source) {
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(test::write_file(path, source));
    const CompiledSource built = compile_file(path, nullptr, false);
    EXPECT_EQ(built.status, 1) << name;
    return reload_failure_row(path, built);
  };
  const std::string shown = " ; version pr\x82" "c\x82" "dente affich\x82" "e";
  const std::string typo = "page home\n|  Suite\n^  aaaaa\nbuton a quit\n";
  EXPECT_EQ(row("notes.txt", typo),
            ("notes.txt, ligne 4, colonne 1 : r\x82glage inconnu \xAE buton \xAF (button ?) ; 2 erreurs" + shown)
                .substr(0, 80));
  EXPECT_EQ(row("one.txt", "page home\n|  \xC2\xA4uvre\n"),
            ("one.txt, ligne 2, colonne 4 : \xAE ? \xAF n'est pas dans la page de code 437" + shown).substr(0, 80));
  EXPECT_EQ(row("two.txt", "page home\n|  \xC5\x93uvre\n"),
            ("two.txt, ligne 2, colonne 4 : \xAE ? \xAF n'est pas dans la page de code 437 (oe ?)" + shown).substr(0, 80));
  // A long name leaves room for the error; the row never runs past the screen.
  const std::string long_row = row(std::string(60, 'n') + ".txt", typo);
  EXPECT_EQ(long_row.size(), 80u);
  EXPECT_EQ(long_row.substr(0, 33), std::string(31, 'n') + "~,");
  EXPECT_NE(long_row.find("ligne 4, colonne 1 : r\x82glage inconnu"), std::string::npos);
  CompiledSource unreadable;
  EXPECT_EQ(reload_failure_row("a.txt", unreadable), "a.txt : source illisible" + shown);
}

TEST(FileWatch, ReportsEachChangeOnceTheFileHoldsStill) {
  const std::string dir = test::fresh_dir("file_watch");
  const std::string path = dir + "/a.txt";
  std::ofstream(path) << "one";
  FileWatch w(path);
  EXPECT_FALSE(w.changed());
  std::ofstream(path) << "two, longer";
  EXPECT_FALSE(w.changed());  // seen once: it may still be being written
  EXPECT_TRUE(w.changed());
  EXPECT_FALSE(w.changed());
  std::remove(path.c_str());
  EXPECT_FALSE(w.changed());
  EXPECT_TRUE(w.changed());
  std::ofstream(path + ".new") << "three";
  std::rename((path + ".new").c_str(), path.c_str());  // saved by renaming
  EXPECT_FALSE(w.changed());
  EXPECT_TRUE(w.changed());
}

TEST(OpenSource, PlayOpensASourceAndPrintsItsErrorsAsBuildDoes) {
  const std::string dir = test::fresh_dir("open_source");
  std::ofstream(dir + "/good.txt") << "page one\n|Hello\n";
  std::ofstream(dir + "/bad.txt") << "page one\n|Hello\nfoo bar\n";
  const test::CommandResult good = test::run_folio("play --text " + dir + "/good.txt");
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out.substr(0, 5), "Hello");
  const test::CommandResult bad = test::run_folio("play " + dir + "/bad.txt");
  const test::CommandResult build = test::run_folio("build " + dir + "/bad.txt");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.status, build.status);
  EXPECT_EQ(bad.err, dir + "/bad.txt:3:1: error: unknown page setting 'foo'\nfolio play: 1 error\n");
  EXPECT_EQ(build.err.substr(0, build.err.find('\n')), bad.err.substr(0, bad.err.find('\n')));
  EXPECT_EQ(test::run_folio("play " + dir + "/missing.txt").status, 2);
  EXPECT_EQ(test::run_folio("--watch").status, 2);
}

}  // namespace
}  // namespace folio
