// The search expression editor and the accent- and case-blind search.
#pragma once

#include <cstdint>

namespace folio {

struct Viewer;
enum class Flow : uint8_t;

inline constexpr int kMaxExpressionLength = 38;

// The editor's own state and the search position, for the whole run.
struct SearchState {
  uint8_t edit_buffer[kMaxExpressionLength] = {};
  uint16_t entered_length = 0;
  char last_expression[kMaxExpressionLength + 1] = {};
  uint16_t last_expression_length = 0;  // 0: no expression
  uint8_t folded_pattern[kMaxExpressionLength] = {};
  uint32_t search_line = 0;    // start of the line where the search stands
  uint16_t search_column = 0;  // offset in that line behind the last occurrence
  uint8_t search_mode = 1;     // 1 from the start of the document, 2 reading on
};

// F3 and F4.
Flow start_search(Viewer& v);
Flow continue_search(Viewer& v);

}  // namespace folio
