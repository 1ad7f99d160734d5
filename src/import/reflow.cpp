#include "import/reflow.h"

#include <algorithm>
#include <cctype>

#include "import/characters.h"

namespace folio::import {

namespace {

struct Piece {
  char c;
  int link;
};

// A word: its characters and links; `breaks` when a forced break follows.
struct Word {
  std::vector<Piece> pieces;
  bool breaks = false;
};

bool word_byte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return std::isalnum(c) || (c >= 0x80 && c <= 0x9A) || (c >= 0xA0 && c <= 0xA5) || c == 0xE1;
}

// A link over part of a word ("[Buffer][]s") takes the whole of it, so
// that its button does not end inside the word.
void widen_links(Word& w) {
  std::vector<Piece>& p = w.pieces;
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i].link < 0 && p[i - 1].link >= 0 && word_byte(p[i].c) && word_byte(p[i - 1].c)) p[i].link = p[i - 1].link;
  }
  for (size_t i = p.size(); i-- > 1;) {
    if (p[i - 1].link < 0 && p[i].link >= 0 && word_byte(p[i].c) && word_byte(p[i - 1].c)) p[i - 1].link = p[i].link;
  }
}

std::vector<Word> words_of(const std::vector<Run>& runs) {
  std::vector<Word> words(1);
  for (const Run& r : runs) {
    for (char c : r.text) {
      if (c == ' ' || c == '\t' || c == '\n') {
        if (!words.back().pieces.empty()) {
          widen_links(words.back());
          words.emplace_back();
        }
        if (c == '\n' && words.size() >= 2) words[words.size() - 2].breaks = true;
      } else {
        words.back().pieces.push_back({c == kGlue ? ' ' : c, r.link});
      }
    }
  }
  if (words.back().pieces.empty()) {
    words.pop_back();
  } else {
    widen_links(words.back());
  }
  return words;
}

}  // namespace

void Line::indent(const std::string& prefix) {
  text.insert(0, prefix);
  links.insert(links.begin(), prefix.size(), -1);
}

std::vector<Line> reflow(const std::vector<Run>& runs, int width) {
  std::vector<Line> lines;
  const size_t w = static_cast<size_t>(width < 1 ? 1 : width);
  bool open = false;  // whether lines.back() takes more words
  for (const Word& word : words_of(runs)) {
    const size_t n = word.pieces.size();
    if (open && lines.back().text.size() + 1 + n > w) open = false;
    size_t from = 0;
    if (open) {
      Line& l = lines.back();
      const int before = l.links.back(), after = word.pieces.front().link;
      l.text += ' ';
      l.links.push_back(before == after ? before : -1);
    }
    while (from < n) {
      if (!open) {
        lines.emplace_back();
        open = true;
      }
      Line& l = lines.back();
      const size_t room = w - l.text.size();
      // A word longer than the line goes on below, after a mark.
      const size_t take = n - from <= room ? n - from : std::max<size_t>(room, 2) - 1;
      for (size_t i = from; i < from + take; ++i) {
        l.text += word.pieces[i].c;
        l.links.push_back(word.pieces[i].link);
      }
      from += take;
      if (from < n) {
        l.text += kContinued;
        l.links.push_back(-1);
        open = false;
      }
    }
    if (word.breaks) open = false;
  }
  return lines;
}

std::vector<Line> wrap_line(Line line, int width) {
  const size_t w = static_cast<size_t>(std::max(width, 8));
  if (line.text.size() <= w) return {std::move(line)};
  const size_t lead = std::min(line.text.find_first_not_of(' '), w / 2);
  const size_t hang = lead + 2;  // where the rows after the first begin
  std::vector<Line> rows;
  size_t from = 0;
  while (from < line.text.size()) {
    const size_t indent = rows.empty() ? 0 : hang;
    Line row;
    row.text.assign(indent, ' ');
    row.links.assign(indent, -1);
    size_t end = line.text.size();
    if (indent + end - from > w) {
      // A blank in the row's second half ends it and stays before the
      // mark, so that a reader sees where a word ends; else the row is
      // cut where the mark must go.
      const size_t room = w - 1 - indent;
      end = from + room;
      const size_t blank = line.text.rfind(' ', end - 1);
      if (blank != std::string::npos && blank >= from + room / 2) end = blank + 1;
    }
    row.text.append(line.text, from, end - from);
    row.links.insert(row.links.end(), line.links.begin() + static_cast<long>(from),
                     line.links.begin() + static_cast<long>(end));
    from = end;
    if (from < line.text.size()) {
      while (row.text.size() > indent + 1 && row.text.back() == ' ' && row.text[row.text.size() - 2] == ' ') {
        row.text.pop_back();
        row.links.pop_back();
      }
      row.text += kContinued;
      row.links.push_back(-1);
      row.keep_with_next = true;
      while (from < line.text.size() && line.text[from] == ' ') ++from;
    } else {
      row.keep_with_next = line.keep_with_next;
    }
    rows.push_back(std::move(row));
  }
  rows.front().anchors = std::move(line.anchors);
  return rows;
}

int wrap_lines(std::vector<Line>& lines, int width) {
  const auto wide = [&](const Line& l) { return static_cast<int>(l.text.size()) > width; };
  if (std::none_of(lines.begin(), lines.end(), wide)) return 0;
  int wrapped = 0;
  std::vector<Line> out;
  out.reserve(lines.size());
  for (Line& l : lines) {
    if (wide(l)) {
      ++wrapped;
      for (Line& row : wrap_line(std::move(l), width)) out.push_back(std::move(row));
    } else {
      out.push_back(std::move(l));
    }
  }
  lines = std::move(out);
  return wrapped;
}

std::vector<Line> keep_lines(const std::string& text, int width, int& wrapped, int& first_wide) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string row;
    for (size_t i = start; i < end; ++i) {
      if (text[i] == '\t') {
        row.append(8 - row.size() % 8, ' ');
      } else {
        row += text[i] == kGlue ? ' ' : text[i];
      }
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (first_wide < 0 && static_cast<int>(row.size()) > width) first_wide = static_cast<int>(lines.size());
    lines.emplace_back(row);
    start = end + 1;
  }
  // The text's own last line end leaves no row.
  if (!lines.empty() && lines.back().text.empty()) lines.pop_back();
  wrapped += wrap_lines(lines, width);
  return lines;
}

std::string plain_text(const std::vector<Run>& runs) {
  std::string out;
  for (const Word& word : words_of(runs)) {
    if (!out.empty()) out += ' ';
    for (const Piece& p : word.pieces) out += p.c;
  }
  return out;
}

}  // namespace folio::import
