/*
 * Turns a model into source text by appending to one string: the document's settings, then each
 * page, then each action record. Names and record forms are settled first, because pages refer to
 * records and records to pages. The document step then picks the commonest line ending, button
 * parity and colours, and page steps write only what differs from those. Wherever a readable form
 * would lose something, an exact one is written instead: a quoted line, a raw offset or a plain
 * number.
 */
#include "compiler/source_write.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "compiler/source_syntax.h"
#include "console/screen.h"
#include "doc/image.h"
#include "doc/image_format.h"
#include "host/text/cp437_text.h"

namespace folio {

using namespace format;
using source::hex;
using source::quote;

namespace {

// Marks for buttons, given out in this order. A page has at most 62 marked buttons; the others are
// written by position.
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A name made from a page's title row: ASCII letters and digits, accents
// dropped, everything else a '-'.
std::string slug(const std::string& title) {
  static const std::pair<const char*, const char*> kFold[] = {
      {"àâäåáª", "a"}, {"ÀÂÄÅÁ", "A"}, {"éèêë", "e"}, {"ÉÈÊË", "E"}, {"îïìí", "i"},
      {"ôöòóº", "o"},   {"ÖÔ", "O"},     {"ûüùú", "u"}, {"Ü", "U"},       {"ç", "c"},
      {"Ç", "C"},       {"ñ", "n"},      {"Ñ", "N"},    {"ÿ", "y"},       {"æ", "ae"},
      {"Æ", "AE"},      {"ß", "ss"},
  };
  std::string out;
  bool sep = false;
  const std::string text = cp437_to_utf8(title);
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The length of a UTF-8 character, read from its first byte: 0xC3, which begins é, gives 2,
    // and 0xE2, which begins the box-drawing characters, gives 3.
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::string ch = text.substr(i, n);
    i += n;
    std::string piece;
    if (n == 1 && std::isalnum(c)) {
      piece = static_cast<char>(std::tolower(c));
    } else {
      for (const auto& [from, to] : kFold) {
        // A whole UTF-8 character can only be found at the start of another, so the search never
        // matches across two letters. A character in no row leaves `piece` empty.
        if (std::string_view(from).find(ch) != std::string_view::npos) piece = to;
      }
      for (char& p : piece) p = static_cast<char>(std::tolower(static_cast<unsigned char>(p)));
    }
    if (piece.empty()) {
      // The '-' is only noted here and written before the next letter or digit, so a run of other
      // characters gives one '-', and none at the start or end.
      sep = !out.empty();
      continue;
    }
    if (sep) out += '-';
    sep = false;
    out += piece;
    // Tested after a piece is added, so the result may pass 32 by a character or two.
    if (out.size() >= 32) break;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // valid_name wants a letter first: the title "2024 Menu" becomes "p-2024-menu". An empty result
  // stays empty, and name_everything then numbers the page.
  if (!out.empty() && !(out[0] >= 'a' && out[0] <= 'z')) out = "p-" + out;
  return out;
}

// Each line keeps its LF, so the lines joined together are the text again. A last line without LF
// is kept as it is, and an empty text has no lines.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    const size_t end = lf == std::string::npos ? text.size() : lf + 1;
    lines.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// The map is walked in ascending order and only a higher count replaces the best, so a tie goes to
// the smallest value: "\n" before "\r\n", false before true. With no values the fallback is
// returned.
template <typename T>
T most_common(const std::vector<T>& values, T fallback) {
  std::map<T, int> counts;
  for (const T& v : values) ++counts[v];
  T best = fallback;
  int n = 0;
  for (const auto& [v, c] : counts) {
    if (c > n) best = v, n = c;
  }
  return best;
}

// Flags with any other bit set are written as a number, so that no bit is lost.
std::string scroll_text(uint8_t flags) {
  switch (flags) {
    case 0: return "none";
    case kScrollPrev: return "prev";
    case kScrollNext: return "next";
    case kScrollPrev | kScrollNext: return "both";
    default: return hex(flags, 2);
  }
}

// True for an empty string too, so a reserved field without bytes is not written.
bool all_zero(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == 0; });
}

