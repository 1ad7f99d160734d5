// Tables of key scripts played on a fixture document: each case names
// itself, gives its script and where it leaves the reader. `Setup` is
// what a table varies in the document besides (a page's flags, the start
// page), nothing by default.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "support/play.h"
#include "support/printers.h"

namespace folio::test {

struct NoSetup {};

template <class Setup = NoSetup>
struct ScriptCase {
  const char* name;
  const char* script;
  Outcome want;
  Setup setup = {};
};

template <class Setup = NoSetup>
class ScriptTest : public testing::TestWithParam<ScriptCase<Setup>> {
 protected:
  // Plays the case's script on `spec` and checks where it leaves the
  // reader; `more` then looks at the run for what the table checks besides.
  void play(const ImageSpec& spec, const std::function<void(const Play&)>& more = nullptr) {
    const ScriptCase<Setup>& c = this->GetParam();
    Play p(spec, c.script);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.outcome(), c.want);
    if (more) more(p);
  }
};

}  // namespace folio::test
