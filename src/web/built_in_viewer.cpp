/*
 * Bundles the web viewer's Wasm module, page and script, linked in as byte arrays with their
 * sizes; the page and script bytes are reinterpreted as char to serve as text.
 */
#include "web/web_viewer.h"

namespace folio {

extern const uint8_t kWebViewerWasm[];
extern const size_t kWebViewerWasmSize;
extern const uint8_t kWebViewerPage[];
extern const size_t kWebViewerPageSize;
extern const uint8_t kWebViewerScript[];
extern const size_t kWebViewerScriptSize;

std::optional<WebViewerParts> built_in_web_viewer() {
  return WebViewerParts{{kWebViewerWasm, kWebViewerWasmSize},
                        {reinterpret_cast<const char*>(kWebViewerPage), kWebViewerPageSize},
                        {reinterpret_cast<const char*>(kWebViewerScript), kWebViewerScriptSize}};
}

}  // namespace folio
