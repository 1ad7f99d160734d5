// Page drawing, the reader's colours, and the frames and windows laid over
// a page. Everything here writes into the console's screen buffer.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "console/screen.h"
#include "doc/image.h"

namespace folio {

// The reader's colour adjustments, for the whole run (F5-F8).
struct ColourState {
  uint8_t intensity_toggle = 0;  // 0x00 or 0x08, ORed into every transformed attribute
  uint8_t colour_offset = 0;     // bits 0-2 added to foregrounds, 4-6 to backgrounds, mod 8
};

// The page on the screen as drawing reads it: its number and the values
// that loading it copied from its link block. Drawing never writes it.
struct PageState {
  uint16_t current_page = 1;
  uint32_t page_text = 0;                   // position in the TextArea
  const uint8_t* page_link_block = nullptr;  // into the LinkArea or the default block
  uint16_t button_count = 0;
  Attr text_attr = 0x07;
  Attr title_attr = 0x07;
  uint8_t scroll_flags = 0;
  Attr help_attr = 0x36;
};

// What painting a button found: its action (0 and 0 when the button is 0
// or its record is refused) and the rows it covers (none in those cases).
struct PaintedButton {
  uint16_t action_kind = 0;
  uint16_t action_arg = 0;
  Focus focus;
  friend bool operator==(const PaintedButton&, const PaintedButton&) = default;
};

// What drawing works on: the document read, the screen written, the
// reader's colours and the page shown. The viewer holds one over its own.
struct Display {
  const Document& doc;
  Console& console;
  const ColourState& colours;
  const PageState& page;
};

// The attribute transforms every colour of the document passes through.
Attr attr_base(const ColourState& c, Attr a);
Attr attr_normal(const ColourState& c, Attr a);
Attr attr_inverse(const ColourState& c, VideoMode viewer_mode, Attr a);

// Writes exactly `width` cells (1-80) from screen offset `s` with the line
// at text position `p`, read through `text`; returns the position just
// after the line's LF.
uint32_t draw_line(const Display& d, TextReader& text, uint32_t p, uint32_t s, int width, Attr attr);

// The text, every button painted normal, the scroll arrows.
void draw_page(const Display& d);
// Button k (from 1; 0 paints nothing) in its normal or selected colours.
PaintedButton paint_button_normal(const Display& d, uint16_t k);
PaintedButton paint_button_selected(const Display& d, uint16_t k);
void draw_scroll_arrows(const Display& d);

// F5-F8: change the colours; the caller then redraws.
void reset_colours(ColourState& c);
void next_foreground(ColourState& c);
void next_background(ColourState& c);
void toggle_intensity(ColourState& c);

// --- Frames, windows and the help window ----------------------------------
struct BoxSet {
  uint8_t top_left, top, top_right, side, bottom_left, bottom, bottom_right;
};
inline constexpr BoxSet kBoxSingle = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xC4, 0xD9};
inline constexpr BoxSet kBoxDouble = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xCD, 0xBC};

// The outline of a rows x cols rectangle (both at least 3) whose top-left
// corner is at screen offset `o`; the inside is not touched.
void draw_box(Console& c, const BoxSet& set, uint32_t o, int rows, int cols, Attr attr);
// draw_box, then "< Pressez Esc >" on the bottom edge when cols >= 19.
void draw_labeled_frame(Console& c, const BoxSet& set, uint32_t o, int rows, int cols, Attr attr);
// Window k (an action record number) over the page; nothing when refused.
void show_window(const Display& d, uint16_t k);
void show_help_window(const Display& d);

}  // namespace folio