// Whether a program name can stand without quotes. What isalnum says of bytes from 0x80 up depends
// on the locale, so record() tests for ASCII besides.
bool bare_word(const std::string& s) {
  if (s.empty() || s[0] == '"' || s[0] == '#') return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '\\' ||
           c == '/' || c == ':' || c == '~';
  });
}

// Keeps a reference to the model, which must outlive it. One Writer serves one run, because
// name_everything appends to the name lists without emptying them.
class Writer {
 public:
  explicit Writer(const Model& m) : m_(m) {}
  std::string run(const std::string& origin);

 private:
  void name_everything();
  void document();
  // The letter that marks each cell of a page, 0 for none.
  using Marks = std::array<std::array<char, kScreenCols>, kScreenRows>;
  void page(size_t index);
  void page_settings(const BlockSettings& b);
  // Whether each line can be written as a | line.
  std::vector<bool> literal_lines(const std::vector<std::string>& lines) const;
  // The letter of each button that marks can show (0 for the others), in
  // record order while letters last; `marks` gets their cells.
  std::vector<char> mark_letters(const ModelPage& p, const std::vector<std::string>& lines,
                                 const std::vector<bool>& literal, Marks& marks) const;
  void text_lines(const ModelPage& p, const std::vector<std::string>& lines, const std::vector<bool>& literal,
                  const Marks& marks);
  void button_lines(const ModelPage& p, const std::vector<char>& letter);
  void record(size_t index);
  // Pages count from 1. A number that no page has, such as 0, is written as it is, so the value is
  // kept.
  std::string page_ref(uint16_t p) const {
    return p >= 1 && p <= m_.pages.size() ? page_names_[p - 1] : std::to_string(p);
  }
  std::string action(const ButtonRecord& b) const;

  const Model& m_;
  std::string out_;
  std::vector<std::string> page_names_, record_names_;
  // For each record, true when it is written as a window and false when as a program. action() and
  // record() must agree on this, so both read it here.
  std::vector<bool> window_form_;
  std::string nl_ = "\r\n";
  bool odd_ = false;
  // The settings that document() writes for the whole source; page_settings compares each linked
  // page with them.
  BlockSettings defaults_;
};

void Writer::name_everything() {
  // How buttons use each record decides how it is written.
  std::vector<int> window_uses(m_.records.size()), program_uses(m_.records.size());
  for (const ModelPage& p : m_.pages) {
    for (const ModelButton& b : p.buttons) {
      const uint16_t k = b.record.action_arg;
      // Records count from 1; an argument that points at none has no vote.
      if (k < 1 || k > m_.records.size()) continue;
      if (b.record.action_kind == kActionWindow) ++window_uses[k - 1];
      if (b.record.action_kind == kActionRunProgram) ++program_uses[k - 1];
    }
  }
  // Records first: their names are plain and numbered, page titles adapt.
  // The suffix to try next for each name already in use: 65,535 pages of
  // one title would otherwise try every suffix taken before each.
  std::set<std::string> taken;
  std::map<std::string, int> next_suffix;
  const auto unique = [&](std::string name) {
    std::string n = name;
    if (taken.count(n) != 0) {
      // A reference into the map, so the counter moves on for the next duplicate. A second "menu"
      // becomes "menu-2" and a third "menu-3"; if a page is already called "menu-2", the loop
      // passes over it.
      int& i = next_suffix.try_emplace(name, 2).first->second;
      do {
        n = name + "-" + std::to_string(i++);
      } while (taken.count(n) != 0);
    }
    taken.insert(n);
    return n;
  };
  for (size_t i = 0; i < m_.records.size(); ++i) {
    const std::string& bytes = m_.records[i].bytes;
    bool window = window_uses[i] > program_uses[i];
    // On a tie, which includes a record that no button uses, the word at the record's start
    // decides. The record must hold at least those two bytes.
    if (window_uses[i] == program_uses[i]) window = get16(reinterpret_cast<const uint8_t*>(bytes.data())) == kActionWindow;
    window_form_.push_back(window);
    const std::string given(m_.records[i].name);
    // Names that the model gives go through `unique` as well, so a repeated one gets a suffix. A
    // third record without a name becomes "window3" or "program3".
    record_names_.push_back(
        unique(given.empty() ? (window ? "window" : "program") + std::to_string(i + 1) : given));
  }
  for (size_t i = 0; i < m_.pages.size(); ++i) {
    const ModelPage& p = m_.pages[i];
    if (!p.name.empty()) {
      page_names_.push_back(unique(std::string(p.name)));
      continue;
    }
    // The title is the page's first line. A CR left at its end adds nothing, because slug writes
    // only letters and digits.
    const std::string_view t = p.text;
    size_t end = t.find('\n');
    std::string title(t.substr(0, end == std::string::npos ? t.size() : end));
    std::string s = slug(title);
    page_names_.push_back(unique(s.empty() ? "page" + std::to_string(i + 1) : s));
  }
}

