// folio build, unbuild and check as a user runs them: files in, files and
// messages out, exit statuses.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiler/faults.h"
#include "compiler/source_parse.h"
#include "doc/image_format.h"
#include "support/command.h"
#include "support/scratch.h"

namespace folio {
namespace {

using test::run_folio;

// Runs the folio command on files in a scratch folder and judges each run by its exit status, its
// two output streams and the files left behind. Most tests begin with kSource, build it, then
// alter a file or an option and run again, so later steps lean on the files of earlier ones.
// Across the tests, status 0 is success, 1 is a document with errors, or with warnings under
// --strict, and 2 is a command, input or output that could not be used. Images are compared byte
// for byte, and folder listings show that a refused run left nothing new.
std::string temp_dir(const std::string& name) { return test::fresh_dir("tools_" + name); }

void write_text(const std::string& path, const std::string& text) { test::write_file(path, text); }

// Reads the bytes unchanged, so images and texts can both be compared. A file that cannot be
// opened gives an empty string, not a failure, so a comparison of two reads proves something only
// where the status or a check for emptiness shows that the files exist.
std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The folder must exist. readdir promises no order, so the names are sorted by byte value, and the
// lists that tests expect have to be written in that order, "doc" before "doc.fol" before
// "doc.txt". Hidden files are listed too; just the two dot entries are dropped.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

const char kSource[] =
    "start home\n"
    "colour white on blue\n"
    "page home\n"
    "|                                 Sommaire\n"
    "|\n"
    "|  La suite\n"
    "^  aaaaaaaa\n"
    "|  Quitter\n"
    "^  qqqqqqq\n"
    "button a page next\n"
    "button q quit\n"
    "page next\n"
    "scroll prev\n"
    "|Suite\n"
    "|  Retour\n"
    "^  rrrrrr\n"
    "button r page home\n";

// Enter presses the first button of the start page, which leads to page next, so the text shown
// begins with that page's first line, "Suite". The exact folder listing also shows that build
// leaves no working file beside its output.
TEST(DocumentTools, BuildWritesAnImageTheViewerShows) {
  const std::string dir = temp_dir("build");
  write_text(dir + "/doc.txt", kSource);
  const test::CommandResult r = run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"doc.fol", "doc.txt"}));
  const test::CommandResult play = run_folio("play --text --keys 'Enter' " + dir + "/doc.fol");
  EXPECT_EQ(play.status, 0) << play.err;
  EXPECT_EQ(play.out.substr(0, 5), "Suite");
  // Without -o the image goes beside the source.
  EXPECT_EQ(run_folio("build " + dir + "/doc.txt").status, 0);
  EXPECT_EQ(read_text(dir + "/doc.fol").substr(0, 8), "FOLIODOC");
}

// A failed build must leave the image of the last good one byte for byte, so the old bytes are
// kept before the source is spoiled.
TEST(DocumentTools, BuildWithErrorsWritesNothingAndKeepsTheOldImage) {
  const std::string dir = temp_dir("build_errors");
  write_text(dir + "/doc.txt", kSource);
  ASSERT_EQ(run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol").status, 0);
  const std::string before = read_text(dir + "/doc.fol");
  write_text(dir + "/doc.txt", std::string(kSource) + "button z page nowhere\n|x€\n");
  const test::CommandResult r = run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(dir + "/doc.txt:18:1: error: button z is not marked on the page"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(dir + "/doc.txt:19:3: error: '€' (U+20AC) is not in code page 437"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("no page is named 'nowhere'"), std::string::npos) << r.err;
  EXPECT_EQ(read_text(dir + "/doc.fol"), before);
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"doc.fol", "doc.txt"}));
}

