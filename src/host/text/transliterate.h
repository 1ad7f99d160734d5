// What a reader expects in place of a character that code page 437 lacks:
// curly quotes, dashes, the ellipsis, ligatures, the accented letters it
// lacks. Import writes these for them; the compiler names them in its
// message about such a character.
#pragma once

#include <optional>
#include <string_view>

namespace folio {

// The code page 437 bytes that stand for `c` when the code page lacks it
// (or lacks it as a glyph a line may hold: those of TAB, LF and CR), ""
// for characters that show nothing (zero widths, the soft hyphen); none
// when the code page has it, or when only '?' could stand for it.
std::optional<std::string_view> transliteration(char32_t c);

}  // namespace folio
