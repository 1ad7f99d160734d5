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
  const int r0 = cells.front().row;
  int c0 = cells.front().col, c1 = c0;
  for (const Cell& c : cells) {
    if (c.row != r0) break;
    c1 = c.col;
  }
  bad = cells.size();
  size_t i = 0;
  int row = r0;
  while (i < cells.size() && bad == cells.size()) {
    for (int col = c0; col <= c1; ++col, ++i) {
      if (i >= cells.size() || cells[i].row != row || cells[i].col != col) {
        bad = std::min(i, cells.size() - 1);
        break;
      }
    }
    if (bad == cells.size() && i < cells.size() && cells[i].row != row + 1) bad = i;
    ++row;
  }
  if (bad != cells.size()) return std::nullopt;
  return Rect{r0, c0, row - r0, c1 - c0 + 1};
}

}  // namespace

void Parser::mark_line(const std::u32string& line) {
  PendingPage& p = pages_.back();
  // Blank and comment lines may stand between a text line and its marks.
  if (p.last_text_line != last_content_line_ || !p.last_literal_row_start || p.last_marked) {
    error(line_, 1,
          p.last_text_line != last_content_line_
              ? "a ^ line marks buttons on the | text line right above it (blank and comment lines may "
                "stand between)"
          : p.last_marked ? "the | text line above already has its ^ line"
                          : "the | text line above goes on with a quoted line's row, so marks cannot place its "
                            "buttons; write button at ROW,COLUMN");
    return;
  }
  p.last_marked = true;
  for (size_t i = 1; i < line.size(); ++i) {
    const char32_t c = line[i];
    if (c == ' ') continue;
    const int col = static_cast<int>(i) + 1;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) {
      error(line_, col, show_char(c) + " cannot mark a button; use a letter or a digit, or a space");
      return;
    }
    const int screen_col = static_cast<int>(i) - 1;
    if (screen_col >= kScreenCols) {
      error(line_, col, "a mark beyond screen column " + std::to_string(kScreenCols));
      return;
    }
    const char letter = static_cast<char>(c);
    auto it = std::find_if(p.marks.begin(), p.marks.end(), [&](auto& m) { return m.first == letter; });
    if (it == p.marks.end()) {
      p.marks.push_back({letter, {}});
      it = p.marks.end() - 1;
    }
    it->second.push_back({p.last_row, screen_col, {line_, col}});
  }
}

void Parser::place_marked_buttons(PendingPage& p) {
  std::map<char, std::pair<Rect, SourcePlace>> rects;
  for (auto& [letter, cells] : p.marks) {
    std::sort(cells.begin(), cells.end(),
              [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
    size_t bad = 0;
    const std::optional<Rect> rect = rectangle(cells, bad);
    if (!rect) {
      error(cells[bad].place, std::string("the cells marked '") + letter + "' do not make one rectangle");
      continue;
    }
    rects[letter] = {*rect, cells.front().place};
    // clang 14 cannot capture a structured binding.
    const char mark = letter;
    const bool defined = std::any_of(p.buttons.begin(), p.buttons.end(),
                                     [mark](const PendingButton& b) { return b.letter == mark; });
    if (!defined) {
      error(cells.front().place, std::string("no button ") + letter + " is defined on page '" +
                                     p.page.name + "'; add \"button " + letter + " ACTION\"");
      errors_.back().consequence = true;  // of a button statement that failed, often
    }
  }
  for (PendingButton& b : p.buttons) {
    if (b.letter == 0) continue;
    auto it = rects.find(b.letter);
    if (it == rects.end()) {
      if (std::none_of(p.marks.begin(), p.marks.end(), [&](auto& m) { return m.first == b.letter; })) {
        error(b.place, std::string("button ") + b.letter + " is not marked on the page: mark its cells with '" +
                           b.letter + "' on a ^ line under the text");
        errors_.back().consequence = true;  // of a mark line that failed, often
      }
      continue;
    }
    const Rect& r = it->second.first;
    b.mark_place = it->second.second;
    b.record.screen_offset = button_offset(r.row, r.col);
    b.record.height = static_cast<uint8_t>(r.height);
    b.record.width = static_cast<uint8_t>(r.width);
  }
}

}  // namespace folio::parse
