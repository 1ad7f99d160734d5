/*
 * Hands out the DOS viewer's bytes uncopied; the optional always holds a span.
 */
#include "packagers/dos_executable_writer.h"

namespace folio {

std::optional<std::span<const uint8_t>> built_in_dos_viewer() { return std::span(kDosViewer, kDosViewerSize); }

}  // namespace folio
