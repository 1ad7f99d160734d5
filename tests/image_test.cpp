// The image reader: every way a file can fail to be a document, and the
// edges of what still opens.
#include <gtest/gtest.h>

#include <cstring>

#include "doc/image.h"
#include "host/document/document_file.h"
#include "support/play.h"
#include "compiler/image_writer.h"
#include "support/scratch.h"

namespace folio {
namespace {

using test::numbered_document;
using test::PrintTo;

// Both helpers overwrite a field in place through the format's own put functions. They neither
// grow the vector nor check the range, so the whole field must already lie inside it.
void set16(std::vector<uint8_t>& b, size_t at, uint16_t v) { format::put16(b.data() + at, v); }
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) { format::put32(b.data() + at, v); }

// A fresh two-page image for each call, so one case's damage can't reach the next.
// ReadsTheFileItNames shows that it opens undamaged.
std::vector<uint8_t> good() { return write_image(numbered_document(2)); }

// The reader's complaint as text, or an empty string when the image opens. A case that expects a
// message therefore also fails if the damaged file is accepted.
std::string open_error(const std::vector<uint8_t>& bytes) {
  DocumentImage img;
  const ImageError e = open_image_file(bytes, img);
  return e ? describe(e) : "";
}

struct BadFile {
  const char* name;
  void (*mutate)(std::vector<uint8_t>&);
  const char* message;  // a part of the error
};

// Each case damages one thing and leaves the earlier checks satisfied, so that the intended one
// answers. The 4 GiB size, for example, is still a multiple of 16 and passes the alignment check;
// added to the 32-byte header in 32 bits it would wrap round to 16.
const BadFile kBadFiles[] = {
    {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, "not a folio document"},
    {"truncated header", [](std::vector<uint8_t>& b) { b.resize(20); }, "truncated"},
    {"wrong magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, "not a folio document"},
    {"version 2", [](std::vector<uint8_t>& b) { set16(b, 8, 2); }, "unknown format version 2"},
    {"text size not aligned",
     [](std::vector<uint8_t>& b) { set32(b, 16, format::get32(&b[16]) + 1); },
     "not a multiple of 16 (at offset 16)"},
    {"link size not aligned",
     [](std::vector<uint8_t>& b) { set32(b, 20, format::get32(&b[20]) - 8); },
     "not a multiple of 16 (at offset 20)"},
    {"file longer than the areas", [](std::vector<uint8_t>& b) { b.resize(b.size() + 16); },
     "not the file's length"},
    {"file shorter than the areas", [](std::vector<uint8_t>& b) { b.resize(b.size() - 16); },
     "not the file's length"},
    {"areas of 4 GiB", [](std::vector<uint8_t>& b) { set32(b, 16, 0xFFFFFFF0u); },
     "not the file's length"},
    {"no pages", [](std::vector<uint8_t>& b) { set16(b, 10, 0); }, "page count is 0"},
    {"more linked than pages", [](std::vector<uint8_t>& b) { set16(b, 12, 3); },
     "3 linked pages is more than the page count"},
    {"more pages than lines", [](std::vector<uint8_t>& b) { set16(b, 10, 5); set16(b, 12, 2); },
     "fewer than 25 per page"},
    {"link block past the area",
     [](std::vector<uint8_t>& b) {
       // The link area follows the 32-byte header and the text, whose size is the 32-bit field at
       // offset 16. The area starts with 16 bytes of its own, then come the pages' blocks; page
       // 1's, without buttons, takes 8 bytes.
       const size_t link = 32 + format::get32(&b[16]);
       set16(b, link + 16 + 8, 9);  // page 2's block claims 9 buttons
     },
     "link block of page 2 runs past the link area"},
    {"huge button counts",
     [](std::vector<uint8_t>& b) {
       const size_t link = 32 + format::get32(&b[16]);
       // The count is the block's first field, here raised to 65,535 buttons for page 1.
       set16(b, link + 16, 0xFFFF);
     },
     "link block of page 1 runs past"},
    {"action records past the area",
     [](std::vector<uint8_t>& b) {
       const size_t link = 32 + format::get32(&b[16]);
       set16(b, link + 6, 1);  // one record, but nothing behind the blocks
     },
     "action record 1 runs past the link area"},
};


class BadFileTest : public testing::TestWithParam<BadFile> {};

TEST_P(BadFileTest, IsRefusedWithItsReason) {
  std::vector<uint8_t> bytes = good();
  GetParam().mutate(bytes);
  EXPECT_NE(open_error(bytes).find(GetParam().message), std::string::npos)
      << "got: " << open_error(bytes);
}

INSTANTIATE_TEST_SUITE_P(Image, BadFileTest, testing::ValuesIn(kBadFiles),
                         [](const auto& param_info) {
                           std::string n = param_info.param.name;
                           // Test names may hold only letters, digits and underscores: "no pages"
                           // becomes no_pages. Names that differ only in punctuation would
                           // collide. The cast is needed because isalnum is undefined for negative
                           // values.
                           for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

TEST(Image, ActionRecordWithTailRunningPastTheAreaIsRefused) {
  ImageSpec s = numbered_document(1);
  s.actions = {program_record("A.EXE", 0, "x")};
  s.link_filler = std::string();
  std::vector<uint8_t> b = write_image(s);
  // Claim a longer tail than the record and its filler hold.
  const size_t link = 32 + format::get32(&b[16]);
  // With a single page without buttons, the record starts right after that page's 8-byte block.
  b[link + 16 + 8 + format::kActTailLength] = 200;
  EXPECT_NE(open_error(b).find("action record 1 runs past"), std::string::npos) << open_error(b);
}

TEST(Image, OddTextOpens) {
  // Long lines, CR and TAB anywhere, every control code: all text.
  std::string line(300, 'x');
  std::string controls;
  // The counter is an int because an 8-bit one would never reach 256. Only the newline is left
  // out, as it would split the line in two.
  for (int c = 0; c < 256; ++c) {
    if (c != '\n') controls += static_cast<char>(c);
  }
  ImageSpec s;
  s.text = page_text({line, controls, "\r\r\t\ta\rb\t", "\x1b[2J\x07\x9b"});
  s.page_count = 1;
  s.blocks = {{}};
  EXPECT_EQ(open_error(write_image(s)), "");
}

TEST(Image, PageAtTheBudgetOpensAndTheNextPageStartsBehindIt) {
  // Page 1 has one line longer than the whole budget: the directory cuts it
  // at 65,520 bytes and page 2 begins there.
  ImageSpec s;
  // With its newline the line is one byte over the budget, so page 2 starts at that leftover
  // newline and not at "second".
  s.text = std::string(format::kPageBudget, 'a') + "\n";
  s.text += page_text({"second"});
  s.text += page_text({"third"});
  s.page_count = 2;
  s.blocks = {{}, {}};
  const std::vector<uint8_t> bytes = write_image(s);
  DocumentImage img;
  // The result converts to true on an error, so false means the image opened.
  ASSERT_FALSE(open_image_file(bytes, img));
  Document doc;
  doc.image = img;
  std::vector<PageEntry> dir(2);
  build_page_directory(doc, dir);
  EXPECT_EQ(dir[0].text_start, 0u);
  EXPECT_EQ(dir[1].text_start, format::kPageBudget);
}

TEST(Image, UnreadableFilesNameTheFile) {
  LoadedDocument d;
  std::string error;
  EXPECT_FALSE(load_document_file("/nonexistent/x.fol", d, error));
  EXPECT_EQ(error, "/nonexistent/x.fol: No such file or directory");
  // The same string is used again without clearing: the exact match also proves that the second
  // message replaces the first.
  EXPECT_FALSE(load_document_file("/tmp", d, error));
  EXPECT_EQ(error, "/tmp: is a directory");
}

TEST(Image, ReadsTheFileItNames) {
  const std::string path = test::process_dir() + "/doc.fol";
  const std::vector<uint8_t> bytes = good();
  // The length is passed along because the image holds zero bytes, at which a plain C string would
  // end.
  ASSERT_TRUE(test::write_file(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
  LoadedDocument d;
  std::string error;
  ASSERT_TRUE(load_document_file(path, d, error)) << error;
  EXPECT_EQ(d.image.page_count, 2);
  EXPECT_EQ(d.image.linked_page_count, 2);
}

}  // namespace
}  // namespace folio
