/*
 * Turns keys and clicks into page changes, button selection and button actions. Page changes only
 * alter the state and return a Flow, which finish later turns into loading and drawing, while
 * selection paints its two buttons at once. Clicks go through the same handlers as keys once
 * hit_test has named a button. A press acts on the action that the last paint_selected stored, so
 * selection and painting have to stay in step.
 */
#include "viewer/viewer.h"

namespace folio {

using namespace format;

// The push comes first because history_push gets only the viewer, whose state must still name the
// page being left. Button 1 is provisional: load_page sets it to 0 on a page without buttons.
Flow goto_page(Viewer& v, uint16_t page) {
  if (page == 0 || page > v.doc.image.page_count) return Flow::kLoop;
  history_push(v);
  v.state.current_page = page;
  v.state.current_button = 1;
  return Flow::kReloadAndDraw;
}

Flow goto_summary(Viewer& v) { return goto_page(v, v.doc.summary_page); }

Flow beep_and_flush(Viewer& v) {
  v.console.beep();
  v.console.flush_keys();
  return Flow::kLoop;
}

// The page's flag decides, not its number. If page 1 has the flag set, 1 - 1 gives 0, which
// goto_page refuses without a beep.
Flow page_up(Viewer& v) {
  if ((v.state.scroll_flags & kScrollPrev) == 0) return beep_and_flush(v);
  return goto_page(v, static_cast<uint16_t>(v.state.current_page - 1));
}

Flow page_down(Viewer& v) {
  if ((v.state.scroll_flags & kScrollNext) == 0) return beep_and_flush(v);
  return goto_page(v, static_cast<uint16_t>(v.state.current_page + 1));
}

Flow select_button(Viewer& v, uint16_t k) {
  if (v.state.button_count == 0 || k == v.state.current_button) return Flow::kLoop;
  // The old button is repainted while current_button still names it; k must lie within
  // 1..button_count.
  paint_button_normal(v.display, v.state.current_button);
  v.state.current_button = k;
  paint_selected(v, k);
  return Flow::kLoop;
}

// 16-bit arithmetic throughout, as the selection wraps.
Flow select_previous_button(Viewer& v) {
  // From button 1 the step gives 0, which becomes the last button. Without buttons it gives
  // 65,535, which select_button ignores.
  uint16_t k = static_cast<uint16_t>(v.state.current_button - 1);
  if (k == 0) k = v.state.button_count;
  return select_button(v, k);
}

Flow select_next_button(Viewer& v) {
  // Compared before the step: on a page of 65,535 buttons the step from the
  // last one would wrap to 0, no button at all.
  const uint16_t k = v.state.current_button >= v.state.button_count
                         ? uint16_t{1}
                         : static_cast<uint16_t>(v.state.current_button + 1);
  return select_button(v, k);
}

Flow select_first_button(Viewer& v) { return select_button(v, 1); }
Flow select_last_button(Viewer& v) { return select_button(v, v.state.button_count); }

Flow press_button(Viewer& v) {
  ViewerState& st = v.state;
  if (st.current_button == 0) return Flow::kLoop;
  // What the last painting of the selection found, never a fresh reading
  // of the record.
  switch (st.action_kind) {
    case kActionGotoPage:
      return goto_page(v, st.action_arg);
    case kActionWindow: {
      v.console.mouse_hide();
      show_window(v.display, st.action_arg);
      return wait_for_esc(v, AfterEsc::kShowMouse);
    }
    case kActionRunProgram: {
      // Saved before the reset, so that follow_launch can put the pointer back.
      v.pointer_x = v.console.mouse.x;
      v.pointer_y = v.console.mouse.y;
      v.console.mouse_reset();
      return follow_launch(v, start_program(v.doc, v.console, v.launcher, st.action_arg));
    }
    case kActionQuit:
      return Flow::kQuit;
    default:
      return Flow::kLoop;
  }
}

Flow follow_launch(Viewer& v, LaunchOutcome outcome) {
  switch (outcome) {
    case LaunchOutcome::kRun:
      v.waiting = Wait::kProgram;
      return Flow::kLoop;
    case LaunchOutcome::kErrorScreen:
      return wait_for_esc(v, AfterEsc::kRestorePointer);
    case LaunchOutcome::kDone:
      break;
  }
  v.console.mouse_set_position(v.pointer_x, v.pointer_y);
  return Flow::kRedraw;
}

uint16_t hit_test(Viewer& v) {
  const ViewerState& st = v.state;
  if (st.button_count == 0) return 0;
  const uint32_t m = v.console.mouse_cell_offset();
  // The test for 0 ends the loop when k wraps after 65,535. Where buttons overlap, the lowest
  // number wins.
  for (uint16_t k = 1; k <= st.button_count && k != 0; ++k) {
    const ButtonRecord b = read_button(st.page_link_block, k);
    if (!is_valid(validate_button(b))) continue;
    const uint32_t s = b.screen_offset & ~1u;
    for (uint32_t r = 0; r < b.height; ++r) {
      const uint32_t start = s + kRowBytes * r;
      if (start > m) break;  // no later row can hold m
      // Two bytes a cell: width 3 from offset 10 covers offsets 10 to 15.
      if (m < start + 2u * b.width) return k;
    }
  }
  return 0;
}

Flow handle_click(Viewer& v) {
  const uint16_t k = hit_test(v);
  if (k != 0) return k == v.state.current_button ? press_button(v) : select_button(v, k);
  const uint16_t m = v.console.mouse_cell_offset();
  // The cells of the scroll arrows, drawn or not.
  if (m >= screen_offset(0, 77) && m < screen_offset(1, 0)) return page_up(v);
  if (m >= screen_offset(24, 77)) return page_down(v);
  return Flow::kLoop;
}

}  // namespace folio
