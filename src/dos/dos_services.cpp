// MS-DOS services (interrupt 21h).
#include "dos/regs.h"
#include "dos/services.h"

// Most calls here fill a Regs from regs(), which presets DS and ES to the viewer's segment, raise
// interrupt 21h and read the answer from the same Regs.
extern "C" uint16_t dos_exec_raw(uint32_t path, uint32_t block);

namespace folio::dos {

uint8_t dos_major_version() {
  Regs r = regs(0x3000);
  dos_int21(&r);
  return r.al();
}

void dos_print_string(const char* text) {
  // A call above 0Ch first: after a critical error that failed one of our
  // calls on DOS 2 or 3.0 (interrupts.cpp), DOS is in order again only
  // from there on, and this may be the next call.
  dos_major_version();
  Regs r = regs(0x0900);
  r.dx = static_cast<uint16_t>(reinterpret_cast<uint32_t>(text));
  dos_int21(&r);
}

void dos_exit(uint8_t code) {
  mouse_driver_release();
  xms_release();
  restore_dos_handlers();
  Regs r = regs(static_cast<uint16_t>(0x4C00 | code));
  dos_int21(&r);
  __builtin_unreachable();
}

bool dos_resize_block(uint16_t segment, uint16_t paragraphs) {
  Regs r = regs(0x4A00);
  r.es = segment;
  r.bx = paragraphs;
  dos_int21(&r);
  // DOS sets carry when it refuses the size.
  return !r.carry();
}

uint16_t dos_parse_file_name(uint16_t segment, uint16_t offset, uint16_t fcb_segment, uint16_t fcb_offset) {
  // AL = 1 skips leading separators; SI comes back past the parsed name, so run_program can parse
  // the second from there.
  Regs r = regs(0x2901);
  r.ds = segment;
  r.si = offset;
  r.es = fcb_segment;
  r.di = fcb_offset;
  dos_int21(&r);
  return r.si;
}

uint16_t dos_exec(const char* path, const ExecBlock& block) {
  break_to_program();
  const uint16_t code = dos_exec_raw(reinterpret_cast<uint32_t>(path), reinterpret_cast<uint32_t>(&block));
  break_to_viewer();
  return code;
}

}  // namespace folio::dos
