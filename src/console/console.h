// The console layer: video, keyboard and mouse as the viewer sees them,
// over a Platform. Everything the viewer shows goes through here; the
// screen buffer it holds is the one the front end presents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "console/keys.h"
#include "console/platform.h"
#include "console/screen.h"

namespace folio {

struct VideoState {
  VideoMode viewer_mode = VideoMode::kColour;
  bool cga_sync = false;            // a bare CGA: writes wait for a retrace
  uint16_t saved_cursor_shape = 0x0607;
  uint8_t startup_mode = 3;         // the BIOS's number, whatever mode it was
  bool display_active = true;
};

struct MouseState {
  bool present = false;       // a driver answered
  uint16_t x = 0;             // driver units, 8 per column
  uint16_t y = 0;             // driver units, 8 per row
  uint16_t buttons = 0;       // bit 0 left, 1 right, 2 middle; last event
  bool cursor_shown = false;  // the driver's cursor
};

// The BIOS keyboard buffer: the keystrokes typed ahead, oldest first.
class TypeAhead {
 public:
  static constexpr unsigned kCapacity = 15;
  // False, and the key dropped, when the buffer is full.
  bool push(KeyCode key) {
    const unsigned next = (tail_ + 1) % kSlots;
    if (next == head_) return false;
    keys_[tail_] = key;
    tail_ = next;
    return true;
  }
  bool pop(KeyCode& key) {
    if (empty()) return false;
    key = keys_[head_];
    head_ = (head_ + 1) % kSlots;
    return true;
  }
  bool empty() const { return head_ == tail_; }
  unsigned size() const { return (tail_ + kSlots - head_) % kSlots; }
  void clear() { head_ = tail_; }

 private:
  // One slot stays free, as in the BIOS's ring: 16 words hold 15 keys.
  static constexpr unsigned kSlots = kCapacity + 1;
  KeyCode keys_[kSlots] = {};
  unsigned head_ = 0;
  unsigned tail_ = 0;
};

// What the console reads for the viewer: a keystroke (the right and the
// middle mouse button arrive as Esc and F2), a left click, a change of the
// document's source, or the end of input.
struct Keystroke {
  KeyCode code = 0;
};
// The left mouse button, with the pointer where Console::mouse_cell_offset
// says. Where a key is expected, it is Enter's code.
struct Click {};
// The document's source changed (SourceWatch): the viewer is to be stepped
// with its new build.
struct SourceChanged {};
// No input will ever come again: the viewer stays where it waits.
struct InputClosed {};
using Input = std::variant<Keystroke, Click, SourceChanged, InputClosed>;

inline constexpr uint16_t kCursorHidden = 0x2000;

class Console {
 public:
  explicit Console(Platform& platform) : platform_(platform) { platform_.console_ = this; }
  ~Console() { platform_.console_ = nullptr; }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Part of the screen model that page drawing writes straight into.
  ScreenBuffer screen;
  VideoState video;
  MouseState mouse;
  uint16_t cursor_shape = kCursorHidden;
  uint8_t cursor_row = 0;
  uint8_t cursor_col = 0;
  // The selected button's rows on its page, as the viewer last painted
  // it; handed with every present unless the text cursor shows.
  Focus button_focus;

  // The keystrokes typed ahead, as the platform handed them in.
  TypeAhead keyboard;

  Platform& platform() { return platform_; }
  // Where a watched source says it changed; null when nobody watches it.
  void watch_source(SourceWatch* watch) { watch_ = watch; }

  // --- Video ---------------------------------------------------------------
  void video_setup();
  void set_viewer_mode();
  void restore_viewer_mode();
  void restore_startup_video_mode();
  void hide_cursor() { set_cursor_shape(kCursorHidden); }
  void set_cursor_shape(uint16_t shape) { cursor_shape = shape; }
  void show_saved_cursor() { set_cursor_shape(video.saved_cursor_shape); }
  void set_cursor_pos(uint8_t row, uint8_t col) {
    cursor_row = row;
    cursor_col = col;
  }
  void beep() { platform_.bell(); }
  // Cells whose bytes would lie past the last one of the screen are not
  // written: callers may hand runs that reach beyond it.
  void put_cell(uint32_t offset, uint8_t ch, Attr attr) {
    offset &= ~1u;
    if (offset + 1 < kScreenBytes) {
      screen.bytes[offset] = ch;
      screen.bytes[offset + 1] = attr;
    }
  }
  void put_attr(uint32_t attr_offset, Attr attr) {
    if (attr_offset < kScreenBytes) screen.bytes[attr_offset] = attr;
  }
  // Writes a NUL-terminated text, one cell a character.
  void put_string(const char* text, uint32_t offset, Attr attr);
  // Around a full redraw; only a bare CGA switches its picture.
  void display_off() {
    video.display_active = false;
    if (video.cga_sync) platform_.set_picture(false);
  }
  void display_on() {
    video.display_active = true;
    if (video.cga_sync) platform_.set_picture(true);
  }
  // Hands the screen as it stands to the platform: before every wait for
  // input, and before a program starts.
  void present() { platform_.present(screen, screen_view()); }
  ScreenView screen_view() const;

  // --- Keyboard and mouse --------------------------------------------------
  // The next input for the viewer waiting at `where` (only passed on to
  // the platform), for every front end. A read first forgets the last
  // button state, so a button that came while the viewer was busy is lost;
  // then it takes what is there, and presents the screen before each wait
  // of the platform. Empty when the platform cannot block and has nothing
  // yet: the read goes on where it stood at the next call, once the front
  // end has handed input in.
  std::optional<Input> next_input(Wait where);
  // A keystroke into the buffer; with 15 there, dropped with a bell.
  void type(KeyCode key) {
    if (!keyboard.push(key)) platform_.bell();
  }
  void flush_keys();
  void mouse_detect();
  void mouse_setup();
  void mouse_show();
  void mouse_hide();
  void mouse_reset();
  void mouse_set_position(uint16_t x, uint16_t y);
  uint16_t mouse_cell_offset() const {
    return static_cast<uint16_t>(2 * (80 * (mouse.y / 8) + mouse.x / 8));
  }
  void mouse_event_handler(uint16_t buttons, uint16_t x, uint16_t y) {
    mouse.buttons = buttons;
    mouse.x = x;
    mouse.y = y;
  }

  // The cursor as it shows: the mouse driver owns the hardware cursor while
  // its own cursor is shown.
  CursorView cursor_view() const;
  MouseView mouse_view() const {
    return {mouse.present, mouse.present && mouse.cursor_shown,
            mouse.x, mouse.y};
  }

 private:
  static void mouse_routine(void* self, uint16_t buttons, uint16_t x, uint16_t y) {
    static_cast<Console*>(self)->mouse_event_handler(buttons, x, y);
  }
  void driver_reset();
  // The input already there: a change of the source, a keystroke, else a
  // button state the mouse routine left since the read began.
  std::optional<Input> poll();

  Platform& platform_;
  SourceWatch* watch_ = nullptr;
  bool reading_ = false;  // a read waits for the platform's input
};

}  // namespace folio
