// folio unbuild: the source it writes builds the same image again, for
// every image that opens, and reads as a person would write it where the
// image allows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/screen.h"
#include "doc/image_format.h"
#include "host/text/cp437_text.h"
#include "host/document/document_file.h"
#include "host/document/session.h"
#include "compiler/image_writer.h"
#include "compiler/source_model.h"
#include "compiler/source_parse.h"
#include "compiler/source_write.h"

namespace folio {
namespace {

using namespace format;

// Takes an image to source by way of the model. A true ImageError means the image did not open;
// that adds a non-fatal failure and gives back an empty string, so a caller goes on running and
// has to expect an empty source. The raw bytes go to model_from_image beside the opened image.
std::string unbuild(const std::vector<uint8_t>& bytes) {
  DocumentImage img;
  if (ImageError e = open_image_file(bytes, img)) {
    ADD_FAILURE() << describe(e);
    return "";
  }
  return write_source(model_from_image(img, bytes.data()), "test.fol");
}

// Builds the source again; empty with the errors reported on failure.
std::vector<uint8_t> rebuild(const std::string& source) {
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  if (!build_source(source, image, errors)) {
    std::string all;
    for (const SourceError& e : errors) all += format_error("unbuilt", e) + "\n";
    ADD_FAILURE() << all;
  }
  return image;
}

TEST(Unbuild, EveryPrintableByteReadsBackAsItself) {
  // What a `|` line may hold as a glyph must come back as the same byte.
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    std::string back;
    // Tab, line feed, carriage return and 0xFF are left out, and the loop starts at 1, so null is
    // too. That leaves 251 bytes, among them control codes such as 0x01, which is written as the
    // glyph ☺.
    const bool literal = b != 0x09 && b != 0x0A && b != 0x0D && b != 0xFF;
    if (!literal) continue;
    ASSERT_TRUE(utf8_to_cp437(cp437_to_utf8(one), back)) << b;
    EXPECT_EQ(back, one) << b;
  }
}

TEST(Unbuild, TheBuiltInGuideComesBackInTheComfortableForms) {
  const std::vector<uint8_t> bytes(kBuiltinDocument, kBuiltinDocument + kBuiltinDocumentSize);
  const std::string source = unbuild(bytes);
  // Text as | lines, buttons as marks: nothing exact where the image holds
  // nothing odd. Quotes appear only in the programs' tails.
  size_t marks = 0, buttons = 0;
  // Walks the source line by line. Each step moves to one past the line end it found, so the
  // source has to finish with a line end. An empty line passes the first check, since line[0] is
  // then the terminating null.
  for (size_t at = 0; at < source.size();) {
    const size_t end = source.find('\n', at);
    const std::string line = source.substr(at, end - at);
    at = end + 1;
    EXPECT_NE(line[0], '"') << line;
    EXPECT_EQ(line.find("offset"), std::string::npos) << line;
    EXPECT_FALSE(line.starts_with("button at")) << line;
    marks += line.starts_with("^");
    buttons += line.starts_with("button ");
  }
  EXPECT_GT(marks, 0u);
  DocumentImage img;
  ASSERT_FALSE(open_image_file(bytes, img));
  size_t in_image = 0;
  // Counts the buttons in the model, to show that none was dropped or written twice. The temporary
  // model lives until the loop ends, because binding the range to its data member extends the
  // lifetime of the whole object.
  for (const ModelPage& p : model_from_image(img, bytes.data()).pages) in_image += p.buttons.size();
  EXPECT_EQ(buttons, in_image);
  EXPECT_EQ(rebuild(source), bytes);
}

TEST(Unbuild, OddImagesUseTheExactForms) {
  ImageSpec s;
  // The length 10 is spelled out because the string would otherwise stop at the null byte. These
  // are four lines; the loop below adds 21 empty ones (4 to 24), so the page has its 25 line ends.
  s.text = std::string("title\tTAB\r\n") + std::string("nul\0byte\r\n", 10) + "bare\n" + "cr\rmid\r\n";
  for (int i = 4; i < 25; ++i) s.text += "\r\n";
  s.page_count = 1;
  LinkBlockSpec b{0x97, 0x07, 0x04, 0x36, {}};
  b.reserved = 7;
  // Each button is odd in its own way, and the parts below show the form it gets. 0x0F9F + 2 is
  // 0x0FA1, written as a bare offset; at(3, 75) with width 10 would reach column 84; at(4, 0) + 1
  // is 640 + 1, or 0x0281. The last two are plain four-cell buttons on empty lines, so they become
  // the marks aaaa and bbbb.
  b.buttons = {{0x0F9F + 2, 1, 1, kActionGotoPage, 9},  // past the last cell
               {at(3, 75), 1, 10, kActionQuit, 1},  // wraps past column 79
               {at(4, 0) + 1, 1, 4, 3, 0},   // odd, in an even document
               {at(5, 0), 1, 4, kActionWindow, 1},  // names a program record
               {at(6, 0), 1, 4, kActionRunProgram, 1}};
  s.blocks = {b};
  std::string rec = program_record("A\x01Z", 9, "tail\x0A");
  // Overwrites the record's last byte after it is made, which has to come back as "end 0x58".
  rec.back() = 'X';
  s.actions = {rec};
  s.linked_copy = 0;
  s.text_filler = std::string("\xAA", 1);
  s.link_filler = std::string(17, 'L');
  const std::vector<uint8_t> bytes = write_image(s);
  const std::string source = unbuild(bytes);
  // Each part is only searched for, so the order of the parts is not checked. The filler parts
  // stop before the closing quote: the text filler was given one byte, 0xAA, but reads back with a
  // null after it. The byte comparison at the end covers whatever no part names.
  for (const char* part : {"\"title\\tTAB\\r\\n\"\n", "\"nul\\x00byte\\r\\n\"\n", "\"bare\\n\"\n",
                           "\"cr\\rmid\\r\\n\"\n", "colour 0x97\n", "scroll 0x04\n", "reserved 0x0007\n",
                           "button offset 0x0FA1 size 1x1 page 9\n", "button at 3,75 size 1x10 kind 16 arg 1\n",
                           "button offset 0x0281 size 1x4 kind 3 arg 0\n", "|\n^aaaa\n|\n^bbbb\n", "button a window 1\n",
                           "button b program program1\n", "name \"A☺Z\"\n", "screen 9\n",
                           "tail \"tail\\n\"\n", "end 0x58\n", "linked-copy 0\n", "text-filler \"¬\\x00",
                           "link-filler \"LLLLLLLLLLLLLLLLL"}) {
    EXPECT_NE(source.find(part), std::string::npos) << part << "\nin:\n" << source;
  }
  EXPECT_EQ(rebuild(source), bytes);
}

// Random images, made to reach every odd corner: any byte in the text,
// lines of every length and ending, pages that end by the budget, buttons
// and records of any content, counts that hide records, filler of any kind.
class ImageMaker {
 public:
  // Every choice draws from this one generator, so the seed fixes the image within a build.
  // Adding, removing or moving a draw changes the images of all seeds, and with them how many open
  // in the tests below.
  explicit ImageMaker(uint32_t seed) : rng_(seed) {}

