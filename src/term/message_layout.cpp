/*
 * Fills each line with words until the next would pass the width, then centres the lines and cuts
 * what the terminal cannot hold.
 */
#include "term/message_layout.h"

namespace folio {

std::vector<MessageLine> message_layout(std::string_view text, int rows, int cols) {
  std::vector<std::string> lines;
  std::string line, word;
  const int width = cols > 0 ? cols : 1;
  auto flush_word = [&] {
    if (word.empty()) return;
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    word.clear();
  };
  for (char c : text) {
    if (c == ' ') {
      flush_word();
    } else {
      word += c;
    }
  }
  flush_word();
  if (!line.empty()) lines.push_back(line);
  const int count = static_cast<int>(lines.size());
  // Three lines in 24 rows start at row 10. When the lines outnumber the rows the start is 0, so
  // the first lines are the ones kept.
  const int top = rows > count ? (rows - count) / 2 : 0;
  std::vector<MessageLine> out;
  for (int i = 0; i < count && top + i < rows; ++i) {
    std::string& l = lines[static_cast<size_t>(i)];
    if (static_cast<int>(l.size()) > width) l.resize(static_cast<size_t>(width));
    const int left = (width - static_cast<int>(l.size())) / 2;
    out.push_back({top + i, left, std::move(l)});
  }
  return out;
}

}  // namespace folio
