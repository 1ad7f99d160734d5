#include "compiler/check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <tuple>

#include <sys/stat.h>

#include "console/screen.h"
#include "display/display.h"
#include "doc/executable.h"
#include "doc/image.h"
#include "doc/image_format.h"
#include "display/display.h"
#include "compiler/commands.h"
#include "compiler/source_parse.h"
#include "compiler/source_syntax.h"
#include "host/process/command_tail.h"
#include "host/text/cp437_text.h"
#include "host/command_line/command_line.h"
#include "host/document/document_file.h"
#include "host/files/files.h"
#include "host/version/version.h"
#include "host/text/escape.h"

namespace folio {

using namespace format;
using source::colour_name;
using source::hex;

namespace {

constexpr int kCells = kScreenRows * kScreenCols;
constexpr int kLastRow = kScreenRows - 1, kLastCol = kScreenCols - 1;
// Findings of one kind on one page past this many are counted, not listed:
// a page of 65,535 buttons piled on one cell is one fault, not 65,535.
constexpr int kListedPerKind = 20;

std::string position(int cell) {
  return "row " + std::to_string(cell / kScreenCols) + ", column " + std::to_string(cell % kScreenCols);
}

// A page's first 25 lines as the viewer reads them, walked once for the
// checks that read them.
struct PageLines {
  struct Line {
    uint32_t start, end;  // its bytes, without the LF
    bool tab;             // it holds a TAB
    bool inner_cr;        // it holds a CR other than one that ends it
  };
  explicit PageLines(std::string_view t);
  Line lines[kLinesPerPage];
  int count = 0;      // lines walked
  int line_ends = 0;  // LFs among them, as many as the text has when fewer than 25
};

// Whether s[0..n) holds byte a, and whether it holds byte b.
void find_bytes(const char* s, size_t n, char a, char b, bool& has_a, bool& has_b) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  const auto zero_byte = [](uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
  has_a = has_b = false;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    has_a = has_a || zero_byte(w ^ (kOnes * static_cast<uint8_t>(a)));
    has_b = has_b || zero_byte(w ^ (kOnes * static_cast<uint8_t>(b)));
  }
  for (; i < n; ++i) {
    has_a = has_a || s[i] == a;
    has_b = has_b || s[i] == b;
  }
}

PageLines::PageLines(std::string_view t) {
  size_t start = 0;
  while (start < t.size() && count < kLinesPerPage) {
    size_t end = t.find('\n', start);
    if (end == std::string::npos) {
      end = t.size();
    } else {
      ++line_ends;
    }
    size_t n = end - start;
    if (n > 0 && t[end - 1] == '\r') --n;
    Line& l = lines[count++];
    l.start = static_cast<uint32_t>(start);
    l.end = static_cast<uint32_t>(end);
    find_bytes(t.data() + start, n, '\t', '\r', l.tab, l.inner_cr);
    start = end + 1;
  }
}

class Checker {
 public:
  Checker(const Model& m, const std::string& folder) : m_(m), folder_(folder) {}
  std::vector<Finding> run();

 private:
  void add(Fault fault, SourcePlace place, std::string where, std::string message) {
    findings_.push_back({fault, place, std::move(where), std::move(message)});
  }
  // The same kinds of fault of one page's buttons, listed up to
  // kListedPerKind each and then counted.
  enum ButtonFault { kRefused, kOffScreen, kOverlap, kIdle, kMark, kButtonFaults };
  struct PageFaults {
    int seen[kButtonFaults] = {};
  };
  static constexpr Fault kButtonFault[kButtonFaults] = {Fault::kButtonRefused, Fault::kButtonOffScreen,
                                                        Fault::kButtonOverlap, Fault::kIdleButton, Fault::kMarkShifted};
  void add_button(PageFaults& faults, ButtonFault kind, SourcePlace place, std::string where, std::string message) {
    if (++faults.seen[kind] <= kListedPerKind) add(kButtonFault[kind], place, std::move(where), std::move(message));
  }
  void add_button_counts(const PageFaults& faults, size_t p);
  std::string page_label(size_t p) const {  // p from 1
    const ModelPage& page = m_.pages[p - 1];
    return page.name.empty() ? "page " + std::to_string(p) : "page '" + std::string(page.name) + "'";
  }
  std::string record_label(size_t k) const {  // k from 1
    const ModelRecord& r = m_.records[k - 1];
    return r.name.empty() ? "action record " + std::to_string(k) : (r.is_window ? "window '" : "program '") + std::string(r.name) + "'";
  }
  bool page_exists(uint32_t p) const { return p >= 1 && p <= m_.pages.size(); }