  ImageSpec make() {
    ImageSpec s;
    s.page_count = static_cast<uint16_t>(1 + below(5));
    // Only the first pages get a link block: with 5 pages and linked at 2, pages 3 to 5 have none.
    // Records are made before the blocks because a button's argument is drawn from their number.
    const uint16_t linked = static_cast<uint16_t>(below(s.page_count + 1u));
    for (uint16_t p = 0; p < s.page_count; ++p) s.text += page();
    const uint16_t records = static_cast<uint16_t>(below(6));
    for (uint16_t k = 0; k < records; ++k) s.actions.push_back(record(s.page_count));
    for (uint16_t p = 0; p < linked; ++p) s.blocks.push_back(block(s.page_count, records));
    s.start_page = page_number(s.page_count);
    s.summary_page = page_number(s.page_count);
    // A count from 0 to the true number. With 3 records and a count of 2, the third is in the
    // image but not counted.
    if (chance(10)) s.action_record_count = static_cast<uint16_t>(below(records + 1u));
    if (chance(10)) s.linked_copy = static_cast<uint16_t>(below(0x10000));
    if (chance(10)) s.link_reserved = bytes(8);
    if (chance(10)) s.header_reserved = bytes(10);
    if (chance(15)) s.trailing_lines = false;
    if (chance(20)) s.text_filler = bytes(below(40));
    // Replaces any filler chosen above with 25 line ends for each page, 75 for three pages, so
    // that the filler itself looks like lines of text.
    if (!s.trailing_lines && chance(50)) s.text_filler = std::string(25 * s.page_count, '\n');
    if (chance(20)) s.link_filler = bytes(below(40));
    return s;
  }

