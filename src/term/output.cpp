/*
 * Composes terminal output in one string and tracks the cursor position, style and cursor
 * visibility the terminal should be in, so that moves and style changes already in force add no
 * bytes. load_terminfo() comes first, then setup(), which reads capabilities and encodes the 256
 * glyphs, then resize(), which sizes the sequence caches. Drawing calls move the cursor, set the
 * style and append a glyph, then record where the cursor ended up. Where that is uncertain the
 * record becomes unknown, which forces a full sequence next time. flush() is the one place that
 * writes.
 */
#include "term/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <climits>
#include <cwchar>

#include "console/cp437.h"

// Last: term.h names every capability with a macro (bell, lines, ...).
#include <term.h>

namespace folio {
namespace {

// tputs() takes a bare function with no context argument, so the target string reaches put_byte()
// through this pointer. It is set only around the tputs() call, so two threads must not append
// capabilities at once.
std::string* g_out = nullptr;
int put_byte(int c) {
  *g_out += static_cast<char>(c);
  return c;
}

// Runs of blanks at least this long are erased rather than written: an
// erasure and the cursor move after it cost about as much.
constexpr int kEraseRun = 10;

void append_utf8(std::string& out, char32_t g) {
  char buf[4];
  out.append(buf, static_cast<size_t>(utf8_encode(g, buf)));
}

}  // namespace

bool load_terminfo(int fd) {
  int status = 0;
  // Given a status pointer, setupterm() returns an error; with a null one it would print a message
  // and exit the program.
  return setupterm(nullptr, fd, &status) == 0;
}

int number_capability(const char* name) { return tigetnum(const_cast<char*>(name)); }

bool has_flag(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

const char* capability(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  return s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

void append_capability(std::string& out, const char* s) {
  if (s == nullptr) return;
  if (std::strstr(s, "$<") == nullptr) {  // no padding to work out
    out += s;
    return;
  }
  g_out = &out;
  tputs(s, 1, put_byte);
  g_out = nullptr;
}

bool TerminalOutput::setup(ColourDepth depth, bool can_blink, bool utf8) {
  depth_ = depth;
  can_blink_ = can_blink;
  utf8_ = utf8;
  cup_ = capability("cup");
  hpa_ = capability("hpa");
  sgr0_ = capability("sgr0");
  bold_ = capability("bold");
  blink_ = capability("blink");
  smul_ = capability("smul");
  rev_ = capability("rev");
  dim_ = capability("dim");
  setaf_ = capability("setaf");
  setab_ = capability("setab");
  op_ = capability("op");
  civis_ = capability("civis");
  cnorm_ = capability("cnorm");
  smcup_ = capability("smcup");
  rmcup_ = capability("rmcup");
  csr_ = capability("csr");
  clear_ = capability("clear");
  ech_ = capability("ech");
  rmam_ = capability("rmam");
  smam_ = capability("smam");
  ich_ = capability("ich");
  smir_ = capability("smir");
  rmir_ = capability("rmir");
  smacs_ = capability("smacs");
  rmacs_ = capability("rmacs");
  enacs_ = capability("enacs");
  bel_ = capability("bel");
  auto_margin_ = has_flag("am");
  // Without colours the background stays the terminal's default, so an erasure matches even where
  // bce is missing.
  erase_in_colour_ = depth_ == ColourDepth::kMono || has_flag("bce");
  acs_.fill(0);
  if (const char* acsc = capability("acsc"); acsc != nullptr && smacs_ != nullptr) {
    // acsc holds pairs, a VT100 letter and then the terminal's own character: "qDxB" maps q to D
    // and x to B. An odd character at the end is ignored.
    for (; acsc[0] != 0 && acsc[1] != 0; acsc += 2) {
      const auto letter = static_cast<unsigned char>(acsc[0]);
      if (letter < acs_.size()) acs_[letter] = acsc[1];
    }
  }
  if (depth_ != ColourDepth::kMono && (setaf_ == nullptr || setab_ == nullptr)) depth_ = ColourDepth::kMono;
  // Comes after utf8_ and acs_ are set, since encode_glyph() reads both, and clears each string
  // because encode_glyph() appends.
  for (int b = 0; b < 256; ++b) {
    glyphs_[b].clear();
    encode_glyph(static_cast<uint8_t>(b), glyphs_[b]);
    blank_[b] = cell_glyph(static_cast<uint8_t>(b)) == U' ';
  }
  colour_cache_.assign(24, std::string());
  out_.reserve(1 << 16);
  forget();
  return cup_ != nullptr;
}

void TerminalOutput::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  row_ = col_ = -1;
  // Cursor moves are worked out once each, up to a terminal of a fair size.
  constexpr size_t kCachedMoves = 16384;
  const size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  // A terminal of 25 x 80 needs 2000 slots; one of 300 x 1000 would need 300000, so its cache is
  // empty and with_parameters() composes each move afresh. Old entries must go in any case, as
  // their index depends on the column count.
  cup_cache_.assign(cells <= kCachedMoves ? cells : 0, std::string());
  hpa_cache_.assign(static_cast<size_t>(cols), std::string());
  ech_cache_.assign(static_cast<size_t>(cols) + 1, std::string());
}

void TerminalOutput::forget() {
  row_ = col_ = -1;
  style_known_ = false;
  cursor_shown_ = -1;
}

void TerminalOutput::enter() {
  append_capability(out_, smcup_);
  append_capability(out_, enacs_);
}

const char* TerminalOutput::scrolling_region() const {
  return csr_ != nullptr ? tiparm(csr_, 0, rows_ - 1) : nullptr;
}

void TerminalOutput::reset() {
  // Setting the scrolling region also moves the cursor on many terminals, so forget() follows. It
  // also makes the visibility unknown, without which rest_cursor() could skip the hiding sequence.
  append_capability(out_, scrolling_region());
  append_capability(out_, sgr0_);
  forget();
  rest_cursor(false, 0, 0);
}

void TerminalOutput::leave() {
  plain();
  if (rmcup_ == nullptr) move_to(rows_ - 1, 0);
  append_capability(out_, cnorm_);
  append_capability(out_, rmcup_);
  forget();
}

void TerminalOutput::clear() {
  set_style(kMarginCell.attr);
  if (clear_ != nullptr) {
    append_capability(out_, clear_);
    row_ = col_ = 0;
    return;
  }
  for (int r = 0; r < rows_; ++r) blanks(r, 0, cols_, kMarginCell.attr, kMarginCell);
}

const std::string& TerminalOutput::with_parameters(std::vector<std::string>& cache, size_t index,
                                                   const char* cap, int a, int b) {
  // The reference is good until the next call, which may overwrite scratch_, so callers append it
  // at once. An empty slot means not composed yet.
  if (index >= cache.size()) {
    scratch_.clear();
    append_capability(scratch_, tiparm(cap, a, b));
    return scratch_;
  }
  if (cache[index].empty()) append_capability(cache[index], tiparm(cap, a, b));
  return cache[index];
}

void TerminalOutput::move_to(int row, int col) {
  if (row == row_ && col == col_) return;
  if (row == row_ && col_ >= 0 && hpa_ != nullptr) {
    out_ += with_parameters(hpa_cache_, static_cast<size_t>(col), hpa_, col, 0);
  } else {
    out_ += with_parameters(cup_cache_, static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(col),
                            cup_, row, col);
  }
  row_ = row;
  col_ = col;
}

void TerminalOutput::set_style(Attr attr) {
  if (style_known_ && attr == style_attr_) return;
  const CellStyle s = cell_style(attr, depth_, can_blink_);
  // Recorded even when nothing is sent: two attribute bytes can give the same style, and the next
  // request for this byte then stops at the first test.
  style_attr_ = attr;
  if (style_known_ && s.bold == style_.bold && s.blink == style_.blink && s.underline == style_.underline &&
      s.reverse == style_.reverse && s.dim == style_.dim &&
      (depth_ == ColourDepth::kMono || (s.fg == style_.fg && s.bg == style_.bg))) {
    return;
  }
  // Attributes only come off all together.
  const bool reset = !style_known_ || (style_.bold && !s.bold) || (style_.blink && !s.blink) ||
                     (style_.underline && !s.underline) || (style_.reverse && !s.reverse) ||
                     (style_.dim && !s.dim);
  // After sgr0 nothing is on, so what is still wanted is sent again: from bold and underlined to
  // bold alone goes sgr0, bold, then both colours.
  CellStyle had = reset ? CellStyle{} : style_;
  if (reset) append_capability(out_, sgr0_);
  if (s.bold && !had.bold) append_capability(out_, bold_);
  if (s.blink && !had.blink) append_capability(out_, blink_);
  if (s.underline && !had.underline) append_capability(out_, smul_);
  if (s.reverse && !had.reverse) append_capability(out_, rev_);
  if (s.dim && !had.dim) append_capability(out_, dim_);
  if (depth_ != ColourDepth::kMono) {
    if (reset || s.fg != had.fg) out_ += with_parameters(colour_cache_, s.fg, setaf_, s.fg, 0);
    if (reset || s.bg != had.bg) out_ += with_parameters(colour_cache_, 16u + s.bg, setab_, s.bg, 0);
  }
  style_ = s;
  style_known_ = true;
}

void TerminalOutput::glyph(uint8_t ch, const CellStyle& st) {
  if (st.invisible) {
    out_ += ' ';
  } else {
    out_ += glyphs_[ch];
  }
}

void TerminalOutput::encode_glyph(uint8_t ch, std::string& out) const {
  const char32_t g = cell_glyph(ch);
  if (utf8_ || g < 0x80) {
    append_utf8(out, g);
    return;
  }
  // Another locale: the glyph itself where the locale has it, else the
  // closest line-drawing or ASCII character.
  char mb[MB_LEN_MAX];
  // wcrtomb() follows the program's current locale, which must therefore be in place before
  // setup(). It returns -1 for a character the locale lacks.
  std::mbstate_t state{};
  const size_t n = std::wcrtomb(mb, static_cast<wchar_t>(g), &state);
  // A byte from 0x80 to 0x9F is a C1 control to a terminal that reads
  // 8-bit controls, whatever the locale makes of it.
  bool c1 = false;
  for (size_t i = 0; n != static_cast<size_t>(-1) && i < n; ++i) {
    const auto b = static_cast<uint8_t>(mb[i]);
    c1 = c1 || (b >= 0x80 && b <= 0x9F);
  }
  if (n != static_cast<size_t>(-1) && n > 0 && !c1) {
    out.append(mb, n);
    return;
  }
  const GlyphFallback f = cell_fallback(ch);
  const char acs = f.acs != 0 ? acs_[static_cast<unsigned char>(f.acs)] : '\0';
  if (acs != 0) {
    append_capability(out, smacs_);
    out += acs;
    append_capability(out, rmacs_);
  } else {
    out += f.ascii;
  }
}

void TerminalOutput::put(int row, int col, TermCell cell, TermCell left) {
  if (row < 0 || col < 0 || row >= rows_ || col >= cols_) return;
  const bool last = row == rows_ - 1 && col == cols_ - 1 && auto_margin_;
  if (last && (rmam_ == nullptr || smam_ == nullptr)) {
    // The cell goes one to the left, and `left` is inserted before it.
    const bool inserts = ich_ != nullptr || (smir_ != nullptr && rmir_ != nullptr);
    if (col == 0 || !inserts) return;  // the cell stays as it is
    // On 24 x 80, the cell meant for column 79 is written at 78; inserting `left` at 78 then
    // pushes it to 79, so no glyph is written in the corner itself.
    move_to(row, col - 1);
    set_style(cell.attr);
    glyph(cell.ch, style_);
    // glyph() does not update the tracked position, which still says col - 1. Unless it is made
    // unknown, the move below would send nothing.
    row_ = col_ = -1;
    move_to(row, col - 1);
    set_style(left.attr);
    if (ich_ != nullptr) {
      append_capability(out_, tiparm(ich_, 1));
      glyph(left.ch, style_);
    } else {
      append_capability(out_, smir_);
      glyph(left.ch, style_);
      append_capability(out_, rmir_);
    }
    row_ = col_ = -1;
    return;
  }
  move_to(row, col);
  set_style(cell.attr);
  if (last) append_capability(out_, rmam_);
  glyph(cell.ch, style_);
  if (last) append_capability(out_, smam_);
  // At the last column the terminal may or may not have moved on.
  col_ = col + 1 < cols_ ? col + 1 : -1;
  if (col_ < 0) row_ = -1;
}

void TerminalOutput::cells(int row, int col, const uint8_t* cells, int n, TermCell left) {
  if (row < 0 || row >= rows_ || col < 0) return;
  if (col + n > cols_) n = cols_ - col;
  for (int i = 0; i < n;) {
    const TermCell cell{cells[2 * i], cells[2 * i + 1]};
    if (blank_[cell.ch]) {
      int m = 1;
      while (i + m < n && blank_[cells[2 * (i + m)]] && cells[2 * (i + m) + 1] == cell.attr) ++m;
      if (m >= kEraseRun && erase(row, col + i, m, cell.attr)) {
        i += m;
        continue;
      }
    }
    if (row == rows_ - 1 && col + i == cols_ - 1) {
      // Only the bottom right cell needs put()'s care about scrolling. Its left neighbour comes
      // from the same buffer, or from the caller when it is the first cell.
      put(row, col + i, cell, i > 0 ? TermCell{cells[2 * i - 2], cells[2 * i - 1]} : left);
    } else {
      move_to(row, col + i);
      set_style(cell.attr);
      glyph(cell.ch, style_);
      col_ = col + i + 1 < cols_ ? col + i + 1 : -1;
      if (col_ < 0) row_ = -1;
    }
    ++i;
  }
}

bool TerminalOutput::erase(int row, int col, int n, Attr attr) {
  if (ech_ == nullptr || !erase_in_colour_) return false;
  set_style(attr);
  // An erased cell takes the background only: no underline, no reversed colours.
  if (style_.reverse || style_.underline) return false;
  move_to(row, col);
  // Erasing leaves the cursor at the start of the run, so the position move_to() recorded stays
  // true, and the corner can be erased without scrolling.
  out_ += with_parameters(ech_cache_, static_cast<size_t>(n), ech_, n, 0);
  return true;
}

void TerminalOutput::blanks(int row, int col, int n, Attr attr, TermCell left) {
  if (n <= 0) return;
  if (n >= kEraseRun && erase(row, col, n, attr)) return;
  for (int i = 0; i < n; ++i) {
    put(row, col + i, TermCell{' ', attr}, i == 0 ? left : TermCell{' ', attr});
  }
}

void TerminalOutput::rest_cursor(bool visible, int row, int col) {
  if (visible) {
    if (row >= 0) move_to(row, col);
    if (cursor_shown_ != 1) append_capability(out_, cnorm_);
  } else if (cursor_shown_ != 0) {
    append_capability(out_, civis_);
  }
  cursor_shown_ = visible ? 1 : 0;
}

void TerminalOutput::plain() {
  append_capability(out_, sgr0_);
  // sgr0 need not restore the default colours, so op is sent as well. The result matches no
  // attribute byte, hence the unknown style.
  if (depth_ != ColourDepth::kMono) append_capability(out_, op_);
  style_known_ = false;
}

void TerminalOutput::ring() { append_capability(out_, bel_ != nullptr ? bel_ : "\a"); }

void TerminalOutput::flush(int fd) {
  const char* p = out_.data();
  size_t n = out_.size();
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0) {
      // A signal arriving before anything was written only calls for another try; other errors end
      // the loop and the remainder is discarded.
      if (errno == EINTR) continue;
      break;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  out_.clear();
}

}  // namespace folio