  void document();
  void buttons(size_t p);
  // Each button of a page in turn: where it lies (false when the viewer
  // refuses it), the earlier buttons it covers (`owner`: the first button
  // over each cell), and where its action leads.
  struct ButtonAt {
    size_t p, k;  // page and button, from 1
    SourcePlace place;
  };
  std::string button_label(const ButtonAt& at) const {
    return page_label(at.p) + ", button " + std::to_string(at.k);
  }
  bool button_place(PageFaults& faults, const ButtonRecord& b, const ButtonAt& at);
  void button_overlap(PageFaults& faults, std::span<uint16_t, kButtonCells> owner, const ButtonRecord& b,
                      const ButtonAt& at);
  void button_action(PageFaults& faults, const ButtonRecord& b, const ButtonAt& at);
  void records();
  void window(size_t k, const std::string& label, SourcePlace place);
  void program(size_t k, const std::string& label, SourcePlace place);
  void reachability();
  void lines(size_t p, const PageLines& lines);
  void colours();
  void marks(size_t p, const PageLines& lines);

  const Model& m_;
  std::string folder_;
  std::vector<Finding> findings_;
  uint16_t record_count_ = 0;
  std::vector<int> window_uses_, program_uses_;
};

void Checker::document() {
  const size_t n = m_.pages.size();
  if (!page_exists(m_.start_page)) {
    add(Fault::kStartMissing, m_.start_place, "start page",
        "page " + std::to_string(m_.start_page) + " does not exist (the document has " + std::to_string(n) +
            " pages); the viewer starts on page 1");
  }
  if (!page_exists(m_.summary_page)) {
    add(Fault::kSummaryMissing, m_.summary_place, "summary page",
        "page " + std::to_string(m_.summary_page) + " does not exist (the document has " + std::to_string(n) +
            " pages); F2 goes to page 1");
  }
  if (record_count_ < m_.records.size()) {
    add(Fault::kUncountedRecords, m_.action_count_place, "action-count",
        "the link area header counts " + std::to_string(record_count_) + " action records, so the last " +
            std::to_string(m_.records.size() - record_count_) + " of the " + std::to_string(m_.records.size()) +
            " written can never be used");
  }
}

void Checker::buttons(size_t p) {
  const ModelPage& page = m_.pages[p - 1];
  PageFaults faults;
  // The first button that covers each cell: the one that takes its clicks.
  // Each button is compared with the owners of its own cells only, so the
  // work grows with the cells the buttons cover, not with their pairs.
  std::array<uint16_t, kButtonCells> owner{};
  for (size_t k = 1; k <= page.buttons.size(); ++k) {
    const ModelButton& mb = page.buttons[k - 1];
    const ButtonRecord& b = mb.record;
    const SourcePlace place = mb.place ? mb.place : page.place;
    const ButtonAt at{p, k, place};
    if (!button_place(faults, b, at)) continue;
    button_overlap(faults, owner, b, at);
    button_action(faults, b, at);
  }
  add_button_counts(faults, p);
}

bool Checker::button_place(PageFaults& faults, const ButtonRecord& b, const ButtonAt& at) {
  const SourcePlace place = at.place;
  const auto where = [&] { return button_label(at); };
  const ButtonValidity validity = validate_button(b);
  if (!is_valid(validity)) {
    std::string why;
    switch (validity) {
      case ButtonValidity::kOffsetPastScreen:
        why = "its screen offset " + hex(b.screen_offset, 4) + " lies beyond the last cell (" +
              hex(kMaxButtonOffset, 4) + ")";
        break;
      case ButtonValidity::kNoWidth:
        why = "its width is 0";
        break;
      case ButtonValidity::kNoHeight:
      case ButtonValidity::kTooHigh:
        why = "its height is " + std::to_string(b.height) + " (1 to " + std::to_string(kMaxButtonHeight) +
              " are allowed)";
        break;
      case ButtonValidity::kValid:
        break;
    }
    add_button(faults, kRefused, place, where(),
               "fails validation: " + why + "; the viewer neither paints nor presses it");
    return false;
  }
  const int first = b.screen_offset >> 1;
  const int col = first % kScreenCols;
  const int last = first + kScreenCols * (b.height - 1) + b.width - 1;
  if (last >= kCells) {
    add_button(faults, kOffScreen, place, where(),
               "lies partly off the screen: from " + position(first) + ", " + std::to_string(b.height) +
                   (b.height == 1 ? " row of " : " rows of ") + std::to_string(b.width) +
                   " cells run past the last cell");
  } else if (col + b.width > kScreenCols) {
    add_button(faults, kOffScreen, place, where(),
               "lies partly off the screen: from " + position(first) + ", " + std::to_string(b.width) +
                   " cells run past column " + std::to_string(kLastCol) +
                   " and go on at the start of the next row");
  }
  return true;
}

void Checker::button_overlap(PageFaults& faults, std::span<uint16_t, kButtonCells> owner, const ButtonRecord& b,
                             const ButtonAt& at) {
  const uint16_t under = claim_button_cells(owner, static_cast<uint16_t>(at.k), b);
  if (under != 0) {
    add_button(faults, kOverlap, at.place, button_label(at),
               "overlaps button " + std::to_string(under) + "; where they overlap, button " +
                   std::to_string(under) + " takes the clicks and shows its colours");
  }
}

void Checker::button_action(PageFaults& faults, const ButtonRecord& b, const ButtonAt& at) {
  const SourcePlace place = at.place;
  const auto where = [&] { return button_label(at); };
  const uint16_t arg = b.action_arg;
  switch (b.action_kind) {
    case kActionGotoPage:
      if (!page_exists(arg)) {
        add(Fault::kLinkToNoPage, place, where(),
            "links to page " + std::to_string(arg) + ", which does not exist (the document has " +
                std::to_string(m_.pages.size()) + " pages)");
      }
      break;
    case kActionWindow:
    case kActionRunProgram:
      if (arg == 0 || arg > record_count_) {
        add(Fault::kNoSuchRecord, place, where(),
            std::string(b.action_kind == kActionWindow ? "opens window" : "runs program") + " record " +
                std::to_string(arg) + ", which does not exist (the document has " +
                std::to_string(record_count_) + " action records)");
      } else if (arg <= m_.records.size()) {
        ++(b.action_kind == kActionWindow ? window_uses_ : program_uses_)[arg - 1];
      }
      break;
    case kActionQuit:
      break;
    default:
      add_button(faults, kIdle, place, where(),
                 "action kind " + std::to_string(b.action_kind) + " does nothing when pressed");
  }
}

void Checker::add_button_counts(const PageFaults& faults, size_t p) {
  static const char* const kWhat[kButtonFaults] = {
      "fail validation", "lie partly off the screen", "overlap an earlier button", "do nothing when pressed",
      "look shifted from their text"};
  for (int kind = 0; kind < kButtonFaults; ++kind) {
    const int more = faults.seen[kind] - kListedPerKind;
    if (more <= 0) continue;
    add(kButtonFault[kind], m_.pages[p - 1].place, page_label(p),
        std::to_string(more) + " more button" + (more == 1 ? " " : "s ") + kWhat[kind] + " (the first " +
            std::to_string(kListedPerKind) + " are listed)");
    findings_.back().count = more;
  }
}

void Checker::window(size_t k, const std::string& label, SourcePlace place) {
  const auto* r = reinterpret_cast<const uint8_t*>(m_.records[k - 1].bytes.data());
  const uint16_t source = get16(r + kWinSourcePage);
  if (!page_exists(source)) {
    add(Fault::kWindowShowsNoPage, place, label,
        "shows page " + std::to_string(source) + ", which does not exist; the viewer shows the last page");
  }
  const auto clamp = [&](const char* what, uint8_t v, uint8_t max) -> int {
    const int c = v == 0 ? 1 : v > max ? max : v;
    if (c != v) {
      add(Fault::kWindowValueClamped, place, label, std::string(what) + " " + std::to_string(v) + " is taken as " + std::to_string(c));
    }
    return c;
  };
  clamp("skipped columns", r[kWinSourceColumn], 78);
  clamp("skipped rows", r[kWinSourceRow], 23);
  const int rows = clamp("rows", r[kWinRows], 23);
  const int cols = clamp("columns", r[kWinCols], 78);
  int o = get16(r + kWinOffset) & ~1;
  if (o < 0xA2 || o > 0xF9E) {
    add(Fault::kWindowOffArea, place, label,
        "its first text cell, screen offset " + hex(get16(r + kWinOffset), 4) +
            ", is off the area a window may start in; the viewer puts it at row 1, column 1");
    o = 0xA2;
  }
  const int row = o / kRowBytes, col = o % kRowBytes / 2;
  if (col == 0 || col + cols + 1 > kScreenCols || row + rows + 1 > kScreenRows) {
    add(Fault::kFrameOffScreen, place, label,
        "its frame leaves the screen: it would take rows " + std::to_string(row - 1) + " to " +
            std::to_string(row + rows) + " and columns " + std::to_string(col - 1) + " to " +
            std::to_string(col + cols) + " (the screen has rows 0-" + std::to_string(kLastRow) + ", columns 0-" +
            std::to_string(kLastCol) + ")");
  }
}

void Checker::program(size_t k, const std::string& label, SourcePlace place) {
  if (folder_.empty()) return;
  const std::string& bytes = m_.records[k - 1].bytes;
  std::string name = bytes.substr(kProgName, kProgNameSize);
  name = name.substr(0, name.find('\0'));
  if (name.empty()) return;  // the command interpreter
  // Found as the launcher finds it, with the document's folder standing
  // for the current directory it will be run from.
  const std::string path = program_file_name(name);
  if (resolve_program(path, folder_)) return;
  add(Fault::kProgramMissing, place, label,
      path[0] == '/' ? "program " + path + " does not exist"
                     : "program " + path + " is not in the document's folder (" + folder_ + ")");
}

void Checker::records() {
  for (size_t k = 1; k <= m_.records.size(); ++k) {
    const ModelRecord& r = m_.records[k - 1];
    const std::string label = record_label(k);
    if (k > record_count_) continue;
    const int w = window_uses_[k - 1], p = program_uses_[k - 1];
    if (w == 0 && p == 0) {
      add(Fault::kRecordUnused, r.place, label, "no button opens it");
      continue;
    }
    if (w > 0 && p > 0) {
      add(Fault::kRecordBothUses, r.place, label,
          "buttons use it both as a window (" + std::to_string(w) + ") and as a program (" + std::to_string(p) +
              "); its bytes are read differently by each");
    }
    if (w > 0) window(k, label, r.place);
    if (p > 0) program(k, label, r.place);
  }
}

void Checker::reachability() {
  const size_t n = m_.pages.size();
  const uint16_t start = page_exists(m_.start_page) ? m_.start_page : 1;
  const uint16_t summary = page_exists(m_.summary_page) ? m_.summary_page : 1;
  std::vector<bool> reached(n + 1, false), shown(n + 1, false);
  std::vector<uint16_t> todo{start, summary};
  while (!todo.empty()) {
    const uint16_t p = todo.back();
    todo.pop_back();
    if (!page_exists(p) || reached[p]) continue;
    reached[p] = true;
    const ModelPage& page = m_.pages[p - 1];
    if (!page.linked) continue;
    for (const ModelButton& mb : page.buttons) {
      const ButtonRecord& b = mb.record;
      if (!is_valid(validate_button(b))) continue;
      if (b.action_kind == kActionGotoPage) todo.push_back(b.action_arg);
      if (b.action_kind == kActionWindow && b.action_arg >= 1 && b.action_arg <= std::min<size_t>(record_count_, m_.records.size())) {
        const uint16_t s = get16(reinterpret_cast<const uint8_t*>(m_.records[b.action_arg - 1].bytes.data()) + kWinSourcePage);
        shown[page_exists(s) ? s : n] = true;
      }
    }
    if (page.block.scroll_flags & kScrollPrev) todo.push_back(static_cast<uint16_t>(p - 1));
    if (page.block.scroll_flags & kScrollNext) todo.push_back(static_cast<uint16_t>(p + 1));
  }
  for (size_t p = 1; p <= n; ++p) {
    const ModelPage& page = m_.pages[p - 1];
    if (!reached[p] && !(shown[p] && !page.linked)) {
      add(Fault::kPageUnreached, page.place, page_label(p),
          page.linked ? "nothing leads to this page: no link, page turn, start or summary"
                      : "nothing leads to this page and no window shows it");
    }
    if (!page.linked) continue;
    const uint8_t f = page.block.scroll_flags;
    if ((f & kScrollPrev) && p == 1) add(Fault::kTurnLeadsNowhere, page.place, page_label(p), "PgUp leads nowhere: it is the first page");
    if ((f & kScrollNext) && p == n) add(Fault::kTurnLeadsNowhere, page.place, page_label(p), "PgDn leads nowhere: it is the last page");
    if (f & ~(kScrollPrev | kScrollNext)) {
      add(Fault::kScrollBits, page.place, page_label(p), "scroll flags " + hex(f, 2) + " hold bits that mean nothing");
    }
  }
}

void Checker::lines(size_t p, const PageLines& lines) {
  const ModelPage& page = m_.pages[p - 1];
  const std::string_view t = page.text;
  for (int line = 0; line < lines.count; ++line) {
    const PageLines::Line& l = lines.lines[line];
    // Without a TAB, a line is no wider than its bytes.
    if (l.end - l.start <= static_cast<uint32_t>(kScreenCols) && !l.tab) continue;
    int width = 0;
    for (size_t i = l.start; i < l.end; ++i) {
      if (t[i] == '\r') continue;
      width = t[i] == '\t' ? (width / 8 + 1) * 8 : width + 1;
    }
    if (width > kScreenCols) {
      const SourcePlace place = static_cast<size_t>(line) < page.line_places.size() &&
                                        page.line_places[static_cast<size_t>(line)]
                                    ? page.line_places[static_cast<size_t>(line)]
                                    : page.place;
      add(Fault::kLineTooWide, place, page_label(p) + ", line " + std::to_string(line),
          "is " + std::to_string(width) + " columns wide; only the first " + std::to_string(kScreenCols) + " are shown");
    }
  }
  if (lines.line_ends < kLinesPerPage) {
    add(Fault::kTextPastBudget, page.place, page_label(p),
        "its text ends by the 65,520-byte limit after " + std::to_string(lines.count) +
            " lines rather than after " + std::to_string(kScreenRows) + "; the next page begins inside a line");
  }
}

// A page's 25 rows of 80 cells as the viewer draws them: TABs to the next
// multiple of 8, CRs left out, what runs past column 79 cut.
class ScreenRows {
 public:
  // Each row is laid out when it is first read: the checks read the rows
  // under the buttons and the arrows, not all of them.
  ScreenRows(std::string_view t, const PageLines& lines) : t_(t), lines_(lines) {}
  std::string_view operator[](size_t r) {
    char* row = cells_[r];
    if (!laid_[r]) {
      laid_[r] = true;
      lay_out(static_cast<int>(r), row);
    }
    return {row, kScreenCols};
  }

