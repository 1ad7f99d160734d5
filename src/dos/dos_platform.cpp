#include "dos/dos_platform.h"

#include "dos/regs.h"
#include "dos/services.h"

namespace folio::dos {

namespace {

DosPlatform* event_target = nullptr;

constexpr uint16_t kProgramRoom = 0x100;  // paragraphs a program needs at least
constexpr uint8_t kModeControlOn = 0x29;
constexpr uint8_t kModeControlOff = 0x21;

uint16_t text_segment(uint8_t mode) { return mode == 7 ? 0xB000 : 0xB800; }

}  // namespace

}  // namespace folio::dos

extern "C" void dos_mouse_event(uint16_t buttons, uint16_t x, uint16_t y) {
  if (folio::dos::event_target != nullptr) folio::dos::event_target->driver_event(buttons, x, y);
}

namespace folio::dos {

uint8_t DosPlatform::startup_video_mode() {
  if (!startup_mode_known_) {
    startup_mode_ = bios_video_mode();
    startup_mode_known_ = true;
  }
  return startup_mode_;
}

uint8_t DosPlatform::video_mode() { return bios_video_mode(); }

void DosPlatform::set_video_mode(uint8_t mode) {
  bios_set_video_mode(mode);
  mode_cursor_shape_ = bios_cursor_shape();
  crtc_port_ = bios_crtc_port();
  shown_.clear();
  shown_valid_ = true;
  cursor_known_ = false;
}

bool DosPlatform::vga_bios() { return bios_is_vga(); }
bool DosPlatform::ega_bios() { return bios_is_ega(); }

void DosPlatform::set_picture(bool on) {
  if (!on) full_redraw_ = true;
}

void DosPlatform::write_cells(const ScreenBuffer& screen, bool cga_sync) {
  const uint16_t seg = text_segment(bios_video_mode());
  // A full redraw, or a buffer that a program or a mode set left unknown,
  // goes out with the picture off; single changes wait for a retrace each.
  const bool blank = cga_sync && (full_redraw_ || !shown_valid_);
  full_redraw_ = false;
  const uint16_t mode_port = static_cast<uint16_t>(crtc_port_ + 4);
  const uint16_t status_port = static_cast<uint16_t>(crtc_port_ + 6);
  if (blank) out8(mode_port, kModeControlOff);
  for (uint16_t i = 0; i < kScreenBytes; i += 2) {
    const uint8_t ch = screen.bytes[i];
    const uint8_t at = screen.bytes[i + 1];
    if (shown_valid_ && ch == shown_.bytes[i] && at == shown_.bytes[i + 1]) continue;
    const auto cell = static_cast<uint16_t>(at << 8 | ch);
    if (cga_sync && !blank) {
      // Leave a retrace under way, then write at the start of the next.
      while ((in8(status_port) & 1) != 0) {
      }
      disable_interrupts();
      while ((in8(status_port) & 1) == 0) {
      }
      poke16(seg, i, cell);
      enable_interrupts();
    } else {
      poke16(seg, i, cell);
    }
    shown_.bytes[i] = ch;
    shown_.bytes[i + 1] = at;
  }
  if (blank) out8(mode_port, kModeControlOn);
  shown_valid_ = true;
}

void DosPlatform::present(const ScreenBuffer& screen, const ScreenView& view) {
  const CursorView& cursor = view.cursor;
  const MouseView& mouse = view.mouse;
  write_cells(screen, view.cga_sync);
  // While the driver's cursor shows, the hardware cursor is the mouse's:
  // a full block that the driver moves.
  uint16_t shape;
  if (mouse.shown) {
    shape = 0x000F;
  } else {
    shape = cursor.visible ? mode_cursor_shape_ : 0x2000;
    if (cursor.visible && (cursor.row != cursor_row_ || cursor.col != cursor_col_ || !cursor_known_)) {
      bios_set_cursor_pos(cursor.row, cursor.col);
      cursor_row_ = cursor.row;
      cursor_col_ = cursor.col;
    }
  }
  if (!cursor_known_ || shape != cursor_shape_) {
    bios_set_cursor_shape(shape);
    cursor_shape_ = shape;
    cursor_known_ = true;
  }
  if (mouse.present && mouse.shown != driver_cursor_shown_) {
    if (mouse.shown) {
      mouse_driver_show();
    } else {
      mouse_driver_hide();
    }
    driver_cursor_shown_ = mouse.shown;
  }
}

void DosPlatform::bell() { bios_beep(); }

void DosPlatform::restore_startup_mode() {
  // The viewer ends: the driver must not call its routine any more.
  if (mouse_present_) {
    disable_interrupts();
    event_target = nullptr;
    enable_interrupts();
    mouse_driver_reset();
  }
  bios_set_video_mode(startup_video_mode());
}

bool DosPlatform::poll_input() {
  // The BIOS is asked only when the console has no key left: its status
  // calls are what the DOSBox suite's feeder counts as waits.
  if (!keys_typed_ahead() && bios_key_waiting()) keystroke(bios_read_key());
  return true;
}

InputWait DosPlatform::wait_for_input(Wait) {
  if (!mouse_present_) {
    // No mouse events can come: wait in the BIOS.
    keystroke(bios_read_key());
    return InputWait::kReady;
  }
  // A tight poll of the keyboard and the event routine, as the driver
  // calls the routine from its interrupt.
  mouse_event_seen_ = false;
  while (!bios_key_waiting() && !mouse_event_seen_) {
  }
  return InputWait::kReady;
}

bool DosPlatform::mouse_installed() {
  mouse_present_ = mouse_driver_present();
  if (mouse_present_) register_with_driver();
  return mouse_present_;
}

// Our routine stays registered with the driver for the whole run; the
// viewer's own routine (in the Platform base) decides whether an event is
// kept. A program may reset the driver, so it is registered again after
// each one.
void DosPlatform::register_with_driver() {
  event_target = this;
  mouse_driver_set_routine();
  driver_cursor_shown_ = false;
  cursor_known_ = false;
}

void DosPlatform::set_mouse_position(uint16_t x, uint16_t y) { mouse_driver_set_position(x, y); }

void DosPlatform::driver_event(uint16_t buttons, uint16_t x, uint16_t y) {
  if (mouse_event(buttons, x, y)) mouse_event_seen_ = true;
}

uint8_t DosPlatform::dos_major_version() { return dos::dos_major_version(); }

std::span<const uint8_t> DosPlatform::environment_block() { return environment_copy(); }

uint16_t DosPlatform::history_memory_units() {
  const uint16_t top = psp_memory_top();
  return top > history_segment_ ? static_cast<uint16_t>(top - history_segment_) : 0;
}

bool DosPlatform::reserve_program_memory(uint16_t history_units) {
  const uint16_t end = static_cast<uint16_t>(history_segment_ + history_units);
  const uint16_t top = psp_memory_top();
  return top >= end && top - end >= kProgramRoom &&
         dos_resize_block(psp_segment(), static_cast<uint16_t>(end - psp_segment()));
}

void DosPlatform::write_stdout(const char* text, size_t n) {
  // Function 09h ends at '$': the text goes out in pieces that end there.
  char piece[64];
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] != '$') piece[k++] = text[i];
    if (text[i] == '$' || k + 1 == sizeof piece || i + 1 == n) {
      piece[k] = '$';
      dos_print_string(piece);
      k = 0;
    }
  }
}

