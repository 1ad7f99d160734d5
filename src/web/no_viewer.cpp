// In place of the web viewer, for a folio built without it (FOLIO_WEB=OFF).
#include "web/web_viewer.h"

namespace folio {

std::optional<WebViewerParts> built_in_web_viewer() { return std::nullopt; }

}  // namespace folio
