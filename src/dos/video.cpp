// BIOS video service (interrupt 10h) and the BIOS data area's CRT port.
#include "dos/regs.h"
#include "dos/services.h"

namespace folio::dos {

uint8_t bios_video_mode() {
  Regs r = regs(0x0F00);
  dos_int10(&r);
  return r.al();
}

void bios_select_page0() {
  Regs r = regs(0x0500);
  dos_int10(&r);
}

void bios_set_video_mode(uint8_t mode) {
  // The mode is one byte, so AH, which picks the function, stays 0.
  Regs r = regs(mode);
  dos_int10(&r);
  bios_select_page0();
}

uint16_t bios_cursor_shape() {
  Regs r = regs(0x0300);
  dos_int10(&r);
  return r.cx;
}

void bios_set_cursor_shape(uint16_t shape) {
  Regs r = regs(0x0100);
  r.cx = shape;
  dos_int10(&r);
}

void bios_set_cursor_pos(uint8_t row, uint8_t col) {
  Regs r = regs(0x0200);
  // Row in DH, column in DL, both counted from 0: row 24, column 79 gives 0x184F.
  r.dx = static_cast<uint16_t>(row << 8 | col);
  dos_int10(&r);
}

void bios_beep() {
  Regs r = regs(0x0E07);
  dos_int10(&r);
}

bool bios_is_vga() {
  Regs r = regs(0x1A00);
  dos_int10(&r);
  // AL went in as 0, so 1Ah here is the BIOS's own answer.
  return r.al() == 0x1A;
}

bool bios_is_ega() {
  Regs r = regs(0x1200);
  r.bx = 0x0010;
  dos_int10(&r);
  // BL went in as 10h; an EGA BIOS replaces it with its memory size, so 10h still there means no
  // answer.
  return (r.bx & 0xFF) != 0x10;
}

uint16_t bios_crtc_port() { return peek16(0x0040, 0x0063); }

}  // namespace folio::dos
