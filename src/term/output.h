// What the terminal front end sends to the terminal. Sequences come from
// the terminal's terminfo entry and are composed in one buffer, which
// flush() hands to the terminal in a single write(): a screen change never
// reaches the terminal in pieces, and nothing is sent for one that changes
// nothing. The output follows the terminal's cursor, attributes and cursor
// visibility so as to send only what differs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.h"
#include "term/cells.h"

namespace folio {

// Reads the terminfo entry of $TERM for the terminal on `fd`. False when
// there is none.
bool load_terminfo(int fd);
// A terminfo string capability, or nullptr when the terminal lacks it.
const char* capability(const char* name);
// A numeric capability, or -1; a flag.
int number_capability(const char* name);
bool has_flag(const char* name);
// Appends capability `s` with its padding worked out; nothing for nullptr.
void append_capability(std::string& out, const char* s);

// What one terminal cell should show: a code page 437 character and a PC
// attribute byte.
struct TermCell {
  uint8_t ch = ' ';
  Attr attr = 0x07;
};

// The cells around the screen of a larger terminal, black as around a PC
// screen.
inline constexpr TermCell kMarginCell{' ', 0x07};

class TerminalOutput {
 public:
  // Reads the capabilities of the terminal that setupterm found. False
  // when it cannot place the cursor, and so cannot be driven.
  bool setup(ColourDepth depth, bool can_blink, bool utf8);
  void resize(int rows, int cols);

  // The screen of our own (the alternate one where the terminal has it);
  // reset() must follow, once the size is known.
  void enter();
  // For a terminal in a state we do not know: the whole scrolling region,
  // plain attributes and the cursor hidden.
  void reset();
  // Plain attributes and colours, the cursor shown, the terminal's own
  // screen back (or, without one, the cursor on the last row).
  void leave();
  // Every cell blanked in kMarginCell's colours, the cursor home. Without
  // back-colour erase the terminal clears in its own colours: then
  // clears_to_margin() is false and the margins must be painted.
  void clear();
  bool clears_to_margin() const { return erase_in_colour_; }

  // `cell` at terminal row, column. `left` is what the cell to its left
  // shows: a terminal that would scroll when its last cell is written
  // gets that cell in insert mode, which writes `left` again.
  void put(int row, int col, TermCell cell, TermCell left);
  // `n` cells from row, column on, within the row, laid out as in a
  // ScreenBuffer (character, attribute); `left` as for put.
  void cells(int row, int col, const uint8_t* cells, int n, TermCell left);
  // `n` blanks in `attr` from row, column on, within the row; `left` as
  // for put.
  void blanks(int row, int col, int n, Attr attr, TermCell left);
  // Where the cursor rests once the change is drawn, and whether it shows;
  // a row below 0 leaves it where it is.
  void rest_cursor(bool visible, int row, int col);
  // The terminal's own attributes and colours, for a program.
  void plain();
  // The sequence that makes the scrolling region the whole terminal, or nullptr.
  const char* scrolling_region() const;
  void ring();
  // Bytes of our own, sent as they are.
  void append(const std::string& bytes) { out_ += bytes; }
  // The terminal's cursor, attributes and cursor visibility are no longer
  // known (another program had the terminal).
  void forget();

  // Writes everything composed since the last flush in one write() (more
  // only if the terminal takes part of it). Nothing when nothing was composed.
  void flush(int fd);

 private:
  void move_to(int row, int col);
  // Erases n cells in attr's colours where the terminal can; false if not.
  bool erase(int row, int col, int n, Attr attr);
  // Capability `cap` with parameters a, b, worked out once into
  // cache[index] (each time when index is past the cache's end).
  const std::string& with_parameters(std::vector<std::string>& cache, size_t index, const char* cap, int a,
                                     int b);
  void set_style(Attr attr);
  void glyph(uint8_t ch, const CellStyle& st);
  // What the terminal is sent for code page 437 byte `ch`.
  void encode_glyph(uint8_t ch, std::string& out) const;

  ColourDepth depth_ = ColourDepth::kMono;
  bool can_blink_ = true;
  bool utf8_ = true;
  int rows_ = 24;
  int cols_ = 80;

  // Capabilities; nullptr where the terminal lacks one.
  const char* cup_ = nullptr;
  const char* hpa_ = nullptr;
  const char* sgr0_ = nullptr;
  const char* bold_ = nullptr;
  const char* blink_ = nullptr;
  const char* smul_ = nullptr;
  const char* rev_ = nullptr;
  const char* dim_ = nullptr;
  const char* setaf_ = nullptr;
  const char* setab_ = nullptr;
  const char* op_ = nullptr;
  const char* civis_ = nullptr;
  const char* cnorm_ = nullptr;
  const char* smcup_ = nullptr;
  const char* rmcup_ = nullptr;
  const char* csr_ = nullptr;
  const char* clear_ = nullptr;
  const char* ech_ = nullptr;
  const char* rmam_ = nullptr;
  const char* smam_ = nullptr;
  const char* ich_ = nullptr;
  const char* smir_ = nullptr;
  const char* rmir_ = nullptr;
  const char* smacs_ = nullptr;
  const char* rmacs_ = nullptr;
  const char* enacs_ = nullptr;
  const char* bel_ = nullptr;
  bool auto_margin_ = true;     // writing the last column may wrap
  bool erase_in_colour_ = false;  // erasures take the current background
  // The terminal's character for each VT100 line-drawing letter, 0 for none.
  std::array<char, 128> acs_{};
  std::array<std::string, 256> glyphs_;  // encode_glyph of each byte
  std::array<bool, 256> blank_{};         // the byte shows as a blank
  std::vector<std::string> cup_cache_;     // row * cols + col
  std::vector<std::string> hpa_cache_;     // col
  std::vector<std::string> ech_cache_;     // count
  std::vector<std::string> colour_cache_;  // setaf 0-15, then setab 0-7
  std::string scratch_;

  std::string out_;
  // What the terminal is known to be in; -1 or false for unknown.
  int row_ = -1;
  int col_ = -1;
  bool style_known_ = false;
  CellStyle style_;
  Attr style_attr_ = 0;  // the attribute byte style_ comes from
  int cursor_shown_ = -1;  // 0 hidden, 1 shown, -1 unknown
};

}  // namespace folio