ExecError DosPlatform::run_program(const ProgramLaunch& launch) {
  static ExecBlock block;
  const uint16_t psp = psp_segment();
  const FarAddress tail = far_address(launch.tail);
  // The tail's two first file names go to the prefix's two FCB areas, as
  // COMMAND.COM would fill them.
  const uint16_t after = dos_parse_file_name(tail.segment, static_cast<uint16_t>(tail.offset + 1), psp, 0x5C);
  dos_parse_file_name(tail.segment, after, psp, 0x6C);
  block.environment_segment = psp_environment_segment();
  block.tail_offset = tail.offset;
  block.tail_segment = tail.segment;
  block.fcb1_offset = 0x5C;
  block.fcb1_segment = psp;
  block.fcb2_offset = 0x6C;
  block.fcb2_segment = psp;
  // The driver loses our routine for the program's time, as the viewer's
  // own mouse reset meant.
  if (mouse_present_) mouse_driver_reset();
  const auto code = static_cast<ExecError>(dos_exec(launch.path, block));
  if (mouse_present_) {
    mouse_driver_reset();
    register_with_driver();
  }
  // The program may have written anywhere on the screen and moved the
  // cursor.
  shown_valid_ = false;
  cursor_known_ = false;
  return code;
}

}  // namespace folio::dos
