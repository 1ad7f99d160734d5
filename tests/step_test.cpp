// The viewer fed one input at a time, as a front end that cannot block
// drives it; what the headless platform is handed with each screen; and the
// start-up's answers from the platform (DOS version, memory, adapter).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command.h"
#include "support/play.h"
#include "term/layout.h"
#include "viewer/viewer.h"

namespace folio {
namespace {

using test::numbered_document;
using test::Play;

// Page 1: button 1 opens window 1, button 2 runs a program that is not
// there, button 3 (row 24) turns to page 2.
ImageSpec covering_document() {
  ImageSpec s = numbered_document(2, {0x17, 0x31, 0, 0x36,
                                      {{at(2, 0), 1, 5, format::kActionWindow, 1},
                                       {at(3, 0), 1, 5, format::kActionRunProgram, 2},
                                       {at(24, 0), 1, 5, format::kActionGotoPage, 2}}});
  s.actions = {window_record(2, 0, 5, 6, 30, 0x30, at(8, 20)), program_record("NOPE.EXE", 0, "")};
  return s;
}

// A viewer started on a document with no script: the test steps it.
class Stepped {
 public:
  explicit Stepped(const ImageSpec& spec) : platform_({}, false, true) {
    std::string error;
    EXPECT_TRUE(load_document_bytes(write_image(spec), "fixture", loaded_, error)) << error;
    session_ = std::make_unique<Session>(loaded_.image, platform_);
    session_->run(platform_);  // start-up; the main loop finds no input
  }
  // A key, then each program it starts run by the platform, as main_loop
  // runs them.
  StepResult key(KeyCode k) {
    StepResult r = step(session_->viewer, Keystroke{k});
    while (r.program != nullptr) r = step(session_->viewer, ProgramResult{platform_.run_program(*r.program)});
    return r;
  }
  Viewer& viewer() { return session_->viewer; }
  HeadlessPlatform& platform() { return platform_; }
  const ScreenBuffer& screen() const { return session_->console.screen; }

