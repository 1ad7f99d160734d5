// F3 and F4 end to end: the expression editor, what the search finds and
// refuses, how an occurrence is shown, and the boxes and messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/text/cp437_text.h"
#include "compiler/image_writer.h"
#include "support/cp437.h"
#include "support/play.h"

namespace folio {
namespace {

using test::cp;
using test::Play;
using test::PlayOptions;

// A page of 25 lines; missing lines read "~P.L", which no expression of
// these tests matches.
std::string page(int p, std::vector<std::string> lines) {
  // resize works both ways: a short list is padded with empty strings and a long one loses its
  // tail, so the result has exactly the 25 lines of one screen page.
  lines.resize(25);
  for (size_t l = 0; l < lines.size(); ++l) {
    // An empty string counts as missing too, so {"", "", "", "la cible"} puts the text on row 3,
    // below the fillers "~1.0", "~1.1" and "~1.2". The line number starts at 0 like the screen
    // rows, the page number at 1.
    if (lines[l].empty()) lines[l] = "~" + std::to_string(p) + "." + std::to_string(l);
  }
  return page_text(lines);
}

// Page lines with `text` on line `l`.
std::vector<std::string> on_line(int l, const std::string& text) {
  // The strings before `text` stay empty, and page() later turns them into fillers. Rows count
  // from 0, so on_line(7, ...) needs a list of eight.
  std::vector<std::string> lines(static_cast<size_t>(l) + 1);
  lines[static_cast<size_t>(l)] = text;
  return lines;
}

// Pages built from their lines, every page linked with two buttons (rows 1
// and 2) unless `linked` says fewer.
ImageSpec document(const std::vector<std::vector<std::string>>& pages, int linked = -1) {
  ImageSpec s;
  for (size_t p = 0; p < pages.size(); ++p) s.text += page(static_cast<int>(p + 1), pages[p]);
  s.page_count = static_cast<uint16_t>(pages.size());
  LinkBlockSpec b;
  b.text_attr = 0x17;
  b.title_attr = 0x1E;
  // Each button is one row high and four columns wide, starting at column 0. Tests depend on there
  // being two: Down moves to button 2, while a page entered anew starts on button 1, so a kept
  // selection can be told from a reset one.
  b.buttons = {{at(1, 0), 1, 4, 1, 1}, {at(2, 0), 1, 4, 1, 1}};
  // Blocks belong to the pages from the first on. With three pages and `linked` 2, page 3 still
  // has its text and counts in page_count, but has no link block.
  s.blocks.assign(linked < 0 ? pages.size() : static_cast<size_t>(linked), b);
  return s;
}

// `count` cells of a row from column `col`, as UTF-8 glyphs.
std::string cells(const Play& p, int row, int col, int count) {
  std::string bytes;
  // One cell is one code page 437 byte, and the conversion comes after the loop. The result can
  // therefore hold more bytes than `count`: "é" is one cell but two bytes. Offsets into the result
  // are byte offsets, so compare it with UTF-8 text only.
  for (int c = col; c < col + count; ++c) bytes += static_cast<char>(p.ch(row, c));
  return cp437_to_utf8(bytes);
}

// The inside of the search box on a row: columns 19 to 58.
std::string inside(const Play& p, int row) { return cells(p, row, 19, 40); }
// Row 22 has two uses: it is the input field while the editor is open and the message row once a
// message has replaced it. Tests of messages therefore call inside(p, 22) instead.
std::string field(const Play& p) { return inside(p, 22); }

// Columns of `row` whose cell blinks.
std::vector<int> blinking(const Play& p, int row) {
  std::vector<int> cols;
  for (int c = 0; c < kScreenCols; ++c) {
    // Only the blink bit is looked at, so the cell's colours do not matter. Columns come out in
    // ascending order, which lets tests compare them with a plain list.
    if (p.attr(row, c) & kBlink) cols.push_back(c);
  }
  return cols;
}

// Counts over the whole screen. Tests that already know where the blink belongs use it to show
// that no other cell blinks.
int blinking_cells(const Play& p) {
  int n = 0;
  for (int r = 0; r < kScreenRows; ++r) n += static_cast<int>(blinking(p, r).size());
  return n;
}

PlayOptions mono() {
  PlayOptions o;
  o.mono = true;
  return o;
}
PlayOptions no_mouse() {
  PlayOptions o;
  o.mouse = false;
  return o;
}

// Both messages are padded with blanks to the 40 cells inside the box, so comparing them with
// inside() also checks that nothing of an earlier text is left behind them.
const std::string kNotFound = " Expression non trouvée                 ";
const std::string kNoExpression = " Il n'y a aucune expression à chercher  ";

// --- The editor --------------------------------------------------------------

struct EditCase {
  const char* name;
  const char* keys;        // typed after F3, the field still open at the end
  const char* shown;       // the field's text from column 20
  // The text starts in column 20, so this is 20 plus the position in the buffer: "ab" with the
  // cursor behind it gives 22, and Home gives 20.
  int cursor_col;
  int beeps;
};

// Typing overwrites and does not insert. In "abcde" Home Right "X" the cursor goes to 20, then 21,
// X replaces the b and the cursor ends at 22. The field holds 38 characters in columns 20 to 57
// with the cursor at most in 58. A 39th is dropped with a beep, but after Left a key only replaces
// the last character, so it makes no beep.
const EditCase kEditCases[] = {
    {"typing appends", R"("abc")", "abc", 23, 0},
    {"overwrite inside the text", R"("abcde" Home Right "X")", "aXcde", 22, 0},
    {"backspace at the start does nothing", R"("ab" Home Backspace)", "ab", 20, 0},
    {"del at the end does nothing", R"("ab" Del)", "ab", 22, 0},
    {"tab does nothing", R"("ab" Tab Left Tab)", "ab", 21, 0},
    {"backspace in the middle", R"("abcde" Left Left Backspace)", "abde", 22, 0},
    {"del in the middle", R"("abcde" Home Right Del)", "acde", 21, 0},
    {"left and right stop at the ends", R"("ab" Right Home Left Left)", "ab", 20, 0},
    {"end goes behind the text", R"("abcd" Home End)", "abcd", 24, 0},
    {"keys without a meaning are dropped", R"("ab" F1 Up PgDn Ins Ctrl+Left)", "ab", 22, 0},
    {"middle button does nothing", R"("ab" middle@)", "ab", 22, 0},
    {"ctrl+right without an expression", R"("ab" Ctrl+Right)", "ab", 22, 0},
    {"38 characters fill the field", R"("abcdefghijklmnopqrstuvwxyz0123456789AB")",
     "abcdefghijklmnopqrstuvwxyz0123456789AB", 58, 0},
    {"the 39th beeps", R"("abcdefghijklmnopqrstuvwxyz0123456789ABC")",
     "abcdefghijklmnopqrstuvwxyz0123456789AB", 58, 1},
    {"overwrite in a full field does not beep",
     R"("abcdefghijklmnopqrstuvwxyz0123456789AB" Left "Z")",
     "abcdefghijklmnopqrstuvwxyz0123456789AZ", 58, 0},
    {"accents and control characters are text", R"("é" Ctrl+A "ÿ")", "é☺ÿ", 23, 0},
};

class EditorTest : public testing::TestWithParam<EditCase> {};

// The key script has no Enter, so the input runs out while the editor is still waiting and the
// open field can be examined on the screen.
TEST_P(EditorTest, FieldShowsTheBufferWithTheCursorBehind) {
  const EditCase& c = GetParam();
  Play p(document({{}}), std::string("F3 ") + c.keys);
  ASSERT_TRUE(p.ok());
  // Confirms that the editor is what waits for input; after a case that closed the field by
  // mistake, the checks below would look at some other screen.
  EXPECT_EQ(p.platform().last_wait, Wait::kEdit);
  const std::string shown = " " + std::string(c.shown);
  const std::string glyphs = field(p);
  EXPECT_EQ(glyphs.substr(0, shown.size()), shown);
  // Everything behind the expected text must be blank, or a character left over from before a
  // deletion would go unnoticed. Both strings are UTF-8, so the byte length of `shown` is the
  // right place to start, even for "é☺ÿ".
  EXPECT_EQ(glyphs.find_first_not_of(' ', shown.size()), std::string::npos) << glyphs;
  for (int col = 19; col <= 58; ++col) EXPECT_EQ(p.attr(22, col), 0x0F) << col;
  const CursorView cur = p.console().cursor_view();
  EXPECT_TRUE(cur.visible);
  EXPECT_EQ(cur.row, 22);
  EXPECT_EQ(cur.col, c.cursor_col);
  // While the field is open the cursor has the shape that was saved from the video mode, not one
  // of the editor's own.
  EXPECT_EQ(p.console().cursor_shape, p.console().video.saved_cursor_shape);
  EXPECT_EQ(p.beeps(), c.beeps);
}

// The test framework accepts only letters, digits and underscores in these names, so "ctrl+right
// without an expression" becomes "ctrl_right_without_an_expression". Names must still differ after
// that, so two cases may not differ in punctuation alone. The cast keeps isalnum defined for
// negative char values.
INSTANTIATE_TEST_SUITE_P(Search, EditorTest, testing::ValuesIn(kEditCases),
                         [](const testing::TestParamInfo<EditCase>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

TEST(Editor, CursorShapeIsTheModesOwnInMonochrome) {
  Play p(document({{}}), R"(F3 "ab")", mono());
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.console().cursor_shape, 0x0B0C);
  EXPECT_TRUE(p.console().cursor_view().visible);
}

// Ctrl+A goes into the buffer as the single byte 1. No page holds the expression, so the message
// box stays open with the text on row 21 from column 20: 'a' in column 20 and the control
// character in 21.
TEST(Editor, ControlCharacterIsStoredAsItsCode) {
  Play p(document({{}}), R"(F3 "a" Ctrl+A Enter)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(std::string(p.viewer().search.last_expression), "a\x01");
  EXPECT_EQ(p.ch(21, 21), 0x01);  // shown above the message
}

struct AcceptCase {
  const char* name;
  const char* keys;
  const char* expression;  // last_expression afterwards
  // Length of the text accepted by the latest F3, and 0 when that F3 was cancelled or accepted
  // empty. It can differ from the length of last_expression, which survives a cancel.
  int entered;
};

// No page text holds these expressions, so every Enter on a filled field opens the not-found
// message, and the Esc after it closes that message and does not cancel an editor. In "esc
// cancels" the first F3 stores "zq"; the second is given up with "xy" typed, so "zq" stays and the
// entered length is 0.
const AcceptCase kAcceptCases[] = {
    {"enter accepts", R"(F3 "zq" Enter)", "zq", 2},
    {"ctrl+enter accepts", R"(F3 "zq" Ctrl+Enter)", "zq", 2},
    {"left click accepts", R"(F3 "zq" click@5,5)", "zq", 2},
    {"esc cancels", R"(F3 "zq" Enter Esc F3 "xy" Esc)", "zq", 0},
    {"right click cancels", R"(F3 "zq" Enter Esc F3 "xy" right@5,5)", "zq", 0},
    {"empty field forgets the expression", R"(F3 "zq" Enter Esc F3 Enter)", "", 0},
    {"recall after a longer text", R"(F3 "zqx" Enter Esc F3 "0123456789" Ctrl+Right Enter)", "zqx", 3},
    {"recall then overwrite", R"(F3 "zqx" Enter Esc F3 Ctrl+Right Home "Z" Enter)", "Zqx", 3},
    {"backspace then accept", R"(F3 "zqx" Backspace Enter)", "zq", 2},
};

class AcceptTest : public testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptTest, LastExpressionAndEnteredLength) {
  const AcceptCase& c = GetParam();
  Play p(document({{}}), c.keys);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(std::string(p.viewer().search.last_expression), c.expression);
  // The stored length must agree with the terminated string, also for the empty expression, where
  // both are 0.
  EXPECT_EQ(p.viewer().search.last_expression_length, std::string(c.expression).size());
  EXPECT_EQ(p.viewer().search.entered_length, c.entered);
}

INSTANTIATE_TEST_SUITE_P(Search, AcceptTest, testing::ValuesIn(kAcceptCases),
                         [](const testing::TestParamInfo<AcceptCase>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

// Ctrl+Right replaces the ten typed digits with the three recalled letters, so the seven cells
// behind them have to be blanked. The cursor goes behind the recalled text, to column 20 + 3 = 23.
TEST(Editor, RecallShowsExactlyTheRecalledText) {
  Play p(document({{}}), R"(F3 "zqx" Enter Esc F3 "0123456789" Ctrl+Right)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(field(p), " zqx" + std::string(36, ' '));
  EXPECT_EQ(p.console().cursor_view().col, 23);
}

// "abcde" stands in columns 20 to 24. Two Lefts put the cursor on d in column 23 and Backspace
// removes the c, so d moves to 22, e to 23, and column 24 has to be cleared while keeping the
// field's attribute.
TEST(Editor, DeleteBlanksTheOldLastCell) {
  Play p(document({{}}), R"(F3 "abcde" Left Left Backspace)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.ch(22, 24), ' ');
  EXPECT_EQ(p.attr(22, 24), 0x0F);
  EXPECT_EQ(p.ch(22, 22), 'd');
}

// Running out of input is neither Enter nor Esc: the viewer has not ended, nothing typed is stored
// as an expression, and the prompt stays on the screen.
TEST(Editor, InputClosingWithTheFieldOpenStopsThere) {
  Play p(document({{}}), R"(F3 "ab")");
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p.viewer().ended);
  EXPECT_EQ(p.viewer().search.last_expression_length, 0);
  EXPECT_EQ(inside(p, 21), " Chercher :" + std::string(29, ' '));
}

// --- What matches ------------------------------------------------------------

struct MatchCase {
  const char* name;
  const char* line;        // line 3 of page 1, UTF-8
  const char* expression;  // typed, UTF-8
  // This is a screen column counted from 0, and the occurrence covers one cell for each typed
  // character from there.
  int col;                 // where the occurrence blinks; -1 not found
};

// Matching ignores case and most accents, but not evenly. ç counts as C while Ç matches only
// itself, æ counts as E and Æ as A, and á, ñ, ÿ, Ö and Ü do not match their plain letters.
// "abababc" needs a search that steps back: "ababc" fails at its fifth letter when started at
// column 0, and the real occurrence starts inside that partial match, at column 2.
const MatchCase kMatchCases[] = {
    {"lower finds capitals", "LA MAISON BLEUE", "maison", 3},
    {"capitals find lower", "la maison bleue", "MAISON", 3},
    {"plain finds accents", "un été très gâté, ça où", "ete tres gate, ca ou", 3},
    {"accents find plain", "un ete tres gate, ca ou", "été très gâté, ça où", 3},
    {"accents find other accents", "Éëe", "èêë", 0},
    {"every vowel of the table", "UEAAAACEEEIIIAAEEAOOOUU", "üéâäàåçêëèïîìÄÅÉæÆôöòûù", 0},
    {"cedilla capital finds only itself", "ça Ça", "Ç", 3},
    {"cedilla capital misses c", "ca CA ça", "Ç", -1},
    {"c misses cedilla capital", "Ça", "c", -1},
    {"cedilla lower finds c", "xC", "ç", 1},
    {"a misses a acute", "áñÿÖ", "a", -1},
    {"n misses n tilde", "áñÿÖ", "n", -1},
    {"y misses y diaeresis", "áñÿÖ", "y", -1},
    {"o misses O diaeresis", "áñÿÖ", "o", -1},
    {"U misses U diaeresis", "Üú", "u", -1},
    {"a acute finds itself", "xaá", "á", 2},
    {"n tilde finds itself", "nÑñ", "ñ", 2},
    {"ae finds E", "XE", "æ", 1},
    {"AE finds A", "XA", "Æ", 1},
    {"e finds ae", "Xæ", "e", 1},
    {"a finds AE", "XÆ", "a", 1},
    {"ae misses a", "XA", "æ", -1},
    {"two of three equal letters", "xaaay", "aa", 1},
    {"partial match hides nothing", "abababc", "ababc", 2},
    {"partial then real", "aab", "ab", 1},
    {"digits and punctuation as themselves", "n° 12, 34!", "12, 34!", 3},
    {"occurrence at the line end", "la fin", "fin", 3},
};

class MatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchTest, BlinksWhereDrawn) {
  const MatchCase& c = GetParam();
  Play p(document({{"", "", "", cp(c.line)}}), std::string("F3 \"") + c.expression + "\" Enter");
  ASSERT_TRUE(p.ok());
  // A miss leaves the message box open, so the viewer waits for Esc; a hit goes back to the main
  // wait without any box.
  if (c.col < 0) {
    EXPECT_EQ(inside(p, 22), kNotFound) << p.row(22);
    EXPECT_EQ(p.platform().last_wait, Wait::kEsc);
    return;
  }
  std::string folded;
  // Only converts the typed text to code page 437 to get its length in cells: "été" is five bytes
  // in UTF-8 but three here. For "maison" found at column 3 the expected list is 3 to 8.
  ASSERT_TRUE(utf8_to_cp437(c.expression, folded));
  std::vector<int> expected;
  for (size_t i = 0; i < folded.size(); ++i) expected.push_back(c.col + static_cast<int>(i));
  EXPECT_EQ(blinking(p, 3), expected);
  EXPECT_EQ(blinking_cells(p), static_cast<int>(folded.size()));
  EXPECT_EQ(p.platform().last_wait, Wait::kMain);
  // Only the blink bit is set; the characters are the page's.
  EXPECT_EQ(p.attr(3, c.col), 0x17 | kBlink);
  EXPECT_EQ(p.row(3).substr(0, std::string(c.line).size()), c.line);
}

INSTANTIATE_TEST_SUITE_P(Search, MatchTest, testing::ValuesIn(kMatchCases),
                         [](const testing::TestParamInfo<MatchCase>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

// Without their line end the two lines would read "le débutla suite" and "butla" would match. An
// occurrence has to lie within one line.
TEST(Search, ExpressionSplitAcrossTwoLinesIsNotFound) {
  Play p(document({{"", "", "", "le début", "la suite"}}), R"(F3 "butla" Enter)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(inside(p, 22), kNotFound);
  // CR LF lines: no CR can match either.
  Play q(document({{"", "", "", "le début", "la suite"}}), R"(F3 "but la" Enter)");
  EXPECT_EQ(inside(q, 22), kNotFound);
}

TEST(Search, ThreeEqualLettersHoldOneOccurrenceOfTwo) {
  // F4 reads on behind the first two letters, finds nothing more, wraps and
  // shows the first occurrence again.
  Play p(document({{"", "", "", "xaaay"}}), R"(F3 "aa" Enter F4)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(blinking(p, 3), (std::vector<int>{1, 2}));
  // The next read starts behind the whole occurrence, at 1 + 2 = 3. Going on from column 2 would
  // find the overlapping "aa" in columns 2 and 3.
  EXPECT_EQ(p.viewer().search.column, 3u);
  EXPECT_EQ(p.history(), "");
}

// --- Where an occurrence is shown, and the refusals ---------------------------

TEST(Search, TabsAndCarriageReturnsPlaceTheBlink) {
  // 9 TABs take 72 columns, CRs none: the occurrence starts at column 79.
  const std::string shown = "\t\t\t\t\t\t\t\t\t\rabc\rdefgcible";
  Play p(document({{"", "", "", shown}}), R"(F3 "cible" Enter)");
  ASSERT_TRUE(p.ok());
  // Nine TABs reach column 72, "abc" 75 and "defg" 79, so only the c of "cible" fits on the row.
  // The rest must not run over into row 4, which the check below confirms.
  EXPECT_EQ(blinking(p, 3), (std::vector<int>{79}));
  EXPECT_EQ(p.ch(3, 79), 'c');
  EXPECT_EQ(blinking(p, 4), std::vector<int>{});
  // A TAB goes to the next multiple of 8: "ab" ends at 2, the TAB leads to 8, x ends at 9 and the
  // second TAB leads to 16.
  Play q(document({{"", "", "", "ab\tx\tcible"}}), R"(F3 "cible" Enter)");
  EXPECT_EQ(blinking(q, 3), (std::vector<int>{16, 17, 18, 19, 20}));
}

TEST(Search, OccurrenceFromDisplayColumn80IsRefused) {
  // One letter more than in the test above: 72 + 3 + 5 = 80, the first column off the screen. The
  // byte position in the line is far smaller, so the limit applies to the displayed column.
  const std::string refused = "\t\t\t\t\t\t\t\t\t\rabc\rdefghcible";
  Play p(document({{"", "", "", refused}}), R"(F3 "cible" Enter)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(inside(p, 22), kNotFound);
  EXPECT_EQ(blinking_cells(p), 0);
}

// The eight letters would cover columns 76 to 83. An occurrence that starts on the screen is
// accepted, and its blink is cut at column 79.
TEST(Search, BlinkFromColumn76StopsAtTheRowEnd) {
  const std::string line = std::string(76, '-') + "cibleXYZ" + "tail";
  Play p(document({{"", "", "", line}}), R"(F3 "ciblexyz" Enter)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(blinking(p, 3), (std::vector<int>{76, 77, 78, 79}));
  EXPECT_EQ(blinking_cells(p), 4);
}

TEST(Search, OccurrenceOnAnUnlinkedPageIsRefused) {
  // Only the first two of the three pages get a link block, so the single occurrence lies on a
  // page that cannot be entered. The current page and the history must stay as they were.
  Play p(document({{}, {}, {"", "cible"}}, 2), R"(F3 "cible" Enter)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(inside(p, 22), kNotFound);
  EXPECT_EQ(p.state().current_page, 1);
  EXPECT_EQ(p.history(), "");
}

TEST(Search, OccurrenceBelowRow24IsRefused) {
  // Lines behind the last page belong to it, and lie below its 25 rows.
  ImageSpec s = document({{}});
  // The filler is written behind the 25 lines of the only page, so "cible" becomes row 25, one
  // below the last row shown.
  s.text_filler = "cible\r\n" + std::string(20, '\n');
  Play p(s, R"(F3 "cible" Enter)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(inside(p, 22), kNotFound);
  // The same line on row 24 is shown.
  Play q(document({on_line(24, "cible")}), R"(F3 "cible" Enter)");
  EXPECT_EQ(blinking(q, 24), (std::vector<int>{0, 1, 2, 3, 4}));
}

// The first occurrence starts in column 80 and is refused. F3 then reports not found although row
// 5 holds a good one, because a pass stops at the first occurrence, shown or not. The reading
// position has still moved, so F4 goes on behind it and reaches row 5.
TEST(Search, RefusedOccurrenceEndsThePassAndF4ReadsBehindIt) {
  const std::string far = std::string(80, '-') + "cible";
  Play p(document({{"", "", "", far, "", "cible ici"}}), R"(F3 "cible" Enter)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(inside(p, 22), kNotFound);
  Play q(document({{"", "", "", far, "", "cible ici"}}), R"(F3 "cible" Enter Esc F4)");
  EXPECT_EQ(blinking(q, 5), (std::vector<int>{0, 1, 2, 3, 4}));
}

// --- Pages and history ---------------------------------------------------------

TEST(Search, OnThePageShownNoHistoryAndTheButtonStays) {
  Play p(document({{"", "", "", "la cible"}, {}}), R"(Down F3 "cible" Enter)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.state().current_page, 1);
  EXPECT_EQ(p.state().current_button, 2);
  EXPECT_EQ(p.history(), "");
  EXPECT_EQ(blinking(p, 3), (std::vector<int>{3, 4, 5, 6, 7}));
  // The selected button is painted over the page drawn again.
  EXPECT_NE(p.attr(2, 0), 0x17);
}

// The history entry "1:2" is the page left and the button selected there. Esc goes back by it, so
// button 2 is selected again, while the page entered by the search starts on button 1.
TEST(Search, AnotherPageIsEnteredWithAHistoryEntry) {
  Play p(document({{}, on_line(7, "la cible")}), R"(Down F3 "cible" Enter)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.state().current_page, 2);
  EXPECT_EQ(p.state().current_button, 1);
  EXPECT_EQ(p.history(), "1:2");
  EXPECT_EQ(blinking(p, 7), (std::vector<int>{3, 4, 5, 6, 7}));
  Play q(document({{}, on_line(7, "la cible")}), R"(Down F3 "cible" Enter Esc)");
  EXPECT_EQ(q.state().current_page, 1);
  EXPECT_EQ(q.state().current_button, 2);
}

TEST(Search, APageWithoutButtonsHasNoCurrentButton) {
  // numbered_document's pages have no buttons; line 7 of page 2 is "p2 l7".
  Play p(test::numbered_document(3), R"(F3 "P2 L7" Enter)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.state().current_page, 2);
  EXPECT_EQ(p.state().current_button, 0);
  EXPECT_EQ(p.history(), "1:0");
  EXPECT_EQ(blinking(p, 7), (std::vector<int>{0, 1, 2, 3, 4}));
}

// The first hit is on the page already shown, so the history gets no entry for it. Each real
// change of page adds one: from page 1 with button 2, then from page 3 with button 1. The wrap
// enters page 1 anew, so its button is 1 and not the 2 selected earlier.
TEST(Search, F4WalksTheOccurrencesAndWrapsOnce) {
  const auto doc = document({{"", "", "", "une cible"}, {}, on_line(7, "cible deux")});
  Play one(doc, R"(Down F3 "cible" Enter F4)");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one.state().current_page, 3);
  EXPECT_EQ(one.history(), "1:2");
  EXPECT_EQ(blinking(one, 7), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(one.viewer().search.mode, SearchMode::kReadingOn);
  // The pass reads to the end, starts once more from the beginning and
  // shows the first occurrence again, on page 1.
  Play wrap(doc, R"(Down F3 "cible" Enter F4 F4)");
  EXPECT_EQ(wrap.state().current_page, 1);
  EXPECT_EQ(wrap.state().current_button, 1);
  EXPECT_EQ(wrap.history(), "1:2 3:1");
  EXPECT_EQ(blinking(wrap, 3), (std::vector<int>{4, 5, 6, 7, 8}));
  EXPECT_EQ(wrap.viewer().search.mode, SearchMode::kFromStart);
}

// The only occurrence is found again by wrapping on each F4. As the page never changes, button 2
// stays selected and the history empty.
TEST(Search, F4WrapOnThePageShownMakesNoHistoryEntry) {
  Play p(document({{"", "", "", "une cible"}, {}}), R"(Down F3 "cible" Enter F4 F4)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.history(), "");
  EXPECT_EQ(p.state().current_button, 2);
  EXPECT_EQ(blinking(p, 3), (std::vector<int>{4, 5, 6, 7, 8}));
}

// "autre" is typed but given up with Esc, so F4 still looks for "cible" and goes on behind the hit
// on page 1 to the one on page 2.
TEST(Search, F3CancelledLeavesF4WhereItStood) {
  const auto doc = document({{"", "", "", "une cible"}, on_line(7, "cible deux")});
  Play p(doc, R"(F3 "cible" Enter F3 "autre" Esc F4)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.state().current_page, 2);
  EXPECT_EQ(blinking(p, 7), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Search, AnyRedrawRemovesTheBlink) {
  for (const char* key : {"F6", "F5", "F1 Esc"}) {
    Play p(document({{"", "", "", "une cible"}}), std::string(R"(F3 "cible" Enter )") + key);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(blinking_cells(p), 0) << key;
  }
}

// --- Boxes, messages, cursor and mouse --------------------------------------------

TEST(Search, F4WithoutAnExpressionSaysSo) {
  // There are two ways to have no expression: none was ever entered, or an empty field was
  // accepted and the earlier one forgotten. Both have to give the same box, with the row above the
  // message blank.
  for (const char* keys : {"F4", R"(F3 "cible" Enter Esc F3 Enter F4)"}) {
    Play p(document({{"", "", "", "une cible"}}), keys);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(inside(p, 22), kNoExpression) << keys;
    EXPECT_EQ(inside(p, 21), std::string(40, ' ')) << keys;
    for (int col = 19; col <= 58; ++col) EXPECT_EQ(p.attr(21, col), 0x0F);
    EXPECT_EQ(p.attr(22, 19), 0x06);
    EXPECT_EQ(p.platform().last_wait, Wait::kEsc);
  }
}

TEST(Search, NotFoundShowsTheExpressionAboveTheMessage) {
  Play p(document({{}}), R"(F3 "rien" Enter)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(inside(p, 21), " rien" + std::string(35, ' '));
  EXPECT_EQ(inside(p, 22), kNotFound);
  for (int col = 19; col <= 58; ++col) {
    EXPECT_EQ(p.attr(21, col), 0x0F);
    EXPECT_EQ(p.attr(22, col), 0x06);
  }
  Play closed(document({{}}), R"(F3 "rien" Enter Esc)");
  EXPECT_EQ(closed.row(22).substr(0, 5), "~1.22");
  EXPECT_EQ(closed.platform().last_wait, Wait::kMain);
}

TEST(Search, NotFoundClosesWithTheRightButton) {
  Play p(document({{}}), R"(F3 "rien" Enter right@3,3)");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.row(22).substr(0, 5), "~1.22");
}

std::string repeat(const std::string& glyph, int n) {
  // A frame glyph is several bytes in UTF-8, so the string constructor that repeats a single char
  // cannot be used.
  std::string s;
  for (int i = 0; i < n; ++i) s += glyph;
  return s;
}

// The frame at rows 20-23, columns 18-59, all in 0x0E; the bottom edge with
// or without the Esc label at columns 43-57.
void expect_frame(const Play& p, bool labelled, const std::string& keys) {
  EXPECT_EQ(cells(p, 20, 18, 42), "┌" + repeat("─", 40) + "┐") << keys;
  for (int r = 21; r <= 22; ++r) {
    EXPECT_EQ(cells(p, r, 18, 1), "│") << keys;
    EXPECT_EQ(cells(p, r, 59, 1), "│") << keys;
  }
  // Both forms fill the 40 cells between the corners: 24 lines, 15 characters of label and one
  // more line. The label thus starts at 18 + 1 + 24 = 43.
  const std::string bottom = labelled ? "└" + repeat("─", 24) + "< Pressez Esc >" + "─┘"
                                      : "└" + repeat("─", 40) + "┘";
  EXPECT_EQ(cells(p, 23, 18, 42), bottom) << keys;
  for (int c = 18; c <= 59; ++c) {
    EXPECT_EQ(p.attr(20, c), 0x0E) << keys << " column " << c;
    EXPECT_EQ(p.attr(23, c), 0x0E) << keys << " column " << c;
  }
  for (int r = 21; r <= 22; ++r) {
    EXPECT_EQ(p.attr(r, 18), 0x0E) << keys;
    EXPECT_EQ(p.attr(r, 59), 0x0E) << keys;
  }
}

TEST(Search, BoxFramesInEachUse) {
  struct Use {
    const char* keys;
    bool labelled;
  };
  // The prompt has a plain bottom edge, and the boxes that wait for Esc carry the label. Scripts
  // that press F6, F7 or F8 first check that the frame looks the same after those keys.
  for (const Use& u : {Use{R"(F3 "ab")", false}, Use{R"(F6 F7 F8 F3 "ab")", false},
                       Use{R"(F3 "rien" Enter)", true}, Use{R"(F7 F3 "rien" Enter)", true},
                       Use{R"(F3 "rien" Enter Esc F4)", true}, Use{"F4", true},
                       Use{"F6 F4", true}}) {
    Play p(document({{}}), u.keys);
    ASSERT_TRUE(p.ok());
    expect_frame(p, u.labelled, u.keys);
  }
}

TEST(Search, BoxColoursIgnoreTheColourKeys) {
  Play prompt(document({{}}), R"(F6 F7 F8 F3 "ab")");
  ASSERT_TRUE(prompt.ok());
  EXPECT_EQ(inside(prompt, 21), " Chercher :" + std::string(29, ' '));
  for (int col = 19; col <= 58; ++col) {
    EXPECT_EQ(prompt.attr(21, col), 0x06) << col;
    EXPECT_EQ(prompt.attr(22, col), 0x0F) << col;
  }
  Play message(document({{}}), R"(F6 F7 F4)");
  // The two rows swap attributes between the boxes: the prompt has 0x06 on row 21 and its field
  // 0x0F on row 22, a message has 0x0F above and 0x06 below.
  EXPECT_EQ(message.attr(22, 19), 0x06);
  EXPECT_EQ(message.attr(21, 19), 0x0F);
}

TEST(Search, CursorIsHiddenOnceTheFieldCloses) {
  Play p(document({{"", "", "", "une cible"}}), R"(F3 "cible" Enter)", no_mouse());
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p.console().cursor_view().visible);
  EXPECT_EQ(p.console().cursor_shape, kCursorHidden);
  Play esc(document({{}}), R"(F3 "cible" Esc)", no_mouse());
  EXPECT_FALSE(esc.console().cursor_view().visible);
}

TEST(Search, MousePointerStandsWhereF3WasPressed) {
  Play p(document({{"", "", "", "une cible"}}), R"(move@5,10 F3 move@12,40 "cible" Enter)");
  ASSERT_TRUE(p.ok());
  // Positions in the script are ROW,COLUMN, and a cell is 8 units each way: move@5,10 is x = 80, y
  // = 40. The later move to 12,40 would leave x = 320, y = 96 if the pointer were not put back.
  EXPECT_EQ(p.console().mouse.x, 80);
  EXPECT_EQ(p.console().mouse.y, 40);
  EXPECT_TRUE(p.console().mouse.cursor_shown);
  // Cancelled the same way.
  Play esc(document({{}}), R"(move@5,10 F3 move@12,40 Esc)");
  EXPECT_EQ(esc.console().mouse.x, 80);
  EXPECT_EQ(esc.console().mouse.y, 40);
  // F4 leaves the pointer alone.
  Play f4(document({{"", "", "", "une cible"}}), R"(F3 "cible" Enter move@12,40 F4)");
  EXPECT_EQ(f4.console().mouse.x, 320);
  EXPECT_EQ(f4.console().mouse.y, 96);
}

}  // namespace
}  // namespace folio
