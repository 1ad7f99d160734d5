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

}  // namespace

bool make_dos_executable(std::span<const uint8_t> viewer, const DocumentImage& doc,
                         std::vector<uint8_t>& out, std::string& error) {
  if (viewer.size() < ds::kSize || std::memcmp(viewer.data(), ds::kMagic, sizeof ds::kMagic) != 0 ||
      get16(viewer.data() + ds::kOffVersion) != ds::kVersion) {
    error = "the DOS viewer carried by this folio is not one";
    return false;
  }
  const uint32_t stack_top = get16(viewer.data() + ds::kOffStackTop);
  const uint32_t image_end = get16(viewer.data() + ds::kOffImageEnd);
  if (stack_top + viewer.size() > image_end || stack_top % kParagraph != 0) {
    error = "the DOS viewer carried by this folio is not one";
    return false;
  }
  // Load image offsets: the stack from 0, the viewer's code and data with
  // its .bss as zeros, then the two areas.
  const uint32_t text_at = round_up(image_end, kParagraph);
  const uint32_t link_at = text_at + round_up(doc.text_size, kParagraph);
  const uint32_t end = link_at + round_up(doc.link_size, kParagraph);
  const uint32_t directory_paras = (uint32_t{doc.page_count} * kDirEntrySize + kParagraph - 1) / kParagraph;
  // The history buffer needs one paragraph at least, or the viewer ends at
  // once for want of memory.
  const uint32_t needed = end + (directory_paras + 1) * kParagraph;
  if (needed > kDosMaxProgramBytes) {
    error = "the document is too large for MS-DOS: the program would need " + std::to_string(needed / 1024) +
            " KB of the " + std::to_string(kDosMaxProgramBytes / 1024) + " KB that DOS can give";
    return false;
  }
  std::vector<uint8_t> image(end, 0);
  std::memcpy(image.data() + stack_top, viewer.data(), viewer.size());
  std::memcpy(image.data() + text_at, doc.text, doc.text_size);
  std::memcpy(image.data() + link_at, doc.link, doc.link_size);
  const uint32_t settings = stack_top;
  const uint32_t directory_para = end / kParagraph;
  set16(image, settings + ds::kOffPageCount, doc.page_count);
  set16(image, settings + ds::kOffLinkedPageCount, doc.linked_page_count);
  set16(image, settings + ds::kOffTextPara, text_at / kParagraph);
  set16(image, settings + ds::kOffLinkPara, link_at / kParagraph);
  set16(image, settings + ds::kOffDirectoryPara, directory_para);
  set16(image, settings + ds::kOffHistoryPara, directory_para + directory_paras);

  const uint32_t file_size = kHeaderBytes + end;
  out.assign(kHeaderBytes, 0);
  out[0] = 'M';
  out[1] = 'Z';
  set16(out, kMzLastPageBytes, file_size % kMzPageSize);
  set16(out, kMzPageCount, (file_size + kMzPageSize - 1) / kMzPageSize);
  set16(out, kMzRelocCount, kMzDocumentRelocs);
  set16(out, kMzHeaderParas, kHeaderBytes / kParagraph);
  set16(out, 0x0A, directory_paras + 1);  // minimum paragraphs beyond the image
  set16(out, 0x0C, 0xFFFF);               // maximum: all that DOS has
  set16(out, 0x0E, 0);                    // SS, relative to the image
  set16(out, 0x10, stack_top);            // SP
  set16(out, 0x14, get16(viewer.data() + ds::kOffEntry));  // IP
  set16(out, 0x16, 0);                    // CS, relative to the image
  set16(out, kMzRelocTable, kRelocTableAt);
  for (size_t k = 0; k < 4; ++k) {
    set16(out, kRelocTableAt + 4 * k, settings + kRelocated[k]);  // offset; segment 0
  }
  out.insert(out.end(), image.begin(), image.end());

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
