// Small pieces of the document source syntax shared by the parser (build)
// and the writer (unbuild): colour names, quoted byte strings, names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace folio::source {

// "bright yellow on black", "white on blue" or "0x1E". On failure `error`
// says what is wrong.
std::optional<uint8_t> parse_colour(std::string_view text, std::string& error);
// The name of an attribute when it has one (blink bit clear), else 0x hex.
std::string colour_name(uint8_t attr);

// Bytes that a `|` text line can hold as they are: every byte whose glyph
// reads back as that byte, except the blanks that look like something else.
bool is_literal_byte(uint8_t b);
// A code page 437 byte string in double quotes, with \\ \" \t \r \n \xHH.
std::string quote(const std::string& bytes);

// Names of pages, windows and programs: a letter, then letters, digits,
// '-', '_' or '.'.
bool valid_name(std::string_view name);

std::string hex(unsigned value, int digits);

}  // namespace folio::source
