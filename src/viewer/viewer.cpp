#include "viewer/viewer.h"

namespace folio {

namespace {

Flow quit_key(Viewer&) { return Flow::kQuit; }

Flow help_key(Viewer& v) {
  v.console.mouse_hide();
  show_help_window(v.display);
  return wait_for_esc(v, AfterEsc::kShowMouse);
}

// Where a part of F3 or F4 leaves the viewer.
Flow follow_search(Viewer& v, const SearchOutcome& r) {
  switch (r.kind) {
    case SearchOutcome::Kind::kEditing:
      v.waiting = Wait::kEdit;
      return Flow::kLoop;
    case SearchOutcome::Kind::kFound:
      return show_match(v, r);
    case SearchOutcome::Kind::kMessage:
      return wait_for_esc(v, AfterEsc::kShowMouse);
    case SearchOutcome::Kind::kCancelled:
      break;
  }
  v.console.mouse_show();
  return Flow::kRedraw;
}

// F3: the pointer goes back where it stood once the field closes.
Flow search_key(Viewer& v) {
  v.pointer_x = v.console.mouse.x;
  v.pointer_y = v.console.mouse.y;
  return follow_search(v, start_search(v.console, v.search));
}

Flow search_again_key(Viewer& v) { return follow_search(v, continue_search(v.doc, v.console, v.search)); }

Flow field_closed(Viewer& v) {
  v.console.mouse_set_position(v.pointer_x, v.pointer_y);
  return follow_search(v, expression_entered(v.doc, v.console, v.search));
}

Flow colour_key(Viewer& v, void (*change)(ColourState&)) {
  change(v.colours);
  return Flow::kRedraw;
}
Flow reset_colours_key(Viewer& v) { return colour_key(v, reset_colours); }
Flow next_foreground_key(Viewer& v) { return colour_key(v, next_foreground); }
Flow next_background_key(Viewer& v) { return colour_key(v, next_background); }
Flow toggle_intensity_key(Viewer& v) { return colour_key(v, toggle_intensity); }

using Handler = Flow (*)(Viewer&);
struct Binding {
  uint8_t code;
  Handler handler;
};

// Keys with a character are looked up by that byte alone...
constexpr Binding kCharacterTable[] = {
    {0x1B, history_pop},   // Esc
    {0x0D, press_button},  // Enter
    {0x51, quit_key},      // Q
    {0x71, quit_key},      // q
};

// ...and keys without one by their scan code. The tables never mix: 0x51 is
// Q above and PgDn here.
constexpr Binding kScanCodeTable[] = {
    {0x3B, help_key},                // F1
    {0x3C, goto_summary},            // F2
    {0x3D, search_key},              // F3
    {0x3E, search_again_key},        // F4
    {0x3F, reset_colours_key},       // F5
    {0x40, next_foreground_key},     // F6
    {0x41, next_background_key},     // F7
    {0x42, toggle_intensity_key},    // F8
    {0x48, select_previous_button},  // Up
    {0x50, select_next_button},      // Down
    {0x4B, select_previous_button},  // Left
    {0x4D, select_next_button},      // Right
    {0x47, select_first_button},     // Home
    {0x4F, select_last_button},      // End
    {0x49, page_up},                 // PgUp
    {0x51, page_down},               // PgDn
};

template <size_t N>
Handler look_up(const Binding (&table)[N], uint8_t code) {
  for (const Binding& b : table) {
    if (b.code == code) return b.handler;
  }
  return nullptr;
}

Flow dispatch(Viewer& v, KeyCode key) {
  const uint8_t ch = key_char(key);
  const Handler h = ch != 0 ? look_up(kCharacterTable, ch) : look_up(kScanCodeTable, key_scan(key));
  return h != nullptr ? h(v) : Flow::kLoop;
}

void quit(Viewer& v) {
  v.console.mouse_reset();
  reset_colours(v.colours);
  v.console.restore_startup_video_mode();
  v.ended = true;
  v.exit_code = 0;
}

}  // namespace

Flow show_match(Viewer& v, const SearchOutcome& found) {
  ViewerState& st = v.state;
  if (found.page != st.current_page) {
    history_push(v);
    st.current_page = found.page;
    st.current_button = 1;
    load_page(v);
  }
  redraw(v);
  v.console.mouse_show();
  show_occurrence(v.console, v.search, found);
  return Flow::kLoop;
}

void load_page(Viewer& v) {
  ViewerState& st = v.state;
  const PageEntry& e = v.doc.entry(st.current_page);
  st.page_text = e.text_start;
  st.page_link_block = v.doc.link_block(st.current_page);
  const uint8_t* b = st.page_link_block;
  st.button_count = format::get16(b + format::kBlkButtonCount);
  if (st.button_count == 0) st.current_button = 0;
  st.text_attr = b[format::kBlkTextAttr];
  st.title_attr = b[format::kBlkTitleAttr];
  st.scroll_flags = b[format::kBlkScrollFlags];
  st.help_attr = b[format::kBlkHelpAttr];
}

void paint_selected(Viewer& v, uint16_t k) {
  const PaintedButton found = paint_button_selected(v.display, k);
  v.state.action_kind = found.action_kind;
  v.state.action_arg = found.action_arg;
  v.console.button_focus = found.focus;
}

void redraw(Viewer& v) {
  draw_page(v.display);
  paint_selected(v, v.state.current_button);
}

void finish(Viewer& v, Flow f) {
  switch (f) {
    case Flow::kReloadAndDraw:
      load_page(v);
      redraw(v);
      break;
    case Flow::kRedraw:
      redraw(v);
      break;
    case Flow::kQuit:
      quit(v);
      break;
    case Flow::kLoop:
      break;
  }
}

bool start_viewer(Viewer& v, std::span<PageEntry> directory) {
  Platform& platform = v.console.platform();
  v.waiting = Wait::kMain;
  // DOS 1 ends the viewer at once; it knows no exit code.
  if (platform.dos_major_version() < 2) {
    v.ended = true;
    return false;
  }
  find_comspec(v.launcher, platform.environment_block());
  v.launcher.exec_allowed = false;
  // 4 entries a page, at most 512, fewer when memory is short.
  const uint16_t memory = platform.history_memory_units();
  if (memory == 0) {
    // The 40 characters and the NUL behind them, with no line end.
    platform.write_stdout(kNoMemoryText, sizeof kNoMemoryText);
    v.ended = true;
    v.exit_code = 0;
    return false;
  }
  const uint16_t pages = v.doc.image.page_count;
  uint16_t units = pages < kMaxHistoryUnits ? pages : kMaxHistoryUnits;
  if (memory < units) units = memory;
  v.history.units = units;
  v.history.capacity = static_cast<uint16_t>(4 * v.history.units);
  reserve_program_memory(v.launcher, platform, v.history.units);
  v.console.video_setup();
  build_page_directory(v.doc, directory);
  v.console.mouse_setup();
  reset_colours(v.colours);
  v.history.depth = 0;
  v.state.current_button = 1;
  v.console.display_on();
  read_link_header(v.doc);
  v.state.current_page = v.doc.start_page;
  finish(v, Flow::kReloadAndDraw);
  return true;
}

Flow wait_for_esc(Viewer& v, AfterEsc after) {
  v.waiting = Wait::kEsc;
  v.after_esc = after;
  return Flow::kLoop;
}

namespace {

// Where a step leaves the viewer: one that has ended waits for nothing.
StepResult settle(Viewer& v) {
  if (v.ended) v.waiting = Wait::kMain;
  return {v.waiting, v.ended, v.waiting == Wait::kProgram ? &v.launcher.launch : nullptr};
}

// A keystroke or a click (Enter's code where a key is expected) for where
// the viewer waits. The wait is left before the code that follows it runs,
// which may open another.
void take_key(Viewer& v, KeyCode key, bool click) {
  switch (v.waiting) {
    case Wait::kMain:
      finish(v, click ? handle_click(v) : dispatch(v, key));
      break;
    case Wait::kEsc:
      if (key_char(key) != 0x1B) break;
      v.waiting = Wait::kMain;
      if (v.after_esc == AfterEsc::kRestorePointer) {
        v.console.mouse_set_position(v.pointer_x, v.pointer_y);
      } else {
        v.console.mouse_show();
      }
      finish(v, Flow::kRedraw);
      break;
    case Wait::kEdit:
      if (!edit_expression(v.console, v.search, key)) break;
      v.waiting = Wait::kMain;
      finish(v, field_closed(v));
      break;
    case Wait::kProgram:
      break;
  }
}

}  // namespace

StepResult step(Viewer& v, const Input& input) {
  if (v.ended) return settle(v);
  if (const Keystroke* k = std::get_if<Keystroke>(&input)) {
    take_key(v, k->code, false);
  } else if (std::holds_alternative<Click>(input)) {
    take_key(v, keys::kEnter, true);
  } else if (std::holds_alternative<SourceChanged>(input) && v.reloads != nullptr) {
    return step(v, v.reloads->reload());
  }
  return settle(v);
}

StepResult step(Viewer& v, const ProgramResult& result) {
  if (!v.ended && v.waiting == Wait::kProgram) {
    v.waiting = Wait::kMain;
    finish(v, follow_launch(v, program_ended(v.console, v.launcher, result.error)));
  }
  return settle(v);
}

namespace {

// The button of `page` nearest to `button` in the document now shown.
uint16_t nearest_button(const Document& doc, uint16_t page, uint16_t button) {
  const uint16_t count = format::get16(doc.entry(page).link_block + format::kBlkButtonCount);
  if (button > count) return count;
  return button == 0 && count > 0 ? 1 : button;
}

// Over the last row, whatever covers the page: the screen stays as it is.
void show_failure(Viewer& v, const char* text) {
  const Attr attr = v.console.video.viewer_mode == VideoMode::kMonochrome ? 0x70 : 0x4F;
  int c = 0;
  for (; c < kScreenCols && text[c] != 0; ++c) {
    v.console.put_cell(screen_offset(kScreenRows - 1, c), static_cast<uint8_t>(text[c]), attr);
  }
  for (; c < kScreenCols; ++c) v.console.put_cell(screen_offset(kScreenRows - 1, c), ' ', attr);
}

}  // namespace

StepResult step(Viewer& v, const Reload& reload) {
  // A build that comes while a program runs waits for the next change.
  if (v.ended || v.waiting == Wait::kProgram) return settle(v);
  if (reload.image == nullptr) {
    show_failure(v, reload.failure != nullptr ? reload.failure : "");
    return settle(v);
  }
  // A window, the help or the search field shows the old document.
  if (v.waiting != Wait::kMain) step(v, Keystroke{keys::kEsc});
  v.doc.image = *reload.image;
  v.doc.text_walked = false;  // the new build's pages are found here
  build_page_directory(v.doc, reload.directory);
  read_link_header(v.doc);
  const uint16_t pages = v.doc.image.page_count;
  HistoryStack& h = v.history;
  for (uint16_t i = 0; i < h.depth; ++i) {
    HistoryEntry& e = h.entries[i];
    if (e.page > pages) e.page = pages;
    e.button = nearest_button(v.doc, e.page, e.button);
  }
  ViewerState& st = v.state;
  if (st.current_page > pages) st.current_page = pages;
  st.current_button = nearest_button(v.doc, st.current_page, st.current_button);
  v.search.mode = SearchMode::kFromStart;
  v.search.line = 0;
  v.search.column = 0;
  finish(v, Flow::kReloadAndDraw);
  return settle(v);
}

void main_loop(Viewer& v, ProgramRunner& programs) {
  while (!v.ended) {
    if (v.waiting == Wait::kProgram) {
      step(v, ProgramResult{programs.run_program(v.launcher.launch)});
      continue;
    }
    const std::optional<Input> input = v.console.next_input(v.waiting);
    if (!input || std::holds_alternative<InputClosed>(*input)) return;
    step(v, *input);
  }
}

}  // namespace folio