 private:
  // Gives 0 to n - 1. For n = 0 it gives 0 without a draw, which also avoids a division by zero.
  uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng_() % n); }
  bool chance(int percent) { return below(100) < static_cast<uint32_t>(percent); }
  std::string bytes(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(below(256));
    return s;
  }
  // Pages count from 1. In 85 of 100 cases the number is a real page; otherwise it is any 16-bit
  // value, including 0 and numbers past the last page.
  uint16_t page_number(uint16_t pages) {
    return static_cast<uint16_t>(chance(85) ? 1 + below(pages) : below(0x10000));
  }
  // Plain bytes are 0x20 to 0x7E. The others may be anything but a line feed, which becomes 'n',
  // so that page() alone decides how many line ends a page has. A carriage return can still turn
  // up inside a line.
  char text_byte(bool plain) {
    if (plain || chance(80)) return static_cast<char>(0x20 + below(0x5F));
    char c = static_cast<char>(below(256));
    return c == '\n' ? 'n' : c;
  }
  std::string page() {
    // The loop adds mostly 'b' and stops putting in line feeds once there are 20, so only the byte
    // budget can end this page.
    if (chance(3)) {
      // Ends by the budget: 65,520 bytes with fewer than 25 line ends.
      std::string t;
      while (t.size() < kPageBudget) t += chance(1) && std::count(t.begin(), t.end(), '\n') < 20 ? '\n' : 'b';
      return t;
    }
    const bool plain = chance(50);
    std::string t;
    for (int line = 0; line < kLinesPerPage; ++line) {
      // Of the lines not left empty, one in twenty has 80 to 139 bytes, more than a screen row
      // holds; the rest have 0 to 79.
      const uint32_t length = chance(30) ? 0 : chance(5) ? 80 + below(60) : below(80);
      for (uint32_t i = 0; i < length; ++i) t += text_byte(plain);
      const uint32_t end = below(10);
      // Each of the four endings holds exactly one line feed, so the page has kLinesPerPage of
      // them whichever are drawn. Plain pages always use the carriage return and line feed pair.
      t += plain || end < 6 ? "\r\n" : end < 8 ? "\n" : end < 9 ? "\r\r\n" : "\t\n";
    }
    return t;
  }
  std::string record(uint16_t pages) {
    std::string r;
    switch (below(3)) {
      case 0:
        r = window_record(page_number(pages), static_cast<uint8_t>(below(5)), static_cast<uint8_t>(below(5)),
                          static_cast<uint8_t>(1 + below(10)), static_cast<uint8_t>(1 + below(70)),
                          static_cast<uint8_t>(below(256)),
                          static_cast<uint16_t>(chance(80) ? 2 * below(2000) : below(0x10000)));
        break;
      case 1: {
        std::string name = chance(30) ? "" : chance(70) ? "EDIT.EXE" : bytes(below(13));
        r = program_record(name, static_cast<uint8_t>(below(4)), chance(50) ? "" : bytes(below(20)));
        break;
      }
      default: {
        const uint8_t tail = static_cast<uint8_t>(below(30));
        // Raw bytes with a length byte that agrees with what follows: a tail of 0 to 29 bytes and
        // one end byte. The record is thus at least 15 bytes long, and back() below has something
        // to change.
        r = bytes(13) + static_cast<char>(tail) + bytes(tail + 1u);
      }
    }
    if (chance(10)) r.back() = static_cast<char>(below(256));
    return r;
  }
  LinkBlockSpec block(uint16_t pages, uint16_t records) {
    LinkBlockSpec b;
    b.text_attr = static_cast<uint8_t>(below(256));
    b.title_attr = static_cast<uint8_t>(chance(50) ? 0x70 : below(256));
    b.help_attr = static_cast<uint8_t>(chance(50) ? 0x36 : below(256));
    b.scroll_flags = static_cast<uint8_t>(chance(90) ? below(4) : below(256));
    if (chance(5)) b.reserved = static_cast<uint16_t>(below(0x10000));
    const uint32_t n = chance(3) ? 70 : below(8);
    // Drawn once for the block, so its on-screen buttons are all at even offsets or all at odd
    // ones.
    const bool odd = chance(30);
    for (uint32_t i = 0; i < n; ++i) {
      ButtonRecord btn{};
      if (chance(70)) {
        const uint32_t row = below(kScreenRows), col = below(kScreenCols);
        const uint16_t cell = at(static_cast<int>(row), static_cast<int>(col));
        btn.screen_offset = static_cast<uint16_t>(cell + (odd ? 1 : 0));
        // Height and width are cut to what is left of the screen: a button at row 23 is at most 2
        // high, one at column 75 at most 5 wide. Only the other branch makes buttons that leave
        // the screen.
        btn.height = static_cast<uint8_t>(1 + below(std::min<uint32_t>(3, kScreenRows - row)));
        btn.width = static_cast<uint8_t>(1 + below(kScreenCols - col));
      } else {
        btn.screen_offset = static_cast<uint16_t>(below(0x10000));
        btn.height = static_cast<uint8_t>(below(256));
        btn.width = static_cast<uint8_t>(below(256));
      }
      const uint32_t kind = below(6);
      btn.action_kind = kind == 0 ? kActionGotoPage : kind == 1 ? kActionWindow : kind == 2 ? kActionRunProgram
                        : kind == 3 ? kActionQuit : kind == 4 ? static_cast<uint16_t>(below(0x10000)) : 0;
      // Mostly an argument that suits the kind. For windows, programs and other kinds it runs from
      // 1 to records + 1, so with 2 records a 3 names none.
      btn.action_arg = static_cast<uint16_t>(
          chance(10) ? below(0x10000)
          : btn.action_kind == kActionGotoPage ? page_number(pages)
          : btn.action_kind == kActionQuit ? 0
                                           : 1 + below(records + 1u));
      b.buttons.push_back(btn);
    }
    return b;
  }

  std::mt19937 rng_;
};

