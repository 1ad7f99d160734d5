// Extended memory through an XMS driver (HIMEM-compatible): found through
// interrupt 2Fh, called at its far entry point. Its moves work in real
// mode and under a V86 memory manager alike.
#include "dos/regs.h"
#include "dos/services.h"

namespace folio::dos {

namespace {

// The block that is ours until freed; 0 for none (no driver gives 0).
uint16_t held = 0;

// Function 0Bh's structure. A handle of 0 means conventional memory, whose
// offset is then a segment:offset pair (offset in the low word).
struct [[gnu::packed]] XmsMove {
  uint32_t length;
  uint16_t source_handle;
  uint32_t source_offset;
  uint16_t dest_handle;
  uint32_t dest_offset;
};

uint32_t real_pointer(const void* p) {
  return uint32_t{own_segment()} << 16 | static_cast<uint16_t>(reinterpret_cast<uint32_t>(p));
}

Regs xms_call(uint16_t ax, uint16_t dx = 0) {
  Regs r = regs(ax);
  r.dx = dx;
  dos_xms(&r);
  return r;
}

bool move(XmsMove& m) {
  Regs r = regs(0x0B00);
  r.si = static_cast<uint16_t>(reinterpret_cast<uint32_t>(&m));
  dos_xms(&r);
  return r.ax == 1;
}

}  // namespace

bool xms_present() {
  Regs r = regs(0x4300);
  dos_int2f(&r);
  if (r.al() != 0x80) return false;
  r = regs(0x4310);
  dos_int2f(&r);
  dos_xms_entry[0] = r.bx;
  dos_xms_entry[1] = r.es;
  return true;
}

uint16_t xms_largest_free_kb() { return xms_call(0x0800).ax; }

bool xms_allocate(uint16_t kb, uint16_t& handle) {
  const Regs r = xms_call(0x0900, kb);
  handle = r.dx;
  if (r.ax != 1) return false;
  held = handle;
  return true;
}

void xms_free(uint16_t handle) {
  xms_call(0x0A00, handle);
  if (handle == held) held = 0;
}

void xms_release() {
  if (held != 0) xms_free(held);
}

bool xms_read(uint16_t handle, uint32_t offset, void* to, uint32_t n) {
  XmsMove m{n, handle, offset, 0, real_pointer(to)};
  return move(m);
}

bool xms_write(uint16_t handle, uint32_t offset, const void* from, uint32_t n) {
  XmsMove m{n, 0, real_pointer(from), handle, offset};
  return move(m);
}

}  // namespace folio::dos