// What check finds in a source that compiles is a warning: the image is
// written all the same, unless --strict makes warnings errors.
TEST(DocumentTools, BuildWarnsOfCheckFindingsAndStrictFailsOnThem) {
  // The same source is built with --strict first, while no image exists, so the listing after it
  // can show that nothing was written. The build without the option then has to print the same
  // warnings and write the image.
  const std::string dir = temp_dir("build_warnings");
  const std::string wide(85, 'x');
  write_text(dir + "/doc.txt", std::string(kSource) + "|" + wide + "\nwindow w\nat 2,2\nsize 30x10\nsource home\n");
  const test::CommandResult strict = run_folio("build --strict " + dir + "/doc.txt");
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.err.find(dir + "/doc.txt:18:1: warning: page 'next', line 2: is 85 columns wide"),
            std::string::npos)
      << strict.err;
  EXPECT_NE(strict.err.find(dir + "/doc.txt:19:1: warning: window 'w': no button opens it"),
            std::string::npos)
      << strict.err;
  EXPECT_NE(strict.err.find("warnings with --strict; " + dir + "/doc.fol not written"), std::string::npos)
      << strict.err;
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"doc.txt"});
  const test::CommandResult loose = run_folio("build " + dir + "/doc.txt");
  EXPECT_EQ(loose.status, 0) << loose.err;
  // The strict report is the same findings followed by one closing line that starts with "folio
  // build:". Cutting at the last such place leaves just the findings, which must be all that the
  // plain build prints.
  EXPECT_EQ(loose.err, strict.err.substr(0, strict.err.rfind("folio build:"))) << loose.err;
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"doc.fol", "doc.txt"}));
  // A sound source builds in silence, strict or not.
  write_text(dir + "/doc.txt", kSource);
  const test::CommandResult sound = run_folio("build --strict " + dir + "/doc.txt");
  EXPECT_EQ(sound.status, 0);
  EXPECT_EQ(sound.err, "");
  EXPECT_EQ(run_folio("check --strict " + dir + "/doc.txt").status, 0);
  EXPECT_EQ(run_folio("check --strict " + dir + "/doc.fol").status, 0);
}

// The severity word of the first line of `report` that holds `marker`,
// "" when none does.
std::string severity_of(const std::string& report, const std::string& marker) {
  const size_t at = report.find(marker);
  if (at == std::string::npos) return "";
  const size_t start = report.rfind('\n', at) + 1;  // npos + 1 is 0
  // Just the part of the line before the marker is searched, so a marker must be taken from the
  // message itself, after the severity word. For "doc.txt:3:1: error: unknown page setting
  // 'buton'" and the marker "buton", the part kept holds ": error: ".
  const std::string line = report.substr(start, at - start);
  for (const char* word : {"error", "warning"}) {
    if (line.find(std::string(": ") + word + ": ") != std::string::npos) return word;
  }
  // The marker was found but no severity stands before it. The answer differs from the empty
  // string so that a malformed line is not taken for a finding that is absent.
  return "?";
}

