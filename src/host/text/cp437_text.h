// Code page 437 strings to UTF-8 and back.
#pragma once

#include <cstddef>
#include <string>

namespace folio {

// A code page 437 byte string as UTF-8, and back. from_utf8 fails on a
// character that code page 437 lacks, giving its index in `bad`.
std::string cp437_to_utf8(const std::string& bytes);
bool utf8_to_cp437(const std::string& utf8, std::string& out, size_t* bad = nullptr);

}  // namespace folio
