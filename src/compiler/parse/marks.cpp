/*
 * Turns the letters on ^ lines into button positions. mark_line reads one such line into runs of
 * equal letters on the row of the text above it; place_marked_buttons then takes a page's runs
 * together, requires each letter's cells to form one rectangle, and writes that rectangle into the
 * button with the same letter. Marks that could not be read are kept in unread_marks, so that a
 * button left unplaced can be explained by the earlier error.
 */
#include "compiler/parse/parser.h"

#include <algorithm>

#include "console/screen.h"

namespace folio::parse {

namespace {

struct Rect {
  int row, col, height, width;
};

// The rectangle that a letter's cells make, or, when they make none, the
// first cell that is out of place (`bad`). The cells come sorted by row,
// then column.
std::optional<Rect> rectangle(const std::vector<Cell>& cells, size_t& bad) {
  // cells must not be empty. The first row alone sets the columns c0 to c1 that each later row has
  // to fill; a gap in the first row shows up in the check below.
  const int r0 = cells.front().row;
  int c0 = cells.front().col, c1 = c0;
  for (const Cell& c : cells) {
    if (c.row != r0) break;
    c1 = c.col;
  }
  // The size stands for no bad cell, since it is not a valid index.
  bad = cells.size();
  size_t i = 0;
  int row = r0;
  while (i < cells.size() && bad == cells.size()) {
    for (int col = c0; col <= c1; ++col, ++i) {
      if (i >= cells.size() || cells[i].row != row || cells[i].col != col) {
        // When the cells run out inside a row, there is none to name, so the last one is: columns
        // 2-4 over columns 2-3 make five cells, i stops at 5 and bad is 4.
        bad = std::min(i, cells.size() - 1);
        break;
      }
    }
    // A full row may be followed only by the next row, so an extra cell to the right or a skipped
    // row is caught here.
    if (bad == cells.size() && i < cells.size() && cells[i].row != row + 1) bad = i;
    ++row;
  }
  if (bad != cells.size()) return std::nullopt;
  return Rect{r0, c0, row - r0, c1 - c0 + 1};
}

// The rectangle of a letter's runs, sorted by row, then first column,
// found as `rectangle` finds it from their cells.
std::optional<Rect> rectangle(const std::vector<MarkRun>& runs, SourcePlace& bad) {
  const MarkRun& r0 = runs.front();
  // One run per row, on consecutive rows and with equal ends, is a rectangle without looking at
  // single cells.
  bool plain = true;
  for (size_t k = 0; k < runs.size() && plain; ++k) {
    plain = runs[k].row == r0.row + static_cast<int>(k) && runs[k].first == r0.first && runs[k].last == r0.last;
  }
  if (plain) return Rect{r0.row, r0.first, static_cast<int>(runs.size()), r0.last - r0.first + 1};
  // Rare, and an error: cell by cell, for the cell it names.
  std::vector<Cell> cells;
  for (const MarkRun& r : runs) {
    for (int c = r.first; c <= r.last; ++c) cells.push_back({r.row, c, r.place(c)});
  }
  size_t at = 0;
  const std::optional<Rect> rect = rectangle(cells, at);
  if (!rect) bad = cells[at].place;
  return rect;
}

}  // namespace

template <typename C>
void Parser::mark_line(std::basic_string_view<C> line) {
  PendingPage& p = page_;
  // Blank and comment lines may stand between a text line and its marks.
  if (p.last_text_line != last_content_line_ || !p.last_literal_row_start || p.last_marked) {
    p.unread_marks.push_back({{line_, 1}, std::u32string(line.begin(), line.end())});
    error(Fault::kMarksMisplaced, line_, 1,
          p.last_text_line != last_content_line_
              ? "a ^ line marks buttons on the | text line right above it (blank and comment lines may "
                "stand between)"
          : p.last_marked ? "the | text line above already has its ^ line"
                          : "the | text line above goes on with a quoted line's row, so marks cannot place its "
                            "buttons; write button at ROW,COLUMN");
    return;
  }
  // Set before the marks are read, so a ^ line with a bad character still counts as the text
  // line's one ^ line.
  p.last_marked = true;
  // The run being read, kept until a cell that does not go on with it.
  char letter = 0;
  MarkRun run{};
  // Stores the open run and notes its letter once, however many runs it has; letter 0 means that
  // no run is open.
  const auto flush = [&] {
    if (letter == 0) return;
    if (p.mark_letters.find(letter) == std::string::npos) p.mark_letters += letter;
    p.marks.push_back(run);
    letter = 0;
  };
  // Character 0 is the ^, so character i marks screen column i - 1 and stands in source column i +
  // 1: in "^  aa" the run covers screen columns 2 to 3.
  for (size_t i = 1; i < line.size(); ++i) {
    const char32_t c = line[i];
    if (c == ' ') continue;
    const int col = static_cast<int>(i) + 1;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) {
      // The run read so far is kept; only the rest of the line, from the bad character on, goes to
      // unread_marks.
      flush();
      p.unread_marks.push_back({{line_, col}, std::u32string(line.begin() + static_cast<ptrdiff_t>(i), line.end())});
      error(Fault::kBadMark, line_, col, show_char(c) + " cannot mark a button; use a letter or a digit, or a space");
      return;
    }
    const int screen_col = static_cast<int>(i) - 1;
    if (screen_col >= kScreenCols) {
      flush();
      p.unread_marks.push_back({{line_, col}, std::u32string(line.begin() + static_cast<ptrdiff_t>(i), line.end())});
      error(Fault::kMarkPastScreen, line_, col, "a mark beyond screen column " + std::to_string(kScreenCols));
      return;
    }
    // Spaces do not flush, but they leave a hole in the column count, so "a a" still makes two
    // runs.
    if (letter == static_cast<char>(c) && run.last + 1 == screen_col) {
      run.last = screen_col;
      continue;
    }
    flush();
    letter = static_cast<char>(c);
    run = {letter, p.last_row, screen_col, screen_col, line_};
  }
  flush();
}