// Each kind of finding that a source which builds can hold: build, check of
// the source and check of the image give it the severity of the one table,
// and exit by it. An image may hold every one of them, so build writes the
// image and the source unbuild writes of it builds the same bytes.
TEST(DocumentTools, BuildAndCheckGiveEachFindingTheTablesSeverity) {
  const std::string dir = temp_dir("build_severity");
  // The page holds 65519 letters and one line end, 65520 characters in all, before page q begins.
  // The backslash is doubled so that the source file itself contains the escape inside its quoted
  // text.
  const std::string budget = "page p\n\"" + std::string(65519, 'a') + "\\n\"\npage q\n|b\n";
  // A source may raise more than its own fault: the one with "program g" opened as a window serves
  // three cases. The marker therefore picks out the line that belongs to the case, and has to be
  // wording that the other findings of that source do not share.
  const struct {
    Fault fault;
    std::string source;
    const char* marker;
    // An image says nothing of records past its count: they are filler.
    bool in_image = true;
  } cases[] = {
      {Fault::kStartMissing, "start 9\npage a\n|A\n", "page 9 does not exist"},
      {Fault::kSummaryMissing, "summary 9\npage a\n|A\n", "F2 goes to page 1"},
      {Fault::kUncountedRecords, "action-count 0\npage a\n|A\nwindow w\nsource a\nat 2,2\nsize 1x1\n",
       "can never be used", false},
      {Fault::kButtonRefused, "page p\n|T\nbutton at 3,0 size 1x0 quit\n", "fails validation"},
      {Fault::kButtonOffScreen, "page p\n|T\nbutton at 24,78 size 1x5 quit\n", "lies partly off the screen"},
      {Fault::kButtonOverlap, "page p\n|T\nbutton at 1,0 size 1x2 quit\nbutton at 1,1 size 1x2 quit\n",
       "overlaps button 1"},
      {Fault::kLinkToNoPage, "page p\n|T\nbutton at 1,0 size 1x2 page 7\n", "links to page 7"},
      {Fault::kNoSuchRecord, "page p\n|T\nbutton at 1,0 size 1x2 window 6\n", "opens window record 6"},
      {Fault::kIdleButton, "page p\n|T\nbutton at 1,0 size 1x2 kind 0 arg 0\n", "does nothing when pressed"},
      {Fault::kWindowShowsNoPage, "page p\n|T\nbutton at 1,0 size 1x2 window 1\nprogram g\n", "shows page 0"},
      {Fault::kWindowValueClamped, "page p\n|T\nbutton at 1,0 size 1x2 window 1\nprogram g\n", "is taken as 1"},
      {Fault::kWindowOffArea, "page p\n|T\nbutton at 1,0 size 1x2 window 1\nprogram g\n",
       "is off the area a window may start in"},
      {Fault::kFrameOffScreen, "page home\n|  Note\n^  nnnn\nbutton n window w\nwindow w\nsource home\nat 5,2\n"
                               "size 23x10\n",
       "its frame leaves the screen"},
      {Fault::kProgramMissing, "page a\n|A\n^a\nbutton a program p\nprogram p\nname \"tools/gone\"\n",
       "is not in the document's folder"},
      {Fault::kRecordUnused, "page a\n|A\nwindow w\nsource a\nat 2,2\nsize 1x1\n", "no button opens it"},
      {Fault::kRecordBothUses,
       "page p\n|T\nbutton at 1,0 size 1x2 window 1\nbutton at 2,0 size 1x2 program 1\nprogram g\n",
       "both as a window"},
      {Fault::kPageUnreached, "page a\n|A\npage b\n|B\n", "nothing leads to this page"},
      {Fault::kTurnLeadsNowhere, "page only\nscroll both\n|Only\n", "PgDn leads nowhere"},
      {Fault::kScrollBits, "page a\nscroll 0x06\n|A\n", "hold bits that mean nothing"},
      {Fault::kLineTooWide, "page a\n|" + std::string(85, 'x') + "\n", "is 85 columns wide"},
      {Fault::kTextPastBudget, budget, "the next page begins inside a line"},
      {Fault::kMarkShifted, "page p\n|  Go\n^ gg\nbutton g quit\n", "is its mark shifted"},
      {Fault::kUnderArrow, "page p\nscroll next\n|T\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n"
                           "|" + std::string(77, ' ') + "end\npage q\n|Q\n",
       "lies under the PgDn arrow"},
      {Fault::kColourNotShown, "page a\ncolour bright white on blue\n|A\n", "which the viewer does not show"},
  };
  for (const auto& c : cases) {
    // The expected word comes from is_error, the program's own table, and not from a copy kept
    // here. Moving a fault from one severity to the other needs no edit in the cases; a command
    // that ignores the table fails.
    const std::string want = is_error(c.fault) ? "error" : "warning";
    write_text(dir + "/doc.txt", c.source);
    const test::CommandResult built = run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol");
    const test::CommandResult source = run_folio("check " + dir + "/doc.txt");
    const test::CommandResult image = run_folio("check " + dir + "/doc.fol");
    EXPECT_EQ(severity_of(built.err, c.marker), want) << c.marker << "\n" << built.err;
    EXPECT_EQ(severity_of(source.out, c.marker), want) << c.marker << "\n" << source.out;
    // For a finding that an image cannot show, the marker must be absent altogether, which
    // severity_of reports as an empty string.
    EXPECT_EQ(severity_of(image.out, c.marker), c.in_image ? want : "") << c.marker << "\n" << image.out;
    // Check's report but its last line (the count) is what build printed.
    EXPECT_EQ(built.err, source.out.substr(0, source.out.rfind(dir + "/doc.txt: "))) << c.marker;
    EXPECT_EQ(built.status, want == "error" ? 1 : 0) << c.marker;
    EXPECT_EQ(source.status, built.status) << c.marker;
    EXPECT_EQ(image.status, built.status) << c.marker;
    // With --strict, check fails on any finding, as build --strict does.
    EXPECT_EQ(run_folio("check --strict " + dir + "/doc.txt").status, 1) << c.marker;
    // The image of the uncounted records does not report that finding, so strictness is not
    // asserted on it; the check of its source just above still has to fail.
    if (c.in_image) {
      EXPECT_EQ(run_folio("check --strict " + dir + "/doc.fol").status, 1) << c.marker;
    }
    // These steps are ASSERTs because back.txt and back.fol stay from one case to the next. If
    // unbuild or the rebuild failed and the test went on, the comparison would read the files of
    // an earlier case.
    ASSERT_EQ(run_folio("unbuild " + dir + "/doc.fol -o " + dir + "/back.txt").status, 0) << c.marker;
    ASSERT_EQ(run_folio("build " + dir + "/back.txt -o " + dir + "/back.fol").status, 0) << c.marker;
    EXPECT_EQ(read_text(dir + "/back.fol"), read_text(dir + "/doc.fol")) << c.marker;
    // Each case has to write its own image. With the old one left in place, a build that wrote
    // nothing would have its check and unbuild run on the previous case's document, and the
    // listing at the end would show a doc.fol.
    std::remove((dir + "/doc.fol").c_str());
  }
  // A source's own error fails both, and nothing is written.
  write_text(dir + "/doc.txt", "page a\n|A\nbuton a quit\n");
  EXPECT_EQ(severity_of(run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol").err, "buton"), "error");
  EXPECT_EQ(severity_of(run_folio("check " + dir + "/doc.txt").out, "buton"), "error");
  EXPECT_EQ(run_folio("check " + dir + "/doc.txt").status, 1);
  // The two back files remain from the last case. There is no doc.fol because the loop removed it
  // and the build of the misspelt source wrote none.
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"back.fol", "back.txt", "doc.txt"}));
}

