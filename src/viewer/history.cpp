/*
 * Keeps a bounded stack of places: a push saves the current page and button, a pop restores them
 * for a reload.
 */
#include "viewer/viewer.h"

namespace folio {

void history_push(Viewer& v) {
  HistoryStack& h = v.history;
  if (h.capacity < 4) return;
  if (h.depth >= h.capacity) {
    // Full: the oldest entry falls out.
    for (uint16_t i = 1; i < h.capacity; ++i) h.entries[i - 1] = h.entries[i];
    // At capacity 4, entries 1 to 3 now sit in 0 to 2, and the new one takes slot 3.
    h.depth = static_cast<uint16_t>(h.capacity - 1);
  }
  h.entries[h.depth++] = {v.state.current_page, v.state.current_button};
}

Flow history_pop(Viewer& v) {
  HistoryStack& h = v.history;
  if (h.depth == 0) return beep_and_flush(v);
  --h.depth;
  v.state.current_page = h.entries[h.depth].page;
  v.state.current_button = h.entries[h.depth].button;
  return Flow::kReloadAndDraw;
}

}  // namespace folio
