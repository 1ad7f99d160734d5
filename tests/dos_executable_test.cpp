// MS-DOS executables written by `folio build --dos`: the layout the DOS
// loader and the DOS viewer rely on, and the POSIX tools opening them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/executable.h"
#include "doc/image_format.h"
#include "dos/settings.h"
#include "host/text/cp437_text.h"
#include "host/document/document_file.h"
#include "host/files/files.h"
#include "support/command.h"
#include "packagers/dos_executable_writer.h"
#include "compiler/image_writer.h"

namespace folio {
namespace {

using namespace format;
namespace ds = dos_settings;

// Builds small documents, wraps them with make_dos_executable and checks the MZ file field by
// field, then reopens it to see that the counts survive. pages() makes the input and build() turns
// it into an image file, opens that and joins it to the DOS viewer, keeping the source areas for
// comparison. The later tests cover refusals, a document too big and a viewer without its
// settings, and then the command line run as a separate process, where two routes to the same
// program have to agree.
ImageSpec pages(int n) {
  ImageSpec s;
  for (int p = 1; p <= n; ++p) s.text += page_text({"  Page " + std::to_string(p)});
  s.page_count = static_cast<uint16_t>(n);
  LinkBlockSpec b;
  b.buttons = {{0, 1, 4, kActionGotoPage, 1}};
  s.blocks.assign(static_cast<size_t>(n > 1 ? n - 1 : n), b);
  return s;
}

struct Built {
  std::vector<uint8_t> file;
  DocumentImage source;
};

// The caller owns image_file because b.source holds pointers to its text and link areas; the
// buffer must stay alive and unchanged for as long as the result is compared.
Built build(const ImageSpec& spec, std::vector<uint8_t>& image_file) {
  image_file = write_image(spec);
  Built b;
  EXPECT_FALSE(open_image_file(image_file, b.source));
  std::string error;
  EXPECT_TRUE(make_dos_executable({kDosViewer, kDosViewerSize}, b.source, b.file, error)) << error;
  return b;
}

uint16_t word(const std::vector<uint8_t>& f, size_t at) { return get16(f.data() + at); }

// Page counts around the directory's paragraph boundary (two entries a
// paragraph), for the reader's rule that derives the count from it.
class DosLayoutTest : public testing::TestWithParam<int> {};

TEST_P(DosLayoutTest, PlacesTheAreasAsTheLoaderAndTheReaderExpect) {
  std::vector<uint8_t> image_file;
  const Built b = build(pages(GetParam()), image_file);
  const std::vector<uint8_t>& f = b.file;
  ASSERT_GE(f.size(), 48u);
  EXPECT_EQ(f[0], 'M');
  EXPECT_EQ(f[1], 'Z');
  // The header's length is the file's.
  const uint32_t length = word(f, kMzPageCount) * 512u - (word(f, kMzLastPageBytes) ? 512u - word(f, kMzLastPageBytes) : 0);
  // MZ counts 512-byte pages and the bytes used in the last one. A count of 3 with 100 bytes in
  // the last gives 1536 - 412 = 1124; a remainder of 0 means that the last page is full, so
  // nothing is subtracted.
  EXPECT_EQ(length, f.size());
  // The relocation table starts at 0x1C (28) and 4 entries of 4 bytes end it at 44, which rounds
  // up to 3 paragraphs, 48 bytes.
  EXPECT_EQ(word(f, kMzHeaderParas), 3);
  EXPECT_EQ(word(f, kMzRelocCount), 4);
  const uint32_t image = 48;
  const uint32_t sp = word(f, 0x10);
  // With the stack segment at 0, the stack pointer is also an offset from the start of the image,
  // and the checks below use it as one.
  EXPECT_EQ(word(f, 0x0E), 0) << "stack at the image's start";
  EXPECT_EQ(sp % 16, 0u);
  // The settings block begins right above the stack.
  ASSERT_EQ(std::string(f.begin() + image + sp, f.begin() + image + sp + 8), "FOLIODOS");
  const uint32_t settings = image + sp;
  EXPECT_EQ(word(f, settings + ds::kOffPageCount), GetParam());
  EXPECT_EQ(word(f, settings + ds::kOffLinkedPageCount), b.source.linked_page_count);
  // The four relocations name the four paragraph words, in order.
  const size_t fields[] = {ds::kOffTextPara, ds::kOffDirectoryPara, ds::kOffLinkPara, ds::kOffHistoryPara};
  for (size_t k = 0; k < 4; ++k) {
    // An entry is an offset word and then a segment word. The segment is 0, so the offset alone
    // has to reach the field inside the settings block.
    EXPECT_EQ(word(f, 0x1C + 4 * k), sp + fields[k]) << k;
    EXPECT_EQ(word(f, 0x1C + 4 * k + 2), 0) << k;
  }
  const uint32_t text = word(f, settings + ds::kOffTextPara) * 16u;
  const uint32_t link = word(f, settings + ds::kOffLinkPara) * 16u;
  const uint32_t directory = word(f, settings + ds::kOffDirectoryPara);
  const uint32_t history = word(f, settings + ds::kOffHistoryPara);
  // Both sides are byte offsets from the start of the load image. Text placed any lower would
  // share memory with the viewer's zeroed data.
  EXPECT_GE(text, uint32_t{word(f, settings + ds::kOffImageEnd)}) << "text above the viewer's .bss";
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + image + text, f.begin() + image + link),
            std::vector<uint8_t>(b.source.text, b.source.text + b.source.text_size));
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + image + link, f.end()),
            std::vector<uint8_t>(b.source.link, b.source.link + b.source.link_size));
  // The directory and the history take no room in the file. They are memory behind the load image,
  // which therefore has to end on a paragraph.
  EXPECT_EQ(directory * 16, f.size() - image) << "the directory begins where the file ends";
  // 1 or 2 pages need 1 paragraph, 3 or 4 need 2, and 85 need 43.
  EXPECT_EQ(history - directory, (GetParam() + 1) / 2u);
  // This is the header's minimum of extra paragraphs: the loader refuses to start the program with
  // less, so the viewer can count on both areas. 85 pages ask for 44.
  EXPECT_EQ(word(f, 0x0A), history - directory + 1) << "directory and one history paragraph";
  EXPECT_EQ(word(f, 0x0C), 0xFFFF);

  DocumentImage back;
  // Pages 3 and 4 give directories of the same size, so the reader needs the text as well to get
  // the exact count back.
  ASSERT_FALSE(open_document(f, back));
  EXPECT_EQ(back.page_count, GetParam());
  EXPECT_EQ(back.linked_page_count, b.source.linked_page_count);
}

