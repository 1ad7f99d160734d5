// The viewer compiled to WebAssembly: what the page's script calls. The
// script puts the document's image file at the address `document_buffer`
// gives, starts the viewer, hands in each input, and after each call reads
// the screen presented and the viewer's state through the other exports.
#include <cstddef>
#include <cstdint>
#include <new>

#include "browser/web_platform.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/keys.h"
#include "console/palette.h"
#include "doc/image.h"
#include "viewer/viewer.h"

#define FOLIO_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace folio::web {
namespace {

struct Run {
  Run(const DocumentImage& image, bool mono) : platform(mono), console(platform), viewer(doc, console) {
    doc.image = image;
  }
  WebPlatform platform;
  Document doc;
  Console console;
  Viewer viewer;
};

Run* run = nullptr;
uint8_t* document = nullptr;
uint32_t document_size = 0;
// Key names handed in by the script, NUL-terminated.
char name_buffer[32];

// Everything that waits goes to the viewer, and the screen is presented
// once nothing is left (also when the viewer has ended).
void drain() {
  main_loop(run->viewer, run->platform);
  run->console.present();
}

}  // namespace
}  // namespace folio::web

using namespace folio;
using namespace folio::web;

// Room for an image file of `size` bytes; null when there is none, and
// once the viewer has started: its pages point into the buffer it was
// given, which stays for the whole run.
FOLIO_EXPORT(document_buffer) uint8_t* document_buffer(uint32_t size) {
  if (run != nullptr) return nullptr;
  delete[] document;
  document = new (std::nothrow) uint8_t[size];
  document_size = document != nullptr ? size : 0;
  return document;
}

// 0 once the first page is presented; otherwise the image error's code,
// or 255 with no memory. `mono`: the start-up mode is 7.
FOLIO_EXPORT(start) uint32_t start(uint32_t mono) {
  if (run != nullptr || document == nullptr) return 255;
  DocumentImage image;
  const ImageError e = open_image_file({document, document_size}, image);
  if (e.code != ImageErrorCode::kNone) return static_cast<uint32_t>(e.code);
  auto* directory = new (std::nothrow) PageEntry[image.page_count];
  run = new (std::nothrow) Run(image, mono != 0);
  if (run == nullptr || directory == nullptr) return 255;
  if (start_viewer(run->viewer, {directory, image.page_count})) {
    drain();
  } else {
    run->console.present();
  }
  return 0;
}

FOLIO_EXPORT(key) void key(uint32_t code) {
  run->platform.type(static_cast<KeyCode>(code));
  drain();
}

// A character typed: the key code the PC gives it. False when code page
// 437 has no such character, and nothing is typed.
FOLIO_EXPORT(type) uint32_t type(uint32_t unicode) {
  const int b = unicode_to_cp437(static_cast<char32_t>(unicode));
  if (b < 0) return 0;
  key(key_for_char(static_cast<uint8_t>(b)));
  return 1;
}

// Ctrl with a character key: the code of control character `ch`
// (0x00-0x1F, or 0x7F for Ctrl+Backspace) as the PC gives it.
FOLIO_EXPORT(control_code) uint32_t control_code(uint32_t ch) {
  return ch == 0x7F ? KeyCode{0x0E7F} : key_for_char(static_cast<uint8_t>(ch & 0x1F));
}

FOLIO_EXPORT(name_buffer) char* name_buffer_address() { return name_buffer; }
// The code of the key named in the name buffer, or 0 for none.
FOLIO_EXPORT(key_by_name) uint32_t named_key() {
  name_buffer[sizeof name_buffer - 1] = '\0';
  return key_by_name(name_buffer).value_or(0);
}

// Buttons: bit 0 left, 1 right, 2 middle; the cell under the pointer.
FOLIO_EXPORT(mouse) void mouse(uint32_t buttons, uint32_t row, uint32_t col) {
  run->platform.mouse(static_cast<uint16_t>(buttons), static_cast<uint16_t>(8 * col),
                      static_cast<uint16_t>(8 * row));
  drain();
}

FOLIO_EXPORT(glyph) uint32_t glyph(uint32_t b) { return cp437_to_unicode(static_cast<uint8_t>(b)); }

// The colour adapter's colour `number` (0-15) as 0xRRGGBB.
FOLIO_EXPORT(colour) uint32_t colour(uint32_t number) { return kPcPalette[number & 0x0F]; }
// How the colour adapter shows attribute `a`: the foreground's colour
// number in bits 0-3, the background's in bits 4-6, bit 7 blinking.
FOLIO_EXPORT(colour_look) uint32_t colour_look_of(uint32_t a) {
  const ColourLook c = colour_look(static_cast<Attr>(a));
  return c.fg | uint32_t{c.bg} << 4 | (c.blink ? 0x80u : 0);
}
// How the monochrome adapter shows it: bits 0-1 the shade (0 normal, 1
// unseen, 2 reversed, 3 underlined), bit 2 bright, bit 3 blinking.
FOLIO_EXPORT(mono_look) uint32_t mono_look_of(uint32_t a) {
  const MonoLook m = mono_look(static_cast<Attr>(a));
  return static_cast<uint32_t>(m.shade) | (m.bright ? 4u : 0) | (m.blink ? 8u : 0);
}

// The 4,000 bytes presented last, character then attribute a cell.
FOLIO_EXPORT(screen) const uint8_t* screen() { return run->platform.presented->bytes.data(); }
FOLIO_EXPORT(page) uint32_t page() { return run->viewer.state.current_page; }
FOLIO_EXPORT(button) uint32_t button() { return run->viewer.state.current_button; }
FOLIO_EXPORT(beeps) uint32_t beeps() { return run->platform.beeps; }
FOLIO_EXPORT(mode) uint32_t mode() { return static_cast<uint32_t>(run->console.video.viewer_mode); }
// 0 the main loop, 1 Esc, 2 the search field, 3 ended.
FOLIO_EXPORT(waiting) uint32_t waiting() {
  return run->viewer.ended ? 3 : static_cast<uint32_t>(run->viewer.waiting);
}
// The text cursor: bit 16 shown, row in bits 8-15, column in bits 0-7.
FOLIO_EXPORT(cursor) uint32_t cursor() {
  const CursorView c = run->platform.view().cursor;
  return (c.visible ? 0x10000u : 0) | uint32_t{c.row} << 8 | c.col;
}