// What is plainly no source is refused with its reason, not with a screen of
// UTF-8 errors, and nothing is written.
TEST(DocumentTools, BuildRefusesWhatIsNoSource) {
  const std::string dir = temp_dir("build_no_source");
  write_text(dir + "/doc.txt", kSource);
  ASSERT_EQ(run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol").status, 0);
  ASSERT_EQ(run_folio("build --exe " + dir + "/doc.txt -o " + dir + "/doc").status, 0);
  std::string binary;
  // As 151 is odd, every run of 256 steps gives each byte value once, so the 4096 bytes hold each
  // value 16 times and a NUL falls within the first 256. The data begins 7, 158, 53, which is no
  // UTF-16 byte order mark.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 151 + 7) % 256);
  write_text(dir + "/binary.txt", binary);
  // The bar and "caf" take columns 1 to 4, so the first byte that is not UTF-8 is at 2:5. The file
  // counts as a source with errors, status 1, where the refused files give 2.
  std::string latin1 = "page p\n|caf\xE9 cr\xE8me\n";  // another encoding: its own errors, not refused
  write_text(dir + "/latin1.txt", latin1);
  write_text(dir + "/text.fol", kSource);
  // The length is given because the text contains NULs: two bytes of byte order mark and seven
  // characters of two bytes make 16. Those NULs would also fit the binary data message, so the
  // expected answer requires that UTF-16 is recognised first.
  write_text(dir + "/utf16.txt", std::string("\xFF\xFEp\0a\0g\0e\0 \0p\0\n\0", 16));
  struct Case {
    std::string file;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"doc.fol", 2, "doc.fol: is a folio document or a program, not a source; folio unbuild writes its source"},
      {"doc", 2, "doc: is a folio document or a program, not a source"},
      {"binary.txt", 2, "binary.txt: holds binary data (a NUL byte), not a document source"},
      {"latin1.txt", 1, "latin1.txt:2:5: error:"},
      {"utf16.txt", 2, "utf16.txt: is UTF-16 text; a source is UTF-8 (save it again as UTF-8)"},
      // Its image would be doc.fol again: refused, rather than written elsewhere.
      {"text.fol", 2, "the image would replace the source " + dir + "/text.fol; name another with -o"},
  };
  for (const Case& c : cases) {
    const test::CommandResult r = run_folio("build " + dir + "/" + c.file);
    EXPECT_EQ(r.status, c.status) << c.file << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << ": " << r.err;
    // Fewer than four lines leaves room for the two bad bytes of latin1.txt, but not for an error
    // at each bad byte of the binary file.
    EXPECT_LT(std::count(r.err.begin(), r.err.end(), '\n'), 4) << c.file << ": " << r.err;
  }
  // The inputs and the two outputs built at the start are the whole listing, so none of the
  // refused files gained an image.
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"binary.txt", "doc", "doc.fol", "doc.txt", "latin1.txt",
                                                     "text.fol", "utf16.txt"}));
  EXPECT_EQ(read_text(dir + "/text.fol"), kSource);
}

