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
  EXPECT_EQ(length, f.size());
  EXPECT_EQ(word(f, kMzHeaderParas), 3);
  EXPECT_EQ(word(f, kMzRelocCount), 4);
  const uint32_t image = 48;
  const uint32_t sp = word(f, 0x10);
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
    EXPECT_EQ(word(f, 0x1C + 4 * k), sp + fields[k]) << k;
    EXPECT_EQ(word(f, 0x1C + 4 * k + 2), 0) << k;
  }
  const uint32_t text = word(f, settings + ds::kOffTextPara) * 16u;
  const uint32_t link = word(f, settings + ds::kOffLinkPara) * 16u;
  const uint32_t directory = word(f, settings + ds::kOffDirectoryPara);
  const uint32_t history = word(f, settings + ds::kOffHistoryPara);
  EXPECT_GE(text, uint32_t{word(f, settings + ds::kOffImageEnd)}) << "text above the viewer's .bss";
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + image + text, f.begin() + image + link),
            std::vector<uint8_t>(b.source.text, b.source.text + b.source.text_size));
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + image + link, f.end()),
            std::vector<uint8_t>(b.source.link, b.source.link + b.source.link_size));
  EXPECT_EQ(directory * 16, f.size() - image) << "the directory begins where the file ends";
  EXPECT_EQ(history - directory, (GetParam() + 1) / 2u);
  EXPECT_EQ(word(f, 0x0A), history - directory + 1) << "directory and one history paragraph";
  EXPECT_EQ(word(f, 0x0C), 0xFFFF);

  DocumentImage back;
  ASSERT_FALSE(open_document(f, back));
  EXPECT_EQ(back.page_count, GetParam());
  EXPECT_EQ(back.linked_page_count, b.source.linked_page_count);
}

INSTANTIATE_TEST_SUITE_P(PageCounts, DosLayoutTest, testing::Values(1, 2, 3, 4, 85));

TEST(DosExecutable, RefusesADocumentThatDosCannotHold) {
  std::vector<uint8_t> image_file;
  ImageSpec big = pages(1);
  for (int p = 0; p < 330; ++p) big.text += page_text({std::string(79, 'x'), std::string(79, 'y')} );
  big.text += std::string(700 * 1024, 'z');  // a long last line
  big.page_count = 331;
  image_file = write_image(big);
  DocumentImage doc;
  ASSERT_FALSE(open_image_file(image_file, doc));
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(make_dos_executable({kDosViewer, kDosViewerSize}, doc, out, error));
  EXPECT_NE(error.find("too large for MS-DOS"), std::string::npos) << error;
}

TEST(DosExecutable, RefusesAViewerImageWithoutItsSettings) {
  std::vector<uint8_t> image_file;
  DocumentImage doc;
  image_file = write_image(pages(2));
  ASSERT_FALSE(open_image_file(image_file, doc));
  const std::vector<uint8_t> junk(64, 0x90);
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(make_dos_executable(junk, doc, out, error));
  EXPECT_FALSE(error.empty());
}

// The command line: from a source and from an image, then read back by
// check and unbuild as the image it came from.
TEST(DosExecutable, BuildDosWritesAProgramThatTheToolsOpen) {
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
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.substr(0, 2), "MZ");
  EXPECT_EQ(test::run_folio("check " + dir + "/A.EXE").status, 0);
  const test::CommandResult src_exe = test::run_folio("unbuild " + dir + "/A.EXE -o -");
  const test::CommandResult src_fol = test::run_folio("unbuild " + dir + "/guide.fol -o -");
  ASSERT_EQ(src_exe.status, 0) << src_exe.err;
  // The same source but for the first comment line, which names the file.
  EXPECT_EQ(src_exe.out.substr(src_exe.out.find('\n')), src_fol.out.substr(src_fol.out.find('\n')));
  const test::CommandResult both = test::run_folio("build " + guide + " --dos --exe -o " + dir + "/C.EXE");
  EXPECT_EQ(both.status, 2);
  const test::CommandResult bad = test::run_folio("build /dev/null --dos -o " + dir + "/D.EXE");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(std::system(("test -e " + dir + "/D.EXE").c_str()), 0) << "nothing written";
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace folio