 private:
  void lay_out(int r, char* row) const {
    std::memset(row, ' ', kScreenCols);
    if (r >= lines_.count) return;
    const PageLines::Line& l = lines_.lines[r];
    const std::string_view t = t_;
    if (!l.tab && !l.inner_cr) {
      size_t n = l.end - l.start;
      if (n > 0 && t[l.end - 1] == '\r') --n;
      std::memcpy(row, t.data() + l.start, std::min<size_t>(n, kScreenCols));
      return;
    }
    size_t col = 0;
    for (size_t i = l.start; i < l.end && col < kScreenCols; ++i) {
      if (t[i] == '\r') continue;
      if (t[i] == '\t') {
        col = (col / 8 + 1) * 8;
      } else {
        row[col++] = t[i];
      }
    }
  }

  const std::string_view t_;
  const PageLines& lines_;
  bool laid_[kScreenRows] = {};
  char cells_[kScreenRows][kScreenCols];
};

bool blank(char c) { return c == ' ' || c == '\0' || c == '\xFF'; }

// Letters and digits of code page 437, accented ones too.
bool word_byte(char ch) {
  const auto c = static_cast<uint8_t>(ch);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x80 && c <= 0x9A) ||
         (c >= 0xA0 && c <= 0xA5) || c == 0xE1;
}