// A source is read in blocks, never held whole: one of many blocks builds
// as its text whole does, and what tells that it is no source is still
// found at its start and at its very end, past the blocks parsed.
TEST(DocumentTools, BuildReadsASourceInBlocks) {
  const std::string dir = temp_dir("build_blocks");
  std::string large;
  // The loop stops once the text reaches 716800 bytes. Page i links to page i/2, so p5 leads to p2
  // and p0 to itself, and each link has a target. Each page also has a two-byte é, a character
  // that the edge of a block can split.
  for (int i = 0; large.size() < (size_t{700} << 10); ++i) {
    large += "page p" + std::to_string(i) + "\n|Page " + std::to_string(i) + " é\n^     a\nbutton a page p" +
             std::to_string(i / 2) + "\n";
  }
  write_text(dir + "/large.txt", large);
  std::vector<uint8_t> whole;
  std::vector<SourceError> errors;
  // The whole text compiled in memory is the reference for the command, which reads the same text
  // from the file.
  ASSERT_TRUE(build_source(large, whole, errors));
  ASSERT_EQ(run_folio("build " + dir + "/large.txt -o " + dir + "/large.fol").status, 0);
  const std::string built = read_text(dir + "/large.fol");
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both images in full when they
  // differ.
  EXPECT_TRUE(built == std::string(whole.begin(), whole.end()));
  // A trailer's magic as the last bytes: a carried document, whatever the
  // text before it says.
  std::string trailer(format::kTrailerSize, '\0');
  // The same number of bytes is taken out and put in, so the trailer keeps its size and the rest
  // of it stays zero.
  trailer.replace(format::kTrlMagic, sizeof format::kTrailerMagic,
                  reinterpret_cast<const char*>(format::kTrailerMagic), sizeof format::kTrailerMagic);
  write_text(dir + "/carried.txt", large + trailer);
  // The hundred NULs at the start would by themselves make this binary data. The message expected
  // below is the one for a document, so the trailer at the end has to be looked at before that
  // verdict is given.
  write_text(dir + "/binary-carried.txt", std::string(100, '\0') + large + trailer);
  // A NUL beyond the first 64 KB is a glyph of page text like any other,
  // and the source is read to its end.
  const size_t lines = static_cast<size_t>(std::count(large.begin(), large.end(), '\n'));
  // The explicit length of 20 keeps the NUL and stops after "buton", leaving the last line without
  // its newline. The large text has as many complete lines as newlines, so "page last" is line
  // lines + 1, the text with the NUL is lines + 2, and the misspelt word is reported at lines + 3.
  write_text(dir + "/late-nul.txt", large + std::string("page last\n|x\0y\nbuton\n", 20));
  const struct {
    std::string file;
    int status;
    std::string message;
  } cases[] = {
      {"carried.txt", 2, "carried.txt: is a folio document or a program, not a source"},
      {"binary-carried.txt", 2, "binary-carried.txt: is a folio document or a program, not a source"},
      {"late-nul.txt", 1, "late-nul.txt:" + std::to_string(lines + 3) + ":1: error: unknown page setting 'buton'"},
  };
  for (const auto& c : cases) {
    const test::CommandResult r = run_folio("build " + dir + "/" + c.file + " -o " + dir + "/out.fol");
    EXPECT_EQ(r.status, c.status) << c.file << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << ": " << r.err;
  }
  EXPECT_EQ(::access((dir + "/out.fol").c_str(), F_OK), -1);
}