std::string Writer::action(const ButtonRecord& b) const {
  const uint16_t k = b.action_arg;
  // A name is used only when the record is written in the form the button asks for. A window
  // button whose record 4 is written as a program gets "window 4", as the name would belong to a
  // program.
  const bool record = k >= 1 && k <= m_.records.size();
  switch (b.action_kind) {
    case kActionGotoPage: return "page " + page_ref(k);
    case kActionWindow:
      return "window " + (record && window_form_[k - 1] ? record_names_[k - 1] : std::to_string(k));
    case kActionRunProgram:
      return "program " + (record && !window_form_[k - 1] ? record_names_[k - 1] : std::to_string(k));
    case kActionQuit:
      // "quit" has no place for an argument, so a quit button with one falls through to the
      // general form below, which keeps both numbers.
      if (k == 0) return "quit";
      break;
  }
  return "kind " + std::to_string(b.action_kind) + " arg " + std::to_string(k);
}

void Writer::document() {
  std::vector<std::string> endings;
  std::vector<bool> odd;
  std::vector<uint8_t> text, title, help, scroll;
  for (const ModelPage& p : m_.pages) {
    for (const std::string& l : split_lines(p.text)) {
      if (l.size() >= 2 && l.compare(l.size() - 2, 2, "\r\n") == 0) {
        endings.push_back("\r\n");
      } else if (!l.empty() && l.back() == '\n') {
        endings.push_back("\n");
      }
    }
    // Line endings count on every page, but settings and button parity only on linked ones, the
    // only pages for which page() writes settings.
    if (!p.linked) continue;
    for (const ModelButton& b : p.buttons) odd.push_back((b.record.screen_offset & 1) != 0);
    text.push_back(p.block.text_attr);
    title.push_back(p.block.title_attr);
    help.push_back(p.block.help_attr);
    scroll.push_back(p.block.scroll_flags);
  }
  nl_ = most_common(endings, std::string("\r\n"));
  odd_ = most_common(odd, false);
  // The values a new BlockSettings starts with. A setting that matches them needs no statement.
  const BlockSettings plain;
  defaults_.text_attr = most_common(text, plain.text_attr);
  defaults_.title_attr = most_common(title, plain.title_attr);
  defaults_.help_attr = most_common(help, plain.help_attr);
  defaults_.scroll_flags = most_common(scroll, plain.scroll_flags);

  out_ += "start " + page_ref(m_.start_page) + "\n";
  out_ += "summary " + page_ref(m_.summary_page) + "\n";
  if (nl_ == "\n") out_ += "newline lf\n";
  if (odd_) out_ += "button-offsets odd\n";
  if (defaults_.text_attr != plain.text_attr) out_ += "colour " + source::colour_name(defaults_.text_attr) + "\n";
  if (defaults_.title_attr != plain.title_attr) {
    out_ += "title-colour " + source::colour_name(defaults_.title_attr) + "\n";
  }
  if (defaults_.help_attr != plain.help_attr) {
    out_ += "help-colour " + source::colour_name(defaults_.help_attr) + "\n";
  }
  if (defaults_.scroll_flags != plain.scroll_flags) out_ += "scroll " + scroll_text(defaults_.scroll_flags) + "\n";

  // What a viewer never reads, only where it is not what the build would
  // write anyway.
  std::string raw;
  if (m_.action_record_count && *m_.action_record_count != m_.records.size()) {
    raw += "action-count " + std::to_string(*m_.action_record_count) + "\n";
  }
  if (m_.linked_copy && *m_.linked_copy != m_.linked_page_count()) {
    raw += "linked-copy " + std::to_string(*m_.linked_copy) + "\n";
  }
  if (!all_zero(m_.link_reserved)) raw += "link-reserved " + quote(m_.link_reserved) + "\n";
  if (!all_zero(m_.header_reserved)) raw += "header-reserved " + quote(m_.header_reserved) + "\n";
  if (!m_.trailing_lines) raw += "trailing-lines no\n";
  // The size of the text area before its filler, needed to tell whether the filler is plain
  // padding.
  size_t text_size = m_.trailing_lines ? kTrailingLines : 0;
  for (const ModelPage& p : m_.pages) text_size += p.text.size();
  const auto filler = [&](const char* key, const std::optional<std::string>& f, size_t before) {
    if (!f) return;
    // Plain padding is zeros, fewer than kAreaAlign, that end on a multiple of it. Were kAreaAlign
    // 16, 100 bytes with 12 zeros would pass, but 28 zeros would be written out. An empty filler
    // is written as "" when the area before it does not end on a multiple.
    const bool padding = f->size() < kAreaAlign && all_zero(*f) && (before + f->size()) % kAreaAlign == 0;
    if (!padding) raw += std::string(key) + " " + quote(*f) + "\n";
  };
  filler("text-filler", m_.text_filler, text_size);
  size_t link_size = kLinkHeaderSize;
  for (const ModelPage& p : m_.pages) {
    // A linked page takes the room of one button more than it has: three buttons count as four.
    if (p.linked) link_size += (p.buttons.size() + 1) * kButtonSize;
  }
  for (const ModelRecord& r : m_.records) link_size += r.bytes.size();
  filler("link-filler", m_.link_filler, link_size);
  if (!raw.empty()) out_ += "\n# Bytes that the viewer does not read, kept as they are.\n" + raw;
}

