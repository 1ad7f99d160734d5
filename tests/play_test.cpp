// The headless front end: key scripts, typed-ahead groups, and the
// `folio play` command with its JSON and text output.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "play/script.h"
#include "support/command.h"
#include "support/play.h"
#include "support/scratch.h"

namespace folio {
namespace {

using test::numbered_document;
using test::Play;

// Flattens the parsed steps into one list, so the grouping that brackets give is lost; tests that
// care about groups call parse_script themselves. A script that fails to parse gives an empty
// list, which is why callers check the size or use at() before they read an event.
std::vector<ScriptEvent> events(const std::string& script) {
  std::vector<ScriptStep> steps;
  std::string error;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot stand
  // in a function that returns one.
  EXPECT_TRUE(parse_script(script, steps, error)) << error;
  std::vector<ScriptEvent> out;
  for (const ScriptStep& s : steps) out.insert(out.end(), s.events.begin(), s.events.end());
  return out;
}

TEST(Script, KeyNamesGiveBiosCodes) {
  // The high byte is the scan code and the low byte the character: Enter is key 0x1C with
  // character 0x0D, and Ctrl+Enter is the same key with 0x0A. Keys that type nothing, such as Up
  // (0x4800), have a low byte of 0. The mixed spellings show that case does not matter, and a hex
  // number stands for the code itself.
  const std::pair<const char*, KeyCode> cases[] = {
      {"Esc", 0x011B},        {"enter", 0x1C0D},     {"Ctrl+Enter", 0x1C0A}, {"Tab", 0x0F09},
      {"Backspace", 0x0E08},  {"Space", 0x3920},     {"Up", 0x4800},         {"Down", 0x5000},
      {"Left", 0x4B00},       {"Right", 0x4D00},     {"Home", 0x4700},       {"End", 0x4F00},
      {"PgUp", 0x4900},       {"PGDN", 0x5100},      {"Ins", 0x5200},        {"Del", 0x5300},
      {"F1", 0x3B00},         {"F3", 0x3D00},        {"F10", 0x4400},        {"Shift+F1", 0x5400},
      {"Shift+F10", 0x5D00},  {"Ctrl+Left", 0x7300}, {"Ctrl+Right", 0x7400}, {"Ctrl+A", 0x1E01},
      {"ctrl+z", 0x2C1A},     {"0x1c0d", 0x1C0D},    {"0x7", 0x0007},
      // The names people also give some keys.
      {"Escape", 0x011B},     {"return", 0x1C0D},    {"PageUp", 0x4900},     {"PAGEDOWN", 0x5100},
      {"Insert", 0x5200},     {"Delete", 0x5300},    {"BS", 0x0E08},
  };
  for (const auto& [name, code] : cases) {
    const auto e = events(name);
    // Fatal, since the lines below read e[0], which an empty list does not have.
    ASSERT_EQ(e.size(), 1u) << name;
    EXPECT_FALSE(e[0].is_mouse) << name;
    EXPECT_EQ(e[0].key, code) << name;
  }
}

TEST(Script, TextIsTypedAsCodePage437) {
  // Once C++ has taken its own escapes, the script reads "aé\"\\Ç" with its quotes. The two
  // backslash pairs each type one character, and é and Ç, two bytes each in UTF-8, become one
  // event each, so five events come out.
  const auto e = events("\"aé\\\"\\\\Ç\"");
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(key_char(e[0].key), 'a');
  EXPECT_EQ(key_char(e[1].key), 0x82);
  EXPECT_EQ(key_char(e[2].key), '"');
  EXPECT_EQ(key_char(e[3].key), '\\');
  EXPECT_EQ(key_char(e[4].key), 0x80);
}

// Typed text gives what the PC's keyboard gives, as the terminal does: the
// key's scan code with the character; none for what the keyboard lacks.
TEST(Script, TypedCharactersCarryTheirKeysScanCode) {
  const auto e = events("\"/?a1 .\"");
  // The slash and the question mark share scan code 0x35 and differ in the character alone, 0x2F
  // against 0x3F.
  const std::vector<KeyCode> expected = {0x352F, 0x353F, 0x1E61, 0x0231, 0x3920, 0x342E};
  std::vector<KeyCode> got;
  for (const ScriptEvent& k : e) got.push_back(k.key);
  EXPECT_EQ(got, expected);
  // No key types é here, so its scan code is 0 and just the character 0x82 is left.
  EXPECT_EQ(events("\"é\"").at(0).key, 0x0082);
}

// A word of one printable character is that character typed, as in quotes.
TEST(Script, ASingleCharacterStandsForItself) {
  for (const char* c : {"q", "Q", "/", "1", "?", "#", "é", "Ç", "~", "@"}) {
    const auto e = events(c);
    ASSERT_EQ(e.size(), 1u) << c;
    // Both sides come from the same parser, so this proves that they agree, not that they are
    // right; the fixed codes after the loop pin that down.
    EXPECT_EQ(e[0].key, events("\"" + std::string(c) + "\"").at(0).key) << c;
    EXPECT_FALSE(e[0].is_mouse) << c;
  }
  EXPECT_EQ(events("q").at(0).key, 0x1071);
  EXPECT_EQ(events("é").at(0).key, 0x0082);
}

// A script file: lines, and comments from a # that begins a word; on the
// command line a lone # is the character.
TEST(Script, CommentsInAFileRunToTheEndOfTheLine) {
  // Parses for itself because events() has no way to pass the flag that says whether the script is
  // a file.
  const auto keys = [](const std::string& script, bool file) {
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_TRUE(parse_script(script, steps, error, file)) << script << " -> " << error;
    std::vector<KeyCode> got;
    for (const ScriptStep& st : steps) {
      for (const ScriptEvent& e : st.events) got.push_back(e.key);
    }
    return got;
  };
  const KeyCode hash = key_for_char('#');
  // The first line is all comment, and the second gives Down and loses both Ups. The tab and the
  // carriage return around the next Up merely separate words. The quoted # is typed, and the
  // comment inside the group stops at its line's end, so the bracket on the last line still closes
  // the group.
  EXPECT_EQ(keys("# the summary\nDown # Up Up\n\tUp\r\n\"#\" [Esc # within a group\n]", true),
            (std::vector<KeyCode>{keys::kDown, keys::kUp, hash, keys::kEsc}));
  // The same text twice with the flag alone changed: first the # is a key and Down follows it,
  // then the whole line is a comment.
  EXPECT_EQ(keys("# Down", false), (std::vector<KeyCode>{hash, keys::kDown}));
  EXPECT_EQ(keys("# Down", true), std::vector<KeyCode>{});
}

TEST(Script, MouseTokens) {
  const auto e = events("click@3,4 right@ middle@24,79 both@1,1 drag@2,2 move@0,0 right");
  ASSERT_EQ(e.size(), 7u);
  EXPECT_TRUE(e[0].is_mouse);
  EXPECT_EQ(e[0].buttons, 1);
  // Positions are written row,column in cells and arrive in units of 8 to the cell, so 3,4 becomes
  // y = 24 and x = 32.
  EXPECT_EQ(e[0].y, 8 * 3);
  EXPECT_EQ(e[0].x, 8 * 4);
  // A button token may end at its @, and the event then carries no position. A drag may not:
  // "drag@" is among the bad scripts below.
  EXPECT_FALSE(e[1].has_position);
  EXPECT_EQ(e[1].buttons, 2);
  EXPECT_EQ(e[2].buttons, 4);
  // Buttons are bits: left 1 and right 2 together make 3. A drag holds the left button, and a move
  // holds none.
  EXPECT_EQ(e[3].buttons, 3);
  EXPECT_EQ(e[4].buttons, 1);
  EXPECT_EQ(e[5].buttons, 0);
  EXPECT_FALSE(e[6].is_mouse);  // a bare word is a key name
  EXPECT_EQ(e[6].key, keys::kRight);
}

TEST(Script, GroupsArriveTogether) {
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(parse_script("Down [PgUp \"ab\" click@1,1] Up", steps, error)) << error;
  ASSERT_EQ(steps.size(), 3u);
  // The bracket makes one step of four events: PgUp, a, b and the click. Quoted text counts once
  // for each character.
  EXPECT_EQ(steps[1].events.size(), 4u);
}

TEST(Script, BadScriptsGiveLineColumnAndTheNameMeant) {
  // Lines and columns count from 1 and point at the start of the faulty word: Foo in "Down Foo" is
  // at column 6. A tab is one column, so Escpe after it is at column 2. Anything left unclosed is
  // reported where it was opened.
  const std::pair<const char*, const char*> cases[] = {
      {"Down Foo", "line 1, column 6: unknown key \"Foo\""},
      {"0x12345", "line 1, column 1: bad number \"0x12345\""},
      {"0xZZ", "line 1, column 1: bad number \"0xZZ\""},
      {"[Down", "line 1, column 1: unclosed bracket \"[\""},
      {"Down ]", "line 1, column 6: unmatched bracket \"]\""},
      {"[[Down]]", "line 1, column 2: nested bracket \"[\""},
      {"click@25,0", "line 1, column 1: bad mouse token \"click@25,0\""},
      {"drag@", "line 1, column 1: bad mouse token \"drag@\""},
      {"\"abc", "line 1, column 1: unclosed text \"\"abc\""},
      {"\"€\"", "line 1, column 1: a character that code page 437 lacks in \"\"€\"\""},
      {"€", "line 1, column 1: a character that code page 437 lacks: \"€\""},
      {"qq", "line 1, column 1: unknown key \"qq\""},
      // Columns count characters, lines their ends; a word a slip away
      // from a name gets the name.
      {"é Zebra", "line 1, column 3: unknown key \"Zebra\""},
      {"Down\n\tEscpe", "line 2, column 2: unknown key \"Escpe\"; did you mean 'Escape'?"},
      {"PgDwn", "line 1, column 1: unknown key \"PgDwn\"; did you mean 'PgDn'?"},
      {"ctrl+entr", "line 1, column 1: unknown key \"ctrl+entr\"; did you mean 'Ctrl+Enter'?"},
      {"F11", "line 1, column 1: unknown key \"F11\"; did you mean 'F1'?"},
      {"Up\n\nclik@3,4", "line 3, column 1: bad mouse token \"clik@3,4\"; did you mean 'click'?"},
  };
  for (const auto& [script, message] : cases) {
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(parse_script(script, steps, error)) << script;
    EXPECT_EQ(error, message) << script;
    // No steps are kept from before the error either: "Down Foo" must not leave its Down behind to
    // be played.
    EXPECT_TRUE(steps.empty()) << script;
  }
}

TEST(Headless, TypedAheadKeysAreDiscardedByAFlush) {
  // PgUp on a page without SCROLL_PREV beeps and flushes: the Down typed
  // with it never arrives; the Down typed after it does.
  const ImageSpec s = numbered_document(
      1, {0x07, 0x07, 0, 0x36, {{at(2, 0), 1, 3, 1, 1}, {at(3, 0), 1, 3, 1, 1}, {at(4, 0), 1, 3, 1, 1}}});
  Play ahead(s, "[PgUp Down]");
  EXPECT_EQ(ahead.beeps(), 1);
  EXPECT_EQ(ahead.state().current_button, 1);
  Play typed(s, "PgUp Down");
  // One beep in both runs shows that PgUp was refused alike, so the selected button differs only
  // by what became of Down.
  EXPECT_EQ(typed.beeps(), 1);
  EXPECT_EQ(typed.state().current_button, 2);
}

TEST(Headless, MouseEventsAreDroppedWithoutADriver) {
  const ImageSpec s = numbered_document(1, {0x07, 0x07, 0, 0x36, {{at(2, 0), 1, 3, 1, 1}, {at(3, 0), 1, 3, 1, 1}}});
  Play mouse(s, "click@3,1");
  EXPECT_EQ(mouse.state().current_button, 2);
  Play none(s, "click@3,1", {.mouse = false});
  // Button 1 is also where the page starts, so the dropped click shows as a selection that never
  // moved; the run above proves that the same click does move it.
  EXPECT_EQ(none.state().current_button, 1);
  EXPECT_FALSE(none.console().mouse_view().present);
}

// --- The folio play command -------------------------------------------------

using test::run_folio;
using test::write_fixture;

TEST(PlayCommand, PrintsTheStateAsJson) {
  const std::string doc = write_fixture(
      "play.fol",
      write_image(numbered_document(2, {0x17, 0x31, format::kScrollNext, 0x36, {{at(2, 0), 1, 3, 1, 2}}})));
  // The two --keys options play in the order given. PgDn turns to page 2 and leaves page 1, button
  // 1 in the history; F6 changes the colours; PgUp beeps, as the pages allow scrolling forward
  // only.
  const test::CommandResult r = run_folio("play --keys 'PgDn' --keys 'F6 PgUp' " + doc);
  ASSERT_EQ(r.status, 0) << r.err;
  // Each member is looked for as a piece of the output, so their order is free, and the cursor's
  // piece stops early to leave its other fields open.
  for (const char* member :
       {"\"page\": 2", "\"button\": 1", "\"history\": [[1, 1]]", "\"beeps\": 1", "\"mode\": 3",
        "\"ended\": false", "\"exit_code\": null", "\"waiting\": \"main\"", "\"launched\": []",
        "\"cursor\": {\"visible\": false", "\"mouse\": {\"present\": true, \"shown\": true, \"row\": 12, \"col\": 39}",
        "\"p2 l0", "\"output\": \"\""}) {
    EXPECT_NE(r.out.find(member), std::string::npos) << member << "\n" << r.out;
  }
  // Row 0, cell 0: 'p' (0x70) in the title attribute after F6 (0x31 -> 0x32).
  EXPECT_NE(r.out.find("\"7032"), std::string::npos);
}

TEST(PlayCommand, QuitEndsTheRun) {
  const std::string doc = write_fixture("quit.fol", write_image(numbered_document(1)));
  // The Down after the quit has nobody left to read it, and leftover keys must not turn the run
  // into an error. The single quotes keep the script's own double quotes from the shell.
  const test::CommandResult r = run_folio("play --mono --no-mouse --keys '\"q\" Down' " + doc);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* member : {"\"ended\": true", "\"exit_code\": 0", "\"waiting\": \"none\"", "\"mode\": 7",
                             "\"present\": false"}) {
    EXPECT_NE(r.out.find(member), std::string::npos) << member;
  }
}

TEST(PlayCommand, TextShowsTheRowsAndKeysFilesRunInOrder) {
  const std::string doc = write_fixture("text.fol", write_image(numbered_document(2, {0x07, 0x07, 2, 0x36, {}})));
  const std::string keys = test::process_dir() + "/keys.txt";
  // The unnamed stream is destroyed at the end of this statement, which writes out and closes the
  // file before the command reads it.
  std::ofstream(keys) << "# the second page\nPgDn  # and no further\n";
  const test::CommandResult r = run_folio("play --text --keys-file " + keys + " " + doc);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 5), "p2 l0");
  // One newline for each of the 25 screen rows, the last row included.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 25);
}

