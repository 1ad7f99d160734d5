#include "display/display.h"
#include "viewer/viewer.h"

namespace folio {

void draw_box(Viewer&, const BoxSet&, uint32_t, int, int, Attr) {}
void draw_labeled_frame(Viewer&, const BoxSet&, uint32_t, int, int, Attr) {}
void show_window(Viewer&, uint16_t) {}
void show_help_window(Viewer&) {}

}  // namespace folio
