// folio check: its findings on a crafted document, from the source and from
// the image, and its exit statuses.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "doc/image_format.h"
#include "support/command.h"
#include "support/scratch.h"
#include "compiler/check.h"
#include "compiler/image_writer.h"
#include "compiler/source_parse.h"

namespace folio {
namespace {

// One of each fault, beside pages that are fine.
std::string crafted() {
  // The expected findings name the line numbers noted at the right, so a line put in here shifts
  // those after it. Pages count from 1 in source order: home, lonely, far, orphan, src. Windows
  // and programs share one numbering of action records: wide 1, unused 2, missing 3, shell 4,
  // present 5. Hence `window 4` opens shell as a window while button 10 runs it as a program, and
  // `window 6` is past the end. The long line is 2 + 1 + 86 + 4 = 93 columns wide.
  return "start home\n"                                          // 1
         "summary 9\n"                                           // 2
         "page home\n"                                           // 3
         "scroll prev\n"                                         // 4
         "|Home\n"                                               // 5
         "|  a" + std::string(86, ' ') + "long\n" +              // 6
         "|  Go   Over\n"                                        // 7
         "^  aaaa bbbb\n"                                        // 8
         "|\ttab\n"                                              // 9
         "button a page 7\n"                                     // 10
         "button b window wide\n"                                // 11
         "button at 2,10 size 1x4 page lonely\n"                 // 12
         "button offset 0x0FA0 size 1x2 page home\n"             // 13
         "button at 24,78 size 1x5 quit\n"                       // 14
         "button at 23,0 size 3x2 quit\n"                        // 15
         "button at 5,0 size 1x3 window 6\n"                     // 16
         "button at 6,0 size 1x3 kind 0 arg 0\n"                 // 17
         "button at 7,0 size 1x3 program missing\n"              // 18
         "button at 8,0 size 1x3 program shell\n"                // 19
         "button at 9,0 size 1x3 window 4\n"                      // 20
         "button at 10,79 size 1x2 quit\n"                       // 21
         "page lonely\n"                                         // 22
         "scroll prev\n"                                         // 23
         "|Lonely\n"                                             // 24
         "page far\n"                                            // 25
         "scroll 0x06\n"                                         // 26
         "|Far\n"                                                // 27
         "page orphan unlinked\n"                                // 28
         "|Nobody\n"                                             // 29
         "page src unlinked\n"                                   // 30
         "|Source\n"                                             // 31
         "window wide\n"                                         // 32
         "source src\n"                                          // 33
         "at 10,40\n"                                            // 34
         "size 3x50\n"                                           // 35
         "window unused\n"                                       // 36
         "source src\n"                                          // 37
         "at 1,1\n"                                              // 38
         "size 1x1\n"                                            // 39
         "program missing\n"                                     // 40
         "name NOSUCH.EXE\n"                                     // 41
         "program shell\n"                                       // 42
         "program present\n"                                     // 43
         "name here.exe\n";                                      // 44
}

// The findings as lines of text, in the order check_document returns them, with "doc" in place of
// a file name. Comparing whole vectors therefore tests their order and the absence of extra ones
// too.
std::vector<std::string> findings(const Model& m, const std::string& folder) {
  std::vector<std::string> out;
  for (const Finding& f : check_document(m, folder)) out.push_back(format_finding("doc", f));
  return out;
}

// A mark's column counts from 1 with the ^ included, so screen column 2 is source column 4, as in
// 8:4. The frame of `wide` goes one cell round its text: rows 10 to 12 and columns 40 to 89 become
// rows 9 to 13 and columns 39 to 90. No link leads to page src, but windows show it, so it gets no
// finding. Program shell sets no fields, and the zeros in its record bring most of its findings.
TEST(Check, FindsEveryFaultOfACraftedSourceWithItsPlace) {
  const std::string dir = testing::TempDir() + "/check_" + std::to_string(getpid());
  // The process number keeps test runs at the same time out of each other's folder. The file is
  // HERE.EXE while the source says here.exe, and no missing file is expected for it: case must not
  // matter.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "' && touch '" + dir + "/HERE.EXE'").c_str()), 0);
  Model m;
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  // The builder lets all the crafted faults through; a source error would stop the test here,
  // before check has a model to look at.
  ASSERT_TRUE(build_source(crafted(), image, errors, &m));
  const std::vector<std::string> expected = {
      "doc:2:9: warning: summary page: page 9 does not exist (the document has 5 pages); F2 goes to page 1",
      "doc:3:1: warning: page 'home': PgUp leads nowhere: it is the first page",
      "doc:6:1: warning: page 'home', line 1: is 93 columns wide; only the first 80 are shown",
      // A mark's fault at its mark, the ^ line; the rest at the button.
      "doc:8:4: warning: page 'home', button 1: ends on blanks at column 5; is its mark shifted from the text it "
      "names?",
      "doc:10:1: warning: page 'home', button 1: links to page 7, which does not exist (the document has 5 pages)",
      "doc:12:1: warning: page 'home', button 3: overlaps button 2; where they overlap, button 2 takes the clicks "
      "and shows its colours",
      "doc:12:1: warning: page 'home', button 3: cuts 'Over' at column 10, ends on blanks at column 13; is its "
      "mark shifted from the text it names?",
      "doc:13:1: warning: page 'home', button 4: fails validation: its screen offset 0x0FA0 lies beyond the last "
      "cell (0x0F9F); the viewer neither paints nor presses it",
      "doc:14:1: warning: page 'home', button 5: lies partly off the screen: from row 24, column 78, 1 row of 5 "
      "cells run past the last cell",
      "doc:15:1: warning: page 'home', button 6: lies partly off the screen: from row 23, column 0, 3 rows of 2 "
      "cells run past the last cell",
      "doc:16:1: warning: page 'home', button 7: opens window record 6, which does not exist (the document has 5 "
      "action records)",
      "doc:17:1: warning: page 'home', button 8: action kind 0 does nothing when pressed",
      "doc:21:1: warning: page 'home', button 12: lies partly off the screen: from row 10, column 79, 2 cells run "
      "past column 79 and go on at the start of the next row",
      "doc:25:1: warning: page 'far': nothing leads to this page: no link, page turn, start or summary",
      "doc:25:1: warning: page 'far': scroll flags 0x06 hold bits that mean nothing",
      "doc:28:1: warning: page 'orphan': nothing leads to this page and no window shows it",
      "doc:32:1: warning: window 'wide': its frame leaves the screen: it would take rows 9 to 13 and columns 39 to "
      "90 (the screen has rows 0-24, columns 0-79)",
      "doc:36:1: warning: window 'unused': no button opens it",
      "doc:40:1: warning: program 'missing': program NOSUCH.EXE is not in the document's folder (" + dir + ")",
      "doc:42:1: warning: program 'shell': buttons use it both as a window (1) and as a program (1); its bytes "
      "are read differently by each",
      "doc:42:1: warning: program 'shell': shows page 0, which does not exist; the viewer shows the last page",
      "doc:42:1: warning: program 'shell': skipped columns 0 is taken as 1",
      "doc:42:1: warning: program 'shell': skipped rows 0 is taken as 1",
      "doc:42:1: warning: program 'shell': rows 0 is taken as 1",
      "doc:42:1: warning: program 'shell': columns 0 is taken as 1",
      "doc:42:1: warning: program 'shell': its first text cell, screen offset 0x0000, is off the area a window "
      "may start in; the viewer puts it at row 1, column 1",
      "doc:43:1: warning: program 'present': no button opens it",
  };
  EXPECT_EQ(findings(m, dir), expected);
}

// The validator's own reason and limit for each record it refuses, the
// records at its limits accepted; a button whose rows overlap each other
// overlaps no earlier button.
TEST(Check, ButtonsTheViewerRefusesGetItsReasonAndLimit) {
  // An offset counts two bytes for each cell, so 25 rows of 80 cells end at 4000 = 0x0FA0, the
  // first offset refused, and 0x0F9E is row 24, column 79, the last cell. A record with several
  // faults gets one reason: 0x0FA0 with size 0x0 names only the offset. The 2x100 button runs from
  // row 2 into row 3, over its own second row, which must not be reported as an overlap.
  struct Case {
    const char* button;
    std::string want;  // the finding after "page 'p', button 1: ", or "" for none
  } cases[] = {
      {"offset 0x0FA0 size 1x2",
       "fails validation: its screen offset 0x0FA0 lies beyond the last cell (0x0F9F); the viewer neither paints "
       "nor presses it"},
      {"at 3,0 size 26x2", "fails validation: its height is 26 (1 to 25 are allowed); the viewer neither paints nor "
                           "presses it"},
      {"at 3,0 size 0x2", "fails validation: its height is 0 (1 to 25 are allowed); the viewer neither paints nor "
                          "presses it"},
      {"at 3,0 size 1x0", "fails validation: its width is 0; the viewer neither paints nor presses it"},
      {"offset 0x0FA0 size 0x0",
       "fails validation: its screen offset 0x0FA0 lies beyond the last cell (0x0F9F); the viewer neither paints "
       "nor presses it"},
      {"at 0,20 size 25x2", ""},
      {"offset 0x0F9E size 1x1", ""},
      {"at 2,0 size 2x100",
       "lies partly off the screen: from row 2, column 0, 100 cells run past column 79 and go on at the start of "
       "the next row"},
  };
  for (const Case& c : cases) {
    const std::string source = std::string("page p\n|Title\nbutton ") + c.button + " quit\n";
    Model m;
    std::vector<uint8_t> image;
    std::vector<SourceError> errors;
    ASSERT_TRUE(build_source(source, image, errors, &m)) << c.button;
    std::vector<std::string> want;
    // With no text to expect, `want` stays empty, so an accepted record must give no finding at
    // all.
    if (!c.want.empty()) want.push_back("doc:3:1: warning: page 'p', button 1: " + c.want);
    EXPECT_EQ(findings(m, "."), want) << c.button;
  }
}

// A mark shifted from its word (at its mark), text under a page-turn arrow
// and colours the viewer cannot show, each at the line that asks for it:
// what a new author gets wrong without seeing it.
TEST(Check, WarnsOfShiftedMarksHiddenTextAndBrightColours) {
  // Marks are measured in screen cells, not bytes: the ee mark starts at column 11, inside été in
  // columns 10 to 12, though each é takes two bytes. Suite fills columns 10 to 14 just as its mark
  // does, and zz lies over blanks alone, so neither gives a finding. The empty lines bring the
  // text to row 24, where 77 spaces put `end` under the PgDn arrow; on page q, 11 characters and
  // 66 spaces do the same for ` up` in row 0.
  const std::string source =
      "colour bright white on blue\n"                   // 1
      "page p\n"                                        // 2
      "scroll next\n"                                   // 3
      "title-colour 0xF0\n"                             // 4
      "|Title\n"                                        // 5
      "|  Retour  Suite  Fin\n"                         // 6
      "^rrrr      sssss   ff\n"                         // 7
      "|  Deux\n"                                       // 8
      "|  lignes  \xC3\xA9t\xC3\xA9\n"                      // 9: été, a button over its last two letters
      "^  dd       ee\n"                                // 10
      "|  Haut\n"                                       // 11
      "|  Bas\n"                                        // 12
      "^  hhhh\n"                                       // 13
      "|     \n"                                        // 14
      "^   zz\n"                                        // 15: over blanks only, a hot spot
      "button r quit\n"                                 // 16
      "button s quit\n"                                 // 17
      "button f quit\n"                                 // 18
      "button d quit\n"                                 // 19
      "button e quit\n"                                 // 20
      "button h quit\n"                                 // 21
      "button z quit\n"                                 // 22
      "|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n"     // 23-39: rows 7-23
      "|" + std::string(77, ' ') + "end\n" +             // 40: row 24
      "page q\n"                                         // 41
      "scroll prev\n"                                    // 42
      "|Second page" + std::string(66, ' ') + " up\n" +  // 43
      "|  Back\n"                                        // 44
      "^  bbbb\n"                                        // 45
      "button b page u\n"                                // 46
      "window w\n"                                       // 47
      "source p\n"                                       // 48
      "at 5,5\n"                                         // 49
      "size 2x10\n"                                      // 50
      "colour 0x8F\n"                                    // 51
      "page u\n"                                         // 52
      "|\n"                                              // 53
      "|  Note\n"                                        // 54
      "^  nnnn\n"                                        // 55
      "button n window w\n";                             // 56
  Model m;
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  // A failure without a recorded error must not read errors[0], which an empty vector does not
  // have.
  ASSERT_TRUE(build_source(source, image, errors, &m)) << (errors.empty() ? "" : errors[0].message);
  // Bit 7 of a colour byte asks for blink and bit 3 for bright, and the viewer shows the colour
  // without them: 0xF0 as 0x70, black on white, and 0x8F as 0x07, white on black. The colour set
  // before the first page holds for p, q and u, and makes one finding at its own line rather than
  // three.
  const std::vector<std::string> expected = {
      "doc:1:1: warning: page 'p' and 2 more: colour bright white on blue asks for bright, which the viewer "
      "does not show (intensity marks buttons): it shows white on blue",
      "doc:4:1: warning: page 'p': title-colour 0xF0 asks for blink, which the viewer does not show "
      "(intensity marks buttons): it shows black on white",
      "doc:7:2: warning: page 'p', button 1: begins on blanks at column 0, cuts 'Retour' at column 3; is "
      "its mark shifted from the text it names?",
      "doc:7:20: warning: page 'p', button 3: cuts 'Fin' at column 18; is its mark shifted from the text it "
      "names?",
      "doc:10:4: warning: page 'p', button 4: cuts 'lignes' at column 3; is its mark shifted from the text "
      "it names?",
      "doc:10:13: warning: page 'p', button 5: cuts 'été' at column 11; is its mark shifted from the text it "
      "names?",
      "doc:13:4: warning: page 'p', button 6: ends on blanks at column 5; is its mark shifted from the text "
      "it names?",
      "doc:40:1: warning: page 'p', line 24: 'end' in columns 77-79 lies under the PgDn arrow, which hides "
      "it",
      "doc:43:1: warning: page 'q', line 0: ' up' in columns 77-79 lies under the PgUp arrow, which hides "
      "it",
      "doc:47:1: warning: window 'w': colour 0x8F asks for bright and blink, which the viewer does not show "
      "(intensity marks buttons): it shows white on black",
  };
  EXPECT_EQ(findings(m, "."), expected);
  // The image, where records are known by their use only, says the same.
  DocumentImage img;
  ASSERT_FALSE(open_image_file(image, img));
  const std::vector<std::string> from_image = findings(model_from_image(img, image.data()), ".");
  // Findings from the image carry no names or lines, so the texts differ and only their number can
  // be compared. Window w, the only action record, becomes record 1.
  EXPECT_EQ(from_image.size(), expected.size());
  EXPECT_NE(std::find(from_image.begin(), from_image.end(),
                      "doc: warning: action record 1: colour 0x8F asks for bright and blink, which the viewer "
                      "does not show (intensity marks buttons): it shows white on black"),
            from_image.end());

  // Counted by page: a colour on two pages' own lines is two findings in
  // the source and one for both pages in the image, two faults either way.
  const auto faults = [](const Model& doc) {
    std::vector<int> counts;
    for (const Finding& f : check_document(doc, ".")) counts.push_back(f.count);
    return counts;
  };
  Model two;
  image.clear();
  // The page turns lead from a to b and back, so neither page is unreachable and only the colours
  // are left to find.
  ASSERT_TRUE(build_source("page a\ncolour bright white on blue\nscroll next\n|A\n"
                           "page b\ncolour bright white on blue\nscroll prev\n|B\n",
                           image, errors, &two));
  EXPECT_EQ(faults(two), (std::vector<int>{1, 1}));
  ASSERT_FALSE(open_image_file(image, img));
  EXPECT_EQ(faults(model_from_image(img, image.data())), std::vector<int>{2});
}

// The image numbers what the source names: home becomes page 1, orphan page 4 and window wide
// action record 1, and no line or column is given. Both sides are checked with the same empty
// folder, so its effect on the search for programs is the same in both counts.
TEST(Check, FindsTheSameInTheImageByNumber) {
  Model m;
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  ASSERT_TRUE(build_source(crafted(), image, errors, &m));
  DocumentImage img;
  ASSERT_FALSE(open_image_file(image, img));
  const std::vector<std::string> from_image = findings(model_from_image(img, image.data()), "");
  EXPECT_EQ(from_image.size(), findings(m, "").size());
  for (const char* line :
       {"doc: warning: page 1, button 1: links to page 7, which does not exist (the document has 5 pages)",
        "doc: warning: page 4: nothing leads to this page and no window shows it",
        "doc: warning: action record 1: its frame leaves the screen: it would take rows 9 to 13 and columns 39 to "
        "90 (the screen has rows 0-24, columns 0-79)"}) {
    EXPECT_NE(std::find(from_image.begin(), from_image.end(), line), from_image.end()) << line;
  }
}

// A sound document built from records instead of source. On page 1 the first button covers Next in
// columns 2 to 5 and the second lies over blanks, a hot spot that is no fault. Page 1 turns
// forward and page 2 back, so no turn leads off the document. No button or turn leads to page 3,
// but the window record shows it, so it must not be reported.
TEST(Check, HidesNothingWhereTheDocumentIsSound) {
  ImageSpec s;
  s.text = page_text({"Title", "", "  Next"}) + page_text({"Second", "", "  Back"}) + page_text({"Src", "text"});
  s.page_count = 3;
  s.blocks = {{0x17, 0x70, format::kScrollNext, 0x36, {{at(2, 2), 1, 4, format::kActionGotoPage, 2},
                                                         {at(2, 10), 1, 4, format::kActionWindow, 1}}},
              {0x17, 0x70, format::kScrollPrev, 0x36, {{at(2, 2), 1, 4, format::kActionGotoPage, 1}}}};
  s.actions = {window_record(3, 1, 1, 2, 20, 0x30, at(5, 5))};
  const std::vector<uint8_t> bytes = write_image(s);
  DocumentImage img;
  ASSERT_FALSE(open_image_file(bytes, img));
  EXPECT_EQ(findings(model_from_image(img, bytes.data()), "."), std::vector<std::string>{});
}

// With a single page both turns are faults, each reported at the page's line, PgUp before PgDn.
// The page needs no link to it, as it is where the document starts.
TEST(Check, PageTurnsOffEitherEndOfTheDocumentLeadNowhere) {
  Model m;
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  ASSERT_TRUE(build_source("page only\nscroll both\n|Only\n", image, errors, &m));
  EXPECT_EQ(findings(m, "."), (std::vector<std::string>{
                                  "doc:1:1: warning: page 'only': PgUp leads nowhere: it is the first page",
                                  "doc:1:1: warning: page 'only': PgDn leads nowhere: it is the last page"}));
}

TEST(Check, LooksForProgramsWhereTheLauncherWouldFindThem) {
  // The document's folder stands for the current directory; names match
  // without regard to case part by part, and absolute names are absolute.
  const std::string dir = test::fresh_dir("check_programs");
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/Tools' && touch '" + dir + "/Tools/View' '" + dir +
                         "/HERE.EXE'")
                            .c_str()),
            0);
  // A null message means the program must be found. C++ turns the four backslashes into two in the
  // source text, and the name must still lead to Tools/View, so a backslash parts folders as a
  // slash does. The name /bin/sh is looked up from the root and needs that file on the machine
  // running the test.
  const std::pair<const char*, const char*> cases[] = {
      {"here.exe", nullptr},
      {"TOOLS\\\\VIEW", nullptr},
      {"/bin/sh", nullptr},
      {"tools/gone", "program tools/gone is not in the document's folder"},
      {"/nonexistent", "program /nonexistent does not exist"},
  };
  for (const auto& [name, message] : cases) {
    Model m;
    std::vector<uint8_t> image;
    std::vector<SourceError> errors;
    ASSERT_TRUE(build_source(std::string("page a\n|A\n^a\nbutton a program p\nprogram p\nname \"") + name + "\"\n",
                             image, errors, &m))
        << name;
    const std::vector<std::string> found = findings(m, dir);
    if (message == nullptr) {
      EXPECT_EQ(found, std::vector<std::string>{}) << name;
    } else {
      ASSERT_EQ(found.size(), 1u) << name;
      // The text is searched for, not compared whole, since the message for a relative name goes
      // on with the folder.
      EXPECT_NE(found[0].find(std::string("doc:5:1: warning: program 'p': ") + message), std::string::npos)
          << found[0];
    }
  }
}

