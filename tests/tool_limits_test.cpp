// The document tools at the format's own limits: 65,535 pages, buttons on
// one page, windows and programs, and a page of the whole 65,520-byte
// budget, each built, unbuilt, built again to the same bytes and checked,
// every step under a time limit and (unsanitized) a memory limit, so that a
// counter that wraps fails the case instead of eating the machine.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/sanitized.h"
#include "support/scratch.h"

namespace folio {
namespace {

using test::kSanitized;

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The exit status of `folio ARGS`, killed after 120 seconds (status 124)
// and, where the sanitizers do not need the address space, refused more
// than 1 GiB of it.
int bounded_folio(const std::string& args) {
  const std::string limit = kSanitized ? "" : "ulimit -v 1048576; ";
  const std::string cmd = limit + "exec timeout 120 " + FOLIO_BINARY + " " + args + " >/dev/null 2>&1";
  const int st = std::system(("sh -c '" + cmd + "'").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

struct Limit {
  const char* name;
  std::string source;
};

std::string many_pages() {
  std::string s = "start p0\n";
  for (int i = 0; i < 65535; ++i) s += "page p" + std::to_string(i) + "\n|x\n";
  return s;
}

// One page of 65,535 buttons, spread over the screen's cells (so they
// overlap), each with the action that `action(i)` gives; then `tail`.
std::string many_buttons(std::string (*action)(int), const std::string& tail) {
  std::string s = "start p\npage p\n|x\n";
  for (int i = 0; i < 65535; ++i) {
    s += "button offset 0x" + hex4(2 * static_cast<unsigned>(i % 2000)) + " size 1x1 " + action(i) + "\n";
  }
  return s + tail;
}

TEST(ToolLimits, EveryCounterAtItsLimitRoundTripsAndChecks) {
  std::string windows = "page src unlinked\n|y\n", programs;
  for (int i = 0; i < 65535; ++i) {
    windows += "window w" + std::to_string(i) + "\nsource src\nat 2,2\nsize 1x1\n";
    programs += "program g" + std::to_string(i) + "\nname \"A.EXE\"\n";
  }
  // 65,495 bytes, then 25 line ends: the page takes the whole budget.
  std::string budget = "start p\npage p\n\"" + std::string(65495, 'a') + "\\n\"\n";
  for (int i = 0; i < 24; ++i) budget += "\"\\n\"\n";
  budget += "page q\n|b\n";
  const Limit limits[] = {
      {"pages", many_pages()},
      {"buttons", many_buttons([](int) { return std::string("page p"); }, "")},
      {"windows", many_buttons([](int i) { return "window w" + std::to_string(i); }, windows)},
      {"programs", many_buttons([](int i) { return "program g" + std::to_string(i); }, programs)},
      {"page-bytes", budget},
  };
  const std::string dir = test::fresh_dir("limits");
  for (const Limit& l : limits) {
    const std::string base = dir + "/" + l.name;
    ASSERT_TRUE(test::write_file(base + ".txt", l.source));
    ASSERT_EQ(bounded_folio("build " + base + ".txt -o " + base + ".fol"), 0) << l.name;
    ASSERT_EQ(bounded_folio("unbuild " + base + ".fol -o " + base + ".back.txt"), 0) << l.name;
    ASSERT_EQ(bounded_folio("build " + base + ".back.txt -o " + base + ".back.fol"), 0) << l.name;
    EXPECT_EQ(read_text(base + ".back.fol"), read_text(base + ".fol")) << l.name;
    // Overlapping buttons and the like are warnings, which any image may
    // hold: check reads both to the end and finds no error.
    EXPECT_EQ(bounded_folio("check " + base + ".fol"), 0) << l.name;
    EXPECT_EQ(bounded_folio("check " + base + ".back.txt"), 0) << l.name;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace folio
