// Documents carried by executables: MS-DOS MZ files that hold the areas in
// their load image, and folio programs with an image appended behind them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>
#include <tuple>

#include "doc/elf_format.h"
#include "doc/executable.h"
#include "host/document/document_file.h"
#include "support/play.h"
#include "support/scratch.h"
#include "packagers/executable_writer.h"
#include "compiler/image_writer.h"

namespace folio {
namespace {

using test::numbered_document;
using test::PrintTo;

// Overwrites two bytes in place. Nothing here grows the buffer or checks the range, so b must
// already reach pos + 1.
void set16(std::vector<uint8_t>& b, size_t pos, uint16_t v) { format::put16(b.data() + pos, v); }

// --- A small MZ writer -----------------------------------------------------
// Lays an image file's two areas out as a DOS viewer's executable does: a
// 48-byte header with 4 relocation entries, a 256-byte stack, a code segment
// holding the four area words, the text area, the link area to the end.

enum Area { kText, kDirectory, kLink, kHistory };

// The defaults give a file that opens. A table row changes single fields to move, shorten or
// miscount one thing while the rest stays consistent.
struct MzLayout {
  // The areas that relocation entries 1 to 4 name.
  std::array<int, 4> entries = {kText, kDirectory, kLink, kHistory};
  // Changing it alters the header's count and nothing else: write_mz still lays down four entries,
  // so a count of 3 leaves a fourth one in place that the header does not announce.
  uint16_t relocs = 4;        // the header's count
  // A negative value asks for the computed size. Zero is a real setting, which makes the directory
  // and history words equal.
  int directory_paras = -1;   // by default what the pages need
  // Must not exceed the size of the link area, since write_mz subtracts it unsigned. The directory
  // and history words still count from the uncut end.
  uint32_t cut = 0;           // bytes dropped from the end of the link area
  std::string behind;         // bytes behind the load image, outside it
};

// The offsets let a test damage or check one exact spot without repeating the layout arithmetic.
// They count from the start of the file, MZ header included.
struct MzFile {
  std::vector<uint8_t> bytes;
  uint32_t text_offset = 0;  // file offsets of the areas
  uint32_t link_offset = 0;
  // Indexed by Area, not by the position of the relocation entry that names the word, so a
  // shuffled table does not change where a test finds the text word.
  uint32_t word_offset[4] = {};  // file offsets of the four area words
};

constexpr uint32_t kHeader = 48;
// The 256 bytes in front of it are the stack, which starts at image offset 0.
constexpr uint32_t kCode = 256;  // image offset of the code segment (paragraph 0x10)

// Takes a finished image file, whose 32-byte header gives the page count at 10, the text size at
// 16 and the link size at 20, and moves its two areas into an MZ load image. The directory and
// history areas get words but no bytes in the file, as they lie in memory behind the load image.
MzFile write_mz(const std::vector<uint8_t>& image_file, const MzLayout& o = {}) {
  const uint32_t text_size = format::get32(&image_file[16]);
  const uint32_t link_size = format::get32(&image_file[20]);
  const uint16_t pages = format::get16(&image_file[10]);
  // The code segment takes 64 bytes, of which the four area words fill the first 8. Being a
  // multiple of 16, it lets the text area start on a paragraph.
  const uint32_t text_at = kCode + 64;
  const uint32_t link_at = text_at + text_size;
  const uint32_t image_size = link_at + link_size - o.cut;
  // A directory entry takes 8 bytes, rounded up to whole paragraphs: 3 pages need 24 bytes and so
  // 2 paragraphs, 4 pages fill the same 2 exactly, and 5 pages need 3. The size of the directory
  // alone therefore leaves two page counts possible.
  const uint32_t d = o.directory_paras >= 0 ? static_cast<uint32_t>(o.directory_paras)
                                            : (pages * 8 + 15) / 16;
  // Counts from the link area before o.cut is taken off, so that a shortened file keeps the words
  // of the full one.
  const uint32_t dir_para = (link_at + link_size) / 16;
  // The words are paragraph numbers, and the division drops a remainder, so the text size has to
  // be a multiple of 16. With 1920 bytes of text, 32 of links and 3 pages: text at 320 / 16 = 20,
  // links at 2240 / 16 = 140, directory at 2272 / 16 = 142, history at 144.
  const uint16_t words[4] = {static_cast<uint16_t>(text_at / 16), static_cast<uint16_t>(dir_para),
                             static_cast<uint16_t>(link_at / 16), static_cast<uint16_t>(dir_para + d)};

  MzFile f;
  std::vector<uint8_t>& b = f.bytes;
  b.assign(kHeader + image_size, 0);
  const uint32_t length = kHeader + image_size;
  b[0] = 'M';
  b[1] = 'Z';
  // MZ stores the length as the bytes used in the last 512-byte page and the number of pages,
  // counting a partial one. A length of 1000 gives 488 and 2; a length of 1024 gives 0 and 2,
  // where 0 means that the last page is full.
  set16(b, 2, static_cast<uint16_t>(length % 512));
  set16(b, 4, static_cast<uint16_t>((length + 511) / 512));
  set16(b, 6, o.relocs);
  set16(b, 8, kHeader / 16);
  // The extra memory that the loader must provide behind the image, in paragraphs: the directory
  // and one more for the history area.
  set16(b, 10, static_cast<uint16_t>(d + 1));
  set16(b, 12, 0xFFFF);
  set16(b, 16, 0x100);  // stack pointer at the top of the stack
  set16(b, 22, 0x10);   // code segment
  // The table starts at 28, and its four entries of 4 bytes end at 44, inside the 48-byte header.
  set16(b, 24, 0x1C);   // relocation table
  // Entry k names the word of area o.entries[k], while the word itself stays at its area's fixed
  // place. Entries must therefore list each area once, or a word would stay zero and its
  // word_offset unset.
  for (int k = 0; k < 4; ++k) {
    const int area = o.entries[static_cast<size_t>(k)];
    set16(b, 0x1C + 4 * k, static_cast<uint16_t>(2 * area));  // offset in the code segment
    set16(b, 0x1C + 4 * k + 2, 0x10);                          // segment
    f.word_offset[area] = kHeader + kCode + 2 * static_cast<uint32_t>(area);
    set16(b, f.word_offset[area], words[area]);
  }
  std::memcpy(&b[kHeader + text_at], &image_file[32], text_size);
  std::memcpy(&b[kHeader + link_at], &image_file[32 + text_size], link_size - o.cut);
  // Added after the length went into the header, so these bytes stay outside the load image by the
  // header's own account.
  b.insert(b.end(), o.behind.begin(), o.behind.end());
  f.text_offset = kHeader + text_at;
  f.link_offset = kHeader + link_at;
  return f;
}

// Gives an empty string when the bytes open, so one comparison can check either for success or for
// an exact message.
std::string error_of(const std::vector<uint8_t>& bytes) {
  DocumentImage img;
  const ImageError e = open_document(bytes, img);
  return e ? describe(e) : "";
}

// The areas that an image file holds, for comparing with what a carrier gave.
struct Areas {
  // Copies, because a DocumentImage points into the buffer it was opened from. The values can be
  // compared after that buffer has gone or the image has been reused.
  std::string text, link;
  uint16_t pages, linked;
  bool operator==(const Areas&) const = default;
};
Areas areas_of(const DocumentImage& img) {
  return {std::string(reinterpret_cast<const char*>(img.text), img.text_size),
          std::string(reinterpret_cast<const char*>(img.link), img.link_size), img.page_count,
          img.linked_page_count};
}
// The expected side of the comparisons goes through open_image_file, not open_document, so it does
// not depend on the detection of carriers. A failure is recorded here but does not stop the
// calling test.
Areas areas_of(const std::vector<uint8_t>& image_file) {
  DocumentImage img;
  EXPECT_FALSE(open_image_file(image_file, img));
  return areas_of(img);
}

// --- MZ files that open ------------------------------------------------------

// Layouts for the tables.
const MzLayout plain;
// Takes a plain function pointer, so the lambdas passed in must not capture anything.
MzLayout with(void (*edit)(MzLayout&)) {
  MzLayout l;
  edit(l);
  return l;
}
// Entry 1 names the history word here and entry 3 the text word, so a reader cannot take the order
// of entries for the order of areas. The tables below copy these layouts while they are
// initialised, so the layouts must stay defined above them.
const MzLayout shuffled = with([](MzLayout& l) { l.entries = {kHistory, kLink, kText, kDirectory}; });
const MzLayout even = with([](MzLayout& l) { l.entries = {kLink, kHistory, kDirectory, kText}; });

struct GoodMz {
  const char* name;
  int pages;
  int linked;
  MzLayout layout;
  std::string text_filler;  // more bytes behind the trailing lines
};

// The page counts matter because 3 and 4 pages both give a 2-paragraph directory, so both the odd
// and the even count have to come out right. In the large case 85 pages take 680 bytes, which
// round up to 43 paragraphs.
const GoodMz kGoodMz[] = {
    {"areas in order", 3, 2, plain, ""},
    {"entries shuffled", 3, 2, shuffled, ""},
    {"even page count", 4, 4, even, ""},
    {"extra line ends in the filler", 3, 3, plain, "\n\n\n"},
    {"shape of the carried document", 85, 74, plain, ""},
    {"bytes behind the load image", 2, 1,
     with([](MzLayout& l) { l.behind = std::string(700, '\n'); }), ""},
};


class GoodMzTest : public testing::TestWithParam<GoodMz> {};

TEST_P(GoodMzTest, OpensWithTheAreasAndCountsOfItsImage) {
  const GoodMz& c = GetParam();
  ImageSpec spec = numbered_document(c.pages, {}, c.linked);
  // An empty filler in the row means that the document keeps its own, not that it has none.
  if (!c.text_filler.empty()) spec.text_filler = c.text_filler;
  const std::vector<uint8_t> image_file = write_image(spec);
  const MzFile mz = write_mz(image_file, c.layout);
  DocumentImage img;
  ASSERT_FALSE(open_document(mz.bytes, img)) << error_of(mz.bytes);
  EXPECT_EQ(areas_of(img), areas_of(image_file));
  // Compares addresses, not contents: the opened image must view the text inside the caller's
  // buffer. The buffer therefore has to outlive the image.
  EXPECT_EQ(img.text, mz.bytes.data() + mz.text_offset);
}

INSTANTIATE_TEST_SUITE_P(Mz, GoodMzTest, testing::ValuesIn(kGoodMz), [](const auto& param_info) {
  std::string n = param_info.param.name;
  // gtest accepts letters, digits and underscores in a test name, so "areas in order" becomes
  // areas_in_order. Two row names must not become equal this way. The cast is needed because
  // isalnum is undefined for negative char values.
  for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

TEST(Mz, LinkAreaRunsToTheEndOfTheFileOffAParagraph) {
  // One linked page: the link area is 24 bytes and 8 bytes of filler, which
  // the file leaves out.
  const std::vector<uint8_t> image_file = write_image(numbered_document(1));
  // The directory word still names the paragraph where the full 32 bytes would end, 8 bytes past
  // the end of this file. The link size must come from what the file holds, not from that word.
  const MzFile mz = write_mz(image_file, with([](MzLayout& l) { l.cut = 8; }));
  DocumentImage img;
  ASSERT_FALSE(open_document(mz.bytes, img)) << error_of(mz.bytes);
  EXPECT_EQ(img.link_size, 24u);
  EXPECT_EQ(img.page_count, 1);
}

TEST(Mz, ViewerShowsItAsTheImageFile) {
  // A button to a page beyond the linked ones, a window onto it, and page
  // turning.
  ImageSpec spec = numbered_document(3, {}, 2);
  // Lets page 1 turn to the next page, which the PgDn in the third script relies on.
  spec.blocks[0].scroll_flags = format::kScrollNext;
  spec.blocks[0].buttons = {{at(5, 0), 1, 5, format::kActionGotoPage, 3},
                            {at(6, 0), 1, 5, format::kActionWindow, 1}};
  spec.actions = {window_record(3, 0, 2, 3, 20, 0x30, at(10, 10))};
  const std::vector<uint8_t> image_file = write_image(spec);
  const std::vector<uint8_t> mz = write_mz(image_file, shuffled).bytes;
  // Each script runs on both carriers of the same document, and the screen and current page must
  // agree. The shuffled layout also puts the reading of the relocation entries under test.
  for (const char* script : {"", "Enter", "Enter Esc PgDn", "Down Enter"}) {
    test::Play from_image(image_file, script);
    test::Play from_mz(mz, script);
    ASSERT_TRUE(from_mz.ok());
    EXPECT_EQ(from_mz.screen(), from_image.screen()) << script;
    EXPECT_EQ(from_mz.state().current_page, from_image.state().current_page);
  }
  // Agreement alone would also hold if neither viewer reacted to the keys, so these three checks
  // pin what the scripts reach: page 3 by the button, page 2 after coming back and turning, and
  // the window's text on row 10.
  EXPECT_EQ(test::Play(mz, "Enter").row(0).rfind("p3 l0", 0), 0u);
  EXPECT_EQ(test::Play(mz, "Enter Esc PgDn").row(0).rfind("p2 l0", 0), 0u);
  EXPECT_NE(test::Play(mz, "Down Enter").row(10).find("3 l2"), std::string::npos);
}

// --- MZ files that do not fit ------------------------------------------------

struct BadMz {
  const char* name;
  MzLayout layout;
  // Runs on the finished file and may use its recorded offsets; null when the layout alone makes
  // the file bad.
  void (*mutate)(MzFile&);
  const char* message;  // a part of the error
};

// In a good file two words point into the file, text and link, while directory and history point
// behind it. Setting the history word to 1 makes three, and moving the text word to 0xF000 leaves
// one. A 3-paragraph directory has 48 bytes, room for 5 or 6 entries, hence the two page counts in
// that message. Giving the link word the value of the text word leaves 0 bytes of text between
// them. Cutting 20 of the 32 link bytes leaves 12, less than the 16-byte link header.
const BadMz kBadMz[] = {
    {"no relocation entries", with([](MzLayout& l) { l.relocs = 0; }), nullptr,
     "carries no document: 0 relocation entries, not the 4"},
    {"three relocation entries", with([](MzLayout& l) { l.relocs = 3; }), nullptr, "3 relocation entries"},
    {"shorter than its header says", plain, [](MzFile& f) { f.bytes.pop_back(); },
     "shorter than the"},
    {"fixed header cut", plain, [](MzFile& f) { f.bytes.resize(20); }, "header does not fit"},
    {"header larger than the file", plain, [](MzFile& f) { set16(f.bytes, 8, 0xFFFF); },
     "header does not fit"},
    {"relocation outside the image", plain, [](MzFile& f) { set16(f.bytes, 0x1C + 4 + 2, 0xF000); },
     "relocation entry 2 names a word outside the load image"},
    {"three areas inside the file", {},
     [](MzFile& f) { set16(f.bytes, f.word_offset[kHistory], 0x0001); },
     "point 3 times into the file"},
    {"one area inside the file", {},
     [](MzFile& f) { set16(f.bytes, f.word_offset[kText], 0xF000); }, "point 1 times"},
    {"no room for the directory", with([](MzLayout& l) { l.directory_paras = 0; }), nullptr,
     "the page directory has no room"},
    {"directory too large for the text", with([](MzLayout& l) { l.directory_paras = 3; }), nullptr,
     "119 line ends, too few for the 5 or 6 pages of a 3-paragraph page directory"},
    {"text and link areas swapped into one", {},
     [](MzFile& f) { set16(f.bytes, f.word_offset[kLink], format::get16(&f.bytes[f.word_offset[kText]])); },
     "text behind the load image (0 bytes) is not laid out as its header says"},
    {"link header cut", with([](MzLayout& l) { l.cut = 20; }), nullptr, "shorter than its 16-byte header"},
};


class BadMzTest : public testing::TestWithParam<BadMz> {};

TEST_P(BadMzTest, IsRefusedWithItsReason) {
  // 3 pages, 2 linked: a link area of 32 bytes.
  MzFile f = write_mz(write_image(numbered_document(3, {}, 2)), GetParam().layout);
  if (GetParam().mutate != nullptr) GetParam().mutate(f);
  const std::string error = error_of(f.bytes);
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << "got: " << error;
}

INSTANTIATE_TEST_SUITE_P(Mz, BadMzTest, testing::ValuesIn(kBadMz), [](const auto& param_info) {
  std::string n = param_info.param.name;
  for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

TEST(Mz, ErrorsInsideTheAreasGiveOffsetsInTheFile) {
  MzFile f = write_mz(write_image(numbered_document(3, {}, 2)));
  // Page 2's link block claims 9 buttons; it starts behind the header and
  // page 1's block.
  set16(f.bytes, f.link_offset + 16 + 8, 9);
  // The block starts at link offset 16 + 8 = 24. The reported offset adds the area's place in the
  // file, so it can be looked up directly in the MZ file.
  EXPECT_EQ(error_of(f.bytes), "the link block of page 2 runs past the link area (at offset " +
                                   std::to_string(f.link_offset + 24) + ")");
  f = write_mz(write_image(numbered_document(3, {}, 2)));
  // The document has 3 pages, so a count of 4 is one more than it can link.
  set16(f.bytes, f.link_offset, 4);  // the header's copy of linked_page_count
  EXPECT_EQ(error_of(f.bytes), "4 linked pages is more than the page count (at offset " +
                                   std::to_string(f.link_offset) + ")");
}

// --- Images appended behind a program ----------------------------------------

std::vector<uint8_t> carried(const std::string& program, const std::vector<uint8_t>& image) {
  // The result is program, image, then a 16-byte trailer: the image's offset, its size, both 4
  // bytes with the lowest first, and the 8-byte magic. The tests below rely on this when they
  // patch the offset at 16 and the size at 12 bytes from the end.
  std::vector<uint8_t> b(program.begin(), program.end());
  b.insert(b.end(), image.begin(), image.end());
  const auto offset = static_cast<uint32_t>(program.size());
  const auto size = static_cast<uint32_t>(image.size());
  for (uint32_t v : {offset, size}) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  b.insert(b.end(), format::kTrailerMagic, format::kTrailerMagic + 8);
  return b;
}

TEST(Trailer, ImageBehindAProgramOpens) {
  const std::vector<uint8_t> image_file = write_image(numbered_document(2));
  DocumentImage img;
  // The literal is split because a hex escape takes in all hex digits that follow, and the E of
  // ELF is one. The bytes start like an ELF file but hold no section table, so the trailer has to
  // lead to the image.
  const std::vector<uint8_t> b = carried("\x7f" "ELF some program", image_file);
  ASSERT_FALSE(open_document(b, img)) << error_of(b);
  EXPECT_EQ(areas_of(img), areas_of(image_file));
  // An MZ document may be carried as well.
  const std::vector<uint8_t> mz = carried("prog", write_mz(image_file).bytes);
  ASSERT_FALSE(open_document(mz, img)) << error_of(mz);
  EXPECT_EQ(areas_of(img), areas_of(image_file));
}

TEST(Trailer, RefusalsSayWhatIsWrong) {
  const std::vector<uint8_t> image_file = write_image(numbered_document(2));
  std::vector<uint8_t> b = carried("program", image_file);
  // The program is 7 bytes long, so the offset becomes 8 and offset plus size ends one byte inside
  // the trailer.
  b[b.size() - 16] += 1;  // offset one byte too far
  EXPECT_EQ(error_of(b),
            "the trailer places the carried document at offset 8, which does not end where the "
            "trailer begins");
  b = carried("program", image_file);
  b[b.size() - 12] = 0xFF;  // size beyond the file
  EXPECT_NE(error_of(b).find("the trailer places"), std::string::npos);
  // A fault inside the carried image is placed in the whole file.
  std::vector<uint8_t> bad = image_file;
  // Raises the count of action records at byte 6 of the link header without adding a record.
  set16(bad, 32 + format::get32(&bad[16]) + 6, 1);  // one action record, none there
  b = carried("program", bad);
  // The offset is the sum of the 7 program bytes, the 32-byte image header, the text, and 32 bytes
  // of link area: its 16-byte header and two page blocks of 8. That is where the first record
  // would begin.
  EXPECT_EQ(error_of(b), "action record 1 runs past the link area (at offset " +
                             std::to_string(7 + 32 + format::get32(&bad[16]) + 32) + ")");
}

TEST(Trailer, ImageFileEndingInTheMagicIsStillAnImageFile) {
  ImageSpec s = numbered_document(1);  // 24 bytes of link area before filler
  // The 24 bytes of links and these 8 make up 32, so the magic becomes the last thing in the file,
  // just where a trailer has it.
  s.link_filler = std::string(reinterpret_cast<const char*>(format::kTrailerMagic), 8);
  const std::vector<uint8_t> b = write_image(s);
  // Makes sure that the test still sets up the clash: the bytes look like a carrier from the end,
  // yet must open as the image file they are from the start.
  ASSERT_TRUE(has_trailer(b));
  EXPECT_EQ(error_of(b), "");
}

// --- Single-file executables, end to end ---------------------------------------

using test::fresh_dir;

// Runs a shell command; its standard output and error, and its exit status.
std::pair<std::string, int> run(const std::string& cmd) {
  // In a chain such as "cd dir && program" the redirection binds to the last command, so it is the
  // program's error output that joins the result.
  std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  // The status is -1 when the shell did not exit by itself, so it cannot be confused with an exit
  // code.
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// One page without buttons, with the title on the first row, so that a test can tell which
// document a program shows by the start of its text output.
std::vector<uint8_t> titled(const std::string& title) {
  ImageSpec s;
  s.text = page_text({title, "", "  a single-file document"});
  s.page_count = 1;
  s.blocks = {{}};
  return write_image(s);
}

TEST(SingleFile, OpensItsOwnDocumentFromAnotherDirectory) {
  const std::string dir = fresh_dir("single_file");
  const std::string elsewhere = fresh_dir("elsewhere");
  const std::string exe = dir + "/guide";
  std::string error;
  ASSERT_TRUE(write_executable(FOLIO_BINARY, titled("Mon propre document"), exe, error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  // The written file must be executable for owner, group and others, since the commands below run
  // it directly.
  EXPECT_EQ(st.st_mode & 0111, 0111u);

  // The working directory holds no document, so the program has to find its own file by another
  // way than the current folder. The path in exe must stay valid after the cd.
  auto [out, status] = run("cd '" + elsewhere + "' && '" + exe + "' play --text");
  EXPECT_EQ(status, 0) << out;
  // The title has 19 characters, and 61 blanks fill the row up to 80 columns.
  EXPECT_EQ(out.substr(0, out.find('\n')), "Mon propre document" + std::string(61, ' '));

  // Any folio opens it as a document too.
  std::tie(out, status) = run("'" FOLIO_BINARY "' play --text '" + exe + "'");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.rfind("Mon propre document", 0), 0u) << out;

  // Written from a program that carries one, it carries only the new one.
  const std::string second = dir + "/second";
  ASSERT_TRUE(write_executable(exe, titled("Un autre"), second, error)) << error;
  std::tie(out, status) = run("cd '" + elsewhere + "' && '" + second + "' play --text");
  EXPECT_EQ(out.rfind("Un autre  ", 0), 0u) << out;
  struct stat a {}, b {};
  ASSERT_EQ(::stat(exe.c_str(), &a), 0);
  ASSERT_EQ(::stat(second.c_str(), &b), 0);
  // The two programs may differ by the difference of their images and nothing more. Had the first
  // document stayed inside, the second program would be larger by about a whole image.
  EXPECT_EQ(b.st_size - a.st_size,
            static_cast<off_t>(titled("Un autre").size()) -
                static_cast<off_t>(titled("Mon propre document").size()));
}

TEST(SingleFile, BuildWritesOneFromASource) {
  const std::string dir = fresh_dir("build_exe");
  const std::string elsewhere = fresh_dir("build_exe_elsewhere");
  // The stream is a temporary that closes at the end of the statement, so the source is completely
  // on disk before the command reads it.
  std::ofstream(dir + "/livre.txt") << "page une\n|Écrit par folio build --exe\n";
  auto [out, status] = run("'" FOLIO_BINARY "' build '" + dir + "/livre.txt' --exe -o '" + dir +
                           "/livre.run'");
  ASSERT_EQ(status, 0) << out;
  std::tie(out, status) = run("cd '" + elsewhere + "' && '" + dir + "/livre.run' play --text");
  // The two blanks at the end show that the title stops there and is not the start of a longer
  // line.
  EXPECT_EQ(out.rfind("Écrit par folio build --exe  ", 0), 0u) << out;
  // Without -o the program is named after the source.
  std::tie(out, status) = run("cd '" + dir + "' && '" FOLIO_BINARY "' build livre.txt --exe");
  ASSERT_EQ(status, 0) << out;
  std::tie(out, status) = run("cd '" + elsewhere + "' && '" + dir + "/livre' play --text");
  EXPECT_EQ(out.rfind("Écrit par folio build --exe  ", 0), 0u) << out;
  // A source with errors writes nothing.
  std::ofstream(dir + "/faux.txt") << "page une\nbutton z quit\n";
  std::tie(out, status) = run("'" FOLIO_BINARY "' build '" + dir + "/faux.txt' --exe");
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(run("ls '" + dir + "'").first.find("faux.txt\nlivre\nlivre.run\nlivre.txt\n"),
            std::string::npos);
}

// The first line of what a program shows as its own document, run from
// another folder.
std::string own_title(const std::string& program) {
  const std::string out = run("cd / && '" + program + "' play --text").first;
  // Cuts at the first blank or line end, so it suits titles of one word. The exit status is
  // dropped; if the program fails, the first word of its message comes back and does not match the
  // title.
  return out.substr(0, out.find_first_of(" \n"));
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // The stream buffer iterator reads raw bytes, white space included, up to the end. A file that
  // cannot be opened gives an empty vector.
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(SingleFile, DocumentSurvivesStripAndObjcopy) {
  const std::string dir = fresh_dir("stripped");
  const std::string exe = dir + "/livre";
  std::string error;
  ASSERT_TRUE(write_executable(FOLIO_BINARY, titled("Survivant"), exe, error)) << error;
  // F stands for the file to work on and is replaced by the quoted path of a fresh copy, so each
  // tool starts from the same unstripped program.
  const char* const tools[] = {
      "strip F",
      "strip --strip-all F",
      "strip --strip-unneeded F",
      "objcopy --strip-debug F",
      "objcopy --remove-section .comment F",
      "objcopy --add-section .extra=/etc/hostname F",
      "strip F && objcopy --strip-all F",
  };
  for (const char* tool : tools) {
    SCOPED_TRACE(tool);
    const std::string copy = dir + "/copy";
    std::string cmd = std::string("cp '") + exe + "' '" + copy + "' && " + tool;
    // Replaces each F, as the last tool line has two. The search starts over from the front every
    // time, so the paths must not contain a blank followed by a capital F, or it would find that
    // again without end.
    for (size_t at; (at = cmd.find(" F")) != std::string::npos;) cmd.replace(at, 2, " '" + copy + "'");
    auto [out, status] = run(cmd);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(own_title(copy), "Survivant");
    std::tie(out, status) = run("'" FOLIO_BINARY "' play --text '" + copy + "'");
    EXPECT_EQ(out.rfind("Survivant  ", 0), 0u) << out;
  }
  // A stripped one writes others as small as itself, each with only its
  // own document, however often it is done.
  ASSERT_EQ(run("strip -o '" + dir + "/small' '" + exe + "'").second, 0);
  ASSERT_TRUE(write_executable(dir + "/small", titled("Second"), dir + "/second", error)) << error;
  ASSERT_TRUE(write_executable(dir + "/second", titled("Second"), dir + "/third", error)) << error;
  EXPECT_EQ(own_title(dir + "/second"), "Second");
  EXPECT_EQ(own_title(dir + "/third"), "Second");
  struct stat small {}, second {}, third {};
  ASSERT_EQ(::stat((dir + "/small").c_str(), &small), 0);
  ASSERT_EQ(::stat((dir + "/second").c_str(), &second), 0);
  ASSERT_EQ(::stat((dir + "/third").c_str(), &third), 0);
  // Allows for the difference between the two documents and less than 4096 bytes of other growth.
  EXPECT_LT(second.st_size - small.st_size, 4096);
  // Both carry the same document, so one more round of writing must add nothing at all.
  EXPECT_EQ(third.st_size, second.st_size);
  // Removed on purpose, the document is gone and the built-in one shows.
  ASSERT_EQ(run("objcopy --remove-section " + std::string(elf::kCarriedSection) + " '" + dir +
                "/second' '" + dir + "/bare'").second, 0);
  LoadedDocument bare, builtin;
  const std::span<const uint8_t> bytes(kBuiltinDocument, kBuiltinDocumentSize);
  // Without its section the program carries nothing, and the bytes passed in as the default are
  // loaded. The other document is loaded straight from those bytes for comparison.
  ASSERT_TRUE(load_default_document(dir + "/bare", bytes, bare, error)) << error;
  ASSERT_TRUE(load_document_bytes({bytes.begin(), bytes.end()}, "x", builtin, error));
  EXPECT_EQ(areas_of(bare.image), areas_of(builtin.image));
}

// A development build's program is mostly debug information and symbols,
// which running never reads: a single-file document carries the viewer as
// the installed program is, as small as a stripped copy with the image.
// A section loaded after those keeps them, so that no section moves.
TEST(SingleFile, CarriesTheViewerWithoutWhatRunningNeverReads) {
  const std::string dir = fresh_dir("lean");
  ASSERT_EQ(run("strip -o '" + dir + "/stripped' '" FOLIO_BINARY "'").second, 0);
  ASSERT_EQ(run("objcopy --add-section .late=/etc/hostname --set-section-flags .late=alloc,readonly '"
                FOLIO_BINARY "' '" + dir + "/late'").second, 0);
  struct stat stripped {}, late {};
  ASSERT_EQ(::stat((dir + "/stripped").c_str(), &stripped), 0);
  ASSERT_EQ(::stat((dir + "/late").c_str(), &late), 0);
  const std::vector<uint8_t> image = titled("Leger");
  // The tested program may have been built without debug information, so what the .late case
  // should keep is taken from the program itself.
  const bool debug = run("readelf -S -W '" FOLIO_BINARY "'").first.find(".debug_info") != std::string::npos;
  struct Case {
    std::string program;
    // The program's stripped size, or its full size where nothing may be dropped, plus the image
    // and 4096 bytes for the tables and padding that the new section brings.
    off_t at_most;
    bool debug;  // whether the debug information stays
  };
  const Case cases[] = {
      {FOLIO_BINARY, stripped.st_size + static_cast<off_t>(image.size()) + 4096, false},
      {dir + "/stripped", stripped.st_size + static_cast<off_t>(image.size()) + 4096, false},
      {dir + "/late", late.st_size + static_cast<off_t>(image.size()) + 4096, debug},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string exe = dir + "/written";
    std::string error;
    ASSERT_TRUE(write_executable(c.program, image, exe, error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    EXPECT_LE(st.st_size, c.at_most);
    auto [sections, status] = run("readelf -S -W '" + exe + "'");
    ASSERT_EQ(status, 0) << sections;
    // The output includes readelf's error stream, so a complaint about a damaged table shows up
    // here even when the exit status is 0.
    EXPECT_EQ(sections.find("Warning"), std::string::npos) << sections;
    // The dynamic loader needs this symbol table at run time, unlike the symbols that strip
    // removes, so a lean copy must still have it.
    EXPECT_NE(sections.find(".dynsym"), std::string::npos) << sections;
    EXPECT_NE(sections.find(elf::kCarriedSection), std::string::npos) << sections;
    // Checks both directions: debug information must be gone from the first two programs and, if
    // there was some, still be there in the third.
    EXPECT_EQ(sections.find(".debug_info") != std::string::npos, c.debug) << sections;
    EXPECT_EQ(own_title(exe), "Leger");
    EXPECT_EQ(run("'" + exe + "' --version").first.rfind("folio ", 0), 0u);
  }
}

TEST(SingleFile, SectionTablesOutsideTheFileAreErrors) {
  const std::string dir = fresh_dir("bad_sections");
  std::string error;
  ASSERT_TRUE(write_executable(FOLIO_BINARY, titled("x"), dir + "/good", error)) << error;
  const std::vector<uint8_t> good = file_bytes(dir + "/good");
  const uint64_t table = elf::get64(good.data() + elf::kShOff);
  const uint32_t last = format::get16(good.data() + elf::kShNum) - 1u;  // ours comes last
  // The file offset of the last section's header, the one describing the carried document. The
  // section cases below patch fields inside it.
  const size_t ours = table + last * elf::kShSize;
  struct Case {
    const char* name;
    size_t at;
    uint64_t value;
    int bytes;
    std::string message;
  };
  const std::string section = "a program whose ELF section " + std::to_string(last) + " leaves the file";
  // Each row breaks one field. Starting the table 32 bytes before the end leaves less than one
  // 64-byte header. Index last + 1 equals the number of sections, the first value out of range.
  // The wrapping size guards the overflow: an offset of 0x1000 plus 2^64 - 1 comes to 0xFFF, which
  // a check of the sum alone would take as inside the file.
  const Case cases[] = {
      {"table past the end", elf::kShOff, good.size(), 8, "a program whose ELF section table leaves the file"},
      {"table runs past the end", elf::kShOff, good.size() - 32, 8,
       "a program whose ELF section table leaves the file"},
      {"names index past the table", elf::kShStrNdx, last + 1, 2,
       "a program whose ELF section table leaves the file"},
      {"section past the end", ours + elf::kShOffset, good.size() + 1, 8, section},
      {"section runs past the end", ours + elf::kShSizeField, good.size(), 8, section},
      {"section size wraps", ours + elf::kShSizeField, ~uint64_t{0}, 8, section},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = good;
    // Writes the value lowest byte first over the field's own width, 2 or 8 bytes, on a fresh copy
    // of the good program.
    for (int i = 0; i < c.bytes; ++i) b[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
    const std::string path = dir + "/bad";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    LoadedDocument d;
    // A damaged carrier must fail here although built-in bytes are on offer; falling back to them
    // would hide the damage.
    EXPECT_FALSE(load_default_document(path, {kBuiltinDocument, kBuiltinDocumentSize}, d, error));
    EXPECT_EQ(error, path + " (its carried document): " + c.message);
    DocumentImage image;
    EXPECT_EQ(describe(open_document(b, image)), c.message);
  }
}

TEST(SingleFile, PlainProgramShowsTheBuiltInDocument) {
  LoadedDocument own, builtin;
  std::string error;
  const std::span<const uint8_t> bytes(kBuiltinDocument, kBuiltinDocumentSize);
  ASSERT_TRUE(load_default_document(FOLIO_BINARY, bytes, own, error)) << error;
  ASSERT_TRUE(load_document_bytes({bytes.begin(), bytes.end()}, "x", builtin, error));
  EXPECT_EQ(areas_of(own.image), areas_of(builtin.image));
  // A program path that cannot be read also leads to the built-in document and is no error.
  ASSERT_TRUE(load_default_document("/nonexistent", bytes, own, error)) << error;
  EXPECT_EQ(areas_of(own.image), areas_of(builtin.image));
}

TEST(SingleFile, BrokenCarriedDocumentIsAnErrorNotTheBuiltInOne) {
  const std::string dir = fresh_dir("broken_single_file");
  std::vector<uint8_t> b = carried("program", titled("x"));
  // From offset 0 the stored size ends 7 bytes, the length of "program", before the trailer, so
  // the trailer does not fit and the document is refused.
  b[b.size() - 16] = 0;  // offset 0: the image would begin at the program
  const std::string path = dir + "/prog";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  LoadedDocument d;
  std::string error;
  EXPECT_FALSE(load_default_document(path, {kBuiltinDocument, kBuiltinDocumentSize}, d, error));
  EXPECT_EQ(error.rfind(path + " (its carried document): the trailer places", 0), 0u) << error;
}

TEST(SingleFile, WriterRefusesWhatDoesNotOpenAndLeavesNothing) {
  const std::string dir = fresh_dir("writer_refusals");
  std::string error;
  std::vector<uint8_t> bad = titled("x");
  // Breaks the first byte of the image, so the document no longer opens and the writer must refuse
  // it.
  bad[0] = 'X';
  EXPECT_FALSE(write_executable(FOLIO_BINARY, bad, dir + "/out", error));
  EXPECT_EQ(error, "the document does not open: not a folio document");
  EXPECT_FALSE(write_executable(dir + "/missing", titled("x"), dir + "/out", error));
  EXPECT_EQ(error, dir + "/missing: No such file or directory");
  EXPECT_FALSE(write_executable(FOLIO_BINARY, titled("x"), dir + "/no/such/dir/out", error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  // With -A the listing would also show hidden files, so this rules out a partial output or a
  // leftover temporary file after the three refusals.
  EXPECT_EQ(run("ls -A '" + dir + "'").first, "");
}

TEST(SingleFile, CommandLineOpensMzFilesAndNamesWhatIsWrong) {
  const std::string dir = fresh_dir("mz_cli");
  const std::vector<uint8_t> mz = write_mz(titled("Depuis un fichier MZ")).bytes;
  std::vector<uint8_t> bad = mz;
  // Lowers the relocation count at offset 6 of the MZ header from 4 to 2, which is the offset that
  // the message names below.
  set16(bad, 6, 2);
  for (auto [name, bytes] : {std::pair{"doc.exe", mz}, std::pair{"bad.exe", bad}}) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  auto [out, status] = run("'" FOLIO_BINARY "' play --text '" + dir + "/doc.exe'");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.rfind("Depuis un fichier MZ", 0), 0u) << out;
  std::tie(out, status) = run("'" FOLIO_BINARY "' play --text '" + dir + "/bad.exe'");
  EXPECT_EQ(status, 2);
  EXPECT_EQ(out, "folio play: " + dir +
                     "/bad.exe: an MS-DOS executable that carries no document: 2 relocation entries, "
                     "not the 4 that locate one (at offset 6)\n");
}

}  // namespace
}  // namespace folio
