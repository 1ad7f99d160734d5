// What the terminal front end decides to draw, apart from how it drives the
// terminal: which cells of a row are sent again, and where the message of
// a terminal too small goes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <vector>

#include "support/printers.h"
#include "term/message_layout.h"
#include "term/row_diff.h"

namespace folio {

// gtest finds PrintTo by argument-dependent lookup, so a failed comparison shows the run's column
// and count instead of raw bytes.
void PrintTo(const CellRun& r, std::ostream* os) { *os << "{col " << r.col << ", " << r.count << "}"; }
void PrintTo(const MessageLine& l, std::ostream* os) {
  *os << "{row " << l.row << ", col " << l.col << ", \"" << l.text << "\"}";
}

namespace {

using test::PrintTo;

// A row of distinct cells, so that a run cannot end early by chance.
std::vector<uint8_t> some_row() {
  // Two bytes a cell: the character of column c at 2 * c, its attribute at 2 * c + 1.
  std::vector<uint8_t> row(kRowBytes);
  for (int c = 0; c < kScreenCols; ++c) {
    // The characters repeat after 64 columns and the attributes after 7, but the pair only after
    // 448. Column 64 has '0' again, yet with attribute 0x11 where column 0 has 0x10.
    row[2 * c] = static_cast<uint8_t>('0' + c % 64);
    row[2 * c + 1] = static_cast<uint8_t>(0x10 + c % 7);
  }
  return row;
}

// Copied into a vector so that the runs can be compared with a expected list in one EXPECT_EQ.
std::vector<CellRun> runs_of(const RowChanges& changes) { return {changes.begin(), changes.end()}; }

struct Change {
  int col;
  bool attribute;  // the attribute changes, else the character
};

struct DiffCase {
  const char* name;
  std::vector<Change> changes;
  std::vector<CellRun> want;
};

const DiffCase kDiffCases[] = {
    {"nothing changed", {}, {}},
    {"one character", {{7, false}}, {{7, 1}}},
    {"one attribute alone", {{7, true}}, {{7, 1}}},
    {"neighbours make one run", {{7, false}, {8, true}, {9, false}}, {{7, 3}}},
    {"a cell between splits the run", {{7, false}, {9, false}}, {{7, 1}, {9, 1}}},
    {"the first and the last cell", {{0, true}, {79, false}}, {{0, 1}, {79, 1}}},
    {"a run up to the last cell", {{77, false}, {78, false}, {79, true}}, {{77, 3}}},
};

class RowDiffTest : public testing::TestWithParam<DiffCase> {};

TEST_P(RowDiffTest, SendsEachRunOfChangedCells) {
  const DiffCase& c = GetParam();
  const std::vector<uint8_t> was = some_row();
  std::vector<uint8_t> now = was;
  // XOR with a nonzero mask is sure to alter the byte: {7, true} flips a bit of byte 15. Listing
  // the same change twice in a case would undo it.
  for (const Change& ch : c.changes) now[2 * ch.col + (ch.attribute ? 1 : 0)] ^= 0x40;
  EXPECT_EQ(runs_of(row_changes(now.data(), was.data())), c.want);
}

INSTANTIATE_TEST_SUITE_P(RowDiff, RowDiffTest, testing::ValuesIn(kDiffCases), test::case_name);

TEST(RowDiff, EveryOtherCellChangedGivesAsManyRuns) {
  const std::vector<uint8_t> was = some_row();
  std::vector<uint8_t> now = was;
  std::vector<CellRun> want;
  for (int c = 0; c < kScreenCols; c += 2) {
    // Changed cells with one unchanged cell between them give the most runs a row can hold, one
    // for every two columns.
    now[2 * c] ^= 1;
    want.push_back({c, 1});
  }
  EXPECT_EQ(runs_of(row_changes(now.data(), was.data())), want);
}

TEST(RowDiff, AnUnknownRowIsSentWhole) {
  const std::vector<uint8_t> row = some_row();
  // With no old row to compare against, a null pointer, the result is one run from column 0 over
  // the full width.
  EXPECT_EQ(runs_of(row_changes(row.data(), nullptr)), (std::vector<CellRun>{{0, kScreenCols}}));
}

struct MessageCase {
  const char* name;
  const char* text;
  int rows, cols;
  std::vector<MessageLine> want;
};

// A line starts at half the spare room, rounded down: "abc" in 4 rows of 8 columns lands on row (4
// - 1) / 2 = 1, column (8 - 3) / 2 = 2. Rows are centred by the number of wrapped lines, so two
// lines in 5 rows start at row 1. Three lines in 2 rows start at row 0, not above it.
const MessageCase kMessageCases[] = {
    {"one line, centred both ways", "abc de", 5, 10, {{2, 2, "abc de"}}},
    {"odd room leaves the extra on the right and below", "abc", 4, 8, {{1, 2, "abc"}}},
    {"wrapped at the last word that fits", "aa bbb cccc", 5, 7, {{1, 0, "aa bbb"}, {2, 1, "cccc"}}},
    {"a line as wide as the terminal", "aa bbb", 3, 6, {{1, 0, "aa bbb"}}},
    {"spaces between words count once", "a   b ", 1, 9, {{0, 3, "a b"}}},
    {"a word wider than the terminal is cut", "abcdefghij kl", 4, 4, {{1, 0, "abcd"}, {2, 1, "kl"}}},
    {"lines below the last row are dropped", "aa bb cc", 2, 2, {{0, 0, "aa"}, {1, 0, "bb"}}},
    {"no width is one column", "ab", 3, 0, {{1, 0, "a"}}},
    {"no text, no lines", "  ", 24, 79, {}},
};

class MessageLayoutTest : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageLayoutTest, WrapsAndCentres) {
  const MessageCase& c = GetParam();
  // The whole list is compared, so a surplus line fails as surely as a misplaced one.
  EXPECT_EQ(message_layout(c.text, c.rows, c.cols), c.want);
}

INSTANTIATE_TEST_SUITE_P(MessageLayout, MessageLayoutTest, testing::ValuesIn(kMessageCases), test::case_name);

}  // namespace
}  // namespace folio
