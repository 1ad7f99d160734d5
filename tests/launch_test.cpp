// Programs started from buttons, run for real in a scratch directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/document/document_file.h"
#include "host/process/command_tail.h"
#include "host/text/screen_dump.h"
#include "support/play.h"
#include "support/scratch.h"

namespace folio::test {
namespace {

namespace fs = std::filesystem;

// Checks what happens when the viewer starts a program from a document's button, from the key
// press down to the launch record and the screen left behind. Most cases build a small document,
// hand it with a key script to a Play, and read the launch record, the console state and the last
// wait from it. Files the programs need are written into the scratch directory first, because
// names are looked up in the current directory. Further cases call the launcher and the tail
// parsers directly, and the last ones run the real viewer binary through a shell and search its
// JSON output.
constexpr int kButtonRow = 5;
constexpr char kCannotRun[] = " Impossible d'exécuter le programme .   ";

// A screen row as row_text shows it: `text` (UTF-8) then blanks to the row's end.
std::string padded(const std::string& text) {
  // Counts cells, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). kCannotRun is 41
  // bytes but 40 cells because é takes two bytes, so 40 blanks are added.
  size_t cells = 0;
  for (unsigned char c : text) cells += (c & 0xC0) != 0x80;
  const size_t row = kScreenCols;
  // The subtraction is unsigned: without the test, a text wider than the row would ask for a huge
  // number of blanks.
  return text + std::string(cells < row ? row - cells : 0, ' ');
}
constexpr int kButtonCol = 10;

// One page; button 1 runs record `arg`, button 2 (row 7) goes nowhere.
ImageSpec program_document(std::vector<std::string> records, uint16_t arg = 1) {
  ImageSpec s = numbered_document(1);
  // The fields after the position are height and width, so each button covers one row and columns
  // 10 to 17.
  s.blocks[0].buttons = {{at(kButtonRow, kButtonCol), 1, 8, format::kActionRunProgram, arg},
                         {at(7, kButtonCol), 1, 8, format::kActionGotoPage, 1}};
  s.actions = std::move(records);
  return s;
}

// The document holds a single record, so the default `arg` of 1 names it; record numbers start at
// 1.
ImageSpec program_document(const std::string& name, uint8_t mode, const std::string& tail) {
  return program_document(std::vector<std::string>{program_record(name, mode, tail)});
}

// Every test runs in a directory of its own, which is the current one.
class LaunchTest : public test::InScratchDir {
 protected:
  LaunchTest() : InScratchDir("launch") {}

  void write_file(const std::string& name, const std::string& body, fs::perms perms) {
    // The temporary stream closes at the end of this statement, so the body is on disk before the
    // permissions change and before anything runs the file.
    std::ofstream(dir_ / name, std::ios::binary) << body;
    fs::permissions(dir_ / name, perms);
  }
  void write_script(const std::string& name, const std::string& body) {
    // The first line lets the system start the file directly, and the owner's execute bit is
    // needed for that too.
    write_file(name, "#!/bin/sh\n" + body, fs::perms::owner_all);
  }

