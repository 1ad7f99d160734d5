// The document source: what a source compiles to, and every error of the
// language with its place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/image_writer.h"
#include "compiler/source_model.h"
#include "compiler/source_parse.h"
#include "doc/image_format.h"
#include "host/text/cp437_text.h"
#include "support/cp437.h"

namespace folio {
namespace {

using namespace format;
using test::cp;

// Compiles a source that is expected to be good. Each error becomes a non-fatal test failure with
// its place, so the calling test goes on and its comparison with the expected image usually fails
// as well. Tests of bad sources call build_source themselves.
std::vector<uint8_t> build(const std::string& source) {
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  if (!build_source(source, image, errors)) {
    for (const SourceError& e : errors) ADD_FAILURE() << format_error("src", e);
  }
  return image;
}


// The same document is made twice, once from source text and once by filling an ImageSpec by hand,
// and the two images must agree byte for byte. The source names pages, windows and programs before
// defining them, so it also covers forward references.
TEST(SourceBuild, CompilesPagesButtonsWindowsAndPrograms) {
  const std::string source =
      "# a comment\n"
      "start second\n"
      "summary home   # trailing comment\n"
      "colour white on blue\n"
      "title-colour black on white\n"
      "\n"
      "page home\n"
      "scroll next\n"
      "help-colour bright white on red\n"
      "|          Sommaire\n"
      "|\n"
      "|  Première page   ↑\n"
      "^  aaaaaaaaaaaaa\n"
      "|  Une fenêtre\n"
      "^  bbbbbbbbbbb   cc\n"
      "|  Deux lignes   cc\n"
      "^                cc\n"
      "button b window note\n"
      "button a page second\n"
      "button c program edit\n"
      "button at 20,5 size 2x3 quit\n"
      "button offset 0x0FA1 size 0x9 kind 4 arg 7\n"
      "\n"
      "page second\n"
      "colour bright yellow on black\n"
      "title-colour 0x9F\n"
      "scroll prev next\n"
      "reserved 0x1234\n"
      "|Deuxième\n"
      "\"\\tTAB\\x00\\xFF\\r\\n\"\n"
      "\"bare LF\\n\"\n"
      "button at 0,0 size 1x8 page 0\n"
      "\n"
      "page notes unlinked\n"
      "|Notes\n"
      "|  texte\n"
      "\n"
      "window note\n"
      "source notes\n"
      "at 12,10\n"
      "size 3x50\n"
      "skip 2,4\n"
      "colour black on cyan\n"
      "\n"
      "program edit\n"
      "name EDIT.EXE\n"
      "tail \" notes.txt\"\n"
      "screen keep\n"
      "\n"
      "program shell\n"
      "screen leave\n";

  ImageSpec s;
  // Each | line is one row and the lone | an empty one, while the ^ lines take no row. "Première
  // page" is therefore row 2 and "Une fenêtre" row 3, the rows used by the button positions below.
  s.text = page_text({"          Sommaire", "", cp("  Première page   ↑"), cp("  Une fenêtre"),
                      "  Deux lignes   cc"});
  // The length 8 is needed because the text holds a zero byte, at which a plain literal would end.
  // The quoted lines keep exactly the line ends they spell, CR LF on one and a bare LF on the
  // other.
  std::string second = cp("Deuxième") + "\r\n" + std::string("\tTAB\0\xFF\r\n", 8) + "bare LF\n";
  // The page has three rows so far, so 22 empty ones bring it to 25.
  for (int i = 3; i < 25; ++i) second += "\r\n";
  s.text += second;
  s.text += page_text({"Notes", "  texte"});
  s.page_count = 3;
  // Page home sets only its help colour. 0x17 (white on blue) and 0x70 (black on white) come from
  // the settings above the first page.
  LinkBlockSpec home{0x17, 0x70, kScrollNext, 0x4F, {}};
  // Buttons stay in the order of their statements, b before a, not in the order of their marks.
  // Button c is marked with "cc" on two ^ lines, which join into one rectangle 2 high and 2 wide
  // at row 3, column 16. Window and program arguments are positions in the single list of actions
  // counted from 1: note is 1 and edit is 2.
  home.buttons = {{at(3, 2), 1, 11, kActionWindow, 1},
                  {at(2, 2), 1, 13, kActionGotoPage, 2},
                  {at(3, 16), 2, 2, kActionRunProgram, 2},
                  {at(20, 5), 2, 3, kActionQuit, 0},
                  {0x0FA1, 0, 9, 4, 7}};
  // The settings of the page itself replace those of the document. 0x9F has to be given in hex
  // since the words do not allow a bright background, and 0x36 is the help colour of a page that
  // sets none.
  LinkBlockSpec second_block{0x0E, 0x9F, kScrollPrev | kScrollNext, 0x36, {}};
  second_block.reserved = 0x1234;
  second_block.buttons = {{0, 1, 8, kActionGotoPage, 0}};
  // Two blocks for three pages: the page marked unlinked has text only, although a window can
  // still take its text as source.
  s.blocks = {home, second_block};
  // The record takes the skipped columns before the skipped rows, so "skip 2,4" in the source
  // appears here as 4, 2. The size keeps its order, 3 rows and then 50 columns.
  std::string win = window_record(3, 4, 2, 3, 50, 0x30, at(12, 10));
  s.actions = {win, program_record("EDIT.EXE", 1, " notes.txt"), program_record("", 2, "")};
  s.start_page = 2;
  s.summary_page = 1;
  const std::vector<uint8_t> built = build(source), expected = write_image(s);
  EXPECT_EQ(built, expected);
  // Only helps to read a failure: it gives the first byte that differs, where the comparison above
  // prints two long lists. The loop ends with the shorter image; if one is merely longer, the
  // comparison above alone reports it.
  for (size_t i = 0; i < std::min(built.size(), expected.size()); ++i) {
    if (built[i] != expected[i]) {
      ADD_FAILURE() << "first difference at " << i << " of " << built.size() << "/" << expected.size();
      break;
    }
  }
}

// Covers the settings that write raw values, even ones that contradict the content, such as an
// action count of 0 with a window present. Each must reach the image as given and not be corrected
// by the compiler.
TEST(SourceBuild, OddOffsetsLineFeedsAndRawHeaderBytes) {
  const std::string source =
      "newline lf\n"
      "button-offsets odd\n"
      "action-count 0\n"
      "linked-copy 9\n"
      "link-reserved \"ABCDEFGH\"\n"
      "header-reserved \"0123456789\"\n"
      "trailing-lines no\n"
      "text-filler \"\\n\\n\"\n"
      "link-filler \"zz\"\n"
      "page only\n"
      "|x\n"
      "^x\n"
      "button x quit\n"
      "window w\n"
      "source 0\n"
      "offset 0xFFFF\n"
      "size 0x255\n"
      "kind-word 7\n"
      "reserved 0x0102\n"
      "tail \"t\"\n"
      "end 0\n";
  ImageSpec s;
  // With "newline lf" the 24 rows that fill up the page end in a bare LF too, not only the line
  // that was written.
  s.text = "x\n" + std::string(24, '\n');
  s.page_count = 1;
  // The mark is at row 0, column 0, which would be offset 0; "button-offsets odd" makes it 1. The
  // colours 0x07 and 0x36 are those of a document that sets none.
  s.blocks = {{0x07, 0x07, 0, 0x36, {{1, 1, 1, kActionQuit, 0}}}};
  // The source sets no skip, and the record then holds 1 and 1. In "size 0x255" the x separates 0
  // rows from 255 columns; it is not a hex number.
  std::string w = window_record(0, 1, 1, 0, 255, 0x70, 0xFFFF);
  w[0] = 7;
  // The reserved word 0x0102 is stored low byte first, so 2 comes before 1.
  w[11] = 2;
  w[12] = 1;
  // The tail "t" is one byte long, and this byte holds that length. The tail pushes the end byte
  // one place back, so the old last byte is overwritten with 't' and the end byte 0 appended
  // again.
  w[13] = 1;
  w.back() = 't';
  w += '\0';
  s.actions = {w};
  // One record is written, but the header says there are none, as "action-count 0" asks.
  s.action_record_count = 0;
  s.linked_copy = 9;
  s.link_reserved = "ABCDEFGH";
  s.header_reserved = "0123456789";
  s.trailing_lines = false;
  s.text_filler = "\n\n";
  s.link_filler = "zz";
  EXPECT_EQ(build(source), write_image(s));
}

// The 65,519 letters and one line feed make exactly 65,520 bytes with a single line end. Padding
// the page to 25 rows would put it over the limit, so none may be added.
TEST(SourceBuild, PageEndingByTheBudgetNeedsNoLineEnd) {
  // 65,520 bytes without 25 line ends: the page ends there, as the reader
  // ends it, and the next page begins right behind.
  std::string source = "page big\n\"" + std::string(65519, 'a') + "\\n\"\npage next\n|after\n";
  const std::vector<uint8_t> image = build(source);
  ASSERT_FALSE(image.empty());
  DocumentImage img;
  ASSERT_FALSE(open_image_file(image, img));
  EXPECT_EQ(img.page_count, 2);
  // Offset 65520 is the first byte of the second page, the a of "after"; a line end put between
  // the pages would show here.
  EXPECT_EQ(img.text[65520], 'a');
}

struct BadSource {
  // A std::string and not a pointer, because some sources are put together from long runs of one
  // character to reach a limit.
  std::string source;
  // Columns count characters from 1 and include the leading | or ^, so the € in "|a€b" is at 3.
  // Byte totals include the rows that fill up a page: 65,510 letters and one LF are 65,511 bytes,
  // and 24 more line ends of CR LF make the 65,559 in the message.
  const char* error;  // "LINE:COLUMN: message"
};

// Every error of the language, each at its place.
const BadSource kBadSources[] = {
    {"", "1:1: a document needs at least one page"},
    {"page p\n|a\xff\n", "2:3: this line is not valid UTF-8"},
    {"page p\n|a€b\n", "2:3: '€' (U+20AC) is not in code page 437; write it as 'EUR'"},
    // What import would write for it, for the author to choose.
    {"page p\n|c\u0153ur\n", "2:3: '\u0153' (U+0153) is not in code page 437; write it as 'oe'"},
    {"page p\n|a \u2014 b\n", "2:4: '\u2014' (U+2014) is not in code page 437; write it as '--'"},
    {"page p\n|\u0141\n", "2:2: '\u0141' (U+0141) is not in code page 437; write it as 'L'"},
    {"page p\n|a\u200Bb\n", "2:3: '\u200B' (U+200B) is not in code page 437; leave it out: it shows nothing"},
    {"page p\n|a\x01\n", "2:3: control character U+0001 is not in code page 437; write its glyph, or \\x01 in a quoted line"},
    {"page p\n|a\xc2\x9b" "31m\n", "2:3: control character U+009B is not in code page 437"},
    {"page p\n|ab◙\n", "2:4: '◙' is the glyph of byte 0x0A, which a page never shows as a glyph; use a quoted line to write that byte"},
    {"page p\n|a\rb\n", "2:3: a CR in the middle of a source line; write \\r inside a quoted line"},
    {"|text\n", "1:1: page text belongs under a page line (\"page NAME\")"},
    {"page p\n\"abc\n", "2:1: this quoted string has no closing \""},
    {"page p\n\"a\\qb\"\n", "2:3: unknown escape \\q; the escapes are \\\\ \\\" \\t \\n \\r \\0 and \\xHH"},
    {"page p\n\"a\\x4\"\n", "2:3: \\x takes two hex digits, as in \\x0A"},
    {"page p\n\"ab\" x\n", "2:6: nothing may follow a quoted text line's closing \""},
    {"page p\n\"a€\"\n", "2:3: '€' (U+20AC) is not in code page 437; write it as 'EUR'"},
    {"page p\n\"a♪\"\n", "2:3: '♪' is the glyph of byte 0x0D, which is never shown; write \\t, \\n or \\r for that byte"},
    {"page p\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|\n|26\n",
     "27:1: page 'p' already has its 25 lines; this is a 26th"},
    {"page p\n\"\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\nx\"\n",
     "2:1: page 'p' already has its 25 lines; this is a 26th"},
    {"page p\n^ a\n", "2:1: a ^ line marks buttons on the | text line right above it (blank and comment lines "
                       "may stand between)"},
    {"page p\n|ab\nscroll next\n^ab\n", "4:1: a ^ line marks buttons on the | text line right above it (blank "
                                     "and comment lines may stand between)"},
    {"page p\n|ab\n^a\n^a\n", "4:1: the | text line above already has its ^ line"},
    {"page p\n\"ab\"\n|cd\n^c\nbutton c quit\n",
     "4:1: the | text line above goes on with a quoted line's row, so marks cannot place its buttons; write "
     "button at ROW,COLUMN"},
    {"page p\n|ab\n^a*\n", "3:3: '*' (U+002A) cannot mark a button; use a letter or a digit, or a space"},
    {"page p\n|ab\n^a a\nbutton a quit\n", "3:4: the cells marked 'a' do not make one rectangle"},
    {"page p\n|ab\n^aa\n|ab\n^a\nbutton a quit\n", "5:2: the cells marked 'a' do not make one rectangle"},
    {"page p\n|ab\n^aa\n|ab\n|ab\n^aa\nbutton a quit\n", "6:2: the cells marked 'a' do not make one rectangle"},
    {"page p\n|abc\n^aa\n|abc\n^ aa\nbutton a quit\n", "5:3: the cells marked 'a' do not make one rectangle"},
    {"page p\n|abc\n^aa\n|abc\n^aaa\nbutton a quit\n", "5:4: the cells marked 'a' do not make one rectangle"},
    // Lines that are not ASCII: columns count characters, not bytes.
    {"page p\n|═€\n", "2:3: '€' (U+20AC) is not in code page 437; write it as 'EUR'"},
    {"page p\n|é\xff\n", "2:3: this line is not valid UTF-8"},
    {"page p\n|éa\rb\n", "2:4: a CR in the middle of a source line; write \\r inside a quoted line"},
    {"page p\n|éab\n^ aé\n", "3:4: 'é' (U+00E9) cannot mark a button; use a letter or a digit, or a space"},
    {"page été x\n", "1:10: unexpected 'x'; write page NAME, or page NAME unlinked"},
    {"page p\n\"é\" é\n", "2:5: nothing may follow a quoted text line's closing \""},
    {"page p\n|ab\n^ab\nbutton a quit\n", "3:3: no button b is defined on page 'p'; add \"button b ACTION\""},
    {"page p\n|ab\nbutton a quit\n",
     "3:1: button a is not marked on the page: mark its cells with 'a' on a ^ line under the text"},
    {"page p\n|ab\n^a\nbutton a quit\nbutton a quit\n", "5:8: button a is already defined at line 4"},
    {"page p\n|" + std::string(81, ' ') + "\n^" + std::string(80, ' ') + "a\nbutton a quit\n",
     "3:82: a mark beyond screen column 80"},
    {"page p\nbutton *  quit\n", "2:8: expected the letter that marks the button on the page, or at, or offset"},
    {"page p\nbutton a\n", "2:8: write button LETTER ACTION, such as \"button a page home\""},
    {"page p\nbutton a jump x\n", "2:10: a button does page NAME, window NAME, program NAME, quit, or kind N arg M"},
    {"page p\nbutton at 25,0 size 1x1 quit\n", "2:11: 25 is too large (at most 24)"},
    {"page p\nbutton at 3,80 size 1x1 quit\n", "2:13: 80 is too large (at most 79)"},
    {"page p\nbutton at 3 size 1x1 quit\n", "2:11: expected ROW,COLUMN, such as 3,10"},
    {"page p\nbutton at 3,4 quit\n", "2:8: write button at ROW,COLUMN size HEIGHTxWIDTH ACTION"},
    {"page p\nbutton offset 70000 size 1x1 quit\n", "2:15: 70000 is too large (at most 65535)"},
    {"page p\nbutton at 1,1 size 1x256 quit\n", "2:22: 256 is too large (at most 255)"},
    {"page p\nbutton at 1,1 size 1x1 kind 4\n", "2:24: write kind NUMBER arg NUMBER"},
    {"page p\nbutton at 1,1 size 1x1 quit now\n", "2:29: unexpected 'now'; write quit"},
    {"page p\nbutton at 1,1 size 1x1 page nowhere\n", "2:29: no page is named 'nowhere'"},
    {"page p\nbutton at 1,1 size 1x1 window p\n", "2:31: 'p' is a page (line 1), not a window"},
    {"page p\nbutton at 1,1 size 1x1 program w\nwindow w\nsource p\nat 1,1\nsize 1x1\n",
     "2:32: 'w' is a window (line 3), not a program"},
    {"page p\nbutton at 1,1 size 1x1 page 12x\n", "2:29: expected a number, not '12x'"},
    {"page p\nbutton at 1,1 size 1x1 page \"p\"\n", "2:29: a name is written without quotes"},
    {"start nowhere\npage p\n", "1:7: no page is named 'nowhere'"},
    {"summary 70000\npage p\n", "1:9: 70000 is too large (at most 65535)"},
    {"start p\nstart p\npage p\n", "2:1: start is already set at line 1"},
    {"frobnicate 3\npage p\n", "1:1: unknown setting 'frobnicate'"},
    // A slip of the keyboard gets the word it is closest to.
    {"colur white on blue\npage p\n", "1:1: unknown setting 'colur'; did you mean 'colour'?"},
    {"page p\nscrol next\n", "2:1: unknown page setting 'scrol'; did you mean 'scroll'?"},
    {"page p\nscroll nxet\n", "2:8: scroll is none, prev, next, both, or a number; did you mean 'next'?"},
    {"page p\nwindow w\nsorce p\n", "3:1: unknown window setting 'sorce'; did you mean 'source'?"},
    {"page p\nbutton at 1,1 size 1x1 paeg p\n",
     "2:24: a button does page NAME, window NAME, program NAME, quit, or kind N arg M; did you mean 'page'?"},
    {"page home\nbutton at 1,1 size 1x1 page hmoe\n", "2:29: no page is named 'hmoe'; did you mean 'home'?"},
    {"page p unlinkd\n", "1:8: unexpected 'unlinkd'; write page NAME, or page NAME unlinked; did you mean 'unlinked'?"},
    {"newline lff\npage p\n", "1:9: a line ends with crlf or lf; did you mean 'lf'?"},
    {"button-offsets evn\npage p\n", "1:16: button offsets are even or odd; did you mean 'even'?"},
    {"page p\nwindow w\ncolr white on blue\n", "3:1: unknown window setting 'colr'; did you mean 'colour'?"},
    {"page p\nprogram x\nscreen clr\n", "3:8: screen is clear, keep, leave or a number; did you mean 'clear'?"},
    {"page p\nbutton at 1,1 sise 1x1 quit\n",
     "2:8: write button at ROW,COLUMN size HEIGHTxWIDTH ACTION; did you mean 'size'?"},
    {"colour whte on blue\npage p\n",
     "1:8: expected a colour such as \"bright yellow on blue\" or 0x1E; did you mean 'white'?"},
    // Every character of a line that code page 437 lacks, not the first only.
    {"page p\n|a\u20ACb\u2603\n", "2:3: '\u20AC' (U+20AC) is not in code page 437; write it as 'EUR'"},
    {"page p\n|a\u20ACb\u2603\n", "2:5: '\u2603' (U+2603) is not in code page 437"},
    {"button a quit\npage p\n", "1:1: button belongs inside a page, window or program"},
    {"newline cr\npage p\n", "1:9: a line ends with crlf or lf"},
    {"button-offsets 3\npage p\n", "1:16: button offsets are even or odd"},
    {"trailing-lines maybe\npage p\n", "1:16: trailing-lines is yes or no"},
    {"link-reserved \"abc\"\npage p\n", "1:15: link-reserved is 8 bytes, not 3"},
    {"header-reserved abc\npage p\n", "1:17: expected a quoted string, such as \"abc\""},
    {"colour pink on blue\npage p\n", "1:8: expected a colour such as \"bright yellow on blue\" or 0x1E"},
    {"colour white blue\npage p\n", "1:8: expected \"on\" and a background colour, as in \"white on blue\""},
    {"colour white on bright blue\npage p\n",
     "1:8: a background cannot be bright; write the attribute in hex, such as 0x9F"},
    {"colour 0x123\npage p\n", "1:8: a colour in hex is two digits, such as 0x1E"},
    {"page p\ncolour\n", "2:1: colour needs a colour, such as \"white on blue\" or 0x17"},
    {"page p\ncolour white on blue\ncolor black on white\n", "3:1: colour is already set at line 2"},
    {"page p\nscroll sideways\n", "2:8: scroll is none, prev, next, both, or a number"},
    {"page p\nscroll\n", "2:1: scroll needs none, prev, next or both"},
    {"page p\nscroll none next\n", "2:8: scroll is none, prev, next, both, or a number"},
    {"reserved 1\npage p\n", "1:1: reserved belongs inside a page, window or program"},
    {"page p\nscroll 256\n", "2:8: 256 is too large (at most 255)"},
    {"page p\nfont big\n", "2:1: unknown page setting 'font'"},
    {"page p unlinked\ncolour white on blue\n",
     "2:1: an unlinked page has no colour: it has no link block (no buttons, colours or scroll flags)"},
    {"page p unlinked\npage q\n", "2:1: page 'q' comes after unlinked page 'p' (line 1); unlinked pages come last"},
    {"page p\npage p\n", "2:6: 'p' already names a page at line 1"},
    {"page 2nd\n", "1:6: '2nd' is not a name: a name starts with a letter and holds letters, digits, '-', '_' and '.'"},
    {"page\n", "1:1: incomplete: write page NAME, or page NAME unlinked"},
    {"page p extra\n", "1:8: unexpected 'extra'; write page NAME, or page NAME unlinked"},
    {"page p\nwindow w\nsource p\nsize 2x2\n", "2:1: window 'w' needs at ROW,COLUMN"},
    {"page p\nwindow w\nat 1,1\nsize 2x2\n", "2:1: window 'w' needs source PAGE"},
    {"page p\nwindow w\nsource p\nat 1,1\n", "2:1: window 'w' needs size ROWSxCOLUMNS"},
    {"page p\nwindow w\nsource p\nat 1,1\noffset 4\nsize 1x1\n", "5:1: at is already set at line 4"},
    {"page p\nwindow w\nsource p\nat 1,1\nsize 1x1\nname x\n", "6:1: unknown window setting 'name'"},
    {"page p\nwindow w\nsource p\nat 1,1\nsize 1x1\nskip 1\n", "6:6: expected ROWS,COLUMNS, such as 1,1"},
    {"page p\nwindow w\nsource p\nat 1,1\nsize 1x1\nend 256\n", "6:5: 256 is too large (at most 255)"},
    {"page p\nprogram x\nname ABCDEFGHIJKLM\n", "3:6: a program name has at most 12 bytes, not 13"},
    {"page p\nprogram x\ntail \"" + std::string(256, 't') + "\"\n", "3:6: a tail has at most 255 bytes, not 256"},
    {"page p\nprogram x\nscreen dim\n", "3:8: screen is clear, keep, leave or a number"},
    {"page p\nprogram x\nsource p\n", "3:1: unknown program setting 'source'"},
    {"page p\nprogram x\nname A€\n", "3:6: this is not in code page 437"},
    {"page p\nprogram p\n", "2:9: 'p' already names a page at line 1"},
    {"page p\n\"" + std::string(65521, 'a') + "\"\n",
     "1:1: the lines of page 'p' take 65521 bytes; a page may take at most 65,520"},
    {"page p\n\"" + std::string(65510, 'a') + "\\n\"\n",
     "1:1: the lines of page 'p' take 65559 bytes; a page may take at most 65,520"},
    {"action-count 3\npage p\n", "1:1: the image would not open: action record 1 runs past the link area (at offset 152)"},
};

TEST(SourceBuild, EveryErrorNamesItsPlace) {
  for (const BadSource& c : kBadSources) {
    const std::string& src = c.source;
    std::vector<uint8_t> image;
    std::vector<SourceError> errors;
    EXPECT_FALSE(build_source(src, image, errors)) << src;
    // A source with errors must give no partial image, whichever stage found the error.
    EXPECT_TRUE(image.empty()) << src;
    // With no errors at all there is nothing to compare, so this stops the whole test; the other
    // checks let the remaining sources run.
    ASSERT_FALSE(errors.empty()) << src;
    std::string all;
    bool found = false;
    for (const SourceError& e : errors) {
      const std::string text = std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
      // One matching error is enough, because a slip may bring others with it. The comparison
      // covers place and full message, so a changed wording fails as well. The exact list and its
      // order are checked by other tests.
      found = found || text == c.error;
      all += text + "\n";
      // No error, not even one that follows from another, is placeless.
      EXPECT_GE(e.line, 1) << text << "\nsource:\n" << src;
      EXPECT_GE(e.column, 1) << text << "\nsource:\n" << src;
    }
    EXPECT_TRUE(found) << "expected: " << c.error << "\ngot:\n" << all << "source:\n" << src;
  }
}

// An error that only follows from an earlier slip (a mark without its
// button because the button's statement was mistyped, a button unmarked
// because its ^ line stopped at a bad mark) comes right after the slip,
// whichever stands first in the source, and says so; one that does not
// stays in its place.
TEST(SourceBuild, AnErrorThatFollowsFromAnotherComesAfterIt) {
  struct Case {
    std::string source;
    std::vector<std::string> errors;  // in the order given
  } cases[] = {
      {"page p\n|  Suite  Fin\n^  aaaaa  bbb\nbuton a quit\nbutton b quit\nbutton at 0,0 size 1x1 page nowhere\n",
       {"4:1: unknown page setting 'buton'; did you mean 'button'?",
        "3:4: no button a is defined on page 'p': the statement at line 4 that would define it has an error",
        "6:29: no page is named 'nowhere'"}},
      {"page p\n|  Suite  Fin\n^  aaaaa  bbb\nbutton a\nbutton b quit\n",
       {"4:8: write button LETTER ACTION, such as \"button a page home\"",
        "3:4: no button a is defined on page 'p': the statement at line 4 that would define it has an error"}},
      {"page p\n|  Suite  Fin\n^  aa-aa  bbb\nbutton a quit\nbutton b quit\n",
       {"3:6: '-' (U+002D) cannot mark a button; use a letter or a digit, or a space",
        "5:1: button b is not marked on the page: the ^ line at line 3 that would mark it has an error"}},
      {"page p\n|  Suite\n^  aaaaa\nbutton x quit\n",
       {"3:4: no button a is defined on page 'p'; add \"button a ACTION\"",
        "4:1: button x is not marked on the page: mark its cells with 'x' on a ^ line under the text"}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image;
    std::vector<SourceError> errors;
    EXPECT_FALSE(build_source(c.source, image, errors)) << c.source;
    std::vector<std::string> got;
    for (const SourceError& e : errors) {
      got.push_back(std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message);
    }
    // Compares the whole list, so an extra error, a missing one or a changed order fails here.
    EXPECT_EQ(got, c.errors) << c.source;
  }
}

TEST(SourceBuild, CountsGoUpTo65535AndNoFurther) {
  // Pages, windows and programs, and the buttons of one page: each count is
  // 16 bits in the image.
  const auto numbered = [](const char* before, const char* after, int n) {
    // Every name gets its own number, since a repeated name would be an error by itself and hide
    // the limit being tested.
    std::string s;
    for (int i = 0; i < n; ++i) s += before + std::to_string(i) + after;
    return s;
  };
  std::string buttons;
  for (int i = 0; i < 0xFFFF; ++i) buttons += "button at 1,1 size 1x1 quit\n";
  const struct {
    std::string source;
    int error_line;  // of the one too many
    const char* message;
  } cases[] = {
      {"page home\n" + numbered("page p", " unlinked\n", 0xFFFE), 65536, "a document has at most 65,535 pages"},
      {"page home\n" + numbered("program r", "\n", 0xFFFF), 65537,
       "a document has at most 65,535 windows and programs"},
      {"page home\n" + buttons, 65537, "a page has at most 65,535 buttons"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> image;
    std::vector<SourceError> errors;
    // The limit itself is still allowed, and the image has to open again as well; a count that had
    // overflowed 16 bits could get past the compiler and be wrong in the file.
    EXPECT_TRUE(build_source(c.source, image, errors)) << c.message;
    for (const SourceError& e : errors) ADD_FAILURE() << format_error("at the limit", e);
    DocumentImage img;
    EXPECT_FALSE(open_image_file(image, img)) << c.message;
    // Cuts out the last line of the source. The search starts two characters before the end to
    // skip the final line feed, and so finds the one before that line.
    const std::string more = c.source.substr(c.source.rfind('\n', c.source.size() - 2) + 1);
    // A further page or program needs a name not used yet, or the error would be about the name. A
    // button at a position has no name, so its line is simply repeated.
    const std::string one_more = c.source + (more.starts_with("page p") ? "page extra unlinked\n"
                                             : more.starts_with("program") ? "program extra\n"
                                                                           : more);
    EXPECT_FALSE(build_source(one_more, image, errors)) << c.message;
    // Exactly one error: going over the limit must not bring a second complaint for the same
    // statement.
    ASSERT_EQ(errors.size(), 1u) << c.message;
    EXPECT_EQ(errors[0].line, c.error_line) << c.message;
    EXPECT_EQ(errors[0].message, c.message);
  }
}

// Where each row of a page begins in the source (the line, 0 for a row
// that only fills the page up), for pages of | lines and of quoted lines,
// whose rows do not follow the source's lines.
TEST(SourceBuild, EachRowKnowsTheLineItBeganOn) {
  const struct {
    std::string source;
    std::vector<int> lines;  // the first rows'; the rest are 0
    size_t rows;             // how many rows have a place
  } cases[] = {
      {"page p\n|a\n\n# c\n|b\n", {2, 5}, 25},
      {"page p\n", {}, 25},
      {"page p\n\"a\\nb\\n\"\n|c\n", {2, 2, 3}, 25},
      {"page p\n\"a\"\n|b\n|c\n", {2, 4}, 25},
      {"page p\n|1\n|2\n|3\n|4\n|5\n|6\n|7\n|8\n|9\n|10\n|11\n|12\n|13\n|14\n|15\n|16\n|17\n|18\n|19\n"
       "|20\n|21\n|22\n|23\n|24\n|25\n",
       {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}, 25},
      // Rows far apart in the source: 255 lines, then 256, then many more.
      {("page p\n|a\n" + std::string(254, '\n') + "|b\n" + std::string(255, '\n') + "|c\n" +
        std::string(70000, '\n') + "|d\n"),
       {2, 257, 513, 70514}, 25},
  };
  for (const auto& c : cases) {
    // Parsing alone is enough here, as the places of the rows belong to the model and not to the
    // image. The far-apart source has steps of exactly 255 and 256 lines: 2, 257, 513, and then
    // 513 + 70,001 = 70,514.
    Model m;
    std::vector<SourceError> errors;
    ASSERT_TRUE(parse_source(c.source, m, errors)) << c.source;
    const RowPlaces& places = m.pages[0].line_places;
    ASSERT_EQ(places.size(), c.rows) << c.source;
    for (size_t row = 0; row < places.size(); ++row) {
      const int line = row < c.lines.size() ? c.lines[row] : 0;
      EXPECT_EQ(places[row].line, line) << c.source << "row " << row;
      // A row written in the source begins in column 1. A row that only fills up the page has 0
      // for both line and column, so it cannot be taken for a real place.
      EXPECT_EQ(places[row].column, line == 0 ? 0 : 1) << c.source << "row " << row;
    }
  }
}

// A page's row places as they were pushed, however far apart, out of
// order or with a row of none before a row of some, and the same in a
// copy.
TEST(SourceBuild, RowPlacesGiveBackEveryLineAsPushed) {
  const std::vector<std::vector<int>> cases = {
      {},
      {0, 0, 0},
      {7},
      {3, 3, 3, 4},
      {1, 256, 256, 511, 767},       // steps of 255, 0, 255, then 256
      {10, 9},                       // a row before the one above it
      {5, 0, 6},                     // a line after a row of none
      {0, 4},
      {2, 1000000, 1000001, 0, 0},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 300},
  };
  for (const std::vector<int>& lines : cases) {
    RowPlaces places;
    for (const int line : lines) places.push_back(line == 0 ? SourcePlace{} : SourcePlace{line, 1});
    RowPlaces copy;
    // `copy` is declared first and assigned afterwards so that assignment is tested, not only
    // construction from another object.
    copy = places;
    const RowPlaces moved{RowPlaces(copy)};
    // The original is read again after it has been copied, so a copy that disturbed its source
    // would fail too.
    for (const RowPlaces* p : std::initializer_list<const RowPlaces*>{&places, &copy, &moved}) {
      ASSERT_EQ(p->size(), lines.size());
      for (size_t row = 0; row < lines.size(); ++row) {
        EXPECT_EQ((*p)[row].line, lines[row]) << "row " << row << " of " << testing::PrintToString(lines);
        EXPECT_EQ((*p)[row].column, lines[row] == 0 ? 0 : 1) << "row " << row;
      }
    }
  }
}

// A page's buttons as pushed, past each growth of their room, and the
// same in a copy, in a list assigned over a longer one, and once moved.
TEST(SourceBuild, ModelButtonsKeepEveryButtonAsPushed) {
  for (const size_t n : {size_t{0}, size_t{1}, size_t{4}, size_t{5}, size_t{9}, size_t{300}}) {
    ModelButtons buttons;
    for (size_t k = 0; k < n; ++k) {
      const int i = static_cast<int>(k);
      buttons.push_back({{static_cast<uint16_t>(2 * k), 1, 3, kActionGotoPage, static_cast<uint16_t>(k + 1)},
                         {i + 10, 1}, {i + 20, i + 3}});
    }
    ModelButtons longer;
    // 400 entries are more than the largest case has, so the assignment below always shrinks the
    // list. Its size must follow, and none of the old empty buttons may remain.
    for (int k = 0; k < 400; ++k) longer.push_back({});
    longer = buttons;
    const ModelButtons copy(buttons);
    // The move takes from a separate copy, because `buttons` is still compared in the loop below.
    ModelButtons from = buttons;
    const ModelButtons moved(std::move(from));
    for (const ModelButtons* b : std::initializer_list<const ModelButtons*>{&buttons, &longer, &copy, &moved}) {
      ASSERT_EQ(b->size(), n);
      ASSERT_EQ(static_cast<size_t>(b->end() - b->begin()), n);
      for (size_t k = 0; k < n; ++k) {
        const ModelButton& got = (*b)[k];
        EXPECT_EQ(got.record.screen_offset, 2 * k) << k << " of " << n;
        EXPECT_EQ(got.record.action_arg, k + 1) << k << " of " << n;
        EXPECT_EQ(got.place.line, static_cast<int>(k) + 10) << k << " of " << n;
        EXPECT_EQ(got.mark_place.column, static_cast<int>(k) + 3) << k << " of " << n;
      }
    }
  }
}

// A source handed over in pieces cut anywhere, as import writes one, reads
// as the same source whole: the same errors at the same places, or the
// same image, which is written around the pages' text where it lies.
TEST(SourceBuild, ASourceInPiecesReadsAsTheSourceWhole) {
  const struct {
    const char* what;
    bool builds;
    std::string source;
  } cases[] = {
      {"links before and after their pages", true,
       "start b\nsummary a\npage a\n|  Vers b\n^  aaaaaa\nbutton a page b\nbutton at 2,0 size 1x3 window w\n"
       "page b\n|  Vers a\n^  aaaaaa\nbutton a page a\nbutton at 3,0 size 1x2 program p\n"
       "page n unlinked\n|note\nwindow w\nsource n\nat 5,5\nsize 2x10\nprogram p\nname \"X.EXE\"\n"},
      {"a byte order mark, CR LF and no last line end", true,
       "\xEF\xBB\xBFnewline lf\r\npage a\r\n|é à ü\r\n\"\\x01ab\\ncd\"\r\n|last"},
      {"errors of every stage", false,
       "colur white\npage a\n|x\n^b\nbuton b page a\nbutton a page nowhere\nbutton c window a\n|a€\n"
       "page a\nwindow w\n"},
      {"a name used before it is defined as another kind", false,
       "page a\n|x\n^b\nbutton b page w\nwindow w\nsource a\nat 1,1\nsize 1x1\n"},
  };
  // The source read whole gives the reference. The cases cover both outcomes, since pieces must
  // not change the errors any more than the image.
  for (const auto& c : cases) {
    Model whole;
    std::vector<SourceError> whole_errors;
    const bool parsed = parse_source(c.source, whole, whole_errors);
    ASSERT_EQ(parsed, c.builds) << c.what << (whole_errors.empty() ? "" : ": " + whole_errors[0].message);
    const std::vector<uint8_t> image = parsed ? write_image(whole) : std::vector<uint8_t>();
    // Pieces of one byte cut through every place where reading could go wrong: the byte order
    // mark, letters of several bytes, CR LF pairs, names and escapes. The other sizes move the
    // cuts to different places.
    for (const size_t cut : {1, 2, 3, 7, 64}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(cut));
      std::vector<SourceError> errors;
      SourceReader reader(errors);
      // substr shortens the last piece by itself when the length is not a multiple of `cut`.
      for (size_t at = 0; at < c.source.size(); at += cut) reader.read(std::string_view(c.source).substr(at, cut));
      Model m;
      // Some errors can be known only at the end, such as a name that is never defined, so the
      // result of finish has to agree with that of parse_source.
      ASSERT_EQ(reader.finish(m), parsed);
      ASSERT_EQ(errors.size(), whole_errors.size());
      for (size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(format_error("s", errors[i]), format_error("s", whole_errors[i]));
      }
      // A source with errors has no image, so the comparison of the error lists was its last
      // check.
      if (!parsed) continue;
      DocumentBytes in_place;
      ASSERT_TRUE(write_image_in_place(m, in_place));
      EXPECT_EQ(std::vector<uint8_t>(in_place.data(), in_place.data() + in_place.size()), image);
      // The pages' text now lies in the image.
      EXPECT_EQ(m.pages[0].text.data(), reinterpret_cast<const char*>(in_place.data() + kFileHeaderSize));
      // The last page is compared by content with the model read whole, whose text was never
      // moved. It would show a page that was shifted wrongly when the image was built around it.
      EXPECT_EQ(m.pages.back().text, whole.pages.back().text);
    }
  }
}

// A model whose text lies elsewhere (in an image it was made of, or kept
// for a page made in code) is not written in place: nothing changes.
TEST(SourceBuild, OnlyAParsedModelIsWrittenInPlace) {
  const std::vector<uint8_t> image = build("page a\n|x\npage b\n|y\n");
  DocumentImage img;
  ASSERT_FALSE(open_image_file(image, img));
  Model from_image = model_from_image(img, image.data());
  DocumentBytes out;
  ASSERT_TRUE(out.reserve(3));
  // Three bytes serve as a marker: a refused call must leave the buffer's size alone, and an empty
  // buffer could not show that it had been cleared.
  out.resize(3);
  EXPECT_FALSE(write_image_in_place(from_image, out));
  EXPECT_EQ(out.size(), 3u);
  Model parsed;
  std::vector<SourceError> errors;
  ASSERT_TRUE(parse_source("page a\n|x\npage b\n|y\n", parsed, errors));
  // Replaces one page's text with an equal copy kept by the model. The content is the same, but it
  // no longer lies with the other pages' text, and that alone must be enough for a refusal.
  parsed.pages[1].text = parsed.keep(std::string(parsed.pages[1].text));
  EXPECT_FALSE(write_image_in_place(parsed, out));
  EXPECT_EQ(out.size(), 3u);
  // The ordinary writer does not need the text in one piece and gives the same image from the
  // changed model.
  EXPECT_EQ(write_image(parsed), image);
}

TEST(SourceBuild, ReportsEveryErrorNotOnlyTheFirst) {
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  EXPECT_FALSE(build_source("start nowhere\npage p\n|a€\nbutton at 1,1 size 1x1 page gone\n", image, errors));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].line, 1);
  EXPECT_EQ(errors[1].line, 3);
  EXPECT_EQ(errors[2].line, 4);
  // format_error puts the file name in front and the word "error" between place and message; the
  // tables of this file leave both out.
  EXPECT_EQ(format_error("doc.txt", errors[1]), "doc.txt:3:3: error: '€' (U+20AC) is not in code page 437; write it as 'EUR'");
}

