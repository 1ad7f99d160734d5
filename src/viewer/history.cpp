/*
 * Keeps the pages and buttons the reader left on a bounded stack, so that going back reloads the
 * one and reselects the other.
 */
#include "viewer/viewer.h"

namespace folio {

void history_push(Viewer& v) {
  HistoryStack& h = v.history;
  if (h.history_capacity < 4) return;
  if (h.history_depth >= h.history_capacity) {
    // Full: the oldest entry falls out.
    for (uint16_t i = 1; i < h.history_capacity; ++i) h.entries[i - 1] = h.entries[i];
    // Makes room for one entry, so the store below lands in the last slot.
    h.history_depth = static_cast<uint16_t>(h.history_capacity - 1);
  }
  h.entries[h.history_depth++] = {v.state.current_page, v.state.current_button};
}

Flow history_pop(Viewer& v) {
  HistoryStack& h = v.history;
  if (h.history_depth == 0) return beep_and_flush(v);
  --h.history_depth;
  v.state.current_page = h.entries[h.history_depth].page;
  v.state.current_button = h.entries[h.history_depth].button;
  return Flow::kReloadAndDraw;
}

}  // namespace folio
