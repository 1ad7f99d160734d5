// Code page 437: the glyph of every byte, and the way back from Unicode.
#pragma once

#include <cstddef>
#include <cstdint>

namespace folio {

// The Unicode character that shows byte b's glyph. 0x00 maps to U+0000 and
// 0xFF to U+00A0 (no-break space): both show as blanks.
char32_t cp437_to_unicode(uint8_t b);

// The byte whose glyph is c, or -1 when code page 437 has none. Printable
// ASCII maps to itself; the ASCII controls and DEL have no byte, since
// bytes 0x01-0x1F and 0x7F show symbols and byte 0x00 a blank.
int unicode_to_cp437(char32_t c);

// UTF-8. encode writes 1-4 bytes to out and returns how many.
int utf8_encode(char32_t c, char* out);

// Decodes one character at s[0..n). Returns the number of bytes consumed
// (at least 1), or 0 when the bytes are not well-formed UTF-8 (overlong,
// surrogate, out of range, truncated).
int utf8_decode(const uint8_t* s, size_t n, char32_t* out);

}  // namespace folio
