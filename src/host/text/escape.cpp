#include "host/text/escape.h"

#include <cstdint>
#include <cstdio>

#include "console/cp437.h"

namespace folio {

namespace {

// Characters past ASCII that are written out: they reorder or break the
// line a terminal shows, and cannot be seen.
bool hidden(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void append_hex(std::string& out, const char* prefix, uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = s[i];
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++i;
    } else if (b < 0x80) {
      if (b == '\t') {
        out += "\\t";
      } else if (b == '\n') {
        out += "\\n";
      } else if (b == '\r') {
        out += "\\r";
      } else {
        append_hex(out, "\\x", b, 2);
      }
      ++i;
    } else {
      char32_t c = 0;
      const int n = utf8_decode(s + i, text.size() - i, &c);
      if (n == 0) {
        append_hex(out, "\\x", b, 2);
        ++i;
      } else {
        if (hidden(c)) {
          append_hex(out, "\\u", static_cast<uint32_t>(c), 4);
        } else {
          out.append(text.substr(i, static_cast<size_t>(n)));
        }
        i += static_cast<size_t>(n);
      }
    }
  }
  return out;
}

void print_error(std::string_view line) {
  std::string out = escape_text(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace folio