TEST(SourceBuild, ACauseComesBeforeItsConsequences) {
  // A slip in a button statement leaves its mark, on an earlier line, with
  // no button: the slip is what to fix, so it comes first, in build's list
  // and on the watched source's row alike.
  const struct {
    const char* what;
    std::string source;
    std::vector<std::string> errors;  // "LINE:COLUMN: MESSAGE", in order
  } cases[] = {
      {"a mispelt button statement",
       "page p\n|  Go\n^  aa\n|x\nbuton a quit\n",
       {"5:1: unknown page setting 'buton'; did you mean 'button'?",
        "3:4: no button a is defined on page 'p': the statement at line 5 that would define it has an error"}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> image;
    std::vector<SourceError> errors;
    // The return value is not checked here, as a wrongly accepted source would leave `got` empty
    // and fail the comparison below.
    build_source(c.source, image, errors);
    std::vector<std::string> got;
    for (const SourceError& e : errors) got.push_back(std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message);
    EXPECT_EQ(got, c.errors) << c.what;
  }
}

TEST(SourceBuild, OnlyTheFirstUnresolvedNamesGetASuggestion) {
  // Each suggestion looks at every page name: a source of many pages that
  // all lead to a missing one must not cost the square of its size.
  std::string src = "page home\n";
  // Each round adds a page with one button that leads to the missing "hmoe", so there are 30
  // unresolved names, each close enough to "home" to deserve a suggestion.
  for (int i = 0; i < 30; ++i) src += "page p" + std::to_string(i) + "\nbutton at 1,1 size 1x1 page hmoe\n";
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  EXPECT_FALSE(build_source(src, image, errors));
  // The limit applies to the suggestions only: every one of the 30 errors is still reported.
  ASSERT_EQ(errors.size(), 30u);
  for (size_t i = 0; i < errors.size(); ++i) {
    // Errors 1 to 20 carry the suggestion; from the 21st on the message ends after the name.
    EXPECT_EQ(errors[i].message, i < 20 ? "no page is named 'hmoe'; did you mean 'home'?" : "no page is named 'hmoe'")
        << "error " << i + 1;
  }
}

}  // namespace
}  // namespace folio

namespace folio {
namespace {

TEST(SourceBuild, BlankAndCommentLinesMayStandBetweenTextAndItsMarks) {
  // The blank line and the comment are no rows of the page, so "gg" still marks columns 2 and 3 of
  // row 0 and both sources give the same image. An empty row would have to be written as a lone |,
  // and the marks would then belong to that row.
  const std::vector<uint8_t> spaced = build("page p\n|  Go\n\n# the button:\n^  gg\nbutton g quit\n");
  EXPECT_EQ(spaced, build("page p\n|  Go\n^  gg\nbutton g quit\n"));
}

}  // namespace
}  // namespace folio