 private:
  HeadlessPlatform platform_;
  LoadedDocument loaded_;
  std::unique_ptr<Session> session_;
};

struct StepCase {
  std::string name;
  std::string script;  // one key a token
  std::vector<Wait> waits;  // after each key
};

const StepCase kStepCases[] = {
    {"help", "F1 \"x\" Down Esc Down", {Wait::kEsc, Wait::kEsc, Wait::kEsc, Wait::kMain, Wait::kMain}},
    {"window", "Enter Enter Esc", {Wait::kEsc, Wait::kEsc, Wait::kMain}},
    {"error_screen", "Down Enter \"q\" Esc", {Wait::kMain, Wait::kEsc, Wait::kEsc, Wait::kMain}},
    {"field_then_match", "F3 \"p1 l9\" Enter",
     {Wait::kEdit, Wait::kEdit, Wait::kEdit, Wait::kEdit, Wait::kEdit, Wait::kEdit, Wait::kMain}},
    {"field_then_message", "F3 \"zz\" Enter Enter Esc",
     {Wait::kEdit, Wait::kEdit, Wait::kEdit, Wait::kEsc, Wait::kEsc, Wait::kMain}},
    {"field_cancelled", "F3 \"a\" Esc Down", {Wait::kEdit, Wait::kEdit, Wait::kMain, Wait::kMain}},
    {"no_expression", "F4 Esc", {Wait::kEsc, Wait::kMain}},
};

class StepTest : public testing::TestWithParam<StepCase> {};
using test::PrintTo;

// Each key reports where the viewer then waits, and the screen it leaves
// is the one the blocking loop leaves on the same keys.
TEST_P(StepTest, WaitsWhereTheBlockingLoopWaits) {
  const StepCase& c = GetParam();
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(parse_script(c.script, steps, error)) << error;
  ASSERT_EQ(steps.size(), c.waits.size());
  Stepped s(covering_document());
  std::string so_far;  // the keys stepped, as a script of codes
  for (size_t i = 0; i < steps.size(); ++i) {
    const KeyCode k = steps[i].events.at(0).key;
    char code[8];
    std::snprintf(code, sizeof code, "0x%04X ", k);
    so_far += code;
    const StepResult r = s.key(k);
    EXPECT_EQ(r.waiting, c.waits[i]) << "after key " << i;
    EXPECT_FALSE(r.ended);
    Play p(covering_document(), so_far);
    EXPECT_EQ(s.screen(), p.screen()) << "after key " << i;
    EXPECT_EQ(p.platform().last_wait, c.waits[i]) << "after key " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Step, StepTest, testing::ValuesIn(kStepCases), test::case_name);

TEST(Step, TheFieldKeepsItsTextAndCursorBetweenInputs) {
  Stepped s(covering_document());
  s.key(keys::kF3);
  for (const char ch : std::string("abc")) s.key(key_for_char(static_cast<uint8_t>(ch)));
  s.key(keys::kLeft);
  s.key(keys::kLeft);
  const SearchState& st = s.viewer().search;
  EXPECT_EQ(st.field_length, 3);
  EXPECT_EQ(st.field_cursor, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(st.edit_buffer), 3), "abc");
  // Typing overwrites at the cursor, which the state kept.
  s.key(key_for_char('X'));
  s.key(keys::kEnter);
  EXPECT_STREQ(st.last_expression, "aXc");
}

// A program is a wait like the others: step hands back what to run and
// takes nothing else until it is resumed with how the program went.
TEST(Step, AProgramIsAWaitThatItsResultEnds) {
  struct Case {
    const char* name;
    ExecError error;
    Wait after;
    std::string row1;  // its start
  };
  const Case cases[] = {
      {"it ran", ExecError::kNone, Wait::kMain, "p1 l1"},
      {"not found", ExecError::kFileNotFound, Wait::kEsc, "NOPE.EXE est absent du répertoire courant"},
      {"no memory", ExecError::kNoMemory, Wait::kEsc, " La mémoire disponible est insuffisante"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stepped s(covering_document());
    s.key(keys::kDown);  // button 2 runs NOPE.EXE
    const StepResult r = step(s.viewer(), Keystroke{keys::kEnter});
    ASSERT_EQ(r.waiting, Wait::kProgram);
    ASSERT_NE(r.program, nullptr);
    EXPECT_STREQ(r.program->path, "NOPE.EXE");
    EXPECT_TRUE(s.platform().launched.empty());
    // The screen as the program is to find it went to the platform first.
    EXPECT_EQ(s.platform().presented(), s.screen());
    // Keys, clicks and builds wait for the program.
    const ScreenBuffer waiting = s.screen();
    EXPECT_EQ(step(s.viewer(), Keystroke{keys::kEsc}).waiting, Wait::kProgram);
    EXPECT_EQ(step(s.viewer(), Click{}).waiting, Wait::kProgram);
    EXPECT_EQ(step(s.viewer(), Reload{nullptr, {}, "X"}).waiting, Wait::kProgram);
    EXPECT_EQ(s.screen(), waiting);
    const StepResult done = step(s.viewer(), ProgramResult{c.error});
    EXPECT_EQ(done.waiting, c.after);
    EXPECT_EQ(done.program, nullptr);
    EXPECT_EQ(row_text(s.screen(), 1).substr(0, c.row1.size()), c.row1);
    // A result with no program waited for changes nothing.
    const ScreenBuffer after = s.screen();
    EXPECT_EQ(step(s.viewer(), ProgramResult{ExecError::kNoMemory}).waiting, c.after);
    EXPECT_EQ(s.screen(), after);
  }
}

TEST(Step, QuitEndsAndLaterInputIsIgnored) {
  Stepped s(covering_document());
  const StepResult q = s.key(key_for_char('q'));
  EXPECT_TRUE(q.ended);
  EXPECT_EQ(q.waiting, Wait::kMain);
  const ScreenBuffer after = s.screen();
  const StepResult more = s.key(keys::kF1);
  EXPECT_TRUE(more.ended);
  EXPECT_EQ(s.screen(), after);
}

// --- What comes with each screen ---------------------------------------------

// The rows that a 24-row terminal must keep in view: the selected button's,
// or the text cursor's while it shows; and the view that follows them.
TEST(Present, FocusIsTheSelectedButtonOrTheCursor) {
  struct Case {
    std::string name;
    std::string script;
    Focus focus;
    int first_row;  // of a 24-row view that follows it
  };
  const Case cases[] = {
      {"first_button", "", {2, 2, 1}, 0},
      {"button_on_row_24", "End", {24, 24, 1}, 1},
      {"window_keeps_the_button", "End Up Up Enter", {2, 2, 1}, 0},
      {"next_page", "End Enter", {2, 2, 2}, 0},
      {"search_field", "End F3 \"ab\"", {22, 22, 1}, 0},
  };
  for (const Case& c : cases) {
    Play p(covering_document(), c.script);
    const Focus f = p.platform().presented_view().focus;
    EXPECT_EQ(f, c.focus) << c.name << ": " << f.top << ".." << f.bottom << " page " << f.page;
    if (c.first_row >= 0) {
      EXPECT_EQ(follow_focus(compute_layout(24, 80, 1 - c.first_row), f.top, f.bottom), c.first_row) << c.name;
    }
  }
}

// A bare CGA (no VGA or EGA BIOS) switches its picture off around every
// full redraw; other adapters, and monochrome, never.
TEST(Present, OnlyABareCgaSwitchesThePicture) {
  using Adapter = HeadlessPlatform::Adapter;
  struct Case {
    std::string name;
    Adapter adapter;
    bool mono;
    bool cga_sync;
  };
  const Case cases[] = {{"vga", Adapter::kVga, false, false},
                        {"ega", Adapter::kEga, false, false},
                        {"cga", Adapter::kCga, false, true},
                        {"mono", Adapter::kCga, true, false}};
  for (const Case& c : cases) {
    Play p(covering_document(), "F1 Esc", {.mono = c.mono, .prepare = [&](HeadlessPlatform& h) {
                                             h.adapter = c.adapter;
                                           }});
    EXPECT_EQ(p.console().video.cga_sync, c.cga_sync) << c.name;
    EXPECT_EQ(p.platform().presented_view().cga_sync, c.cga_sync) << c.name;
    const std::vector<bool>& sw = p.platform().picture_switches;
    if (!c.cga_sync) {
      EXPECT_TRUE(sw.empty()) << c.name;
      continue;
    }
    // On at start-up; then off and on around the start page, the help
    // window and the redraw.
    ASSERT_EQ(sw.size(), 7u) << c.name;
    for (size_t i = 0; i < sw.size(); ++i) EXPECT_EQ(sw[i], i % 2 == 0) << c.name << " " << i;
  }
}

// --- The start-up's early ends, through folio play ---------------------------

TEST(StartUp, DosOneEndsWithoutAWord) {
  const std::string doc = test::write_fixture("dos1.fol", write_image(numbered_document(2)));
  const test::CommandResult r = test::run_folio("play --dos-major 1 --keys 'Down' " + doc);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* member : {"\"ended\": true", "\"waiting\": \"none\"", "\"output\": \"\"", "\"launched\": []",
                             "\"mouse\": {\"present\": false"}) {
    EXPECT_NE(r.out.find(member), std::string::npos) << member << "\n" << r.out;
  }
  // DOS 2 runs.
  const test::CommandResult two = test::run_folio("play --dos-major 2 " + doc);
  EXPECT_NE(two.out.find("\"ended\": false"), std::string::npos) << two.out;
}

TEST(StartUp, NoMemoryWritesTheMessageAndItsNul) {
  const std::string doc = test::write_fixture("nomem.fol", write_image(numbered_document(2)));
  const test::CommandResult r = test::run_folio("play --memory-units 0 --keys 'Down' " + doc);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* member : {"\"ended\": true", "\"exit_code\": 0", "\"waiting\": \"none\"",
                             "\"output\": \" La mémoire disponible est insuffisante \\u0000\"",
                             "\"mouse\": {\"present\": false"}) {
    EXPECT_NE(r.out.find(member), std::string::npos) << member << "\n" << r.out;
  }
}

// Fewer units than pages: 4 entries a unit, the oldest falling out.
TEST(StartUp, ShortMemoryShortensTheHistory) {
  const ImageSpec s = numbered_document(5, {0x07, 0x07, format::kScrollNext, 0x36, {}});
  Play p(s, "PgDn PgDn PgDn PgDn", {.prepare = [](HeadlessPlatform& h) { h.memory_units = 1; }});
  EXPECT_EQ(p.viewer().history.capacity, 4);
  EXPECT_EQ(p.history(), "1:0 2:0 3:0 4:0");
  Play q(s, "", {.prepare = [](HeadlessPlatform& h) { h.memory_units = 2; }});
  EXPECT_EQ(q.viewer().history.capacity, 8);
}

}  // namespace
}  // namespace folio