void Writer::page(size_t index) {
  const ModelPage& p = m_.pages[index];
  out_ += "\npage " + page_names_[index] + (p.linked ? "" : " unlinked") + "  # " +
          std::to_string(index + 1) + "\n";
  if (p.linked) page_settings(p.block);
  const std::vector<std::string> lines = split_lines(p.text);
  const std::vector<bool> literal = literal_lines(lines);
  // The marks are settled before any text is written, because their lines stand between the text
  // lines, while the button lines that explain the letters come after.
  Marks marks{};
  const std::vector<char> letter = mark_letters(p, lines, literal, marks);
  text_lines(p, lines, literal, marks);
  button_lines(p, letter);
}

void Writer::page_settings(const BlockSettings& b) {
  if (b.text_attr != defaults_.text_attr) out_ += "colour " + source::colour_name(b.text_attr) + "\n";
  if (b.title_attr != defaults_.title_attr) {
    out_ += "title-colour " + source::colour_name(b.title_attr) + "\n";
  }
  if (b.help_attr != defaults_.help_attr) out_ += "help-colour " + source::colour_name(b.help_attr) + "\n";
  if (b.scroll_flags != defaults_.scroll_flags) out_ += "scroll " + scroll_text(b.scroll_flags) + "\n";
  // There is no document-wide value for this one, so it is compared with 0.
  if (b.reserved != 0) out_ += "reserved " + hex(b.reserved, 4) + "\n";
}

std::vector<bool> Writer::literal_lines(const std::vector<std::string>& lines) const {
  std::vector<bool> literal;
  for (const std::string& l : lines) {
    // Only the document's own line ending can be left out of a | line. When that is LF, a line
    // ending in CR LF passes this test, but its CR is then part of the text and the loop below
    // refuses it.
    bool ok = l.size() >= nl_.size() && l.compare(l.size() - nl_.size(), nl_.size(), nl_) == 0;
    for (size_t i = 0; ok && i + nl_.size() < l.size(); ++i) {
      ok = source::is_literal_byte(static_cast<uint8_t>(l[i]));
    }
    literal.push_back(ok);
  }
  return literal;
}

