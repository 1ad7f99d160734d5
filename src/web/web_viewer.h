// The web viewer of a document: one HTML file that carries the viewer
// compiled to WebAssembly, the document's image, and the page's script
// and style, and that runs from disk or any server, offline.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "doc/image.h"

namespace folio {

// What the build made of src/browser/: the viewer's WebAssembly module,
// the page with its @NAME@ holes, and its script.
struct WebViewerParts {
  std::span<const uint8_t> wasm;
  std::string_view page;
  std::string_view script;
};

// The parts that this folio program carries, or none when it was built
// without the web viewer (FOLIO_WEB=OFF).
std::optional<WebViewerParts> built_in_web_viewer();

// The page for `image`. Precondition: the loaders accepted the image.
std::string build_web_viewer(const DocumentImage& image, const WebViewerParts& parts);

// The image as an image file: header, text area, link area.
std::string image_file(const DocumentImage& image);

std::string base64(std::string_view bytes);

}  // namespace folio
