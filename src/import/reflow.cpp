#include "import/reflow.h"

#include <algorithm>
#include <cctype>

#include "import/characters.h"

namespace folio::import {

namespace {

constexpr size_t kIndentRoom = 8;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The words of runs, one at a time. A word within one run is read where
// it lies; one across runs (a link over part of a word, code inside it)
// is put together in buffers used again for each.
class Words {
 public:
  explicit Words(const std::vector<Run>& runs) : runs_(runs) {}
  // Calls `word(chars, links, link)` for each word: `links` holds each
  // byte's link, or is empty when all are `link` (-1: none); and
  // `forced()` after the word before a '\n'.
  template <class Word, class Forced>
  void each(Word&& word, Forced&& forced) {
    bool any = false;  // a word ended
    for (size_t k = 0; k < runs_.size(); ++k) {
      const std::string& t = runs_[k].text;
      const int link = runs_[k].link;
      for (size_t i = 0; i < t.size();) {
        if (blank(t[i])) {
          if (!chars_.empty()) {
            finish(word);
            any = true;
          }
          if (t[i] == '\n' && any) forced();
          ++i;
          continue;
        }
        size_t j = i + 1;
        while (j < t.size() && !blank(t[j])) ++j;
        const std::string_view part(t.data() + i, j - i);
        const bool ends = j < t.size() || k + 1 == runs_.size();
        if (chars_.empty() && ends && part.find(kGlue) == std::string_view::npos) {
          word(part, links_, link);
          any = true;
        } else {
          add(part, link);
        }
        i = j;
      }
    }
    if (!chars_.empty()) finish(word);
  }

 private:
  void add(std::string_view part, int link) {
    if (chars_.empty()) {
      link_ = link;
    } else if (!mixed_ && link != link_) {
      links_.assign(chars_.size(), link_);
      mixed_ = true;
    }
    const size_t from = chars_.size();
    chars_ += part;
    std::replace(chars_.begin() + static_cast<std::ptrdiff_t>(from), chars_.end(), kGlue, ' ');
    if (mixed_) links_.insert(links_.end(), part.size(), link);
  }
  template <class Word>
  void finish(Word& word) {
    if (mixed_) widen_links();
    word(std::string_view(chars_), links_, link_);
    chars_.clear();
    links_.clear();
    mixed_ = false;
  }
  // A link over part of a word ("[Buffer][]s") takes the whole of it, so
  // that its button does not end inside the word.
  void widen_links() {
    std::vector<int>& k = links_;
    for (size_t i = 1; i < k.size(); ++i) {
      if (k[i] < 0 && k[i - 1] >= 0 && word_byte(chars_[i]) && word_byte(chars_[i - 1])) k[i] = k[i - 1];
    }
    for (size_t i = k.size(); i-- > 1;) {
      if (k[i - 1] < 0 && k[i] >= 0 && word_byte(chars_[i]) && word_byte(chars_[i - 1])) k[i - 1] = k[i];
    }
  }

  const std::vector<Run>& runs_;
  std::string chars_;       // the word being put together
  int link_ = -1;           // of all its bytes, unless mixed_
  bool mixed_ = false;      // whether its bytes have links of their own,
  std::vector<int> links_;  // which are these
};

// Adds bytes [from, to) of a word to a row, each with its link.
void add(Line& row, std::string_view chars, const std::vector<int>& links, int link, size_t from, size_t to) {
  if (links.empty()) {
    row.append(chars.substr(from, to - from), link);
    return;
  }
  for (size_t i = from; i < to;) {
    size_t j = i + 1;
    while (j < to && links[j] == links[i]) ++j;
    row.append(chars.substr(i, j - i), links[i]);
    i = j;
  }
}

}  // namespace

int Line::link_at(size_t column) const {
  for (const LinkSpan& s : spans) {
    if (column < s.from) break;
    if (column < s.to) return s.link;
  }
  return -1;
}

bool word_byte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return std::isalnum(c) || (c >= 0x80 && c <= 0x9A) || (c >= 0xA0 && c <= 0xA5) || c == 0xE1;
}

void Line::append(std::string_view s, int link) {
  const auto from = static_cast<uint32_t>(text.size());
  text += s;
  if (link < 0 || s.empty()) return;
  if (!spans.empty() && spans.back().link == link && spans.back().to == from) {
    spans.back().to = static_cast<uint32_t>(text.size());
  } else {
    spans.push_back({from, static_cast<uint32_t>(text.size()), link});
  }
}

