// The word-at-a-time scans over the text (counting line ends, finding where
// pages begin) against plain byte-by-byte readings, and reading files whose
// size is not known in advance.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "doc/image.h"
#include "host/document/document_file.h"
#include "support/play.h"
#include "support/scratch.h"
#include "compiler/image_writer.h"

namespace folio {
namespace {

// Bytes that a scan comparing words could mistake for a line end: its
// neighbours, its high-bit twin, and the extremes.
constexpr uint8_t kNearLF[] = {0x0A, 0x0A, 0x0A, 0x0B, 0x09, 0x8A, 0x00, 0xFF, 0x7F, 0x80, 0x0D, 'a'};

std::vector<uint8_t> random_text(std::mt19937& rng, size_t size, int lf_per_256) {
  std::vector<uint8_t> t(size);
  for (uint8_t& b : t) {
    if (static_cast<int>(rng() % 256) < lf_per_256) {
      b = 0x0A;
    } else {
      b = rng() % 2 ? kNearLF[rng() % sizeof kNearLF] : static_cast<uint8_t>(rng());
      if (b == 0x0A) b = 0x8A;
    }
  }
  return t;
}

uint32_t plain_count(const uint8_t* t, uint32_t n) {
  uint32_t c = 0;
  for (uint32_t i = 0; i < n; ++i) c += t[i] == 0x0A;
  return c;
}

// The directory as a byte-by-byte walk builds it; `full_pages`, the pages
// that end at their 25th line end.
std::vector<uint32_t> plain_starts(const uint8_t* text, uint32_t size, uint16_t pages, uint32_t* full_pages = nullptr) {
  std::vector<uint32_t> starts;
  uint32_t t = 0;
  uint32_t full = 0;
  for (uint32_t p = 1; p <= pages; ++p) {
    starts.push_back(t);
    uint32_t budget = format::kPageBudget;
    int lf = 0;
    for (; lf < format::kLinesPerPage && budget > 0 && t < size; --budget) {
      if (text[t++] == 0x0A) ++lf;
    }
    full += lf == format::kLinesPerPage;
  }
  if (full_pages != nullptr) *full_pages = full;
  return starts;
}

// Both ways to count: the one this build uses, and the one without SSE2.
struct Counter {
  const char* name;
  uint32_t (*count)(const uint8_t*, uint32_t, uint32_t);
};
const Counter kCounters[] = {{"count_line_ends", count_line_ends},
                             {"count_line_ends_words", count_line_ends_words}};

TEST(LineScan, CountsEveryLineEndAtEveryAlignmentAndLength) {
  std::mt19937 rng(7);
  for (const int density : {0, 3, 40, 128, 256}) {
    const std::vector<uint8_t> text = random_text(rng, 9000, density);
    for (uint32_t start = 0; start < 17; ++start) {
      for (const uint32_t n : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 65u, 2039u, 2040u, 2041u, 4031u, 4032u,
                               4033u, 4081u, 8063u, 8064u, 8065u, 8983u}) {
        for (const Counter& c : kCounters) {
          ASSERT_EQ(c.count(text.data() + start, n, 0xFFFFFFFFu), plain_count(text.data() + start, n))
              << c.name << ", density " << density << ", start " << start << ", length " << n;
        }
      }
    }
  }
}

TEST(LineScan, CountStopsOnceEnoughAreFoundAndIsExactBelow) {
  std::mt19937 rng(11);
  const std::vector<uint8_t> text = random_text(rng, 20000, 10);
  const uint32_t all = plain_count(text.data(), 20000);
  for (const Counter& c : kCounters) {
    for (const uint32_t enough : {0u, 1u, all / 2, all - 1, all, all + 1, 0xFFFFFFFFu}) {
      const uint32_t got = c.count(text.data(), 20000, enough);
      if (enough <= all) {
        EXPECT_GE(got, enough) << c.name << ", " << enough;
        EXPECT_LE(got, all) << c.name << ", " << enough;
      } else {
        EXPECT_EQ(got, all) << c.name << ", " << enough;
      }
    }
  }
}

TEST(LineScan, DirectoryMatchesAByteByByteWalk) {
  std::mt19937 rng(3);
  struct Case {
    const char* name;
    int lf_per_256;
    size_t size;
    uint16_t pages;
  };
  const Case cases[] = {
      {"dense lines", 100, 30000, 40},
      {"typical pages", 12, 200000, 80},
      {"lines at every byte", 256, 3000, 120},
      {"pages past the budget", 0, 200000, 4},
      {"text runs out", 12, 5000, 500},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> text = random_text(rng, c.size, c.lf_per_256);
    if (c.lf_per_256 == 0) {
      // Each page a few lines, one of them longer than the whole budget.
      for (size_t i = 0; i < text.size(); i += 70000) text[i] = 0x0A;
      for (size_t i = 90000; i < 90000 + 30; ++i) text[i] = 0x0A;
    }
    const uint8_t header[16] = {};
    Document doc;
    doc.image.text = text.data();
    doc.image.text_size = static_cast<uint32_t>(text.size());
    doc.image.link = header;
    doc.image.link_size = sizeof header;
    doc.image.page_count = c.pages;
    std::vector<PageEntry> dir(c.pages);
    build_page_directory(doc, dir);
    const std::vector<uint32_t> want = plain_starts(text.data(), doc.image.text_size, c.pages);
    uint32_t words = 0;  // the walk without SSE2
    for (uint16_t p = 0; p < c.pages; ++p) {
      ASSERT_EQ(dir[p].text_start, want[p]) << c.name << ", page " << p + 1;
      ASSERT_EQ(words, want[p]) << c.name << ", page " << p + 1 << " (words)";
      words = page_end_words(text.data(), doc.image.text_size, words);
    }
    // The same walked as a file's blocks arrive, the text moving between
    // two places as a growing buffer does, in blocks smaller than a page,
    // near the page budget and past it.
    uint32_t full_pages = 0;
    plain_starts(text.data(), doc.image.text_size, c.pages, &full_pages);
    const std::vector<uint8_t> other = text;
    for (const uint32_t block : {1u, 63u, 1000u, format::kPageBudget - 1, format::kPageBudget + 1, 0xFFFFFFFFu}) {
      std::vector<PageEntry> walked(c.pages);
      PageWalk walk(doc.image.text_size, c.pages, walked);
      for (uint32_t have = 0, n = 0; have < doc.image.text_size && !walk.done(); ++n) {
        have = doc.image.text_size - have > block ? have + block : doc.image.text_size;
        walk.advance((n % 2 ? other : text).data(), have);
      }
      ASSERT_TRUE(walk.done()) << c.name << ", blocks of " << block;
      for (uint16_t p = 0; p < c.pages; ++p) {
        ASSERT_EQ(walked[p].text_start, want[p]) << c.name << ", blocks of " << block << ", page " << p + 1;
      }
      // Each page that ended at its 25th line end proves 25 of them; one
      // that ran out of its budget or the text proves none.
      EXPECT_EQ(walk.line_ends_seen(), 25 * full_pages) << c.name << ", blocks of " << block;
    }
  }
}

// The directory walked while the file was read is the one start-up builds.
void expect_walked_directory(const LoadedDocument& d) {
  ASSERT_EQ(d.directory.size(), d.image.page_count);
  Document doc;
  doc.image = d.image;
  std::vector<PageEntry> built(d.image.page_count);
  build_page_directory(doc, built);
  for (size_t p = 0; p < built.size(); ++p) {
    ASSERT_EQ(d.directory[p].text_start, built[p].text_start) << "page " << p + 1;
  }
}

TEST(LoadDocument, ReadsAFileOfUnknownSizeToItsEnd) {
  // A pipe has no size to go by: the reader must grow its block as it goes.
  // The pipe holds the whole document, so nothing waits on anything.
  const std::vector<uint8_t> bytes = write_image(test::numbered_document(1000));
  ASSERT_GT(bytes.size(), 200000u);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_GE(::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(bytes.size()));
  ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fds[1]);
  LoadedDocument d;
  std::string error;
  const bool ok = load_document_file("/dev/fd/" + std::to_string(fds[0]), d, error);
  ::close(fds[0]);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(d.image.page_count, 1000);
  ASSERT_EQ(d.bytes.size(), bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), d.bytes.data()));
  expect_walked_directory(d);
}

TEST(LoadDocument, ALargeFileIsReadWhole) {
  // Large enough for the block that comes straight from the system.
  const std::vector<uint8_t> bytes = write_image(test::numbered_document(40000));
  ASSERT_GT(bytes.size(), size_t{4} << 20);
  const std::string path = test::process_dir() + "/large.fol";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  LoadedDocument d;
  std::string error;
  ASSERT_TRUE(load_document_file(path, d, error)) << error;
  EXPECT_EQ(d.image.page_count, 40000);
  ASSERT_EQ(d.bytes.size(), bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), d.bytes.data()));
  expect_walked_directory(d);
  // The moved-to owner keeps the bytes the image points into.
  LoadedDocument moved;
  moved.bytes = std::move(d.bytes);
  moved.image = d.image;
  EXPECT_EQ(moved.image.text, moved.bytes.data() + format::kFileHeaderSize);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace folio