std::vector<char> Writer::mark_letters(const ModelPage& p, const std::vector<std::string>& lines,
                                       const std::vector<bool>& literal, Marks& marks) const {
  std::vector<char> letter(p.buttons.size(), 0);
  size_t next_letter = 0;
  // sizeof counts the closing NUL of kLetters, hence the - 1.
  for (size_t k = 0; k < p.buttons.size() && next_letter < sizeof kLetters - 1; ++k) {
    const ButtonRecord& b = p.buttons[k].record;
    if (!is_valid(validate_button(b))) continue;
    // Marks show cells, not bytes, so a button whose offset has the other parity from the
    // document's cannot be shown by them.
    if (((b.screen_offset & 1) != 0) != odd_) continue;
    // A cell is two bytes. With 80 columns, offset 0x0144 is 324, so cell 162, which is row 2,
    // column 2.
    const int cell = b.screen_offset >> 1;
    const int row = cell / kScreenCols, col = cell % kScreenCols;
    if (col + b.width > kScreenCols || row + b.height > kScreenRows) continue;
    bool ok = true;
    for (int r = row; r < row + b.height && ok; ++r) {
      // Every row of the button needs a | line for its marks to stand under, and every cell must
      // be free. Of two buttons that overlap, the earlier gets the letter and the later is written
      // by position.
      ok = static_cast<size_t>(r) < lines.size() && literal[static_cast<size_t>(r)];
      for (int c = col; c < col + b.width && ok; ++c) ok = marks[r][c] == 0;
    }
    if (!ok) continue;
    // Taken only once all tests have passed, so a button that fails uses up no letter.
    letter[k] = kLetters[next_letter++];
    for (int r = row; r < row + b.height; ++r) {
      for (int c = col; c < col + b.width; ++c) marks[r][c] = letter[k];
    }
  }
  return letter;
}

void Writer::text_lines(const ModelPage& p, const std::vector<std::string>& lines,
                        const std::vector<bool>& literal, const Marks& marks) {
  // Empty lines at the end need not be written: the build fills the page
  // up with them.
  size_t shown = lines.size();
  // Lines are dropped only from a page with exactly the usual number of them. On a shorter page
  // the build's filling up would add lines that the model does not have.
  const bool full = std::count(p.text.begin(), p.text.end(), '\n') == kLinesPerPage;
  // An empty line under a button stays, because its marks need it.
  while (full && shown > 0 && lines[shown - 1] == nl_ &&
         std::all_of(marks[shown - 1].begin(), marks[shown - 1].end(), [](char c) { return c == 0; })) {
    --shown;
  }
  for (size_t r = 0; r < shown; ++r) {
    const std::string& l = lines[r];
    if (!literal[r]) {
      // The quoted form holds the line's own ending too, so a line with a different ending, or
      // with none, comes out exactly.
      out_ += quote(l) + "\n";
      continue;
    }
    out_ += "|" + cp437_to_utf8(l.substr(0, l.size() - nl_.size())) + "\n";
    if (r < kScreenRows) {
      const auto& row = marks[r];
      int last = kScreenCols - 1;
      while (last >= 0 && row[static_cast<size_t>(last)] == 0) --last;
      if (last < 0) continue;
      std::string m = "^";
      // The '^' stands under the '|', so each mark is right below its cell. Cells after the last
      // mark are left out.
      for (int c = 0; c <= last; ++c) m += row[static_cast<size_t>(c)] ? row[static_cast<size_t>(c)] : ' ';
      out_ += m + "\n";
    }
  }
}

void Writer::button_lines(const ModelPage& p, const std::vector<char>& letter) {
  for (size_t k = 0; k < p.buttons.size(); ++k) {
    const ButtonRecord& b = p.buttons[k].record;
    std::string where;
    const int cell = b.screen_offset >> 1;
    // Three forms, from the most readable to the most exact: a letter in the marks, a row and
    // column, or the raw offset. The second needs the document's parity and a cell on the screen,
    // since the row and column alone do not tell an odd offset from an even one.
    if (letter[k]) {
      where = std::string(1, letter[k]);
    } else if (((b.screen_offset & 1) != 0) == odd_ && cell < kScreenRows * kScreenCols) {
      where = "at " + std::to_string(cell / kScreenCols) + "," + std::to_string(cell % kScreenCols);
    } else {
      where = "offset " + hex(b.screen_offset, 4);
    }
    // Marks already show how large a button is, so only the other forms give its size, height
    // first.
    if (!letter[k]) where += " size " + std::to_string(b.height) + "x" + std::to_string(b.width);
    out_ += "button " + where + " " + action(b) + "\n";
  }
}