// Buttons piled on each other: each is named once, after the first button
// it overlaps (the one that takes the clicks), and past a few of each kind
// the rest of a page's are counted in one finding that the totals include.
TEST(Check, RepeatedButtonFaultsAreListedThenCounted) {
  // Button k stands on source line k + 2. Button 3 lies over buttons 1 and 2, which do not touch
  // each other, and is reported once, against button 1.
  std::string source = "page home\n|Home\nbutton at 1,0 size 1x1 quit\nbutton at 1,1 size 1x1 quit\n"
                       "button at 1,0 size 1x2 quit\n";
  // Buttons 4 to 100 share one cell: 96 of them overlap button 4, and all 97 get a finding for
  // their kind.
  for (int k = 4; k <= 100; ++k) source += "button at 2,0 size 1x1 kind 9 arg 0\n";
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  Model model;
  ASSERT_TRUE(build_source(source, image, errors, &model));
  const std::vector<Finding> found = check_document(model, "");
  std::vector<std::string> overlaps;
  int errors_counted = 0, warnings_counted = 0;
  // The totals add up `count`, not the number of findings: the one that stands for the unlisted
  // buttons counts 77.
  for (const Finding& f : found) {
    (f.error() ? errors_counted : warnings_counted) += f.count;
    if (f.message.find("overlap") != std::string::npos) overlaps.push_back(format_finding("doc", f));
  }
  // Button 3 covers buttons 1 and 2; buttons 5 to 100 cover button 4.
  ASSERT_EQ(overlaps.size(), 21u);
  // 1 + 96 = 97 overlaps less the 20 listed leaves 77. This finding stands at the page's own line,
  // 1, and so comes before the listed ones.
  EXPECT_EQ(overlaps[0], "doc:1:1: warning: page 'home': 77 more buttons overlap an earlier button (the first 20 are listed)");
  EXPECT_EQ(overlaps[1], "doc:5:1: warning: page 'home', button 3: overlaps button 1; where they overlap, button 1 takes "
                         "the clicks and shows its colours");
  EXPECT_NE(overlaps[2].find("button 5: overlaps button 4;"), std::string::npos) << overlaps[2];
  // 1 + 96 overlaps and 97 buttons of kind 9 (20 listed, 77 counted), all
  // warnings, which an image may hold.
  EXPECT_EQ(errors_counted, 0);
  EXPECT_EQ(warnings_counted, 97 + 97);
  // Twenty listed and one that counts the rest, once for overlaps and once for kinds: 42 findings
  // stand for 194 faults.
  EXPECT_EQ(found.size(), 21u + 21u);
}

