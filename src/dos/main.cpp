// The DOS viewer's start: the document's areas from the words that the
// loader relocated, the memory checks that only DOS can make, and then the
// viewer itself.
#include <cstdint>
#include <new>

#include "console/console.h"
#include "doc/image.h"
#include "dos/dos_platform.h"
#include "dos/regs.h"
#include "dos/services.h"
#include "dos/settings.h"
#include "viewer/viewer.h"

extern "C" {
extern const volatile uint8_t folio_settings_block[];
bool dos_in_v86();
void dos_enter_big_real_mode();
}

namespace folio::dos {
namespace {

uint16_t setting(size_t offset) {
  return static_cast<uint16_t>(folio_settings_block[offset] | folio_settings_block[offset + 1] << 8);
}

// A relocated paragraph word as an offset in the viewer's segment.
uint32_t area_offset(size_t offset) {
  return uint32_t{static_cast<uint16_t>(setting(offset) - own_segment())} * 16;
}

// Text ends with a NUL and the '$' of function 09h; the NUL is written too.
const char kNoMemory[] = " La m\x82moire disponible est insuffisante \0$";
const char kNeedsRealMode[] =
    "Ce document d\x82passe 64 Ko et demande le mode r\x82" "el du processeur :\r\n"
    "lancez-le sans gestionnaire de m\x82moire EMS ni multit\x83" "che.\r\n$";

constexpr uint16_t kProgramRoom = 0x100;  // paragraphs a program needs at least

alignas(DosPlatform) uint8_t platform_room[sizeof(DosPlatform)];

}  // namespace
}  // namespace folio::dos

using namespace folio;
using namespace folio::dos;

extern "C" [[noreturn]] void dos_main() {
  const uint16_t pages = setting(dos_settings::kOffPageCount);
  const uint16_t own = own_segment();
  const uint16_t history = setting(dos_settings::kOffHistoryPara);
  const uint16_t top = psp_memory_top();
  // History sizing: 4 entries a page in 16-byte units, at most 128, and no
  // more than DOS gave behind the page directory.
  if (top <= history) {
    dos_print_string(kNoMemory);
    dos_exit(0);
  }
  uint16_t units = pages < kMaxHistoryUnits ? pages : kMaxHistoryUnits;
  if (top - history < units) units = static_cast<uint16_t>(top - history);
  // The memory behind the history buffer goes back to DOS for programs.
  const uint16_t end = static_cast<uint16_t>(history + units);
  const bool exec_possible = top - end >= kProgramRoom &&
                             dos_resize_block(psp_segment(), static_cast<uint16_t>(end - psp_segment()));
  // Offsets beyond 64 KB need segment limits that only protected mode can
  // load; under V86 it cannot be entered.
  const bool big = uint32_t{static_cast<uint16_t>(end - own)} * 16 > 0x10000;
  if (big) {
    if (dos_in_v86()) {
      dos_print_string(kNeedsRealMode);
      dos_exit(0);
    }
    dos_enter_big_real_mode();
  }

  static Document doc;
  doc.image.text = reinterpret_cast<const uint8_t*>(area_offset(dos_settings::kOffTextPara));
  doc.image.link = reinterpret_cast<const uint8_t*>(area_offset(dos_settings::kOffLinkPara));
  doc.image.text_size = static_cast<uint32_t>(doc.image.link - doc.image.text);
  doc.image.link_size = area_offset(dos_settings::kOffDirectoryPara) - area_offset(dos_settings::kOffLinkPara);
  doc.image.page_count = pages;
  doc.image.linked_page_count = setting(dos_settings::kOffLinkedPageCount);
  auto* directory = reinterpret_cast<PageEntry*>(area_offset(dos_settings::kOffDirectoryPara));

  auto* platform = new (platform_room) DosPlatform(big, exec_possible);
  static Console console(*platform);
  static Viewer viewer(doc, console);
  if (start_viewer(viewer, {directory, pages})) main_loop(viewer);
  dos_exit(0);
}