INSTANTIATE_TEST_SUITE_P(PageCounts, DosLayoutTest, testing::Values(1, 2, 3, 4, 85));

// Pages of `width` characters a line, so that a few hundred of them pass
// what conventional memory holds.
ImageSpec wide_pages(int n, int width) {
  ImageSpec s;
  for (int p = 1; p <= n; ++p) {
    std::vector<std::string> lines(kLinesPerPage, std::string(static_cast<size_t>(width), 'a' + p % 26));
    s.text += page_text(lines);
  }
  s.page_count = static_cast<uint16_t>(n);
  LinkBlockSpec b;
  b.buttons = {{0, 1, 4, kActionGotoPage, 1}};
  s.blocks.assign(static_cast<size_t>(n / 2), b);
  return s;
}

// Too large for conventional memory: the load image ends with the link
// area, and the text with a directory follows it, for the viewer to read
// into extended memory; the POSIX tools read it back from there.
TEST(DosExecutable, KeepsALargeTextBehindTheLoadImage) {
  std::vector<uint8_t> image_file;
  const Built b = build(wide_pages(500, 78), image_file);
  const std::vector<uint8_t>& f = b.file;
  ASSERT_GT(b.source.text_size, kDosMaxProgramBytes);
  const uint32_t length = word(f, kMzPageCount) * kMzPageSize - (kMzPageSize - word(f, kMzLastPageBytes)) % kMzPageSize;
  ASSERT_LT(length, 0x10000u) << "the load image holds only the viewer and the link area";
  const uint32_t settings = 48 + word(f, 0x10);
  EXPECT_EQ(word(f, settings + ds::kOffTextPara), word(f, settings + ds::kOffLinkPara));
  EXPECT_EQ(get32(f.data() + settings + ds::kOffFarTextSize), b.source.text_size);
  EXPECT_EQ(word(f, settings + ds::kOffDirectoryPara), word(f, settings + ds::kOffHistoryPara))
      << "no directory in conventional memory";
  ASSERT_EQ(f.size(), length + kFarTextHeaderSize + b.source.text_size + 500u * kDirEntrySize);
  EXPECT_EQ(std::string(f.begin() + length, f.begin() + length + 8), "FOLIOTXT");

  DocumentImage back;
  ASSERT_FALSE(open_document(f, back));
  EXPECT_EQ(back.page_count, 500);
  EXPECT_EQ(back.linked_page_count, 250);
  ASSERT_EQ(back.text_size, b.source.text_size);
  EXPECT_TRUE(std::equal(back.text, back.text + back.text_size, b.source.text));
  ASSERT_EQ(back.link_size, b.source.link_size);
  EXPECT_TRUE(std::equal(back.link, back.link + back.link_size, b.source.link));

  // What the viewer would trust is checked: a directory entry, the text's
  // header, the file's length.
  struct Bad {
    const char* name;
    size_t at;  // from the end of the load image
    const char* reason;
  };
  const uint32_t directory = kFarTextHeaderSize + b.source.text_size;
  const Bad bad[] = {
      {"page 3's text start", directory + 2 * kDirEntrySize + kFarDirTextStart, "gives page 3 a place"},
      {"page 300's link block", directory + 299 * kDirEntrySize + kFarDirLinkBlock, "gives page 300 a place"},
      {"the magic", 0, "not laid out as its header says"},
      {"the text size", kFarOffTextSize + 1, "not laid out as its header says"},
  };
  for (const Bad& c : bad) {
    std::vector<uint8_t> g = f;
    g[length + c.at] ^= 0x10;
    std::string error;
    LoadedDocument d;
    EXPECT_FALSE(load_document_bytes(g, "x.exe", d, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
  std::vector<uint8_t> cut(f.begin(), f.end() - 1);
  std::string error;
  LoadedDocument d;
  EXPECT_FALSE(load_document_bytes(cut, "x.exe", d, error));
  EXPECT_NE(error.find("not laid out as its header says"), std::string::npos) << error;
}

// The viewer holds one page's buttons at a time, 255 at most.
TEST(DosExecutable, RefusesAPageWithMoreButtonsThanTheViewerHolds) {
  for (const uint16_t buttons : {255, 256}) {
    std::vector<uint8_t> image_file;
    ImageSpec many = pages(3);
    many.blocks[1].buttons.assign(buttons, {0, 1, 4, kActionGotoPage, 1});
    image_file = write_image(many);
    DocumentImage doc;
    ASSERT_FALSE(open_image_file(image_file, doc));
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_EQ(make_dos_executable({kDosViewer, kDosViewerSize}, doc, out, error), buttons == 255) << buttons;
    if (buttons == 256) {
      EXPECT_EQ(error, "page 2 has 256 buttons; the DOS viewer holds at most 255 a page");
    }
  }
}

TEST(DosExecutable, RefusesAViewerImageWithoutItsSettings) {
  std::vector<uint8_t> image_file;
  DocumentImage doc;
  image_file = write_image(pages(2));
  ASSERT_FALSE(open_image_file(image_file, doc));
  // 64 equal bytes cannot contain the FOLIODOS mark that begins the settings block.
  const std::vector<uint8_t> junk(64, 0x90);
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(make_dos_executable(junk, doc, out, error));
  EXPECT_FALSE(error.empty());
}

// The command line: from a source and from an image, then read back by
// check and unbuild as the image it came from.
TEST(DosExecutable, BuildDosWritesAProgramThatTheToolsOpen) {
  // The process id keeps test runs that go on at the same time out of each other's directory.
  const std::string dir = testing::TempDir() + "/dos_build_" + std::to_string(getpid());
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  const std::string guide = std::string(FOLIO_SOURCE_DIR) + "/docs/guide.txt";
  ASSERT_EQ(test::run_folio("build " + guide + " -o " + dir + "/guide.fol").status, 0);
  const test::CommandResult from_source = test::run_folio("build " + guide + " --dos -o " + dir + "/A.EXE");
  ASSERT_EQ(from_source.status, 0) << from_source.err;
  const test::CommandResult from_image = test::run_folio("build " + dir + "/guide.fol --dos -o " + dir + "/B.EXE");
  ASSERT_EQ(from_image.status, 0) << from_image.err;
  std::string a, b, error;
  ASSERT_TRUE(read_whole_file(dir + "/A.EXE", a, error));
  ASSERT_TRUE(read_whole_file(dir + "/B.EXE", b, error));
  // Going through an image file must lose nothing: both routes have to give the same bytes.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.substr(0, 2), "MZ");
  EXPECT_EQ(test::run_folio("check " + dir + "/A.EXE").status, 0);
  const test::CommandResult src_exe = test::run_folio("unbuild " + dir + "/A.EXE -o -");
  const test::CommandResult src_fol = test::run_folio("unbuild " + dir + "/guide.fol -o -");
  ASSERT_EQ(src_exe.status, 0) << src_exe.err;
  // The same source but for the first comment line, which names the file.
  EXPECT_EQ(src_exe.out.substr(src_exe.out.find('\n')), src_fol.out.substr(src_fol.out.find('\n')));
  // --dos and --exe name two different kinds of output, so asking for both is refused with status
  // 2.
  const test::CommandResult both = test::run_folio("build " + guide + " --dos --exe -o " + dir + "/C.EXE");
  EXPECT_EQ(both.status, 2);
  const test::CommandResult bad = test::run_folio("build /dev/null --dos -o " + dir + "/D.EXE");
  EXPECT_NE(bad.status, 0);
  // test -e exits with 0 when the file exists, so a nonzero result shows that the failed build
  // left no output.
  EXPECT_NE(std::system(("test -e " + dir + "/D.EXE").c_str()), 0) << "nothing written";
  std::system(("rm -rf " + dir).c_str());
}

// A document too large for conventional memory: check, unbuild and the
// viewer open the program as the image it came from.
TEST(DosExecutable, TheToolsOpenAProgramWithItsTextBehindTheLoadImage) {
  const std::string dir = testing::TempDir() + "/dos_build_large_" + std::to_string(getpid());
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  std::string error;
  ASSERT_TRUE(write_file_atomically(dir + "/big.fol", write_image(wide_pages(500, 78)), error)) << error;
  const test::CommandResult built = test::run_folio("build " + dir + "/big.fol --dos -o " + dir + "/BIG.EXE");
  ASSERT_EQ(built.status, 0) << built.err;
  const test::CommandResult checked = test::run_folio("check " + dir + "/BIG.EXE");
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  const test::CommandResult src_exe = test::run_folio("unbuild " + dir + "/BIG.EXE -o -");
  const test::CommandResult src_fol = test::run_folio("unbuild " + dir + "/big.fol -o -");
  ASSERT_EQ(src_exe.status, 0) << src_exe.err;
  EXPECT_EQ(src_exe.out.substr(src_exe.out.find('\n')), src_fol.out.substr(src_fol.out.find('\n')));
  const std::string keys = " --text --keys 'PgDn End Enter F3 \"zz\" Enter'";
  const test::CommandResult shown_exe = test::run_folio("play " + dir + "/BIG.EXE" + keys);
  const test::CommandResult shown_fol = test::run_folio("play " + dir + "/big.fol" + keys);
  ASSERT_EQ(shown_exe.status, 0) << shown_exe.err;
  EXPECT_EQ(shown_exe.out, shown_fol.out);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace folio
