/*
 * Connects the viewer to its platform: sets video modes, gathers keys, mouse buttons and source
 * changes into one stream of input, and works out which cursor and focus to draw. video_setup goes
 * first, as it finds the mouse and chooses the mode that the other methods read. next_input then
 * repeats poll, present and a wait until there is something to return.
 */
#include "console/console.h"

namespace folio {

void Platform::keystroke(KeyCode key) {
  // Without a console attached the key is dropped.
  if (console_ != nullptr) console_->type(key);
}

bool Platform::keys_typed_ahead() const { return console_ != nullptr && !console_->keyboard.empty(); }

void Console::video_setup() {
  mouse_detect();
  video.viewer_mode = VideoMode::kMonochrome;
  video.cga_sync = false;
  video.startup_mode = platform_.startup_video_mode();
  if (video.startup_mode != static_cast<uint8_t>(VideoMode::kMonochrome)) {
    video.viewer_mode = VideoMode::kColour;
    // Only a colour screen with neither a VGA nor an EGA BIOS needs this.
    if (!platform_.vga_bios() && !platform_.ega_bios()) video.cga_sync = true;
  }
  set_viewer_mode();
  video.saved_cursor_shape = platform_.mode_cursor_shape();
  // Must follow set_viewer_mode, which brings back the mode's own cursor shape.
  hide_cursor();
}

void Console::set_viewer_mode() {
  platform_.set_video_mode(static_cast<uint8_t>(video.viewer_mode));
  screen.clear();
  cursor_shape = platform_.mode_cursor_shape();
  cursor_row = 0;
  cursor_col = 0;
}

void Console::restore_viewer_mode() {
  // Setting the mode clears the screen, so it is left alone when the mode has not changed.
  if (platform_.video_mode() != static_cast<uint8_t>(video.viewer_mode)) set_viewer_mode();
  hide_cursor();
}

void Console::restore_startup_video_mode() {
  screen.clear();
  platform_.restore_startup_mode();
}

void Console::put_string(const char* text, uint32_t offset, Attr attr) {
  for (; *text != '\0'; ++text, offset += 2) {
    put_cell(offset, static_cast<uint8_t>(*text), attr);
  }
}

std::optional<Input> Console::poll() {
  // A changed source goes before any key, and a key before the mouse.
  if (watch_ != nullptr && watch_->source_changed()) return SourceChanged{};
  if (!platform_.poll_input()) keyboard.clear();
  KeyCode key;
  if (keyboard.pop(key)) return Keystroke{key};
  if (!mouse.present) return std::nullopt;
  const uint16_t b = mouse.buttons;
  // The value 3 gives F2, 2 gives Esc and 1 a click.
  if (b > 2) return Keystroke{keys::kF2};
  if (b == 2) return Keystroke{keys::kEsc};
  if (b == 1) return Click{};
  return std::nullopt;
}

std::optional<Input> Console::next_input(Wait where) {
  // Button presses from before a read are forgotten once, at its start. After kLater the read is
  // still open, so a press between two calls is kept.
  if (!reading_) {
    mouse.buttons = 0;
    reading_ = true;
  }
  for (;;) {
    if (std::optional<Input> input = poll()) {
      reading_ = false;
      return input;
    }
    present();
    switch (platform_.wait_for_input(where)) {
      case InputWait::kReady:
        break;
      case InputWait::kLater:
        return std::nullopt;
      case InputWait::kClosed:
        reading_ = false;
        return InputClosed{};
    }
  }
}

void Console::flush_keys() {
  // Until a look at the platform brings no more keys.
  do {
    keyboard.clear();
  } while (platform_.poll_input() && !keyboard.empty());
}

void Console::mouse_detect() {
  mouse.present = platform_.mouse_installed();
  if (mouse.present) driver_reset();
}

void Console::driver_reset() {
  platform_.set_mouse_routine(nullptr, nullptr);
  mouse.cursor_shown = false;
}

void Console::mouse_setup() {
  if (!mouse.present) return;
  driver_reset();
  platform_.set_mouse_routine(&Console::mouse_routine, this);
  mouse_set_position(319, 99);
  // Comes after driver_reset, which turns the mouse cursor off.
  mouse.cursor_shown = true;
}

void Console::mouse_show() {
  if (!mouse.present) return;
  mouse.cursor_shown = true;
  set_cursor_shape(0x000F);
}

void Console::mouse_hide() {
  if (!mouse.present) return;
  mouse.cursor_shown = false;
  hide_cursor();
}

void Console::mouse_reset() {
  if (!mouse.present) return;
  driver_reset();
  hide_cursor();
}

void Console::mouse_set_position(uint16_t x, uint16_t y) {
  if (!mouse.present) return;
  mouse.x = x;
  mouse.y = y;
  platform_.set_mouse_position(x, y);
}

CursorView Console::cursor_view() const {
  const bool shape_visible = (cursor_shape & kCursorHidden) == 0;
  // While the mouse cursor is shown, the text cursor is not drawn, whatever its shape.
  const bool mouse_owns = mouse.present && mouse.cursor_shown;
  return {shape_visible && !mouse_owns, cursor_row, cursor_col};
}

ScreenView Console::screen_view() const {
  const CursorView cursor = cursor_view();
  Focus focus = button_focus;
  // A visible text cursor moves the focus to its own row, in place of the button's rows.
  if (cursor.visible) {
    focus.top = cursor.row;
    focus.bottom = cursor.row;
  }
  return {cursor, mouse_view(), focus, video.cga_sync};
}

}  // namespace folio
