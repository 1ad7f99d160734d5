// A document drawn by the viewer's own code, without a screen: what each
// page shows before any key, and each window over an empty screen. The
// static site is made from these.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "console/screen.h"
#include "doc/image.h"

namespace folio {

// The rectangle that a window covers, frame included.
struct WindowView {
  ScreenBuffer screen;  // the window's cells; every other cell is kUntouched
  int top = 0, left = 0, rows = 0, cols = 0;
};

// What a cell that the viewer never wrote keeps: attribute bytes that the
// viewer writes have bit 7 clear, since every colour passes attr_normal.
inline constexpr uint8_t kUntouchedAttr = 0xFF;

class DocumentRenderer {
 public:
  // Precondition: `image` was accepted by open_image_file (or the loaders).
  explicit DocumentRenderer(const DocumentImage& image);
  ~DocumentRenderer();

  const Document& document() const;
  // Page p (1..page_count) as it is drawn, every button painted normal and
  // none selected.
  ScreenBuffer page(uint16_t p);
  // The same without the scroll arrows: the page's own text in every cell.
  ScreenBuffer page_text(uint16_t p);
  // Action record k shown as a window; nothing when the viewer draws none.
  std::optional<WindowView> window(uint16_t k);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace folio
