// Where a message goes in a terminal too small for the screen: word-wrapped
// to the terminal's width, each line centred, the lines centred
// vertically. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folio {

struct MessageLine {
  int row = 0;
  int col = 0;
  std::string text;
  friend bool operator==(const MessageLine&, const MessageLine&) = default;
};

// `text`, words separated by spaces, in a terminal of `rows` x `cols`. A
// word wider than the terminal has a line of its own, cut at the right
// edge; lines below the last row are dropped.
std::vector<MessageLine> message_layout(std::string_view text, int rows, int cols);

}  // namespace folio
