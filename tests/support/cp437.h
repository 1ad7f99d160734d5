// Code page 437 text written in the tests as UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/text/cp437_text.h"

namespace folio::test {

// UTF-8 as code page 437 bytes, for page texts and typed text; a character
// that code page 437 lacks fails the test.
inline std::string cp(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(utf8_to_cp437(utf8, out)) << utf8;
  return out;
}

}  // namespace folio::test