  // The only launch of a run that pressed button 1 once.
  static const LaunchRecord& only_launch(Play& p) {
    // EXPECT rather than ASSERT, because ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(p.platform().launched.size(), 1u);
    if (p.platform().launched.empty()) {
      // front() on an empty vector is undefined, so a failed run yields this empty record and the
      // caller's checks fail normally. It is static because a reference to it is returned; the
      // other reference lives only as long as `p`.
      static const LaunchRecord kNone;
      return kNone;
    }
    return p.platform().launched.front();
  }
};

// Lists its arguments one a line, in brackets.
constexpr char kArgsScript[] = "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n";

// The words must reach the program without a shell in between. Quotes group and vanish, even
// inside a word: x"y z"w becomes the one word xy zw, and "" still counts as an empty word, printed
// as []. Blanks split whatever is outside quotes, so $(touch pwned) arrives as two literal words.
TEST_F(LaunchTest, NamedProgramGetsExactlyTheWordsOfItsTail) {
  write_script("args.sh", kArgsScript);
  struct Case {
    std::string tail;
    std::string words;
  };
  const Case cases[] = {
      {"", ""},
      {"one two", "[one]\n[two]\n"},
      {"  \t spaced \t out  ", "[spaced]\n[out]\n"},
      {"\"a b\"  c", "[a b]\n[c]\n"},
      {"x\"y z\"w \"\"", "[xy zw]\n[]\n"},
      {"\"open quote to the end", "[open quote to the end]\n"},
      {"; rm -rf victim", "[;]\n[rm]\n[-rf]\n[victim]\n"},
      {"$(touch pwned) `touch pwned2` $HOME * | > out", "[$(touch]\n[pwned)]\n[`touch]\n[pwned2`]\n"
                                                        "[$HOME]\n[*]\n[|]\n[>]\n[out]\n"},
      {"caf\x82", "[caf\xc3\xa9]\n"},  // code page 437 in, UTF-8 out
  };
  // Bait for the `; rm -rf victim` case: if a shell ever read the tail, this file would be gone,
  // or pwned, pwned2 or out would appear.
  std::ofstream(dir_ / "victim") << "keep";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    Play p(program_document("args.sh", 0, c.tail), "Enter");
    const LaunchRecord& l = only_launch(p);
    EXPECT_EQ(l.path, "args.sh");
    // The record keeps the tail in the document's own bytes: the last case still holds 0x82 here,
    // while the program received the two UTF-8 bytes of é.
    EXPECT_EQ(l.tail, c.tail);
    EXPECT_EQ(l.exit_status, 0);
    EXPECT_EQ(l.output, c.words);
  }
  EXPECT_TRUE(fs::exists(dir_ / "victim"));
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "pwned2"));
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

TEST_F(LaunchTest, NameIsFoundInTheCurrentDirectoryWithoutRegardToCase) {
  write_script("runme.sh", "echo ran runme\n");
  // Must come before the next line, since opening a file for writing does not create its
  // directory.
  fs::create_directory(dir_ / "sub");
  write_script("sub/tool.sh", "echo ran tool\n");
  write_script("abcdefgh.sh1", "echo ran twelve\n");
  write_script("Twin.sh", "echo ran Twin\n");
  // Differs from Twin.sh in case only, so the test needs a file system that tells the two apart.
  // For TWIN.SH neither matches as written, and Twin.sh wins because 'T' (0x54) sorts before 't'
  // (0x74).
  write_script("tWIN.sh", "echo ran tWIN\n");
  struct Case {
    std::string name;
    std::string output;
  };
  const Case cases[] = {
      {"runme.sh", "ran runme\n"},
      {"RUNME.SH", "ran runme\n"},
      {"SUB\\TOOL.SH", "ran tool\n"},  // DOS separators, each part matched
      {"sub/Tool.sh", "ran tool\n"},
      {"ABCDEFGH.SH1", "ran twelve\n"},  // all twelve bytes, no NUL in the record
      {"tWIN.sh", "ran tWIN\n"},         // as written wins over a case match
      {"TWIN.SH", "ran Twin\n"},         // of several, the first in byte order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Play p(program_document(c.name, 0, ""), "Enter");
    EXPECT_EQ(only_launch(p).output, c.output);
  }
}

TEST_F(LaunchTest, ProgramsAreNotLookedForOnPath) {
  // `true` is on PATH but not here.
  Play p(program_document("true", 0, ""), "Enter");
  // The message shows that the search stopped at the current directory; a search along PATH would
  // have found and run the program.
  EXPECT_EQ(p.row(1), padded("true est absent du répertoire courant       "));
}