void Line::append_piece(const Line& other, size_t from, size_t to) {
  const size_t at = text.size();
  text.append(other.text, from, to - from);
  for (const LinkSpan& s : other.spans) {
    const size_t a = std::max<size_t>(s.from, from), b = std::min<size_t>(s.to, to);
    if (a >= b) continue;
    const auto start = static_cast<uint32_t>(at + a - from);
    if (!spans.empty() && spans.back().link == s.link && spans.back().to == start) {
      spans.back().to = static_cast<uint32_t>(at + b - from);
    } else {
      spans.push_back({start, static_cast<uint32_t>(at + b - from), s.link});
    }
  }
}

void Line::truncate(size_t n) {
  if (n >= text.size()) return;
  text.resize(n);
  while (!spans.empty() && spans.back().from >= n) spans.pop_back();
  if (!spans.empty() && spans.back().to > n) spans.back().to = static_cast<uint32_t>(n);
}

void Line::indent(const std::string& prefix) {
  text.insert(0, prefix);
  const auto n = static_cast<uint32_t>(prefix.size());
  for (LinkSpan& s : spans) {
    s.from += n;
    s.to += n;
  }
}

std::vector<Line> reflow(const std::vector<Run>& runs, int width) {
  std::vector<Line> lines;
  const size_t w = static_cast<size_t>(width < 1 ? 1 : width);
  // The row that takes more words, built here and moved into `lines`
  // when it ends, so that its text takes no more room than it needs.
  size_t bytes = 0;
  for (const Run& r : runs) bytes += r.text.size();
  Line row;
  // A table's cell is laid out as one line as wide as it takes: room for
  // its text, not for the width asked.
  row.text.reserve(std::min(w, bytes) + 1);
  lines.reserve(bytes / w + 1);
  bool open = false;
  const auto close = [&] {
    if (!open) return;
    // Room for the indents that the readers put in front of rows (a
    // margin, a list's marker), which would otherwise each copy the text.
    lines.emplace_back().text.reserve(row.text.size() + kIndentRoom);
    lines.back().text = row.text;
    lines.back().spans = row.spans;
    lines.back().keep_with_next = row.keep_with_next;
    row.text.clear();
    row.spans.clear();
    row.keep_with_next = false;
    open = false;
  };
  Words(runs).each(
      [&](std::string_view chars, const std::vector<int>& links, int link) {
        const size_t n = chars.size();
        if (open && row.text.size() + 1 + n > w) close();
        if (open) {
          const bool linked = !row.spans.empty() && row.spans.back().to == row.text.size();
          const int before = linked ? row.spans.back().link : -1, after = links.empty() ? link : links[0];
          row.append(' ', before == after ? before : -1);
        }
        size_t from = 0;
        while (from < n) {
          open = true;
          const size_t room = w - row.text.size();
          // A word longer than the line goes on below, after a mark.
          const size_t take = n - from <= room ? n - from : std::max<size_t>(room, 2) - 1;
          add(row, chars, links, link, from, from + take);
          from += take;
          if (from < n) {
            row.append(kContinued);
            row.keep_with_next = true;  // the word's rows on one page
            close();
          }
        }
      },
      close);
  close();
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
    Line row(std::string(indent, ' '));
    row.line = line.line;
    size_t end = line.text.size();
    if (indent + end - from > w) {
      // A blank in the row's second half ends it and stays before the
      // mark, so that a reader sees where a word ends; else the row is
      // cut where the mark must go.
      const size_t room = w - 1 - indent;
      end = from + room;
      // Only the row's own columns are searched: a long line stays linear.
      for (size_t c = end; c-- > from + room / 2;) {
        if (line.text[c] == ' ') {
          end = c + 1;
          break;
        }
      }
    }
    row.append_piece(line, from, end);
    from = end;
    if (from < line.text.size()) {
      size_t keep = row.text.size();
      while (keep > indent + 1 && row.text[keep - 1] == ' ' && row.text[keep - 2] == ' ') --keep;
      row.truncate(keep);
      row.append(kContinued);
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

std::vector<Line> keep_lines(std::string_view text, int width, int& wrapped, int& first_wide) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string row;
    row.reserve(end - start + kIndentRoom);
    for (size_t i = start; i < end; ++i) {
      if (text[i] == '\t') {
        row.append(8 - row.size() % 8, ' ');
      } else {
        row += text[i] == kGlue ? ' ' : text[i];
      }
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (first_wide < 0 && static_cast<int>(row.size()) > width) first_wide = static_cast<int>(lines.size());
    lines.emplace_back(std::move(row));
    start = end + 1;
  }
  // The text's own last line end leaves no row.
  if (!lines.empty() && lines.back().text.empty()) lines.pop_back();
  wrapped += wrap_lines(lines, width);
  return lines;
}

std::string plain_text(const std::vector<Run>& runs) {
  std::string out;
  Words(runs).each(
      [&](std::string_view chars, const std::vector<int>&, int) {
        if (!out.empty()) out += ' ';
        out += chars;
      },
      [] {});
  return out;
}

}  // namespace folio::import
