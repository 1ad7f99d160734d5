/*
 * Shifts document attributes by the reader's offsets; attr_base strips intensity and blink, so the
 * toggle is ORed in last.
 */
#include "display/display.h"

namespace folio {

Attr attr_base(const ColourState& c, Attr a) {
  uint8_t b = a & 0x77;
  // The mask wraps each colour mod 8 with no carry between them: 0x17 with offset 0x01 gives 0x18,
  // then 0x10.
  b = static_cast<uint8_t>((b + c.colour_offset) & 0x77);
  // Equal colours would hide the text: 0x11 becomes 0x07.
  if ((b & 0x07) == (b >> 4)) b = 0x07;
  return b;
}

Attr attr_normal(const ColourState& c, Attr a) { return attr_base(c, a) | c.intensity_toggle; }

Attr attr_inverse(const ColourState& c, VideoMode viewer_mode, Attr a) {
  const uint8_t b = attr_base(c, a);
  uint8_t r;
  if (viewer_mode == VideoMode::kMonochrome) {
    r = b == 0x70 ? 0x07 : 0x70;
  } else {
    r = static_cast<uint8_t>(((b & 0x0F) << 4) | (b >> 4));
  }
  return r | c.intensity_toggle;
}

void reset_colours(ColourState& c) {
  c.colour_offset = 0;
  c.intensity_toggle = 0;
}
void next_foreground(ColourState& c) {
  c.colour_offset = static_cast<uint8_t>((c.colour_offset + 0x01) & 0x77);
}
void next_background(ColourState& c) {
  c.colour_offset = static_cast<uint8_t>((c.colour_offset + 0x10) & 0x77);
}
void toggle_intensity(ColourState& c) { c.intensity_toggle ^= 0x08; }

}  // namespace folio