// The word of `row` around column c.
std::string word_at(std::string_view row, int c) {
  int a = c, b = c;
  while (a > 0 && word_byte(row[static_cast<size_t>(a - 1)])) --a;
  while (b < kLastCol && word_byte(row[static_cast<size_t>(b + 1)])) ++b;
  return cp437_to_utf8(std::string(row.substr(static_cast<size_t>(a), static_cast<size_t>(b - a + 1))));
}

// A mark shifted from the text it names shows as a button with a blank
// edge, or one that ends inside a word; text under a page-turn arrow is
// hidden by it.
void Checker::marks(size_t p, const PageLines& lines) {
  const ModelPage& page = m_.pages[p - 1];
  ScreenRows rows(page.text, lines);
  PageFaults faults;
  for (size_t k = 1; k <= page.buttons.size(); ++k) {
    const ModelButton& mb = page.buttons[k - 1];
    const ButtonRecord& b = mb.record;
    if (!is_valid(validate_button(b))) continue;
    const int first = b.screen_offset >> 1, top = first / kScreenCols, left = first % kScreenCols;
    const int right = left + b.width - 1;
    if (right >= kScreenCols || top + b.height > kScreenRows) continue;  // reported as off the screen
    bool left_blank = true, right_blank = true, any_text = false;
    std::string cut_left, cut_right;
    for (int r = top; r < top + b.height; ++r) {
      const std::string_view row = rows[static_cast<size_t>(r)];
      left_blank = left_blank && blank(row[static_cast<size_t>(left)]);
      right_blank = right_blank && blank(row[static_cast<size_t>(right)]);
      for (int c = left; c <= right; ++c) any_text = any_text || !blank(row[static_cast<size_t>(c)]);
      if (cut_left.empty() && left > 0 && word_byte(row[static_cast<size_t>(left)]) &&
          word_byte(row[static_cast<size_t>(left - 1)])) {
        cut_left = word_at(row, left);
      }
      if (cut_right.empty() && right < kLastCol && word_byte(row[static_cast<size_t>(right)]) &&
          word_byte(row[static_cast<size_t>(right + 1)])) {
        cut_right = word_at(row, right);
      }
    }
    // A button over blanks only is a hot spot on purpose.
    if (!any_text) continue;
    std::string what;
    const auto part = [&](const std::string& s) { what += (what.empty() ? "" : ", ") + s; };
    if (left_blank) part("begins on blanks at column " + std::to_string(left));
    if (cut_left.size() > 0) part("cuts '" + cut_left + "' at column " + std::to_string(left));
    if (right_blank) part("ends on blanks at column " + std::to_string(right));
    if (cut_right.size() > 0) part("cuts '" + cut_right + "' at column " + std::to_string(right));
    if (what.empty()) continue;
    // At the mark, which is what is shifted, rather than at the statement.
    add_button(faults, kMark, mb.mark_place ? mb.mark_place : mb.place ? mb.place : page.place,
               page_label(p) + ", button " + std::to_string(k),
               what + "; is its mark shifted from the text it names?");
  }
  add_button_counts(faults, p);
  const uint8_t f = page.block.scroll_flags;
  for (const auto& [flag, row, key] : {std::tuple{kScrollPrev, 0, "PgUp"}, std::tuple{kScrollNext, kLastRow, "PgDn"}}) {
    if ((f & flag) == 0) continue;
    const std::string under(rows[static_cast<size_t>(row)].substr(kScreenCols - 3));
    if (std::all_of(under.begin(), under.end(), blank)) continue;
    const SourcePlace place = static_cast<size_t>(row) < page.line_places.size() && page.line_places[static_cast<size_t>(row)]
                                  ? page.line_places[static_cast<size_t>(row)]
                                  : page.place;
    add(Fault::kUnderArrow, place, page_label(p) + ", line " + std::to_string(row),
        "'" + cp437_to_utf8(under) + "' in columns " + std::to_string(kScreenCols - 3) + "-" + std::to_string(kLastCol) +
            " lies under the " + key + " arrow, which hides it");
  }
}