TEST(Check, ExitStatusSaysErrorsWarningsOrUnreadable) {
  const std::string dir = testing::TempDir() + "/check_cli_" + std::to_string(getpid());
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  // Each ofstream is a temporary that closes at the end of its statement, so the text is written
  // out before a command reads it.
  std::ofstream(dir + "/bad.txt") << crafted();
  std::ofstream(dir + "/warn.txt") << "page a\n|A\npage b\n|B\n";
  std::ofstream(dir + "/broken.txt") << "page a\n|A€\n";
  std::ofstream(dir + "/junk.fol") << "FOLIODOC but short";
  const test::CommandResult bad = test::run_folio("check " + dir + "/bad.txt");
  // However odd the document that a source builds, what check finds in it
  // is warnings: only the source's own errors fail.
  EXPECT_EQ(bad.status, 0);
  EXPECT_NE(bad.out.find(dir + "/bad.txt:10:1: warning: page 'home', button 1: links to page 7"), std::string::npos)
      << bad.out;
  // 27 is the length of the list expected for the same source in the first test, so a finding
  // added there must be counted here as well.
  EXPECT_NE(bad.out.find(dir + "/bad.txt: 0 errors, 27 warnings\n"), std::string::npos) << bad.out;
  const test::CommandResult warn = test::run_folio("check " + dir + "/warn.txt");
  EXPECT_EQ(warn.status, 0);
  EXPECT_EQ(warn.out, dir + "/warn.txt:3:1: warning: page 'b': nothing leads to this page: no link, page turn, "
                            "start or summary\n" + dir + "/warn.txt: 0 errors, 1 warning\n");
  const test::CommandResult broken = test::run_folio("check " + dir + "/broken.txt");
  EXPECT_EQ(broken.status, 1);
  // The bar is column 1 and A column 2, so the € stands at 3. A character outside the code page is
  // an error of the source itself, hence status 1.
  EXPECT_NE(broken.out.find("broken.txt:2:3: error: '€' (U+20AC) is not in code page 437"), std::string::npos);
  // The image of a source is checked as well.
  ASSERT_EQ(test::run_folio("build " + dir + "/warn.txt -o " + dir + "/warn.fol").status, 0);
  const test::CommandResult image = test::run_folio("check " + dir + "/warn.fol");
  EXPECT_EQ(image.status, 0);
  // Page b is now page 2 and the line number is gone, but the warning and the total stay the same.
  EXPECT_EQ(image.out, dir + "/warn.fol: warning: page 2: nothing leads to this page: no link, page turn, "
                             "start or summary\n" + dir + "/warn.fol: 0 errors, 1 warning\n");
  EXPECT_EQ(test::run_folio("check " + dir + "/junk.fol").status, 2);
  // Damaged programs get the reader's reason, not a list of source errors:
  // an MS-DOS header in either byte order, a trailer that points nowhere.
  std::string trailer = "#!/bin/sh\n";
  // Two 32-bit numbers, low byte first: 0x10000 becomes 00 00 01 00 and 16 becomes 10 00 00 00.
  // The script before them is only ten bytes long, so 65536 points at nothing in the file.
  for (uint32_t v : {0x10000u, 16u}) {
    for (int i = 0; i < 4; ++i) trailer += static_cast<char>(v >> (8 * i));
  }
  trailer.append(reinterpret_cast<const char*>(format::kTrailerMagic), sizeof format::kTrailerMagic);
  const std::pair<std::string, std::string> damaged[] = {
      {"MZ" + std::string(10, '\1'), "MS-DOS executable"},
      {"ZM" + std::string(40, '\xFF'), "MS-DOS executable"},
      {trailer, "the trailer places the carried document"},
  };
  for (const auto& [bytes, reason] : damaged) {
    // Binary mode keeps the bytes as they are where line ends would be translated. Opening also
    // empties the file, so nothing of the case before is left in it.
    std::ofstream(dir + "/damaged", std::ios::binary) << bytes;
    const test::CommandResult r = test::run_folio("check " + dir + "/damaged");
    EXPECT_EQ(r.status, 2) << reason;
    // The reason goes to the error stream; standard output stays empty, without even the line that
    // totals errors and warnings.
    EXPECT_EQ(r.out, "") << reason;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
  }
  EXPECT_EQ(test::run_folio("check " + dir + "/none.fol").status, 2);
  // A call that names no document shares its status with one whose document cannot be read.
  EXPECT_EQ(test::run_folio("check").status, 2);
}

}  // namespace
}  // namespace folio
