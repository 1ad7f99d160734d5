// How the tests' values print in a failure: one printer a type, so that a
// failing comparison reads like the data.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>

#include "console/screen.h"
#include "host/text/screen_dump.h"

namespace folio {

// A screen as its 25 rows of glyphs, then its 25 rows of attributes.
inline void PrintTo(const ScreenBuffer& s, std::ostream* os) {
  *os << "\n" << screen_text(s) << screen_attrs(s);
}

namespace test {

// Where navigation leaves the reader: the page and button, the beeps on
// the way, and the history, oldest entry first, as "page:button" words.
struct Outcome {
  uint16_t page = 0;
  uint16_t button = 0;
  int beeps = 0;
  std::string history;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

inline void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "page " << o.page << ", button " << o.button << ", " << o.beeps << " beeps, history ["
      << o.history << "]";
}

// Tables of cases: a struct with a `name` prints as that name, and names
// its parameterised test after it (bring PrintTo in with `using`).
template <class Case>
  requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

inline constexpr auto case_name = [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
};

}  // namespace test
}  // namespace folio
