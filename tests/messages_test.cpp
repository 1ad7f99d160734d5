// Messages that quote input: every path that prints one writes what a
// terminal would act on (controls, C1, bidirectional marks, bytes that are
// no UTF-8) as escapes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

#include "console/cp437.h"
#include "host/text/escape.h"
#include "support/scratch.h"

namespace folio {
namespace {

struct Escaped {
  std::string text, expected;
};

TEST(EscapeText, WritesOutWhatATerminalWouldActOn) {
  const Escaped cases[] = {
      {"plain text, é and ☺ and \\x41", "plain text, é and ☺ and \\x41"},
      {"\x1B]2;PWNED\x07\x1B[2J", "\\x1B]2;PWNED\\x07\\x1B[2J"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\tline\ncr\r", "tab\\tline\\ncr\\r"},
      {"\x7F", "\\x7F"},
      {"\xC2\x80\xC2\x9B\xC2\x9F", "\\u0080\\u009B\\u009F"},  // C1 as UTF-8
      {"\xC2\xA0", "\xC2\xA0"},                                // the first character past them
      {"csi \x9B" "31m", "csi \\x9B31m"},                    // code page 437's cent sign, raw
      {"\xE2\x80\xAE" "evil", "\\u202Eevil"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202A\\u202B\\u202C\\u202D"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
      {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200E\\u200F\\u061C"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
      {"\xE2\x80\xA7\xE2\x80\xAF", "\xE2\x80\xA7\xE2\x80\xAF"},  // the neighbours stay
      {"cut \xE2\x80", "cut \\xE2\\x80"},                        // truncated UTF-8
      {"\xC0\xAF", "\\xC0\\xAF"},                                  // overlong
  };
  for (const Escaped& c : cases) {
    EXPECT_EQ(escape_text(c.text), c.expected) << "input: " << testing::PrintToString(c.text);
    EXPECT_EQ(escape_text(c.expected), c.expected) << "escaped twice: " << c.expected;
  }
}

// What in `out` a terminal would act on or hide, or "" when nothing:
// anything but line feeds, printable ASCII and UTF-8 that shows.
std::string first_raw(const std::string& out) {
  const auto* s = reinterpret_cast<const uint8_t*>(out.data());
  for (size_t i = 0; i < out.size();) {
    char32_t c = 0;
    const int n = utf8_decode(s + i, out.size() - i, &c);
    const bool shows = n > 0 && (c == '\n' || (c >= 0x20 && c != 0x7F)) && !(c >= 0x80 && c <= 0x9F) &&
                       c != 0x061C && c != 0x200E && c != 0x200F && !(c >= 0x2028 && c <= 0x202E) &&
                       !(c >= 0x2066 && c <= 0x2069);
    if (!shows) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "byte 0x%02X at %zu, after: ", s[i], i);
      return buf + out.substr(i > 60 ? i - 60 : 0, i > 60 ? 60 : i);
    }
    i += static_cast<size_t>(n);
  }
  return "";
}

// Each byte and character that must not reach a terminal from a message,
// as UTF-8 where it is a character. Tab, line feed and carriage return
// split tokens and lines of every input here, so they are left to the
// table above.
std::vector<std::string> hostile() {
  std::vector<std::string> all;
  for (int b = 1; b < 0x20; ++b) {
    if (b != '\t' && b != '\n' && b != '\r') all.emplace_back(1, static_cast<char>(b));
  }
  all.emplace_back("\x7F");
  all.emplace_back("\x9B");
  char buf[4];
  for (char32_t c = 0x80; c <= 0x9F; ++c) all.emplace_back(buf, static_cast<size_t>(utf8_encode(c, buf)));
  for (char32_t c : {0x061C, 0x200E, 0x200F, 0x2028, 0x2029, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066,
                     0x2067, 0x2068, 0x2069}) {
    all.emplace_back(buf, static_cast<size_t>(utf8_encode(c, buf)));
  }
  return all;
}

std::string all_hostile() {
  std::string s;
  for (const std::string& h : hostile()) s += h;
  return s;
}

class MessagePaths : public test::InScratchDir {
 protected:
  MessagePaths() : InScratchDir("messages") {}
  // Standard output and error of `folio ARGS` (ARGS holds no single quote).
  static std::string folio(const std::string& args) {
    const std::string command = std::string("'") + FOLIO_BINARY + "' " + args + " 2>&1";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
      ADD_FAILURE() << "cannot run " << command;
      return out;
    }
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    ::pclose(pipe);
    return out;
  }
};

TEST_F(MessagePaths, QuoteInputEscaped) {
  // A source that quotes each one in an error: an unknown setting is quoted
  // as written.
  std::string source;
  for (const std::string& h : hostile()) source += "fr" + h + "ob 1\n";
  source += "page a\n|x\n";
  test::write_file("bad.txt", source);
  // An image whose program's name holds them: check quotes the name.
  test::write_file("prog.txt", "page a\nbutton at 1,1 size 1x1 program g\n|x\nprogram g\n"
                               "name \"\\x1B]2;P\\x07\\x9B\\x01\\x7F\"\n");
  ASSERT_EQ(folio("build prog.txt -o prog.fol").find("error"), std::string::npos);
  // Markdown and Info text: what code page 437 lacks is quoted in a warning;
  // an Info manual's indirect table is quoted when a sub-file is missing.
  test::write_file("bad.md", "# Title\n\nText " + all_hostile() + " end.\n");
  test::write_file("bad.info", "This is bad.info.\n\x1f\nFile: bad.info,  Node: Top,  Up: (dir)\n\nText " +
                                   all_hostile() + " end.\n\x1f\nTag Table:\nNode: Top\x7f" "20\n\x1f\nEnd Tag Table\n");
  // Bytes 0x1F and 0x7F end an indirect table's entry: the rest is quoted.
  std::string entry = all_hostile();
  std::erase_if(entry, [](char c) { return c == '\x1f' || c == '\x7f'; });
  test::write_file("indirect.info", "This is indirect.info.\n\x1f\nIndirect:\nsub" + entry +
                                        ": 20\n\x1f\nTag Table:\n(Indirect)\nNode: Top\x7f" "20\n\x1f\nEnd Tag Table\n");
  // A key script that names no key.
  test::write_file("keys.txt", "Down " + all_hostile() + "\n");
  // A file where the export's folder should be.
  const std::string not_a_folder = "out" + all_hostile();
  test::write_file(not_a_folder, "x");
  const struct {
    const char* path;
    std::string args;
    std::string quoted;  // a part of what the message quotes, escaped
  } cases[] = {
      {"build of a source", "build bad.txt", "fr\\x1Bob"},
      {"check of a source", "check bad.txt", "fr\\x1Bob"},
      {"the viewer on a source", "bad.txt", "fr\\x1Bob"},
      {"play on a source", "play bad.txt", "fr\\x1Bob"},
      {"check of an image", "check prog.fol", "\\x1B]2;P\\x07"},
      {"import of Markdown", "import bad.md -o bad-md.txt", "\\u202E"},
      {"build of Markdown", "build bad.md -o bad-md.fol", "\\u202E"},
      {"import of Info", "import bad.info -o bad-info.txt", "\\u202E"},
      {"import of an indirect Info manual", "import indirect.info -o indirect.txt", "sub\\x01"},
      {"play's key script", "play --keys-file keys.txt prog.fol", "unknown key \"\\x01"},
      {"export", "export --html prog.fol -o '" + not_a_folder + "'", "out\\x01"},
  };
  for (const auto& c : cases) {
    const std::string out = folio(c.args);
    EXPECT_EQ(first_raw(out), "") << c.path;
    EXPECT_NE(out.find(c.quoted), std::string::npos) << c.path << ": " << out;
  }
}

}  // namespace
}  // namespace folio
