// In place of the DOS viewer, for a folio built without it (FOLIO_DOS=OFF).
#include "packagers/dos_executable_writer.h"

namespace folio {

std::optional<std::span<const uint8_t>> built_in_dos_viewer() { return std::nullopt; }

}  // namespace folio
