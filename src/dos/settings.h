// The settings block at the start of the DOS viewer's code: what the tools
// read to wrap the viewer in an executable, and the values they write into
// it. Byte offsets from the block's start; 16-bit little-endian words.
// start.S lays the block out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace folio::dos_settings {

inline constexpr uint8_t kMagic[8] = {'F', 'O', 'L', 'I', 'O', 'D', 'O', 'S'};
inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kOffMagic = 0;
inline constexpr size_t kOffVersion = 8;
inline constexpr size_t kOffEntry = 10;            // the header's IP
inline constexpr size_t kOffImageEnd = 12;         // end of code, data and .bss
inline constexpr size_t kOffStackTop = 14;         // the header's SP; the block's own offset
inline constexpr size_t kOffPageCount = 16;
inline constexpr size_t kOffLinkedPageCount = 18;
// The four words that the executable's relocations name, in this order.
inline constexpr size_t kOffTextPara = 20;
inline constexpr size_t kOffDirectoryPara = 22;
inline constexpr size_t kOffLinkPara = 24;
inline constexpr size_t kOffHistoryPara = 26;
// 32 bits: the text area's size when it lies in the file behind the load
// image (the TextArea's and LinkArea's words are then equal); else 0.
inline constexpr size_t kOffFarTextSize = 28;
inline constexpr size_t kSize = 34;

// The most buttons that the viewer holds for one page.
inline constexpr uint16_t kMaxButtons = 255;

}  // namespace folio::dos_settings
