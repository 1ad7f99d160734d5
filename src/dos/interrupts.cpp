// Ctrl+Break (interrupt 23h) and critical errors (interrupt 24h): DOS's
// defaults end the current program, which would leave the mouse driver
// calling into freed memory and the extended memory block allocated. The
// viewer keeps its own handlers (start.S) from its first step to its exit.
#include "dos/regs.h"
#include "dos/services.h"

extern "C" {
extern char dos_break_entry[];
extern char dos_critical_entry[];
extern uint16_t dos_saved_int23[2];
extern uint16_t dos_saved_int24[2];
extern uint8_t dos_fail_allowed;
}

namespace folio::dos {

namespace {

bool installed = false;

void get_vector(uint8_t n, uint16_t (&to)[2]) {
  Regs r = regs(static_cast<uint16_t>(0x3500 | n));
  dos_int21(&r);
  to[0] = r.bx;
  to[1] = r.es;
}

void set_vector(uint8_t n, uint16_t segment, uint16_t offset) {
  Regs r = regs(static_cast<uint16_t>(0x2500 | n));
  r.ds = segment;
  r.dx = offset;
  dos_int21(&r);
}

void set_own_vector(uint8_t n, const char* entry) {
  set_vector(n, own_segment(), static_cast<uint16_t>(reinterpret_cast<uint32_t>(entry)));
}

}  // namespace

void install_dos_handlers() {
  Regs r = regs(0x3000);
  dos_int21(&r);
  // Fail exists from DOS 3.10 on (the minor version in AH).
  dos_fail_allowed = r.al() > 3 || (r.al() == 3 && r.ah() >= 10);
  get_vector(0x23, dos_saved_int23);
  get_vector(0x24, dos_saved_int24);
  set_own_vector(0x23, dos_break_entry);
  set_own_vector(0x24, dos_critical_entry);
  installed = true;
}

void restore_dos_handlers() {
  if (!installed) return;
  // Ours for Ctrl+Break last: a break that DOS sees at the other call
  // still goes to it.
  set_vector(0x24, dos_saved_int24[1], dos_saved_int24[0]);
  set_vector(0x23, dos_saved_int23[1], dos_saved_int23[0]);
  installed = false;
}

void break_to_program() {
  if (!installed) return;
  // A break that DOS noted and has not acted on yet would end the viewer
  // at the load with the program's handler in place; a console status
  // call (0Bh) looks for one whatever BREAK says, and hands it to ours.
  Regs r = regs(0x0B00);
  dos_int21(&r);
  set_vector(0x23, dos_saved_int23[1], dos_saved_int23[0]);
}

void break_to_viewer() {
  if (!installed) return;
  // Not through DOS: DOS would look for a break first, with the program's
  // handler still in place, and a break that the program left pending
  // would end the viewer there. The vector is written as DOS writes it,
  // with interrupts off.
  disable_interrupts();
  poke16(0, 0x23 * 4, static_cast<uint16_t>(reinterpret_cast<uint32_t>(dos_break_entry)));
  poke16(0, 0x23 * 4 + 2, own_segment());
  enable_interrupts();
}

}  // namespace folio::dos