// Nothing here gets as far as compiling, so the failures are all status 2 and the folder stays
// empty. Help that was asked for is not an error: it goes to standard output with status 0.
TEST(DocumentTools, BuildRefusesBadCommandLines) {
  const std::string dir = temp_dir("build_usage");
  EXPECT_EQ(run_folio("build").status, 2);
  EXPECT_EQ(run_folio("build --frob x").status, 2);
  const test::CommandResult missing = run_folio("build " + dir + "/none.txt");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("none.txt: No such file or directory"), std::string::npos) << missing.err;
  const test::CommandResult device = run_folio("build /dev/null -o " + dir + "/out.fol");
  EXPECT_EQ(device.status, 2);
  EXPECT_NE(device.err.find("/dev/null: not a file or a pipe"), std::string::npos) << device.err;
  const test::CommandResult help = run_folio("build --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: folio build SOURCE"), std::string::npos);
  EXPECT_TRUE(files_in(dir).empty());
}

// A first word that names no file and no command: a command mistyped when
// it is a slip away from one or words follow it, else a document to open.
TEST(DocumentTools, AnUnknownCommandIsNamedWithTheOneMeant) {
  const std::string dir = temp_dir("unknown_command");
  write_text(dir + "/doc.txt", kSource);
  // "bulid" has two letters swapped and "chek" lacks one, so each gets a suggestion. "frobnicate"
  // is close to no command but has a word after it, so it is named without one. "nothing" stands
  // alone and is tried as a file. "doc.txt" does exist, so the second word is one document too
  // many.
  const struct {
    std::string args;
    std::string err;  // all of standard error, or its first line with the usage after it
    bool usage;
  } cases[] = {
      {"bulid", "folio: unknown command 'bulid'; did you mean 'build'?\n", false},
      {"bulid doc.txt", "folio: unknown command 'bulid'; did you mean 'build'?\n", false},
      {"chek --mono doc.txt", "folio: unknown command 'chek'; did you mean 'check'?\n", false},
      {"frobnicate doc.txt", "folio: unknown command 'frobnicate'\n", false},
      {"nothing", "folio: nothing: No such file or directory\n", false},
      {"doc.txt doc.txt", "folio: only one document\n", true},
  };
  for (const auto& c : cases) {
    const test::CommandResult r = run_folio(c.args, dir);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    if (c.usage) {
      EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args;
      EXPECT_NE(r.err.find("usage: folio "), std::string::npos) << c.args;
    } else {
      EXPECT_EQ(r.err, c.err) << c.args;
    }
  }
  // A file of a command's name is a document all the same.
  write_text(dir + "/bulid", kSource);
  EXPECT_EQ(run_folio("play --text bulid", dir).status, 0);
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"bulid", "doc.txt"}));
}