void Writer::record(size_t index) {
  const std::string& r = m_.records[index].bytes;
  const auto* b = reinterpret_cast<const uint8_t*>(r.data());
  const uint8_t tail_length = b[kActTailLength];
  // kActionMinSize counts the end byte, so the tail starts where the end byte of a record without
  // tail would be. A tail of 3 bytes moves the end byte 3 further. The record must be long enough
  // for the length it states, as nothing here tests that.
  const std::string tail = r.substr(kActionMinSize - 1, tail_length);
  const uint8_t end = b[kActionMinSize - 1 + tail_length];
  out_ += std::string("\n") + (window_form_[index] ? "window " : "program ") + record_names_[index] + "  # " +
          std::to_string(index + 1) + "\n";
  if (window_form_[index]) {
    out_ += "source " + page_ref(get16(b + kWinSourcePage)) + "\n";
    const uint16_t o = get16(b + kWinOffset);
    // The row and column form covers even offsets on the screen. With rows of 160 bytes, 324 is
    // row 2 with 4 bytes left, so "at 2,2".
    if ((o & 1) == 0 && o < kScreenBytes) {
      out_ += "at " + std::to_string(o / kRowBytes) + "," + std::to_string(o % kRowBytes / 2) + "\n";
    } else {
      out_ += "offset " + hex(o, 4) + "\n";
    }
    out_ += "size " + std::to_string(b[kWinRows]) + "x" + std::to_string(b[kWinCols]) + "\n";
    out_ += "skip " + std::to_string(b[kWinSourceRow]) + "," + std::to_string(b[kWinSourceColumn]) + "\n";
    out_ += "colour " + source::colour_name(b[kWinAttr]) + "\n";
    // Differs when buttons use the record as a window although its own first word says something
    // else.
    if (get16(b) != kActionWindow) out_ += "kind-word " + std::to_string(get16(b)) + "\n";
    if (get16(b + 11) != 0) out_ += "reserved " + hex(get16(b + 11), 4) + "\n";
  } else {
    // The name field has a fixed size and is filled up with NULs. Those at the end are dropped;
    // one inside the name stays and makes it quoted.
    std::string name = r.substr(kProgName, kProgNameSize);
    while (!name.empty() && name.back() == '\0') name.pop_back();
    if (!name.empty()) {
      const bool plain = bare_word(name) && std::all_of(name.begin(), name.end(), [](char c) {
                           return static_cast<unsigned char>(c) < 0x80;
                         });
      out_ += "name " + (plain ? name : quote(name)) + "\n";
    }
    const uint8_t mode = b[kProgScreenMode];
    out_ += "screen " + std::string(mode == 0 ? "clear" : mode == 1 ? "keep" : mode == 2 ? "leave"
                                                                                     : std::to_string(mode)) +
            "\n";
  }
  if (!tail.empty()) out_ += "tail " + quote(tail) + "\n";
  // A carriage return is the usual end, so only another byte is written.
  if (end != kCR) out_ += "end " + hex(end, 2) + "\n";
}

std::string Writer::run(const std::string& origin) {
  name_everything();
  out_ = "# folio document source, written by folio unbuild";
  if (!origin.empty()) out_ += " from " + origin;
  out_ += ".\n# " + std::to_string(m_.pages.size()) + " pages (" + std::to_string(m_.linked_page_count()) +
          " linked), " + std::to_string(m_.records.size()) + " action records (windows and programs).\n";
  document();
  for (size_t i = 0; i < m_.pages.size(); ++i) page(i);
  for (size_t i = 0; i < m_.records.size(); ++i) record(i);
  return out_;
}

}  // namespace

std::string write_source(const Model& model, const std::string& origin) {
  return Writer(model).run(origin);
}

}  // namespace folio
