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

const char kNeedsRealMode[] =
    "Ce document d\x82passe 64 Ko et demande le mode r\x82" "el du processeur :\r\n"
    "lancez-le sans gestionnaire de m\x82moire EMS ni multit\x83" "che.\r\n$";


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
  // Offsets beyond 64 KB need segment limits that only protected mode can
  // load, and under V86 it cannot be entered. The history buffer is the
  // highest memory the viewer uses (its size as start-up will work it out;
  // with no memory at all the viewer ends before it is needed).
  uint16_t units = pages < kMaxHistoryUnits ? pages : kMaxHistoryUnits;
  if (top <= history) units = 0;
  else if (top - history < units) units = static_cast<uint16_t>(top - history);
  const bool big = units != 0 && uint32_t{static_cast<uint16_t>(history + units - own)} * 16 > 0x10000;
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

  auto* platform = new (platform_room) DosPlatform(history, big);
  static Console console(*platform);
  static Viewer viewer(doc, console);
  if (start_viewer(viewer, {directory, pages})) main_loop(viewer);
  dos_exit(static_cast<uint8_t>(viewer.exit_code));
}
