// The DOS viewer's start: the document's areas from the words that the
// loader relocated, where the text and the directory are kept, and then
// the viewer itself.
#include <cstdint>
#include <new>

#include "console/console.h"
#include "doc/image.h"
#include "dos/dos_document.h"
#include "dos/dos_platform.h"
#include "dos/regs.h"
#include "dos/services.h"
#include "dos/settings.h"
#include "viewer/viewer.h"

extern "C" {
extern const volatile uint8_t folio_settings_block[];
}

namespace folio::dos {
namespace {

uint16_t setting(size_t offset) {
  return static_cast<uint16_t>(folio_settings_block[offset] | folio_settings_block[offset + 1] << 8);
}

// A relocated paragraph word as an offset from the viewer's segment.
uint32_t area_offset(size_t offset) {
  return uint32_t{static_cast<uint16_t>(setting(offset) - own_segment())} * 16;
}

alignas(DosPlatform) uint8_t platform_room[sizeof(DosPlatform)];

}  // namespace
}  // namespace folio::dos

using namespace folio;
using namespace folio::dos;

extern "C" [[noreturn]] void dos_main() {
  install_dos_handlers();
  static Document doc;
  doc.image.page_count = setting(dos_settings::kOffPageCount);
  doc.image.linked_page_count = setting(dos_settings::kOffLinkedPageCount);
  Areas areas;
  areas.text = area_offset(dos_settings::kOffTextPara);
  areas.link = area_offset(dos_settings::kOffLinkPara);
  areas.directory = area_offset(dos_settings::kOffDirectoryPara);
  areas.history = area_offset(dos_settings::kOffHistoryPara);
  areas.far_text_size = uint32_t{setting(dos_settings::kOffFarTextSize)} |
                        uint32_t{setting(dos_settings::kOffFarTextSize + 2)} << 16;
  static DosDocument text;
  if (const char* refusal = text.open(doc, areas, psp_memory_top())) {
    dos_print_string(refusal);
    dos_exit(0);
  }

  auto* platform = new (platform_room) DosPlatform(setting(dos_settings::kOffHistoryPara));
  static Console console(*platform);
  static Viewer viewer(doc, console);
  if (start_viewer(viewer, {})) main_loop(viewer, *platform);
  text.close();
  dos_exit(static_cast<uint8_t>(viewer.exit_code));
}
