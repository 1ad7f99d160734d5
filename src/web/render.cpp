/*
 * Draws pages and windows through the viewer's own code and returns copies of its screen buffer.
 * The constructor runs the normal start-up, which fills the page directory and reads the link
 * header that document() then exposes. Each later call overwrites the one shared screen and the
 * viewer's state, so only the returned copies outlast the next call.
 */
#include "web/render.h"

#include <vector>

#include "viewer/viewer.h"

namespace folio {

namespace {

// Nothing to show and no input: the renderer calls the drawing itself.
class SilentPlatform final : public Platform {
 public:
  void present(const ScreenBuffer&, const ScreenView&) override {}
  void bell() override {}
  InputWait wait_for_input(Wait) override { return InputWait::kClosed; }
};

}  // namespace

struct DocumentRenderer::Parts {
  // Members are initialised in declaration order: the console needs the platform, and the viewer
  // needs the document and console.
  explicit Parts(const DocumentImage& image) : console(platform), viewer(doc, console), directory(image.page_count) {
    doc.image = image;
  }
  SilentPlatform platform;
  Document doc;
  Console console;
  Viewer viewer;
  std::vector<PageEntry> directory;
};

DocumentRenderer::DocumentRenderer(const DocumentImage& image) : parts_(std::make_unique<Parts>(image)) {
  start_viewer(parts_->viewer, parts_->directory);
}

DocumentRenderer::~DocumentRenderer() = default;

const Document& DocumentRenderer::document() const { return parts_->doc; }

ScreenBuffer DocumentRenderer::page(uint16_t p) {
  Viewer& v = parts_->viewer;
  v.state.current_page = p;
  v.state.current_button = 1;
  load_page(v);
  // Not redraw, which would paint the current button selected.
  draw_page(v.display);
  return v.console.screen;
}

ScreenBuffer DocumentRenderer::page_text(uint16_t p) {
  Viewer& v = parts_->viewer;
  v.state.current_page = p;
  v.state.current_button = 1;
  load_page(v);
  // Cleared after load_page, which sets the flags again from the page's record.
  v.state.scroll_flags = 0;
  draw_page(v.display);
  return v.console.screen;
}

std::optional<WindowView> DocumentRenderer::window(uint16_t k) {
  Viewer& v = parts_->viewer;
  ScreenBuffer& screen = v.console.screen;
  for (size_t i = 0; i < kScreenBytes; i += 2) {
    screen.bytes[i] = 0x20;
    screen.bytes[i + 1] = kUntouchedAttr;
  }
  show_window(v.display, k);
  int top = kScreenRows, left = kScreenCols, bottom = -1, right = -1;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c) {
      if (screen.attr(r, c) == kUntouchedAttr) continue;
      if (r < top) top = r;
      if (r > bottom) bottom = r;
      if (c < left) left = c;
      if (c > right) right = c;
    }
  }
  if (bottom < 0) return std::nullopt;
  // Both edges are inclusive: top 5 and bottom 9 make 5 rows.
  WindowView w{screen, top, left, bottom - top + 1, right - left + 1};
  return w;
}

}  // namespace folio