// export reads what folio shows: a source compiled in memory gives the site
// of its image, and with no document the built-in guide's.
TEST(DocumentTools, ExportTakesWhatFolioShows) {
  const std::string dir = temp_dir("export_inputs");
  write_text(dir + "/doc.txt", kSource);
  ASSERT_EQ(run_folio("build doc.txt -o built.fol", dir).status, 0);
  const std::string guide = std::string(FOLIO_SOURCE_DIR) + "/docs/guide.txt";
  const struct {
    std::string args, site, same_as;
  } cases[] = {
      {"export --html doc.txt", "doc-html", "export --html built.fol -o image-html"},
      {"export --html", "folio-html", "export --html " + guide + " -o image-html"},
  };
  for (const auto& c : cases) {
    // Both cases write their reference site to image-html. Without the removal, pages left by the
    // first case could stand in for ones that the second failed to write.
    ASSERT_EQ(test::run_command("rm -rf '" + dir + "/image-html'").status, 0);
    const test::CommandResult r = run_folio(c.args, dir);
    ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
    ASSERT_EQ(run_folio(c.same_as, dir).status, 0) << c.same_as;
    for (const char* page : {"index.html", "page-1.html", "index-recherche.js"}) {
      const std::string got = read_text(dir + "/" + c.site + "/" + page);
      // A missing page reads as an empty string, so without this check two missing pages would
      // compare as equal.
      EXPECT_FALSE(got.empty()) << c.args << ": " << page;
      EXPECT_EQ(got, read_text(dir + "/image-html/" + page)) << c.args << ": " << page;
    }
  }
  // A source with errors is reported as build reports it, and nothing is written.
  write_text(dir + "/bad.txt", std::string(kSource) + "button z page nowhere\n");
  const test::CommandResult bad = run_folio("export --html bad.txt", dir);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.txt:"), std::string::npos) << bad.err;
  // The one added line has two errors: z is not marked on the page, and no page is named nowhere.
  EXPECT_NE(bad.err.find("folio export: 2 errors"), std::string::npos) << bad.err;
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"bad.txt", "built.fol", "doc-html", "doc.txt", "folio-html",
                                                     "image-html"}));
}

TEST(DocumentTools, NeitherToolWritesOverTheFileItReads) {
  const std::string dir = temp_dir("over_input");
  write_text(dir + "/doc.txt", kSource);
  ASSERT_EQ(run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol").status, 0);
  const std::string image = read_text(dir + "/doc.fol");
  // The hard link and the symbolic link give each file a second name with nothing in common with
  // the first, and a case below adds "./" to the path. Comparing the names as text would miss all
  // of these, so the tools have to tell that the files are the same.
  ASSERT_EQ(::link((dir + "/doc.txt").c_str(), (dir + "/source-link").c_str()), 0);
  ASSERT_EQ(::symlink("doc.fol", (dir + "/image-link").c_str()), 0);
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"build " + dir + "/doc.txt -o " + dir + "/doc.txt", "the image would replace the source"},
      {"build " + dir + "/doc.txt -o " + dir + "/./doc.txt", "the image would replace the source"},
      {"build " + dir + "/doc.txt -o " + dir + "/source-link", "the image would replace the source"},
      {"unbuild " + dir + "/doc.fol -o " + dir + "/doc.fol", "the source would replace the image"},
      {"unbuild " + dir + "/doc.fol -o " + dir + "/image-link", "the source would replace the image"},
  };
  for (const Case& c : cases) {
    const test::CommandResult r = run_folio(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << " -> " << r.err;
  }
  EXPECT_EQ(read_text(dir + "/doc.txt"), kSource);
  EXPECT_EQ(read_text(dir + "/doc.fol"), image);
}

