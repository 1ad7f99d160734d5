/*
 * Turns runs of linked inline text into lines, each character keeping its link number. Filling and
 * plain text both begin by splitting the runs into words, which carry forced breaks along;
 * preformatted text skips that and goes row by row through tab expansion and cutting. Code that
 * edits a line changes its text and links together, with -1 for no link.
 */
#include "import/reflow.h"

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

// The end of a run does not end a word: runs "ab" and "cd" give the one word "abcd". Each word
// returned holds at least one character, and reflow's pieces.front() depends on it.
std::vector<Word> words_of(const std::vector<Run>& runs) {
  std::vector<Word> words(1);
  for (const Run& r : runs) {
    for (char c : r.text) {
      if (c == ' ' || c == '\t' || c == '\n') {
        if (!words.back().pieces.empty()) words.emplace_back();
        // The last word is empty at this point, so the break belongs to the one before it; a
        // newline ahead of the first word is dropped.
        if (c == '\n' && words.size() >= 2) words[words.size() - 2].breaks = true;
      } else {
        words.back().pieces.push_back({c == kGlue ? ' ' : c, r.link});
      }
    }
  }
  if (words.back().pieces.empty()) words.pop_back();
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
    // The 1 is the joining blank: at width 10, a line of 6 takes a word of 3 but not one of 4.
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
      const size_t take = std::min(room, n - from);
      for (size_t i = from; i < from + take; ++i) {
        l.text += word.pieces[i].c;
        l.links.push_back(word.pieces[i].link);
      }
      from += take;
      if (from < n) open = false;  // a word longer than the line goes on below
    }
    if (word.breaks) open = false;
  }
  return lines;
}

bool cut_line(Line& line, int width) {
  if (static_cast<int>(line.text.size()) <= width) return false;
  // One column is given up to the mark, so the result is exactly `width` wide; this needs a width
  // of at least 1.
  line.text.resize(static_cast<size_t>(width - 1));
  line.links.resize(static_cast<size_t>(width - 1));
  line.text += '\xAF';  // »
  line.links.push_back(-1);
  return true;
}

std::vector<Line> keep_lines(const std::string& text, int width, int& cut) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string row;
    for (size_t i = start; i < end; ++i) {
      if (text[i] == '\t') {
        // From column 3 a tab adds 5 blanks, from column 8 a full 8.
        row.append(8 - row.size() % 8, ' ');
      } else {
        row += text[i] == kGlue ? ' ' : text[i];
      }
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    lines.emplace_back(row);
    if (cut_line(lines.back(), width)) ++cut;
    start = end + 1;
  }
  // The text's own last line end leaves no row.
  if (!lines.empty() && lines.back().text.empty()) lines.pop_back();
  return lines;
}

std::string plain_text(const std::vector<Run>& runs) {
  std::string out;
  for (const Word& word : words_of(runs)) {
    // Forced breaks are not looked at here, so they too become single blanks.
    if (!out.empty()) out += ' ';
    for (const Piece& p : word.pieces) out += p.c;
  }
  return out;
}

}  // namespace folio::import
