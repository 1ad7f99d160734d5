#include <string_view>

#include "display/display.h"

namespace folio {

using namespace format;

namespace {

constexpr std::string_view kEscLabel = "< Pressez Esc >";
// A frame this wide leaves room for the label, a horizontal and the corners.
constexpr int kMinLabeledWidth = 19;

// Window geometry as the viewer accepts it.
constexpr uint8_t kMaxSkipColumns = 78;
constexpr uint8_t kMaxSkipRows = 23;
constexpr uint8_t kMaxWindowRows = 23;
constexpr uint8_t kMaxWindowCols = 78;
constexpr uint16_t kDefaultWindowOffset = 0xA2;  // row 1, column 1
constexpr uint16_t kLastCellOffset = 0xF9E;      // row 24, column 79

uint8_t clamp_field(uint8_t value, uint8_t max) {
  if (value == 0) return 1;
  return value > max ? max : value;
}

// Help text, code page 437: key names in the first 6 cells, the bar at the
// 7th. Literals are split where an escape would swallow the next letter.
constexpr std::string_view kHelpText[] = {
    "               AIDE                ",
    "",
    "  F1  \xB3 affiche cette fen\x88tre      ",
    "  F2  \xB3 passe \x85 la page Sommaire   ",
    "  F3  \xB3 recherche d'une expression ",
    "  F4  \xB3 poursuivre la recherche    ",
    "  F5  \xB3 couleurs initiales         ",
    "  F6  \xB3 modifie couleur lettres    ",
    "  F7  \xB3 modifie couleur fond       ",
    "  F8  \xB3 intensit\x82 forte / faible   ",
    "      \xB3",
    " \x18\x19\x1A\x1B \xB3 change le bouton           ",
    " \x11\xC4\xD9  \xB3 presse le bouton           ",
    " PgUp \xB3 page pr\x82"
    "c\x82"
    "dente            ",
    " PgDn \xB3 page suivante              ",
    "      \xB3 (si l'ascenseur le permet) ",
    " Esc  \xB3 retour en arri\x8Are          ",
    "      \xB3",
    "  Q   \xB3 Quitter l'hypertexte       ",
};
constexpr int kHelpFirstRow = 3;
constexpr int kHelpColumn = 12;
constexpr int kHelpKeyCells = 6;

}  // namespace

// Every cell goes through put_cell, which drops those past the screen's
// last cell, so a frame may reach beyond it.
void draw_box(Console& c, const BoxSet& set, uint32_t o, int rows, int cols, Attr attr) {
  const uint32_t right = o + 2u * static_cast<uint32_t>(cols - 1);
  const uint32_t bottom = o + kRowBytes * static_cast<uint32_t>(rows - 1);
  c.put_cell(o, set.top_left, attr);
  for (int j = 1; j < cols - 1; ++j) c.put_cell(o + 2u * j, set.top, attr);
  c.put_cell(right, set.top_right, attr);
  for (int i = 1; i < rows - 1; ++i) c.put_cell(right + kRowBytes * i, set.side, attr);
  for (int i = 1; i < rows - 1; ++i) c.put_cell(o + kRowBytes * i, set.side, attr);
  c.put_cell(bottom, set.bottom_left, attr);
  for (int j = 1; j < cols - 1; ++j) c.put_cell(bottom + 2u * j, set.bottom, attr);
  c.put_cell(bottom + 2u * static_cast<uint32_t>(cols - 1), set.bottom_right, attr);
}

void draw_labeled_frame(Console& c, const BoxSet& set, uint32_t o, int rows, int cols, Attr attr) {
  draw_box(c, set, o, rows, cols, attr);
  if (cols < kMinLabeledWidth) return;
  // The label ends two cells before the bottom-right corner.
  uint32_t s =
      o + kRowBytes * static_cast<uint32_t>(rows - 1) + 2u * static_cast<uint32_t>(cols - 17);
  for (const char ch : kEscLabel) {
    c.put_cell(s, static_cast<uint8_t>(ch), attr);
    s += 2;
  }
}

void show_window(const Display& d, uint16_t k) {
  const uint8_t* r = find_action_record(d.doc, k);
  if (r == nullptr) return;
  const uint16_t page_count = d.doc.image.page_count;
  uint16_t page = get16(r + kWinSourcePage);
  if (page == 0 || page > page_count) page = page_count;
  const uint8_t sc = clamp_field(r[kWinSourceColumn], kMaxSkipColumns);
  const uint8_t sr = clamp_field(r[kWinSourceRow], kMaxSkipRows);
  const uint8_t h = clamp_field(r[kWinRows], kMaxWindowRows);
  const uint8_t w = clamp_field(r[kWinCols], kMaxWindowCols);
  const Attr a = attr_normal(d.colours, r[kWinAttr]);
  uint16_t o = get16(r + kWinOffset) & 0xFFFEu;
  if (o <= kDefaultWindowOffset || o > kLastCellOffset) o = kDefaultWindowOffset;

  // Lines past the text area read as empty (TextReader), so a window that
  // runs past the last page shows blank rows.
  TextReader text(d.doc);
  uint32_t p = d.doc.entry(page).text_start;
  for (uint8_t i = 0; i < sr; ++i) {
    while (text.at(p++) != kLF) {
    }
  }

  Console& c = d.console;
  c.display_off();
  for (uint8_t row = 0; row < h; ++row) {
    const uint32_t s = o + kRowBytes * static_cast<uint32_t>(row);
    // The skipped part keeps tab stops of its own: where the number of
    // columns still to skip is a multiple of 8.
    bool line_used_up = false;
    int left = sc;
    while (left > 0) {
      const uint8_t b = text.at(p++);
      if (b == kCR) continue;
      if (b == kLF) {
        for (int j = 0; j < w; ++j) c.put_cell(s + 2u * j, 0x20, a);
        line_used_up = true;
        break;
      }
      left -= b == kTAB ? ((left - 1) & 7) + 1 : 1;
    }
    if (!line_used_up) p = draw_line(d, text, p, s, w, a);
  }
  draw_labeled_frame(c, kBoxSingle, o - 162u, h + 2, w + 2, a ^ kIntensity);
  c.display_on();
}

void show_help_window(const Display& d) {
  Console& c = d.console;
  const Attr a = attr_normal(d.colours, d.page.help_attr);
  const Attr key = a ^ kIntensity;
  c.display_off();
  for (int row = 2; row <= 22; ++row) {
    for (int col = 10; col <= 48; ++col) c.put_cell(screen_offset(row, col), 0x20, a);
  }
  draw_labeled_frame(c, kBoxDouble, screen_offset(2, 11), 21, 37, key);
  c.put_cell(screen_offset(22, 18), 0xCF, key);
  c.put_cell(screen_offset(4, 11), 0xC7, key);
  for (int col = 12; col <= 46; ++col) c.put_cell(screen_offset(4, col), 0xC4, a);
  c.put_cell(screen_offset(4, 18), 0xC2, a);
  c.put_cell(screen_offset(4, 47), 0xB6, key);
  int row = kHelpFirstRow;
  for (const std::string_view line : kHelpText) {
    for (size_t i = 0; i < line.size(); ++i) {
      c.put_cell(screen_offset(row, kHelpColumn + static_cast<int>(i)),
                 static_cast<uint8_t>(line[i]), i < kHelpKeyCells ? key : a);
    }
    ++row;
  }
  c.display_on();
}

}  // namespace folio