// Page, title, help and window colours lose bright and blink in the viewer,
// which keeps intensity for marking buttons. One finding a colour line,
// however many pages it sets, at that line.
void Checker::colours() {
  struct Use {
    const char* what;
    uint8_t attr;
    SourcePlace place;
    std::string where;
    int more = 0;
  };
  std::vector<Use> uses;
  const auto note = [&](const char* what, uint8_t attr, SourcePlace place, const std::string& where) {
    if ((attr & 0x88) == 0) return;
    for (Use& u : uses) {
      if (u.what == what && u.attr == attr && u.place.line == place.line) {
        ++u.more;
        return;
      }
    }
    uses.push_back({what, attr, place, where});
  };
  for (size_t p = 1; p <= m_.pages.size(); ++p) {
    const ModelPage& page = m_.pages[p - 1];
    if (!page.linked) continue;
    const auto place = [&](int which) { return page.colour_places[which] ? page.colour_places[which] : page.place; };
    note("colour", page.block.text_attr, place(0), page_label(p));
    note("title-colour", page.block.title_attr, place(1), page_label(p));
    note("help-colour", page.block.help_attr, place(2), page_label(p));
  }
  for (size_t k = 1; k <= m_.records.size(); ++k) {
    const ModelRecord& r = m_.records[k - 1];
    // A window by its use, as everywhere else: an image says no more.
    if (k <= record_count_ && window_uses_[k - 1] > 0 && r.bytes.size() > kWinAttr) {
      note("colour", static_cast<uint8_t>(r.bytes[kWinAttr]), r.place, record_label(k));
    }
  }
  for (const Use& u : uses) {
    const uint8_t shown = attr_base(ColourState{}, u.attr);
    std::string asked = (u.attr & 0x08) != 0 && (u.attr & 0x80) != 0 ? "bright and blink"
                        : (u.attr & 0x08) != 0                      ? "bright"
                                                                    : "blink";
    add(Fault::kColourNotShown, u.place, u.where + (u.more > 0 ? " and " + std::to_string(u.more) + " more" : ""),
        std::string(u.what) + " " + colour_name(u.attr) + " asks for " + asked +
            ", which the viewer does not show (intensity marks buttons): it shows " + colour_name(shown));
    // Counted by page, so that an image (which has no lines) and its source
    // tally the same however the source groups its colour lines.
    findings_.back().count = 1 + u.more;
  }
}

