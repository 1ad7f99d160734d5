#include "packagers/dos_executable_writer.h"

#include <cstring>

#include "doc/executable.h"
#include "doc/image_format.h"
#include "dos/settings.h"

namespace folio {

namespace {

using namespace format;
namespace ds = dos_settings;

void set16(std::vector<uint8_t>& b, size_t at, uint32_t v) { put16(b.data() + at, static_cast<uint16_t>(v)); }

uint32_t round_up(uint32_t n, uint32_t to) { return (n + to - 1) / to * to; }

// The header: 28 fixed bytes and four relocation entries, in three
// paragraphs.
constexpr uint32_t kHeaderBytes = 48;
constexpr uint32_t kRelocTableAt = 0x1C;
constexpr size_t kRelocated[4] = {ds::kOffTextPara, ds::kOffDirectoryPara, ds::kOffLinkPara,
                                  ds::kOffHistoryPara};

// Where everything goes in the load image (offsets from its start, in
// bytes, but for the paragraph numbers).
struct DosLayout {
  uint32_t stack_top = 0;  // the viewer and its settings start here
  uint32_t text_at = 0;
  uint32_t text_size = 0;  // rounded up to whole paragraphs
  uint32_t link_at = 0;
  uint32_t end = 0;        // of the load image
  uint32_t directory_para = 0;
  uint32_t conventional_paras = 0;  // the directory's, when it is in conventional memory
  bool far_text = false;   // text and directory follow the load image
};

// Whether `viewer` is a DOS viewer this folio can fill in; its stack top
// and image end on success.
bool check_viewer(std::span<const uint8_t> viewer, uint32_t& stack_top, uint32_t& image_end,
                  std::string& error) {
  if (viewer.size() < ds::kSize || std::memcmp(viewer.data(), ds::kMagic, sizeof ds::kMagic) != 0 ||
      get16(viewer.data() + ds::kOffVersion) != ds::kVersion) {
    error = "the DOS viewer carried by this folio is not one";
    return false;
  }
  stack_top = get16(viewer.data() + ds::kOffStackTop);
  image_end = get16(viewer.data() + ds::kOffImageEnd);
  if (stack_top + viewer.size() > image_end || stack_top % kParagraph != 0) {
    error = "the DOS viewer carried by this folio is not one";
    return false;
  }
  return true;
}

// The viewer copies a page's link block into a buffer of its own: no page
// may have more buttons than it holds.
bool check_buttons(const DocumentImage& doc, std::string& error) {
  uint32_t block = kLinkHeaderSize;
  for (uint32_t p = 1; p <= doc.linked_page_count; ++p) {
    const uint16_t buttons = get16(doc.link + block + kBlkButtonCount);
    if (buttons > ds::kMaxButtons) {
      error = "page " + std::to_string(p) + " has " + std::to_string(buttons) +
              " buttons; the DOS viewer holds at most " + std::to_string(ds::kMaxButtons) + " a page";
      return false;
    }
    block += (uint32_t{buttons} + 1) * kButtonSize;
  }
  return true;
}

// Load image offsets: the stack from 0, the viewer's code and data with
// its .bss as zeros, then the two areas. False, with `error` set, when the
// text is too large even for extended memory.
bool plan_layout(uint32_t stack_top, uint32_t image_end, const DocumentImage& doc, DosLayout& l,
                 std::string& error) {
  l.stack_top = stack_top;
  l.text_at = round_up(image_end, kParagraph);
  l.text_size = round_up(doc.text_size, kParagraph);
  const uint32_t link_size = round_up(doc.link_size, kParagraph);
  const uint32_t directory_paras = (uint32_t{doc.page_count} * kDirEntrySize + kParagraph - 1) / kParagraph;
  // The history buffer needs one paragraph at least, or the viewer ends at
  // once for want of memory.
  const uint32_t needed = l.text_at + l.text_size + link_size + (directory_paras + 1) * kParagraph;
  // Too large for conventional memory: the text and its directory follow
  // the load image in the file, for the viewer to read into extended
  // memory.
  l.far_text = needed > kDosMaxProgramBytes;
  if (l.far_text && uint64_t{l.text_size} + uint64_t{doc.page_count} * kDirEntrySize > kDosMaxExtendedBytes) {
    error = "the document is too large for MS-DOS: its text would need more than the " +
            std::to_string(kDosMaxExtendedBytes >> 20) + " MB of extended memory that an XMS driver can give";
    return false;
  }
  l.link_at = l.far_text ? l.text_at : l.text_at + l.text_size;
  l.end = l.link_at + link_size;
  l.directory_para = l.end / kParagraph;
  // A directory in extended memory takes no conventional memory.
  l.conventional_paras = l.far_text ? 0 : directory_paras;
  return true;
}

// The load image: the viewer with its settings filled in, and the areas
// that conventional memory holds.
std::vector<uint8_t> load_image(std::span<const uint8_t> viewer, const DocumentImage& doc, const DosLayout& l) {
  std::vector<uint8_t> image(l.end, 0);
  std::memcpy(image.data() + l.stack_top, viewer.data(), viewer.size());
  if (!l.far_text) std::memcpy(image.data() + l.text_at, doc.text, doc.text_size);
  std::memcpy(image.data() + l.link_at, doc.link, doc.link_size);
  const uint32_t settings = l.stack_top;
  set16(image, settings + ds::kOffPageCount, doc.page_count);
  set16(image, settings + ds::kOffLinkedPageCount, doc.linked_page_count);
  set16(image, settings + ds::kOffTextPara, l.text_at / kParagraph);
  set16(image, settings + ds::kOffLinkPara, l.link_at / kParagraph);
  set16(image, settings + ds::kOffDirectoryPara, l.directory_para);
  set16(image, settings + ds::kOffHistoryPara, l.directory_para + l.conventional_paras);
  if (l.far_text) put32(image.data() + settings + ds::kOffFarTextSize, l.text_size);
  return image;
}

// The MZ header, whose relocations name the settings' four paragraph words.
std::vector<uint8_t> mz_header(const DosLayout& l, uint16_t entry) {
  const uint32_t file_size = kHeaderBytes + l.end;
  std::vector<uint8_t> out(kHeaderBytes, 0);
  out[0] = 'M';
  out[1] = 'Z';
  set16(out, kMzLastPageBytes, file_size % kMzPageSize);
  set16(out, kMzPageCount, (file_size + kMzPageSize - 1) / kMzPageSize);
  set16(out, kMzRelocCount, kMzDocumentRelocs);
  set16(out, kMzHeaderParas, kHeaderBytes / kParagraph);
  set16(out, 0x0A, l.conventional_paras + 1);  // minimum paragraphs beyond the image
  set16(out, 0x0C, 0xFFFF);                    // maximum: all that DOS has
  set16(out, 0x0E, 0);                         // SS, relative to the image
  set16(out, 0x10, l.stack_top);               // SP
  set16(out, 0x14, entry);                     // IP
  set16(out, 0x16, 0);                         // CS, relative to the image
  set16(out, kMzRelocTable, kRelocTableAt);
  for (size_t k = 0; k < 4; ++k) {
    set16(out, kRelocTableAt + 4 * k, l.stack_top + kRelocated[k]);  // offset; segment 0
  }
  return out;
}

// The loader reads no further than the header's length: the text, its
// directory and their header follow, read by the viewer itself.
void append_far_text(std::vector<uint8_t>& out, const DocumentImage& doc, uint32_t text_size) {
  uint8_t header[kFarTextHeaderSize] = {};
  std::memcpy(header, kFarTextMagic, sizeof kFarTextMagic);
  put32(header + kFarOffTextSize, text_size);
  put16(header + kFarOffPageCount, doc.page_count);
  out.insert(out.end(), header, header + sizeof header);
  const size_t text_base = out.size();
  out.insert(out.end(), doc.text, doc.text + doc.text_size);
  out.resize(text_base + text_size, 0);
  uint32_t t = 0;
  uint32_t l = kLinkHeaderSize;
  for (uint32_t p = 1; p <= doc.page_count; ++p) {
    uint8_t e[kDirEntrySize];
    put32(e + kFarDirTextStart, t);
    put32(e + kFarDirLinkBlock, p <= doc.linked_page_count ? l : kFarDefaultBlock);
    out.insert(out.end(), e, e + sizeof e);
    if (p <= doc.linked_page_count) l += (uint32_t{get16(doc.link + l + kBlkButtonCount)} + 1) * kButtonSize;
    t = page_end_words(doc.text, doc.text_size, t);
  }
}

}  // namespace

bool make_dos_executable(std::span<const uint8_t> viewer, const DocumentImage& doc,
                         std::vector<uint8_t>& out, std::string& error) {
  uint32_t stack_top = 0;
  uint32_t image_end = 0;
  DosLayout layout;
  if (!check_viewer(viewer, stack_top, image_end, error) || !check_buttons(doc, error) ||
      !plan_layout(stack_top, image_end, doc, layout, error)) {
    return false;
  }
  out = mz_header(layout, get16(viewer.data() + ds::kOffEntry));
  const std::vector<uint8_t> image = load_image(viewer, doc, layout);
  out.insert(out.end(), image.begin(), image.end());
  if (layout.far_text) append_far_text(out, doc, layout.text_size);

  // The reader must find the same document in it.
  DocumentImage back;
  if (ImageError e = open_mz_executable(out, back);
      e || back.page_count != doc.page_count || back.text_size != round_up(doc.text_size, kParagraph)) {
    error = "the executable would not give its document back";
    return false;
  }
  return true;
}

}  // namespace folio
