// The program segment prefix and the environment block it names.
#include "dos/regs.h"
#include "dos/services.h"

extern "C" uint16_t dos_psp_segment;  // start.S, from DS at entry

namespace folio::dos {

namespace {
// Room for the environment's copy. DOS environments are rarely above a few
// hundred bytes; the copy keeps the viewer's own segment small.
constexpr uint16_t kEnvironmentRoom = 2048;
uint8_t environment[kEnvironmentRoom];
uint16_t environment_size = 0;
}  // namespace

uint16_t psp_segment() { return dos_psp_segment; }
uint16_t psp_memory_top() { return peek16(dos_psp_segment, 0x02); }
uint16_t psp_environment_segment() { return peek16(dos_psp_segment, 0x2C); }

std::span<const uint8_t> environment_copy() {
  if (environment_size != 0) return {environment, environment_size};
  const uint16_t seg = psp_environment_segment();
  uint16_t n = 0;        // bytes copied
  uint16_t whole = 0;    // end of the last whole string
  if (seg != 0) {
    while (n + 1 < kEnvironmentRoom) {
      const uint8_t b = peek8(seg, n);
      if (b == 0 && (n == whole)) break;  // the empty string that ends the block
      environment[n++] = b;
      if (b == 0) whole = n;
    }
  }
  environment[whole] = 0;
  environment_size = static_cast<uint16_t>(whole + 1);
  return {environment, environment_size};
}

}  // namespace folio::dos
