// The thin layer under the DOS platform: a software interrupt with the
// registers in memory, and bytes of memory outside the viewer's segment.
#pragma once

#include <cstdint>

namespace folio::dos {

// Register values in and out of an interrupt. Layout shared with start.S.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  uint16_t ds = 0, es = 0;  // set to the viewer's segment by regs()
  uint16_t flags = 0;       // out only

  bool carry() const { return (flags & 0x0001) != 0; }
  bool zero() const { return (flags & 0x0040) != 0; }
  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
};

extern "C" {
void dos_int10(Regs* r);
void dos_int16(Regs* r);
void dos_int21(Regs* r);
void dos_int33(Regs* r);
void dos_int2f(Regs* r);
// The XMS driver's entry point (dos_xms_entry) with AX, BX, DX, SI.
void dos_xms(Regs* r);
extern uint16_t dos_xms_entry[2];
}

// The segment that holds the viewer's code, data and stack.
inline uint16_t own_segment() {
  uint16_t s;
  asm volatile("mov %%cs, %0" : "=r"(s));
  return s;
}

// Registers with AX set and DS = ES = the viewer's segment.
inline Regs regs(uint16_t ax) {
  Regs r;
  r.ax = ax;
  r.ds = r.es = own_segment();
  return r;
}

// A far address of a byte of the viewer's segment (offset from its start),
// normalised so that the offset is below 16.
struct FarAddress {
  uint16_t segment;
  uint16_t offset;
};
inline FarAddress far_address(const void* p) {
  const uint32_t linear = uint32_t{own_segment()} * 16 + reinterpret_cast<uint32_t>(p);
  return {static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15)};
}

// Bytes and words outside the viewer's segment, through FS, which compiled
// code never uses.
inline uint8_t peek8(uint16_t segment, uint16_t offset) {
  uint8_t v;
  asm volatile("mov %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(v) : "r"(segment), "r"(uint32_t{offset}));
  return v;
}
inline uint16_t peek16(uint16_t segment, uint16_t offset) {
  uint16_t v;
  asm volatile("mov %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(v) : "r"(segment), "r"(uint32_t{offset}));
  return v;
}
inline void poke16(uint16_t segment, uint16_t offset, uint16_t v) {
  asm volatile("mov %w0, %%fs\n\tmovw %w1, %%fs:(%2)" : : "r"(segment), "r"(v), "r"(uint32_t{offset}) : "memory");
}

// Linear addresses: paragraph * 16 + offset.
inline uint32_t linear_address(const void* p) {
  return uint32_t{own_segment()} * 16 + reinterpret_cast<uint32_t>(p);
}

// Copies n bytes (at most 0xFFF0) from a linear address into the viewer's
// segment, and back: segment arithmetic, one segment per copy, through FS
// and ES with 32-bit SI, DI and CX.
inline void far_read(uint32_t from, void* to, uint32_t n) {
  uint32_t src = from & 15, dst = reinterpret_cast<uint32_t>(to), words = n >> 2;
  asm volatile(
      "mov %w[seg], %%fs\n\t"
      "rep movsl %%fs:(%%esi), %%es:(%%edi)\n\t"
      "mov %[rest], %%ecx\n\t"
      "rep movsb %%fs:(%%esi), %%es:(%%edi)"
      : "+S"(src), "+D"(dst), "+c"(words)
      : [seg] "r"(static_cast<uint16_t>(from >> 4)), [rest] "r"(n & 3)
      : "memory");
}
inline void far_write(uint32_t to, const void* from, uint32_t n) {
  uint32_t src = reinterpret_cast<uint32_t>(from), dst = to & 15, words = n >> 2;
  asm volatile(
      "push %%es\n\t"
      "mov %w[seg], %%es\n\t"
      "rep movsl (%%esi), %%es:(%%edi)\n\t"
      "mov %[rest], %%ecx\n\t"
      "rep movsb (%%esi), %%es:(%%edi)\n\t"
      "pop %%es"
      : "+S"(src), "+D"(dst), "+c"(words)
      : [seg] "r"(static_cast<uint16_t>(to >> 4)), [rest] "r"(n & 3)
      : "memory");
}

// The offset of the first LF in p[0, n), or n when there is none: one
// REPNE SCASB, which a 386 runs at a few clocks a byte.
inline uint32_t find_lf(const uint8_t* p, uint32_t n) {
  if (n == 0) return 0;
  uint32_t di = reinterpret_cast<uint32_t>(p), cx = n;
  bool found;
  asm volatile("repne scasb %%es:(%%edi), %%al" : "+D"(di), "+c"(cx), "=@ccz"(found) : "a"(uint8_t{0x0A}) : "memory");
  return found ? di - reinterpret_cast<uint32_t>(p) - 1 : n;
}

inline uint8_t in8(uint16_t port) {
  uint8_t v;
  asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
  return v;
}
inline void out8(uint16_t port, uint8_t v) { asm volatile("outb %0, %w1" : : "a"(v), "Nd"(port)); }
inline void disable_interrupts() { asm volatile("cli" ::: "memory"); }
inline void enable_interrupts() { asm volatile("sti" ::: "memory"); }

}  // namespace folio::dos