template void Parser::mark_line(std::string_view);
template void Parser::mark_line(std::u32string_view);

void Parser::place_marked_buttons(PendingPage& p) {
  // By letter (a letter or a digit, so below 128): its rectangle, and
  // where its first cell is marked.
  struct Marked {
    bool found = false;
    Rect rect;
    SourcePlace first;
  };
  std::array<Marked, 128> rects;
  std::vector<MarkRun>& runs = letter_runs_;
  for (const char letter : p.mark_letters) {
    runs.clear();
    for (const MarkRun& r : p.marks) {
      if (r.letter == letter) runs.push_back(r);
    }
    std::sort(runs.begin(), runs.end(),
              [](const MarkRun& a, const MarkRun& b) { return a.row != b.row ? a.row < b.row : a.first < b.first; });
    SourcePlace bad;
    const std::optional<Rect> rect = rectangle(runs, bad);
    const SourcePlace first = runs.front().place(runs.front().first);
    if (!rect) {
      error(Fault::kMarkNotRectangle, bad,
            std::string("the cells marked '") + letter + "' do not make one rectangle", std::string(1, letter));
      // The letter's entry in rects stays not found, but mark_letters still holds the letter,
      // which keeps the second loop from also calling the button unmarked.
      continue;
    }
    rects[static_cast<unsigned char>(letter)] = {true, *rect, first};
    // clang 14 cannot capture a structured binding.
    const char mark = letter;
    const bool defined = std::any_of(p.buttons.begin(), p.buttons.end(),
                                     [mark](const PendingButton& b) { return b.letter == mark; });
    if (!defined) {
      const auto failed = std::find_if(p.failed_buttons.begin(), p.failed_buttons.end(),
                                       [mark](const auto& f) { return f.first == mark; });
      const std::string what = std::string("no button ") + letter + " is defined on page '" + std::string(p.page.name) + "'";
      if (failed == p.failed_buttons.end()) {
        error(Fault::kMarkWithoutButton, first, what + "; add \"button " + letter + " ACTION\"",
              std::string(1, letter));
      } else {
        error(Fault::kMarkWithoutButton, first,
              what + ": the statement at line " + std::to_string(failed->second.line) +
                  " that would define it has an error",
              std::string(1, letter));
        // Ties the error just added to the one in the button's own statement, the place to mend
        // first.
        errors_.back().cause = failed->second;
      }
    }
  }
  for (PendingButton& b : p.buttons) {
    // A button without a letter is not placed by marks and keeps the values it has.
    if (b.letter == 0) continue;
    const Marked& marked = rects[static_cast<unsigned char>(b.letter)];
    if (!marked.found) {
      // A letter that was marked but made no rectangle already has its error. Otherwise it may
      // stand in a part of a ^ line that was not read, and that line is named as the cause;
      // failing that, it was not marked at all.
      if (p.mark_letters.find(b.letter) == std::string::npos) {
        const char32_t letter = static_cast<unsigned char>(b.letter);
        const auto unread = std::find_if(p.unread_marks.begin(), p.unread_marks.end(), [&](const auto& u) {
          return u.second.find(letter) != std::u32string::npos;
        });
        const std::string what = std::string("button ") + b.letter + " is not marked on the page";
        if (unread == p.unread_marks.end()) {
          error(Fault::kButtonUnmarked, b.place,
                what + ": mark its cells with '" + b.letter + "' on a ^ line under the text", std::string(1, b.letter));
        } else {
          error(Fault::kButtonUnmarked, b.place,
                what + ": the ^ line at line " + std::to_string(unread->first.line) +
                    " that would mark it has an error",
                std::string(1, b.letter));
          errors_.back().cause = unread->first;
        }
      }
      continue;
    }
    // From here the rectangle gives the record its offset and size, and mark_place leads back to
    // the first marked cell in the source.
    const Rect& r = marked.rect;
    b.mark_place = marked.first;
    b.record.screen_offset = button_offset(r.row, r.col);
    b.record.height = static_cast<uint8_t>(r.height);
    b.record.width = static_cast<uint8_t>(r.width);
  }
}

}  // namespace folio::parse