TEST(PlayCommand, WithoutADocumentPlaysTheBuiltInOne) {
  const test::CommandResult r = run_folio("play --text");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 25);
  EXPECT_NE(r.out.find("folio"), std::string::npos);
}

TEST(PlayCommand, ErrorsGoToStandardErrorWithStatusTwo) {
  const std::string doc = write_fixture("err.fol", write_image(numbered_document(1)));
  const std::string bad_keys = test::process_dir() + "/bad_keys.txt";
  std::ofstream(bad_keys) << "Down # to the button\n# and press it\n  Retrun\n";
  const std::string junk = write_fixture("junk.fol", {'h', 'e', 'l', 'l', 'o'});
  const std::pair<std::string, std::string> cases[] = {
      {"play --keys 'Down Bogus' " + doc, "bad script (--keys): line 1, column 6: unknown key \"Bogus\""},
      {"play --keys-file " + bad_keys + " " + doc,
       "bad script (" + bad_keys + "): line 3, column 3: unknown key \"Retrun\"; did you mean 'Return'?"},
      {"play --keys '[Down' " + doc, "unclosed bracket"},
      {"play " + junk, junk + ": not a folio document"},
      {"play /nonexistent.fol", "/nonexistent.fol: No such file or directory"},
      {"play --frobnicate " + doc, "unknown option --frobnicate"},
      {"/nonexistent.fol", "/nonexistent.fol: No such file or directory"},
      // A device is never read: /dev/zero's reading would never end.
      {"play /dev/null", "/dev/null: not a file or a pipe"},
      {"/dev/null", "/dev/null: not a file or a pipe"},
      {"play --keys-file /dev/null " + doc, "cannot read the key script: /dev/null: not a file or a pipe"},
  };
  for (const auto& [args, message] : cases) {
    const test::CommandResult r = run_folio(args);
    EXPECT_EQ(r.status, 2) << args;
    // Nothing may reach standard output on failure, so a program reading the JSON never gets part
    // of a result.
    EXPECT_EQ(r.out, "") << args;
    EXPECT_NE(r.err.find(message), std::string::npos) << args << " -> " << r.err;
  }
}

TEST(PlayCommand, OutputThatCannotBeWrittenIsAnError) {
  const std::string doc = write_fixture("full.fol", write_image(numbered_document(1)));
  for (const char* flags : {"", "--text "}) {
    // Writes to /dev/full fail with "No space left on device". Buffered output may meet that
    // failure only at its last flush, so the command has to check after everything is written, in
    // both formats.
    const test::CommandResult r = run_folio(std::string("play ") + flags + doc + " >/dev/full");
    EXPECT_EQ(r.status, 2) << flags;
    EXPECT_NE(r.err.find("folio play: standard output: No space left on device"), std::string::npos)
        << flags << " -> " << r.err;
  }
}

}  // namespace
}  // namespace folio