// The page called next in kSource comes back as suite, which matches its first line of text. The
// source is therefore not recovered word for word; what must match is the image built from it.
TEST(DocumentTools, UnbuildWritesASourceThatBuildsTheSameImage) {
  const std::string dir = temp_dir("unbuild");
  write_text(dir + "/doc.txt", kSource);
  ASSERT_EQ(run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol").status, 0);
  const test::CommandResult r = run_folio("unbuild " + dir + "/doc.fol -o " + dir + "/back.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string source = read_text(dir + "/back.txt");
  EXPECT_NE(source.find("|  La suite\n^  aaaaaaaa\n"), std::string::npos) << source;
  EXPECT_NE(source.find("button a page suite\n"), std::string::npos) << source;
  ASSERT_EQ(run_folio("build " + dir + "/back.txt -o " + dir + "/back.fol").status, 0);
  EXPECT_EQ(read_text(dir + "/back.fol"), read_text(dir + "/doc.fol"));
  // To standard output, and by default beside the image.
  EXPECT_EQ(run_folio("unbuild " + dir + "/doc.fol -o -").out, source);
  EXPECT_EQ(run_folio("unbuild " + dir + "/doc.fol").status, 0);
  // With no -o the output is doc.txt, where kSource was until now. The two texts differ in the
  // page's name, so equality here shows that the file was really rewritten.
  EXPECT_EQ(read_text(dir + "/doc.txt"), source);
}

TEST(DocumentTools, UnbuildRefusesWhatIsNotADocument) {
  const std::string dir = temp_dir("unbuild_bad");
  write_text(dir + "/junk.fol", "not a document at all, just text");
  const test::CommandResult r = run_folio("unbuild " + dir + "/junk.fol -o " + dir + "/junk.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("junk.fol: not a folio document"), std::string::npos) << r.err;
  // Input and output are one file here and the input is no document either. Both are grounds for
  // status 2, so just the status is checked.
  EXPECT_EQ(run_folio("unbuild " + dir + "/junk.fol -o " + dir + "/junk.fol").status, 2);
  // A source given by mistake is no document, whatever it would be written as.
  write_text(dir + "/doc.txt", kSource);
  // The default output for doc.txt is doc.txt itself, which is why its content is read back at the
  // end.
  const test::CommandResult source = run_folio("unbuild " + dir + "/doc.txt");
  EXPECT_EQ(source.status, 2);
  EXPECT_NE(source.err.find("doc.txt: not a folio document"), std::string::npos) << source.err;
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"doc.txt", "junk.fol"}));
  EXPECT_EQ(read_text(dir + "/doc.txt"), kSource);
  EXPECT_EQ(run_folio("unbuild").status, 2);
}

TEST(DocumentTools, OutputThatCannotBeWrittenIsAnError) {
  const std::string dir = temp_dir("full");
  write_text(dir + "/doc.txt", kSource);
  ASSERT_EQ(run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol").status, 0);
  for (const std::string& args : {"unbuild " + dir + "/doc.fol -o -", "check " + dir + "/doc.txt",
                                 "check " + dir + "/doc.fol"}) {
    // /dev/full accepts being opened and fails writes with "No space left on device". The
    // documents themselves are sound, so status 2 can come from the output alone: a report that
    // was lost must not pass for a good result.
    const test::CommandResult r = run_folio(args + " >/dev/full");
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("standard output: No space left on device"), std::string::npos)
        << args << " -> " << r.err;
  }
}

// Default output names: the extension replaced, and a hidden file's
// leading dot is no extension.
TEST(DocumentTools, DefaultOutputNamesKeepAHiddenFilesName) {
  const std::string dir = temp_dir("names");
  ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
  struct Case {
    std::string source;
    std::string option;
    std::string output;
  };
  // The extension goes and the new one is added, while with --exe nothing is added, so doc.txt
  // gives doc. For .hidden that would give the source's own name, hence .hidden.run. The cases in
  // sub show that the dot is judged in the file's name and not in the whole path.
  const Case cases[] = {
      {"doc.txt", "", "doc.fol"},
      {".hidden", "", ".hidden.fol"},
      {"sub/.hidden", "", "sub/.hidden.fol"},
      {".hidden.txt", "", ".hidden.fol"},
      {"doc.txt", "--exe ", "doc"},
      {".hidden", "--exe ", ".hidden.run"},
      {"sub/.hidden", "--exe ", "sub/.hidden.run"},
  };
  // Names as given on the command line, from the folder they are in.
  for (const Case& c : cases) {
    write_text(dir + "/" + c.source, kSource);
    const test::CommandResult r = run_folio("build " + c.option + c.source, dir);
    EXPECT_EQ(r.status, 0) << c.source << " -> " << r.err;
    EXPECT_FALSE(read_text(dir + "/" + c.output).empty()) << c.option << c.source << " -> " << c.output;
    // Both .hidden and .hidden.txt give .hidden.fol, so an output left from the first would hide a
    // failure of the second.
    std::remove((dir + "/" + c.output).c_str());
  }
  // Had the whole of ".hidden" been taken for an extension, the image would have been named
  // ".fol".
  EXPECT_FALSE(std::ifstream(dir + "/.fol").good());
}

}  // namespace
}  // namespace folio