TEST_F(LaunchTest, MissingProgramShowsItsPathUntilEsc) {
  Play p(program_document("NOPE.EXE", 0, "x"), "Enter");
  EXPECT_EQ(p.platform().last_wait, Wait::kEsc);
  EXPECT_EQ(p.row(0), std::string(80, ' '));
  EXPECT_EQ(p.row(1), "NOPE.EXE est absent du répertoire courant       " + std::string(32, ' '));
  EXPECT_EQ(p.row(2), padded(kCannotRun));
  EXPECT_EQ(p.row(3), std::string(80, ' '));
  EXPECT_EQ(p.row(4), "< Pressez Esc >  " + std::string(63, ' '));
  // The message is 48 cells: 8 for the name, 33 for the words and 7 closing blanks. Columns 0, 8
  // and 47 are its start, the cell just after the name and its last cell, so the blanks are
  // coloured too; column 48 is back to the normal 0x07.
  for (int c : {0, 8, 47}) EXPECT_EQ(p.attr(1, c), 0x0E);
  EXPECT_EQ(p.attr(1, 48), 0x07);
  EXPECT_EQ(p.attr(2, 39), 0x0E);
  EXPECT_EQ(p.attr(4, 16), 0x0E);
  EXPECT_FALSE(p.console().cursor_view().visible);
  EXPECT_TRUE(p.console().mouse_view().shown);
  const LaunchRecord& l = only_launch(p);
  // The attempt is recorded although nothing started, and -1 marks that there is no exit status.
  EXPECT_EQ(l.exit_status, -1);

  // Left clicks and other keys do not end it; Esc and the right button do.
  for (const char* close : {"Esc", "right@0,0"}) {
    // The first Enter raises the error screen, the next three inputs arrive while it is up, and
    // the last one closes it. Waiting at kMain with the page's text on the button's row proves the
    // page was drawn again.
    Play q(program_document("NOPE.EXE", 0, "x"), std::string("Enter click@3,3 Enter \"a\" ") + close);
    EXPECT_EQ(q.platform().last_wait, Wait::kMain) << close;
    EXPECT_EQ(q.row(kButtonRow), "p1 l5" + std::string(75, ' ')) << close;
  }
}

TEST_F(LaunchTest, ProgramThatCannotRunShowsRowTwoOnly) {
  // Four ways for an existing name to fail: no execute bit, no interpreter line, an interpreter
  // that does not exist, and a directory.
  write_file("plain.txt", "#!/bin/sh\necho no\n", fs::perms::owner_read | fs::perms::owner_write);
  write_file("noshebang", "echo no\n", fs::perms::owner_all);
  // The system reports a missing interpreter with the same error as a missing file, yet row 1 must
  // stay blank here because the file itself is present.
  write_file("badinterp", "#!/no/such/interpreter\n", fs::perms::owner_all);
  fs::create_directory(dir_ / "adir");
  for (const char* name : {"plain.txt", "noshebang", "badinterp", "adir"}) {
    SCOPED_TRACE(name);
    Play p(program_document(name, 0, ""), "Enter");
    EXPECT_EQ(p.row(1), std::string(80, ' '));
    EXPECT_EQ(p.row(2), padded(kCannotRun));
    EXPECT_EQ(p.row(4).substr(0, 17), "< Pressez Esc >  ");
    EXPECT_EQ(p.platform().last_wait, Wait::kEsc);
  }
}

TEST_F(LaunchTest, ExitStatusAndSignalAreRecorded) {
  // Writes to both streams, so the expected "out\nerr\n" shows that they are captured together in
  // the order written.
  write_script("fail.sh", "echo out; echo err >&2; exit 3\n");
  write_script("killed.sh", "echo dying; kill -9 $$\n");
  Play fail(program_document("fail.sh", 0, ""), "Enter");
  EXPECT_EQ(only_launch(fail).exit_status, 3);
  EXPECT_EQ(only_launch(fail).signal, 0);
  EXPECT_EQ(only_launch(fail).output, "out\nerr\n");
  Play killed(program_document("killed.sh", 0, ""), "Enter");
  // A program ended by a signal has no exit status, so this is -1 and the signal number stands in
  // its own field.
  EXPECT_EQ(only_launch(killed).exit_status, -1);
  EXPECT_EQ(only_launch(killed).signal, 9);
  EXPECT_EQ(only_launch(killed).output, "dying\n");
  // Either way the page comes back.
  for (Play* p : {&fail, &killed}) {
    EXPECT_EQ(p->platform().last_wait, Wait::kMain);
    EXPECT_EQ(p->row(kButtonRow).substr(0, 5), "p1 l5");
  }
}

TEST_F(LaunchTest, ProgramGetsNoInputAndTheViewersEnvironment) {
  // `read` fails at end of file, so "got input" is printed only if the program was given something
  // to read. The environment set below has no PATH, which is enough because `read` and `echo` are
  // shell built-ins.
  write_script("env.sh", "read line && echo got input; echo \"var=$FOLIO_PROBE\"\n");
  Play p(program_document("env.sh", 0, ""), "Enter", {.prepare = [](HeadlessPlatform& h) {
                                                         h.set_environment({"FOLIO_PROBE=seen"});
                                                       }});
  EXPECT_EQ(only_launch(p).output, "var=seen\n");
}

