// The Platform on a real PC under MS-DOS: the adapter's text buffer, the
// BIOS keyboard, the mouse driver and DOS's program execution.
#pragma once

#include <cstdint>

#include "console/platform.h"

namespace folio::dos {

class DosPlatform final : public Platform, public ProgramRunner {
 public:
  // `history_segment`: the history buffer's first paragraph, behind the
  // page directory.
  explicit DosPlatform(uint16_t history_segment) : history_segment_(history_segment) {}

  uint8_t startup_video_mode() override;
  uint8_t video_mode() override;
  void set_video_mode(uint8_t mode) override;
  uint16_t mode_cursor_shape() override { return mode_cursor_shape_; }
  bool vga_bios() override;
  bool ega_bios() override;
  // The picture goes off only while present writes: cells reach the
  // adapter there.
  void set_picture(bool on) override;
  // Writes the cells that differ from what the adapter shows (on a bare
  // CGA with the picture off after a full redraw, else each at a retrace),
  // then the cursor and the mouse cursor.
  void present(const ScreenBuffer& screen, const ScreenView& view) override;
  void bell() override;
  void restore_startup_mode() override;

  // The BIOS's buffer is the type-ahead buffer: a key moves to the
  // console's only as it is read, one a look, so the console's never holds
  // keys of its own and the BIOS drops the 16th, as it always did.
  bool poll_input() override;
  InputWait wait_for_input(Wait where) override;

  bool mouse_installed() override;
  void set_mouse_position(uint16_t x, uint16_t y) override;

  uint8_t dos_major_version() override;
  std::span<const uint8_t> environment_block() override;
  uint16_t history_memory_units() override;
  bool reserve_program_memory(uint16_t history_units) override;
  void write_stdout(const char* text, size_t n) override;
  ExecError run_program(const ProgramLaunch& launch) override;

  // Called from the driver's event routine, in its interrupt.
  void driver_event(uint16_t buttons, uint16_t x, uint16_t y);

 private:
  void write_cells(const ScreenBuffer& screen, bool cga_sync);
  void register_with_driver();

  uint16_t history_segment_;
  bool mouse_present_ = false;
  bool full_redraw_ = false;
  bool startup_mode_known_ = false;
  uint8_t startup_mode_ = 3;
  uint16_t mode_cursor_shape_ = 0x0607;
  uint16_t crtc_port_ = 0x3D4;
  // What the adapter's buffer holds, as far as we wrote it; invalid after
  // a mode set or a program.
  ScreenBuffer shown_;
  bool shown_valid_ = false;
  bool driver_cursor_shown_ = false;
  uint16_t cursor_shape_ = 0;
  bool cursor_known_ = false;
  uint8_t cursor_row_ = 0xFF, cursor_col_ = 0xFF;
  volatile bool mouse_event_seen_ = false;
};

}  // namespace folio::dos
