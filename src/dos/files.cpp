// MS-DOS file services (interrupt 21h) for reading the viewer's own file.
#include "dos/regs.h"
#include "dos/services.h"

namespace folio::dos {

bool dos_open_read(const char* path, uint16_t& handle) {
  Regs r = regs(0x3D00);
  r.dx = static_cast<uint16_t>(reinterpret_cast<uint32_t>(path));
  dos_int21(&r);
  // After a failure AX is DOS's error code, so the handle counts only when this returns true.
  handle = r.ax;
  return !r.carry();
}

bool dos_read_all(uint16_t handle, void* to, uint16_t n) {
  Regs r = regs(0x3F00);
  r.bx = handle;
  r.cx = n;
  r.dx = static_cast<uint16_t>(reinterpret_cast<uint32_t>(to));
  dos_int21(&r);
  // A read cut short by the end of the file comes back without carry, so the count is compared
  // too.
  return !r.carry() && r.ax == n;
}

bool dos_seek(uint16_t handle, uint32_t position) {
  Regs r = regs(0x4200);
  r.bx = handle;
  // High word in CX, low word in DX: 0x12345 goes as 1 and 0x2345.
  r.cx = static_cast<uint16_t>(position >> 16);
  r.dx = static_cast<uint16_t>(position);
  dos_int21(&r);
  return !r.carry();
}

void dos_close(uint16_t handle) {
  Regs r = regs(0x3E00);
  r.bx = handle;
  dos_int21(&r);
}

bool own_program_path(char* out, size_t room) {
  const uint16_t seg = psp_environment_segment();
  if (seg == 0 || dos_major_version() < 3) return false;
  // The strings end with an empty one; a word (1) and the path follow.
  uint16_t i = 0;
  while (peek8(seg, i) != 0 || peek8(seg, static_cast<uint16_t>(i + 1)) != 0) {
    if (++i == 0x7FFF) return false;
  }
  // With "A=1" as the only string, the scan stops at 3, the word is at 5 and the path at 7.
  i = static_cast<uint16_t>(i + 2);
  if (peek16(seg, i) == 0) return false;
  i = static_cast<uint16_t>(i + 2);
  for (size_t k = 0; k < room; ++k) {
    out[k] = static_cast<char>(peek8(seg, static_cast<uint16_t>(i + k)));
    if (out[k] == '\0') return k > 0;
  }
  // No NUL within `room`, which must hold it too: `out` is left unterminated.
  return false;
}

}  // namespace folio::dos