std::vector<Finding> Checker::run() {
  record_count_ = m_.action_record_count.value_or(static_cast<uint16_t>(m_.records.size()));
  window_uses_.assign(m_.records.size(), 0);
  program_uses_.assign(m_.records.size(), 0);
  document();
  for (size_t p = 1; p <= m_.pages.size(); ++p) {
    const PageLines walked(m_.pages[p - 1].text);
    if (m_.pages[p - 1].linked) {
      buttons(p);
      marks(p, walked);
    }
    lines(p, walked);
  }
  records();
  reachability();
  colours();
  std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
    return a.place.line != b.place.line ? a.place.line < b.place.line : a.place.column < b.place.column;
  });
  // Not copied: a document of many pages may have as many findings.
  return std::move(findings_);
}

}  // namespace

std::vector<Finding> check_document(const Model& model, const std::string& folder) {
  return Checker(model, folder).run();
}

std::string format_finding(const std::string& file, const Finding& f) {
  std::string s = file;
  if (f.place) s += ":" + std::to_string(f.place.line) + ":" + std::to_string(f.place.column);
  return s + (f.error() ? ": error: " : ": warning: ") + f.where + ": " + f.message;
}

namespace {

const OptionSpec kCheckOptions[] = {
    {"--strict", nullptr, "take warnings as errors: exit with 1 on any finding"},
};

}  // namespace

