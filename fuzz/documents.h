// Buttons and action records made from a fuzz input, for the targets that
// write their own documents.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/image_writer.h"
#include "console/screen.h"
#include "doc/image_format.h"
#include "fuzz_input.h"

namespace folio::fuzz {

inline constexpr uint16_t kKinds[] = {0, format::kActionGotoPage, format::kActionWindow,
                                      format::kActionRunProgram, format::kActionQuit};

inline ButtonRecord make_button(Input& in, unsigned pages, unsigned records) {
  ButtonRecord b{};
  const uint8_t how = in.byte();
  if (how & 1) {
    b.screen_offset = in.u16();
  } else {
    // One read after another: the order within an expression or a call's
    // arguments is the compiler's, and an input must mean one document
    // whichever builds it.
    const int row = static_cast<int>(in.below(kScreenRows));
    const int col = static_cast<int>(in.below(kScreenCols));
    b.screen_offset = static_cast<uint16_t>(at(row, col) + (how >> 7));
  }
  b.height = (how & 2) ? in.byte() : static_cast<uint8_t>(1 + in.below(3));
  b.width = (how & 4) ? in.byte() : static_cast<uint8_t>(1 + in.below(20));
  b.action_kind = (how & 8) ? in.u16() : kKinds[in.below(5)];
  if (how & 16) {
    b.action_arg = in.u16();
  } else {
    const unsigned most = (b.action_kind == format::kActionGotoPage ? pages : records) + 2;
    b.action_arg = in.below(most > 256 ? 256 : most);
  }
  return b;
}

inline std::string make_action(Input& in, unsigned pages) {
  const uint8_t how = in.byte();
  switch (how % 4) {
    case 0:
    case 1: {
      const uint8_t page = in.below(static_cast<unsigned>(pages + 2));
      const uint8_t column = in.byte();
      const uint8_t row = in.byte();
      const uint8_t rows = in.byte();
      const uint8_t cols = in.byte();
      const uint8_t attr = in.byte();
      return window_record(page, column, row, rows, cols, attr, in.u16());
    }
    case 2: {
      std::string name = in.bytes(in.below(14));
      std::string tail = in.bytes(in.byte());
      return program_record(name, in.byte(), tail);
    }
    default: {
      // Any 13 bytes, then a tail of any length: read as either kind.
      std::string r = in.bytes(format::kActionFixedSize);
      r.resize(format::kActionFixedSize, '\0');
      const std::string tail = in.bytes(in.byte());
      r += static_cast<char>(tail.size());
      r += tail;
      r += '\r';
      return r;
    }
  }
}

}  // namespace folio::fuzz
