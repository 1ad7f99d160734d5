// BIOS keyboard service (interrupt 16h).
#include "dos/regs.h"
#include "dos/services.h"

namespace folio::dos {

bool bios_key_waiting() {
  Regs r = regs(0x0100);
  dos_int16(&r);
  return !r.zero();
}

uint16_t bios_read_key() {
  Regs r = regs(0x0000);
  dos_int16(&r);
  return r.ax;
}

}  // namespace folio::dos