// The interpreter: COMSPEC, else SHELL, else /bin/sh.
TEST_F(LaunchTest, InterpreterIsComspecThenShellThenSystemShell) {
  // These two scripts pose as shells: each prints its name and then its arguments in angle
  // brackets, so the output shows both which one was chosen and exactly what it was passed.
  write_script("comspec.sh", "printf 'comspec:'; printf '<%s>' \"$@\"\n");
  write_script("shell.sh", "printf 'shell:'; printf '<%s>' \"$@\"\n");
  const std::string comspec = (dir_ / "comspec.sh").string();
  const std::string shell = (dir_ / "shell.sh").string();
  struct Case {
    std::vector<std::string> env;
    std::string tail;
    std::string output;
  };
  // The interpreter gets -c and the rest of the tail as one unsplit argument, quotes included. For
  // "/c  dir /w" the switch and the blanks after it go, leaving "dir /w"; a lone "/C" leaves an
  // empty argument. Variable names must match whole and in upper case, so comspec and XCOMSPEC are
  // ignored. The last two cases reach the real /bin/sh, which reports its own path as $0.
  const Case cases[] = {
      {{"COMSPEC=" + comspec, "SHELL=" + shell}, "/C echo hi", "comspec:<-c><echo hi>"},
      {{"SHELL=" + shell}, "/c  dir /w", "shell:<-c><dir /w>"},
      {{"SHELL=" + shell}, "echo \"quoted\" ; x", "shell:<-c><echo \"quoted\" ; x>"},
      // /C is a switch only as a word of its own.
      {{"SHELL=" + shell}, "/Cecho", "shell:<-c></Cecho>"},
      {{"SHELL=" + shell}, "/cdrom/install.sh", "shell:<-c></cdrom/install.sh>"},
      {{"SHELL=" + shell}, "/C", "shell:<-c><>"},
      // An empty COMSPEC is passed over, as an empty SHELL is.
      {{"COMSPEC=", "SHELL=" + shell}, "x", "shell:<-c><x>"},
      {{"comspec=" + comspec, "Comspec=" + comspec, "SHELL=" + shell}, "x", "shell:<-c><x>"},
      {{"XCOMSPEC=" + comspec, "SHELL=" + shell}, "x", "shell:<-c><x>"},
      {{"SHELL="}, "/C echo $0 ran", "/bin/sh ran\n"},
      {{}, "echo ok; echo $0", "ok\n/bin/sh\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    // An empty program name is what selects the interpreter.
    Play p(program_document("", 0, c.tail), "Enter",
           {.prepare = [&](HeadlessPlatform& h) { h.set_environment(c.env); }});
    EXPECT_EQ(only_launch(p).output, c.output);
    EXPECT_EQ(only_launch(p).exit_status, 0);
  }
}

// The capture ends when the program does, whatever its leftover children
// still write; the cap on what is kept never cuts a UTF-8 character.
TEST_F(LaunchTest, CaptureEndsWithTheProgramAndKeepsWholeCharacters) {
  // The background child inherits the script's output and holds it open, so a reader waiting for
  // end of file would never return. This child writes without pause, the next one with gaps
  // between its lines.
  write_script("yes.sh", "yes &\necho started\n");
  write_script("tick.sh", "(while :; do echo tick; sleep 0.01; done) &\necho started\n");
  // 1 MiB less one byte of 'a', then a two-byte character across the cap.
  write_script("long.sh", "head -c 1048575 /dev/zero | tr '\\0' a; printf '\\303\\251 and more'\n");
  struct Case {
    const char* script;
    std::string starts;
    size_t size;  // 0: any
  };
  const Case cases[] = {
      {"yes.sh", "", 0},
      {"tick.sh", "", 0},
      {"long.sh", "aaaa", 1048575},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Play p(program_document(c.script, 0, ""), "Enter");
    const LaunchRecord& l = only_launch(p);
    EXPECT_EQ(l.exit_status, 0);
    // The background cases accept any output, since how much the child writes, and whether it
    // comes before "started", depends on timing.
    EXPECT_TRUE(l.output.starts_with(c.starts));
    if (c.size != 0) {
      // The cap is 1,048,576 bytes. After 1,048,575 letters one byte is free but é needs two, so
      // it is dropped whole instead of leaving a lone 0xC3 at the end.
      EXPECT_EQ(l.output.size(), c.size);
      EXPECT_EQ(l.output.back(), 'a');
    }
  }
}

TEST_F(LaunchTest, NoInterpreterAtAllShowsCodeFour) {
  Play p(program_document("", 0, "echo hi"), "Enter", {.prepare = [](HeadlessPlatform& h) {
                                                          // Neither COMSPEC nor SHELL is set, and the next
                                                          // line also takes away the /bin/sh fallback.
                                                          h.set_environment({"PATH=/bin"});
                                                          h.use_system_interpreter = false;
                                                        }});
  // Unlike a missing program, this leaves no record: there was no path to try.
  EXPECT_TRUE(p.platform().launched.empty());
  EXPECT_EQ(p.row(1), " Chemin d'accès à COMMAND.COM non trouvé" + std::string(40, ' '));
  EXPECT_EQ(p.row(2), padded(kCannotRun));
  EXPECT_EQ(p.row(4).substr(0, 17), "< Pressez Esc >  ");
  EXPECT_EQ(p.platform().last_wait, Wait::kEsc);
}

// A COMSPEC that is set but names no file is still the choice: the error shows its path, and the
// viewer does not fall back to /bin/sh.
TEST_F(LaunchTest, InterpreterThatIsMissingShowsItsPath) {
  for (const std::string& path : {std::string("/no/such/shell")}) {
    Play p(program_document("", 0, "echo hi"), "Enter", {.prepare = [&](HeadlessPlatform& h) {
                                                            h.set_environment({"COMSPEC=" + path});
                                                          }});
    EXPECT_EQ(p.row(1), padded(path + " est absent du répertoire courant       "));
  }
}

TEST_F(LaunchTest, InteractiveShellStartsBelowTheExitMessage) {
  Play p(program_document("", 0, ""), "Enter",
         {.prepare = [](HeadlessPlatform& h) { h.set_environment({"SHELL=/bin/sh"}); }});
  const LaunchRecord& l = only_launch(p);
  EXPECT_EQ(l.path, "/bin/sh");
  // The document asks for mode 0, which would clear the screen, but the launch reports 2, so the
  // exit message is still there when the shell starts.
  EXPECT_EQ(l.screen_mode, 2);
  EXPECT_EQ(row_text(l.screen, 0), std::string(80, ' '));
  EXPECT_EQ(row_text(l.screen, 1), " Entrez EXIT pour revenir à l'hypertexte" + std::string(40, ' '));
  for (int c = 0; c < 40; ++c) EXPECT_EQ(l.screen.attr(1, c), 0x0E);
  EXPECT_EQ(row_text(l.screen, 2), std::string(80, ' '));
  EXPECT_TRUE(l.cursor.visible);
  // The message is on row 1, so the shell's first output goes below it.
  EXPECT_EQ(l.cursor.row, 2);
  EXPECT_EQ(l.cursor.col, 0);
  // With no input the shell ends at once, and the page comes back.
  EXPECT_EQ(l.exit_status, 0);
  EXPECT_EQ(p.row(kButtonRow).substr(0, 5), "p1 l5");
}

TEST_F(LaunchTest, ScreenModeSaysWhatTheProgramFinds) {
  write_script("ok.sh", "exit 0\n");
  ScreenBuffer page;
  {
    // A run without keys gives the untouched page to compare with; its screen is copied out before
    // this Play ends.
    Play p(program_document("ok.sh", 0, ""), "");
    page = p.screen();
  }
  for (uint8_t mode : {0, 1, 2, 7}) {
    // A uint8_t would be printed as a character, and mode 0 as a NUL.
    SCOPED_TRACE(int{mode});
    Play p(program_document("ok.sh", mode, ""), "Enter");
    const LaunchRecord& l = only_launch(p);
    // The mode is recorded as given: 7 clears the screen just as 0 does but is not turned into 0.
    EXPECT_EQ(l.screen_mode, mode);
    switch (mode) {
      case 1:  // the page, with the cursor home and shown
        EXPECT_EQ(l.screen, page);
        EXPECT_TRUE(l.cursor.visible);
        EXPECT_EQ(l.cursor.row, 0);
        EXPECT_EQ(l.cursor.col, 0);
        break;
      case 2:  // untouched: the page with the viewer's hidden cursor
        EXPECT_EQ(l.screen, page);
        EXPECT_FALSE(l.cursor.visible);
        break;
      default: {  // cleared
        ScreenBuffer blank;
        blank.clear();
        EXPECT_EQ(l.screen, blank);
        EXPECT_TRUE(l.cursor.visible);
        EXPECT_EQ(l.cursor.row, 0);
        EXPECT_EQ(l.cursor.col, 0);
      }
    }
    // The viewer's own screen afterwards.
    EXPECT_EQ(p.screen(), page);
    EXPECT_FALSE(p.console().cursor_view().visible);
  }
}

TEST_F(LaunchTest, RefusedRecordNumberRunsNothing) {
  for (uint16_t arg : {0, 2, 0xFFFF}) {
    SCOPED_TRACE(arg);
    const ImageSpec doc = program_document({program_record("x", 0, "")}, arg);
    // The same document with no key pressed. An equal screen after Enter means that not even an
    // error message was shown.
    Play before(doc, "");
    Play p(doc, "Enter");
    EXPECT_TRUE(p.platform().launched.empty());
    EXPECT_EQ(p.screen(), before.screen());
    EXPECT_EQ(p.platform().last_wait, Wait::kMain);
    EXPECT_TRUE(p.console().mouse_view().shown);
    // The mouse still works: a click selects button 2.
    Play q(doc, "Enter click@7,12");
    // Column 12 lies within button 2, which covers columns 10 to 17 of row 7.
    EXPECT_EQ(q.state().current_button, 2);
  }
}

TEST_F(LaunchTest, MouseComesBackWhereItWas) {
  write_script("ok.sh", "exit 0\n");
  // Gives "5,13", a cell inside button 1, so the pointer has a known place before the launch.
  const std::string cell = std::to_string(kButtonRow) + "," + std::to_string(kButtonCol + 3);
  struct Case {
    std::string name;
    std::string after;  // what ends the launch
  };
  // One launch returns by itself, the other passes through the error screen and needs Esc; the
  // pointer must survive both.
  const Case cases[] = {{"ok.sh", ""}, {"NOPE", " Esc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first click on the current button presses it.
    Play p(program_document(c.name, 0, ""), "click@" + cell + c.after);
    EXPECT_EQ(p.platform().launched.size(), 1u);
    const MouseView m = p.console().mouse_view();
    EXPECT_TRUE(m.shown);
    // Mouse positions are in pixels, 8 to a cell: row 5 is y 40 to 47, and column 13 is x 104 to
    // 111.
    EXPECT_EQ(m.y / 8, kButtonRow);
    EXPECT_EQ(m.x / 8, kButtonCol + 3);
    EXPECT_EQ(p.platform().last_wait, Wait::kMain);
  }
}

TEST_F(LaunchTest, NoMemoryForProgramsShowsCodeEight) {
  HeadlessPlatform platform({}, false, true);
  LoadedDocument loaded;
  std::string error;
  // ASSERT, because the session below cannot be built without a loaded image.
  ASSERT_TRUE(load_document_bytes(write_image(program_document("x", 0, "")), "fixture", loaded, error));
  Session s(loaded.image, platform);
  s.run(platform);
  // Cleared after the page is up and before either launch below. No file "x" was written, so the
  // memory message on row 1 also shows that this check comes before the search for the program.
  s.viewer.launcher.exec_allowed = false;
  // Enter on button 1: the error screen waits for Esc.
  EXPECT_EQ(start_program(s.viewer.doc, s.console, s.viewer.launcher, 1), LaunchOutcome::kErrorScreen);
  // The same refusal again, this time through the viewer's own key handling instead of a direct
  // call.
  EXPECT_EQ(step(s.viewer, Keystroke{keys::kEnter}).waiting, Wait::kEsc);
  EXPECT_TRUE(platform.launched.empty());
  EXPECT_EQ(row_text(s.console.screen, 1), " La mémoire disponible est insuffisante " + std::string(40, ' '));
  EXPECT_EQ(row_text(s.console.screen, 2), padded(kCannotRun));
}

TEST(TailWords, SplitAtBlanksWithQuotesGrouping) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  // Blanks alone give no word, but a pair of quotes gives an empty one. In "a " b the quoted blank
  // stays in the first word and the next blank ends it. An open quote runs to the end of the text,
  // and a backslash is an ordinary character, as DOS paths need.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a", {"a"}},
      {" a\tb  c ", {"a", "b", "c"}},
      {"\"\"", {""}},
      {"\"a \" b", {"a ", "b"}},
      {"a\"b\"c", {"abc"}},
      {"\"unterminated  x", {"unterminated  x"}},
      {"back\\slash", {"back\\slash"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tail_words(c.text), c.words) << c.text;
}

TEST(TailText, EndsAtCarriageReturnOrNul) {
  // The first byte is the length and the text follows. Here 5 covers a, b, CR, c and d, and the
  // text stops at the CR, giving "ab"; the final CR lies beyond the count.
  const uint8_t cr[] = {5, 'a', 'b', '\r', 'c', 'd', '\r'};
  const uint8_t nul[] = {3, 'a', 0, 'b', '\r'};
  const uint8_t empty[] = {0, '\r'};
  EXPECT_EQ(tail_text(cr), "ab");
  EXPECT_EQ(tail_text(nul), "a");
  EXPECT_EQ(tail_text(empty), "");
}

// Standard output of a shell command, and whether it ended with status 0.
bool shell_output(const std::string& cmd, std::string& out) {
  // Output is appended to `out`, so callers pass an empty string; the command's error stream is
  // not captured.
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return false;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // pclose returns the wait status, which is 0 only for a normal exit with status 0; a signal or a
  // failed pclose also counts as failure.
  return pclose(f) == 0;
}

TEST_F(LaunchTest, FolioPlayListsWhatRan) {
  write_script("hello.sh", "echo \"hello $1\"\n");
  // The document names HELLO.SH while the file is hello.sh, so the JSON below shows that the path
  // is listed as the document wrote it.
  const std::vector<uint8_t> image = write_image(program_document("HELLO.SH", 1, "world"));
  std::ofstream(dir_ / "doc.fol", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  std::string json;
  EXPECT_TRUE(shell_output(std::string("cd '") + dir_.string() + "' && '" + FOLIO_BINARY +
                               "' play --keys Enter doc.fol",
                           json));
  // The match includes line breaks and indentation, so a change in the JSON layout fails here too.
  // A program that was not killed has a null signal.
  EXPECT_NE(json.find("\"launched\": [\n    {\"path\": \"HELLO.SH\", \"tail\": \"world\", "
                      "\"screen_mode\": 1, \"exit_status\": 0, \"signal\": null, "
                      "\"output\": \"hello world\\n\"}\n  ]"),
            std::string::npos)
      << json;
}

// No COMSPEC, no SHELL, and /bin/sh not executable (in a mount namespace of
// its own, where /dev/null covers it): nothing can run the command.
TEST_F(LaunchTest, FolioPlayWithNoInterpreterAnywhereShowsCodeFour) {
  // Tries the same namespaces with a harmless command first, as some systems forbid them to
  // ordinary users.
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user namespaces";
  const std::vector<uint8_t> image = write_image(program_document("", 0, "echo hi"));
  std::ofstream(dir_ / "doc.fol", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  std::string json;
  // env -i removes COMSPEC and SHELL. The word after the -c script becomes its $0, here the
  // viewer's path. The shell is already running when /dev/null covers /bin/sh, so it can still
  // exec the viewer, and `test ! -x` stops the chain if the cover did not work.
  EXPECT_TRUE(shell_output(std::string("cd '") + dir_.string() +
                               "' && env -i PATH=/usr/bin:/bin unshare -rm /bin/sh -c "
                               "'mount --bind /dev/null /bin/sh && test ! -x /bin/sh && exec \"$0\" play "
                               "--keys Enter doc.fol' '" + FOLIO_BINARY + "'",
                           json));
  EXPECT_NE(json.find("\" Chemin d'accès à COMMAND.COM non trouvé" + std::string(40, ' ') + "\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"waiting\": \"esc\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"launched\": []"), std::string::npos) << json;
}

}  // namespace
}  // namespace folio::test