const CommandSpec kCheckCommand{
    "check", "[--strict] DOCUMENT", "list what does not work in a document, image or source",
    "Reviews a document, an image or a source, and lists what does not work\n"
    "as meant, with its place, as warnings, which any image may hold: links\n"
    "to pages that do not exist, buttons the viewer refuses or that leave\n"
    "the screen or overlap, action records out of range, windows whose frame\n"
    "leaves the screen, pages nothing leads to, page turns that lead nowhere,\n"
    "lines wider than 80 columns, programs missing from the document's\n"
    "folder, marks shifted off their words, text under the page-turn arrows,\n"
    "bright colours the viewer does not show, ... A source's own errors\n"
    "(what stops folio build) are errors.\n"
    "Exit status: 0 with no errors, 1 with errors (or, with --strict, with\n"
    "any finding), 2 when DOCUMENT cannot be read.\n",
    kCheckOptions, Operands::kOne, "only one DOCUMENT", "no DOCUMENT given"};

int check_command(int argc, char** argv) {
  Arguments args;
  if (const int status = parse_arguments(kCheckCommand, argc, argv, args); status >= 0) return status;
  const std::string path = args.operands[0];
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string error;
  // The report, written once at the end so that a failure to write it is seen.
  std::string report;
  const auto finish = [&](int status) {
    if (write_standard_output(report, error)) return status;
    print_error(std::string("folio check: ") + error);
    return 2;
  };
  // A source's image, which its model's pages' text then lies in: it
  // outlives the model.
  DocumentBytes image;
  Model model;
  LoadedDocument doc;
  // Read as a document first, which refuses one by its first bytes before
  // it reads the rest; then, when it is none, as a source. A pipe is read
  // only once: its bytes are the source's.
  if (load_document_file(path, doc, error)) {
    model = model_from_document(doc);
  } else {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) ||
        (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kLargestSource)) {
      print_error(std::string("folio check: ") + error);
      return 2;
    }
    std::string text, read_error;
    if (S_ISFIFO(st.st_mode)) {
      text.assign(reinterpret_cast<const char*>(doc.bytes.data()), doc.bytes.size());
    } else if (!read_whole_file(path, text, read_error)) {
      print_error(std::string("folio check: ") + read_error);
      return 2;
    }
    // What a document file begins or ends with: an image's magic, an MS-DOS
    // executable's signature in either byte order, a carried document's
    // trailer. Such a file that does not open gets the reader's reason, not
    // a list of source errors.
    const std::span<const uint8_t> raw(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const bool looks_binary = text.compare(0, sizeof kMagic, reinterpret_cast<const char*>(kMagic), sizeof kMagic) == 0 ||
                              text.compare(0, 2, "MZ") == 0 || text.compare(0, 2, "ZM") == 0 || has_trailer(raw);
    if (looks_binary) {
      print_error(std::string("folio check: ") + error);
      return 2;
    }
    std::vector<SourceError> errors;
    bool built = parse_source(text, model, errors);
    // The model holds all that the source says: the text goes before the
    // image is laid out around the pages' text.
    std::string().swap(text);
    DocumentImage opened;
    if (built && !write_image_in_place(model, image)) {
      if (!image.reserve(image_file_size(model))) throw std::bad_alloc();
      write_image(model, image.data());
      image.resize(image_file_size(model));
    }
    if (!built || !open_built_image(model, image.span(), opened, errors)) {
      for (const SourceError& e : errors) report += escape_text(format_error(path, e)) + "\n";
      report += escape_text(path) + ": " + std::to_string(errors.size()) +
                (errors.size() == 1 ? " error" : " errors") + " in the source\n";
      return finish(1);
    }
  }
  int errors = 0, warnings = 0;
  for (const Finding& f : check_document(model, folder)) {
    report += escape_text(format_finding(path, f)) + "\n";
    (f.error() ? errors : warnings) += f.count;
  }
  report += escape_text(path) + ": " + std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
            std::to_string(warnings) + (warnings == 1 ? " warning\n" : " warnings\n");
  // A document that must hold nothing the viewer shows otherwise than its
  // author meant (a link to no page, a frame off the screen) fails with
  // --strict, as build --strict refuses it.
  return finish(errors > 0 || (args.has("--strict") && warnings > 0) ? 1 : 0);
}

}  // namespace folio
