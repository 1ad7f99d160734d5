// A document whose text, directory and link area the platform keeps (as
// the DOS viewer keeps them beyond its segment or in extended memory):
// handed out in small runs, each in a buffer that the next fetch
// overwrites, the viewer must draw, press buttons, open windows and search
// exactly as over the document in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/source_parse.h"
#include "doc/image.h"
#include "host/document/document_file.h"
#include "host/files/files.h"
#include "host/document/session.h"
#include "play/headless.h"
#include "play/script.h"
#include "support/printers.h"

namespace folio {
namespace {

using test::PrintTo;

// Runs of `piece` bytes that begin up to `back` bytes before the position
// asked for, copied into one buffer that is scribbled over first, so that
// a reader that keeps a run past the next fetch reads the wrong bytes.
class PiecewiseText final : public FarDocument {
 public:
  PiecewiseText(const DocumentImage& image, uint32_t piece, uint32_t back)
      : image_(image), piece_(piece), back_(back), buffer_(piece) {
    Document doc;
    doc.image = image;
    entries_.resize(image.page_count);
    build_page_directory(doc, entries_);
  }
  TextRun text_run(uint32_t pos) override {
    EXPECT_LT(pos, image_.text_size) << "a fetch past the text";
    // The run in the buffer serves the positions it holds with enough
    // behind them, as on DOS.
    if (pos >= last_.begin && std::min(image_.text_size, pos + kRunAhead) <= last_.end) return last_;
    const uint32_t begin = pos > back_ ? pos - back_ : 0;
    const uint32_t end = std::min(image_.text_size, begin + piece_);
    std::fill(buffer_.begin(), buffer_.end(), 0xEE);
    std::copy(image_.text + begin, image_.text + end, buffer_.begin());
    ++fetches;
    last_ = {buffer_.data(), begin, end};
    return last_;
  }
  PageEntry entry(uint16_t page) override { return {entries_[page - 1].text_start, nullptr}; }
  const uint8_t* link_block(uint16_t page) override {
    const uint8_t* b = entries_[page - 1].link_block;
    if (b == kDefaultLinkBlock) return b;
    const size_t n = (size_t{format::get16(b)} + 1) * format::kButtonSize;
    block_.assign(block_.size(), 0xEE);
    block_.assign(b, b + n);
    return block_.data();
  }
  const uint8_t* link_run(uint32_t pos, uint32_t n) override {
    EXPECT_LE(n, kLinkRunMax);
    EXPECT_LE(pos + n, image_.link_size) << "a read past the link area";
    std::fill(run_.begin(), run_.end(), 0xEE);
    std::copy(image_.link + pos, image_.link + pos + n, run_.begin());
    return run_.data();
  }
  int fetches = 0;

 private:
  const DocumentImage& image_;
  uint32_t piece_, back_;
  std::vector<uint8_t> buffer_;
  std::vector<PageEntry> entries_;
  TextRun last_;
  std::vector<uint8_t> block_;
  std::vector<uint8_t> run_ = std::vector<uint8_t>(kLinkRunMax);
};

struct Piece {
  uint32_t size, back;
};
// The smallest run that the search needs (its longest expression, 38
// bytes, and more), odd sizes that cut lines and occurrences anywhere, and
// runs larger than a page.
const Piece kPieces[] = {{64, 0}, {97, 13}, {211, 147}, {4096, 128}};

struct FarCase {
  const char* name;
  const char* keys;
};
void PrintTo(const FarCase& c, std::ostream* os) { *os << c.name; }

// The guide: long pages, windows onto other pages, buttons, the search
// through all of it round the end.
const FarCase kCases[] = {
    {"pages and buttons", "PgDn PgDn PgDn Down Down Enter Esc End Enter F2 PgUp"},
    {"windows", "Down Down Down Down Enter Esc Down Enter Esc F1 Esc"},
    {"search round the end", "F3 \"fenetre\" Enter F4 F4 F4 F4 F4 F4 F4 F4 F4 F4 F4 F4"},
    {"search of a long expression", "F3 \"tapez  fenetre  sans accent, puis\" Enter F4 F4"},
    {"search for what is not there", "F3 \"introuvable\" Enter Esc F4 Esc"},
};

class FarTextTest : public testing::TestWithParam<FarCase> {};

TEST_P(FarTextTest, ScreensEqualThoseOverTheTextInMemory) {
  const FarCase& c = GetParam();
  std::string source, error;
  ASSERT_TRUE(read_whole_file(std::string(FOLIO_SOURCE_DIR) + "/docs/guide.txt", source, error)) << error;
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  ASSERT_TRUE(build_source(source, image, errors));
  LoadedDocument loaded;
  ASSERT_TRUE(load_document_bytes(std::move(image), "guide", loaded, error)) << error;
  std::vector<ScriptStep> all;
  ASSERT_TRUE(parse_script(c.keys, all, error)) << error;
  for (size_t n = 0; n <= all.size(); ++n) {
    const std::vector<ScriptStep> steps(all.begin(), all.begin() + static_cast<long>(n));
    HeadlessPlatform near_platform(steps, false, false);
    Session near(loaded.image, near_platform);
    near.run(near_platform);
    for (const Piece& piece : kPieces) {
      PiecewiseText far_text(loaded.image, piece.size, piece.back);
      HeadlessPlatform far_platform(steps, false, false);
      Session far(loaded.image, far_platform);
      far.doc.far = &far_text;
      far.run(far_platform);
      const std::string where = std::string(c.name) + ", after " + std::to_string(n) + " steps, runs of " +
                                std::to_string(piece.size);
      ASSERT_EQ(far.console.screen, near.console.screen) << where;
      EXPECT_EQ(far.viewer.state.current_page, near.viewer.state.current_page) << where;
      EXPECT_EQ(far.viewer.search.line, near.viewer.search.line) << where;
      EXPECT_EQ(far_platform.beeps, near_platform.beeps) << where;
      EXPECT_GT(far_text.fetches, 0) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FarText, FarTextTest, testing::ValuesIn(kCases));

}  // namespace
}  // namespace folio