// Builds the source itself instead of calling rebuild, so that each failure can show the seed and
// the whole source. Sizes are compared first, which keeps the byte loop inside both images. An
// ASSERT here leaves only this function, so callers check HasFatalFailure to stop.
void expect_round_trip(const std::vector<uint8_t>& bytes, const std::string& what) {
  const std::string source = unbuild(bytes);
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  const bool built = build_source(source, image, errors);
  std::string all;
  for (const SourceError& e : errors) all += format_error("unbuilt", e) + "\n";
  ASSERT_TRUE(built) << what << "\n" << all << "source:\n" << source;
  ASSERT_EQ(image.size(), bytes.size()) << what << "\nsource:\n" << source;
  for (size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_EQ(image[i], bytes[i]) << what << ": first difference at byte " << i << "\nsource:\n" << source;
  }
}

TEST(Unbuild, RandomImagesComeBackByteForByte) {
  int opened = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    const std::vector<uint8_t> bytes = write_image(ImageMaker(seed).make());
    DocumentImage img;
    // A true result is an error: such an image is skipped, and the count after the loop makes sure
    // that fewer than 40 of the 400 are.
    if (open_image_file(bytes, img)) continue;
    ++opened;
    expect_round_trip(bytes, "seed " + std::to_string(seed));
    if (HasFatalFailure()) return;
  }
  // The maker makes images that open, nearly always; else the test tests little.
  EXPECT_GT(opened, 360);
}

// The model is written from its pieces as its spec is written whole: the
// image it was read from, and, for a model that no image gives (an
// unlinked page before a linked one), what to_image_spec makes of it.
TEST(Unbuild, AModelIsWrittenAsItsSpecIs) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    const std::vector<uint8_t> bytes = write_image(ImageMaker(seed).make());
    DocumentImage img;
    if (open_image_file(bytes, img)) continue;
    const Model m = model_from_image(img, bytes.data());
    ASSERT_EQ(write_image(m), bytes) << "seed " << seed;
  }
  Model m;
  m.pages.resize(3);
  m.pages[0].linked = false;
  // The page_text results are temporaries and go through m.keep; the literal for the third page
  // lasts as long as the program and is assigned directly.
  m.pages[0].text = m.keep(page_text({"unlinked"}));
  m.pages[1].text = m.keep(page_text({"linked"}));
  m.pages[1].block.scroll_flags = kScrollPrev;
  m.pages[1].buttons.push_back({{at(0, 1), 1, 6, kActionGotoPage, 3}, {}, {}});
  m.pages[2].text = "no line end";
  m.records = {{"w", window_record(1, 1, 1, 2, 3, 0x70, at(2, 2)), true, {}}};
  m.link_filler = "z";
  // Lengths that ImageMaker does not use: 12 bytes where it gives 10, and 5 below where it gives
  // 8. Both ways of writing have to treat them alike.
  m.header_reserved = "0123456789AB";
  m.link_reserved = "short";
  m.trailing_lines = false;
  EXPECT_EQ(write_image(m), write_image(to_image_spec(m)));
}

TEST(Unbuild, DamagedImagesThatStillOpenComeBackByteForByte) {
  // Random bytes changed anywhere behind the file header: whatever still
  // opens is an image like any other.
  std::mt19937 rng(7);
  int opened = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    // Seeds 1001 to 1300, apart from the 1 to 400 used above. The generator for the damage runs on
    // from image to image, so what is changed in one depends on those before it.
    std::vector<uint8_t> bytes = write_image(ImageMaker(seed + 1000).make());
    const uint32_t changes = 1 + rng() % 12;
    for (uint32_t i = 0; i < changes; ++i) {
      // The index starts at kFileHeaderSize and stays below the size, so the file header is never
      // touched. The same byte may be hit twice, or be given the value it had.
      bytes[kFileHeaderSize + rng() % (bytes.size() - kFileHeaderSize)] = static_cast<uint8_t>(rng());
    }
    DocumentImage img;
    if (open_image_file(bytes, img)) continue;
    ++opened;
    expect_round_trip(bytes, "damaged seed " + std::to_string(seed));
    if (HasFatalFailure()) return;
  }
  // The bar is lower than for undamaged images, as many changes stop an image from opening; it
  // only makes sure that enough of the 300 are compared.
  EXPECT_GT(opened, 100);
}

}  // namespace
}  // namespace folio
