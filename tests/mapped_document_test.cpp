// A document file is mapped, not copied: what the viewer does when the file
// changes or is cut while it is open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "compiler/image_writer.h"
#include "doc/image_format.h"
#include "host/document/document_file.h"
#include "host/document/session.h"
#include "host/text/screen_dump.h"
#include "play/headless.h"
#include "support/play.h"
#include "support/sanitized.h"
#include "support/scratch.h"

namespace folio {
namespace {

using test::numbered_document;
using test::PrintTo;
using namespace format;

// 60 pages of about 190 bytes of text each, so that the text spans three
// pages of memory; every page links to page 40 and back to page 1 with
// its two buttons, and allows PgDn.
ImageSpec sixty_pages() {
  LinkBlockSpec b;
  b.text_attr = 0x17;
  b.title_attr = 0x31;
  b.scroll_flags = kScrollNext;
  b.buttons = {{at(3, 0), 1, 5, kActionGotoPage, 40}, {at(4, 0), 1, 5, kActionGotoPage, 1}};
  return numbered_document(60, b);
}

std::string write_document(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = test::process_dir() + "/" + name;
  EXPECT_TRUE(test::write_file(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
  return path;
}

// The viewer over `doc` (already open) stepped through `script`.
struct Viewing {
  Viewing(const LoadedDocument& doc, const std::string& script) {
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_TRUE(parse_script(script, steps, error)) << error;
    platform = std::make_unique<HeadlessPlatform>(std::move(steps), false, true);
    session = std::make_unique<Session>(doc.image, *platform);
    session->run(*platform);
  }
  std::string row(int r) const { return row_text(session->console.screen, r); }
  uint16_t page() const { return session->viewer.state.current_page; }
  std::unique_ptr<HeadlessPlatform> platform;
  std::unique_ptr<Session> session;
};

const std::string kBlankRow(kScreenCols, ' ');

struct CutCase {
  const char* name;
  long cut_to;         // the file's size afterwards
  const char* script;  // from page 1, once the file is cut
  uint16_t page;
  bool title_left;     // the page's row 0 still lies in what is left
  bool body_left;      // and its row 12
};

const CutCase kCutCases[] = {
    {"emptied: every page read reads as blanks", 0, "", 1, false, false},
    {"emptied: the buttons still lead", 0, "Enter", 40, false, false},
    {"cut after its first memory page: page 1 stays", 4096, "", 1, true, true},
    {"cut after its first memory page: page 40 is lost", 4096, "Enter", 40, false, false},
    {"and the way back finds page 1", 4096, "Enter Esc", 1, true, true},
    {"page turns over what is lost", 4096, "Enter PgDn PgDn", 42, false, false},
    {"cut inside page 1's text: its first rows stay", 100, "Down Enter", 1, true, false},
};

class CutTest : public testing::TestWithParam<CutCase> {};

TEST_P(CutTest, TheViewerGoesOnOverTheCutFile) {
  const CutCase& c = GetParam();
  const std::vector<uint8_t> bytes = write_image(sixty_pages());
  ASSERT_GT(bytes.size(), 3u * 4096);
  const std::string path = write_document("cut.fol", bytes);
  LoadedDocument doc;
  std::string error;
  ASSERT_TRUE(load_document_file(path, doc, error)) << error;
  ASSERT_TRUE(doc.bytes.mapped());
  {
    // Shown before the cut.
    Viewing before(doc, "Enter");
    EXPECT_EQ(before.row(0).substr(0, 6), "p40 l0");
  }
  ASSERT_EQ(::truncate(path.c_str(), c.cut_to), 0);
  Viewing after(doc, c.script);
  EXPECT_EQ(after.page(), c.page);
  const std::string title = "p" + std::to_string(c.page) + " l0";
  EXPECT_EQ(after.row(0).substr(0, title.size()), c.title_left ? title : kBlankRow.substr(0, title.size()));
  const std::string row12 = "p" + std::to_string(c.page) + " l12";
  EXPECT_EQ(after.row(12).substr(0, row12.size()), c.body_left ? row12 : kBlankRow.substr(0, row12.size()));
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(MappedDocument, CutTest, testing::ValuesIn(kCutCases), test::case_name);

TEST(MappedDocument, LinkRecordsComeFromTheCopyCheckedAtOpening) {
  // The link area overwritten in place with button counts of 65,535 that
  // run far past its end: the viewer keeps the two buttons it opened with.
  const std::vector<uint8_t> bytes = write_image(sixty_pages());
  const std::string path = write_document("links.fol", bytes);
  LoadedDocument doc;
  std::string error;
  ASSERT_TRUE(load_document_file(path, doc, error)) << error;
  const uint32_t text_size = format::get32(bytes.data() + format::kOffTextSize);
  const size_t link_at = format::kFileHeaderSize + text_size;
  const std::vector<uint8_t> junk(bytes.size() - link_at, 0xFF);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), static_cast<off_t>(link_at)), static_cast<ssize_t>(junk.size()));
  ::close(fd);
  Viewing v(doc, "Up Enter");  // Up wraps to the last button, page 1's
  EXPECT_EQ(v.page(), 1);
  EXPECT_EQ(v.session->viewer.state.button_count, 2);
  EXPECT_EQ(v.session->viewer.history.depth, 1);
  std::remove(path.c_str());
}

// AddressSanitizer takes a deadly signal itself, reports it and aborts.
constexpr int kBusErrorEnd = test::kSanitized ? SIGABRT : SIGBUS;

TEST(MappedDocument, AnyOtherBusErrorStillEndsTheProcess) {
  const std::vector<uint8_t> bytes = write_image(sixty_pages());
  const std::string path = write_document("other.fol", bytes);
  LoadedDocument doc;
  std::string error;
  ASSERT_TRUE(load_document_file(path, doc, error)) << error;
  int outside = 0;
  EXPECT_FALSE(recover_lost_pages(&outside));
  EXPECT_FALSE(recover_lost_pages(doc.links.data()));
  EXPECT_EXIT(raise(SIGBUS), testing::KilledBySignal(kBusErrorEnd), "");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace folio

namespace folio {
namespace {

// Bytes laid out as they come keep their values while their memory grows,
// whether the system enlarges it in place or moves it, from a copy made
// with reserve as from nothing.
TEST(DocumentBytes, GrowingKeepsTheBytesLaidOut) {
  for (const size_t first : {size_t{0}, size_t{1000}}) {
    DocumentBytes bytes;
    if (first != 0) ASSERT_TRUE(bytes.reserve(first));
    size_t size = 0;
    // Past the 2 MB and 4 MB marks, each step more than the room left.
    for (const size_t step : {size_t{100}, size_t{5000}, size_t{70000}, size_t{3} << 20, size_t{5} << 20}) {
      ASSERT_TRUE(bytes.grow(size + step));
      ASSERT_GE(bytes.capacity(), size + step);
      for (size_t i = size; i < size + step; ++i) bytes.data()[i] = static_cast<uint8_t>(i * 7 + i / 251);
      size += step;
      bytes.resize(size);
      size_t wrong = 0;
      for (size_t i = 0; i < size; ++i) wrong += bytes.data()[i] != static_cast<uint8_t>(i * 7 + i / 251);
      EXPECT_EQ(wrong, 0u) << "after growing to " << size << " from " << first;
    }
    DocumentBytes moved = std::move(bytes);
    EXPECT_EQ(moved.size(), size);
    EXPECT_EQ(moved.data()[size - 1], static_cast<uint8_t>((size - 1) * 7 + (size - 1) / 251));
  }
}

}  // namespace
}  // namespace folio
