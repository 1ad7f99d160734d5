/*
 * Fills the holes of a page template to make one self-contained HTML file. The document goes in as
 * an image file, a header followed by the text and link areas, turned into base64 as the
 * WebAssembly module is; the title is HTML-escaped, and the script goes in unchanged.
 */
#include "web/web_viewer.h"

#include <cstring>

#include "doc/image_format.h"
#include "web/site.h"

namespace folio {

namespace {

std::string_view text_of(const uint8_t* bytes, size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

}  // namespace

std::string image_file(const DocumentImage& image) {
  using namespace format;
  // Zeroed first, so that header bytes which no field below sets are written as zero.
  uint8_t header[kFileHeaderSize] = {};
  std::memcpy(header + kOffMagic, kMagic, sizeof kMagic);
  put16(header + kOffVersion, kVersion);
  put16(header + kOffPageCount, image.page_count);
  put16(header + kOffLinkedPageCount, image.linked_page_count);
  put32(header + kOffTextSize, image.text_size);
  put32(header + kOffLinkSize, image.link_size);
  std::string out(reinterpret_cast<const char*>(header), sizeof header);
  out.append(reinterpret_cast<const char*>(image.text), image.text_size);
  out.append(reinterpret_cast<const char*>(image.link), image.link_size);
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    uint32_t v = 0;
    // Bytes past the end count as zero. The cast keeps a byte of 0x80 or more from sign-extending
    // over the bytes already shifted in.
    for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0);
    // n bytes fill n + 1 digits and '=' pads the rest: the one byte 0x4D gives TQ==.
    for (size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

std::string build_web_viewer(const DocumentImage& image, const WebViewerParts& parts) {
  const std::string title = html_escape(document_title(image));
  const std::string wasm = base64(text_of(parts.wasm.data(), parts.wasm.size()));
  const std::string document = base64(image_file(image));
  // One pass over the page, so that nothing put in is read as a hole.
  std::string out;
  const std::string_view page = parts.page;
  size_t i = 0;
  while (i < page.size()) {
    const size_t at = page.find('@', i);
    const size_t end = at == std::string_view::npos ? at : page.find('@', at + 1);
    if (end == std::string_view::npos) {
      out.append(page.substr(i));
      break;
    }
    const std::string_view name = page.substr(at + 1, end - at - 1);
    const std::string_view with = name == "TITLE" ? std::string_view(title)
                                  : name == "WASM" ? std::string_view(wasm)
                                  : name == "DOCUMENT" ? std::string_view(document)
                                  : name == "SCRIPT" ? parts.script
                                                     : std::string_view();
    // Null data, not an empty view, marks an unknown name.
    if (with.data() == nullptr) {
      // Not a hole: the first @ is text, and the second may open one.
      out.append(page.substr(i, end - i));
      i = end;
      continue;
    }
    out.append(page.substr(i, at - i));
    out.append(with);
    i = end + 1;
  }
  return out;
}

}  // namespace folio
