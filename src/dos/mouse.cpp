// Mouse driver (interrupt 33h).
#include "dos/regs.h"
#include "dos/services.h"

extern "C" char dos_mouse_entry[];

namespace folio::dos {

namespace {
// Whether the driver may call our routine: it must not once the viewer's
// memory is given back.
bool routine_registered = false;

uint16_t mouse_call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Regs r = regs(ax);
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  dos_int33(&r);
  return r.ax;
}
}  // namespace

bool mouse_driver_present() {
  Regs r = regs(0x3533);
  dos_int21(&r);
  if (r.es == 0 && r.bx == 0) return false;
  return mouse_call(0) == 0xFFFF;
}

void mouse_driver_reset() {
  mouse_call(0);
  routine_registered = false;
}

void mouse_driver_release() {
  if (routine_registered) mouse_driver_reset();
}
void mouse_driver_show() { mouse_call(1); }
void mouse_driver_hide() { mouse_call(2); }
void mouse_driver_set_position(uint16_t x, uint16_t y) { mouse_call(4, 0, x, y); }

void mouse_driver_set_routine() {
  // Moves and the three presses; releases are not asked for.
  Regs r = regs(0x000C);
  r.cx = 0x2B;
  r.dx = static_cast<uint16_t>(reinterpret_cast<uint32_t>(dos_mouse_entry));
  routine_registered = true;
  dos_int33(&r);
  // The hardware text cursor, scan lines 0 to 15.
  mouse_call(0x0A, 1, 0, 15);
}

}  // namespace folio::dos
