/*
 * Collects a page's text, settings and buttons in page_ as its source lines are read, then turns
 * them into a page of the model. The text line methods append to one text and keep rows and lines
 * in step with it, since later steps find rows and source places from those counts and offsets.
 * Settings go to the page's own block or, outside a page, to the document's defaults. Buttons wait
 * in page_ until finish_page, which fills up the text and places the lettered buttons before it
 * copies anything to the model. A target whose name has no fitting definition yet is queued in
 * targets_.
 */
#include "compiler/parse/parser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "console/screen.h"

namespace folio::parse {

using namespace format;

namespace {

// Where the page's text at `offset` was written: the source line it begins on.
SourcePlace place_of(const PendingPage& p, uint32_t offset) {
  // Lines are in source order and their offsets never fall, so the last one at or before `offset`
  // wins. The page's own place serves when no line does.
  SourcePlace place = p.page.place;
  for (const TextLine& l : p.lines) {
    if (l.offset <= offset) place = l.place;
  }
  return place;
}

}  // namespace

void Parser::text_line(std::string_view line) {
  PendingPage& p = page_;
  std::string& text = p.text;
  // Taken before anything is appended: place_of and finish_text rely on it being where this line's
  // bytes begin.
  const uint32_t offset = static_cast<uint32_t>(text.size());
  // False when a quoted line left its row open; the first character here then continues that row
  // instead of starting at its left edge.
  const bool row_start = text.empty() || text.back() == '\n';
  const int row = p.rows;
  const auto* s = reinterpret_cast<const uint8_t*>(line.data());
  const size_t n = line.size();
  // Every character of the line that has no byte is reported, not only the
  // first; the bytes of the others are kept all the same.
  int col = 2;
  // Byte 0 only marks the kind of line and is no page text, so reading starts at byte 1, which is
  // source column 2.
  for (size_t i = 1; i < n;) {
    // Printable ASCII is its own byte, a run of it copied at once.
    size_t j = i + printable_prefix(line.substr(i));
    if (j > i) {
      text.append(line.data() + i, j - i);
      // Columns count characters, not bytes. In ASCII the two agree; below, a two-byte é moves i
      // by 2 but col by 1, which keeps the columns of later errors right.
      col += static_cast<int>(j - i);
      i = j;
      continue;
    }
    char32_t c = s[i];
    i += c < 0x80 ? 1 : static_cast<size_t>(utf8_decode(s + i, n - i, &c));
    glyph_byte(c, col++, false, text);
  }
  // No glyph_byte gives a LF: the line is one row.
  text += crlf_ ? "\r\n" : "\n";
  ++p.rows;
  p.lines.push_back({offset, {line_, 1}});
  p.last_text_line = line_;
  p.last_literal_row_start = row_start;
  p.last_row = row;
  p.last_marked = false;
}

// Printable ASCII has the same bytes in code page 437, so the line is copied whole, with no
// decoding and no errors to report. It must leave the same state behind as text_line does.
void Parser::plain_text_line(std::string_view line) {
  PendingPage& p = page_;
  std::string& text = p.text;
  const uint32_t offset = static_cast<uint32_t>(text.size());
  p.last_literal_row_start = text.empty() || text.back() == '\n';
  p.last_row = p.rows++;
  text.append(line.data() + 1, line.size() - 1);
  text += crlf_ ? "\r\n" : "\n";
  p.lines.push_back({offset, {line_, 1}});
  p.last_text_line = line_;
  p.last_marked = false;
}

template <typename C>
void Parser::quoted_line(std::basic_string_view<C> line) {
  PendingPage& p = page_;
  size_t i = 0;
  // Collected aside, so that a line with an error adds neither bytes nor rows to the page.
  std::string bytes;
  if (!quoted(line, i, bytes)) return;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size()) {
    error(Fault::kAfterQuotedLine, line_, static_cast<int>(i) + 1, "nothing may follow a quoted text line's closing \"");
    return;
  }
  // Must come before the append, while the text's size is still the offset of this line's first
  // byte.
  p.lines.push_back({static_cast<uint32_t>(p.text.size()), {line_, 1}});
  p.quoted = true;
  p.text += bytes;
  // Only the line ends inside the quotes count: a quoted line may end no row, or several.
  p.rows += static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
  p.last_text_line = line_;
  p.last_literal_row_start = false;
  p.last_marked = false;
}

// The template's body is in this file alone, so both character types are instantiated here for
// callers in other files.
template void Parser::quoted_line(std::string_view);
template void Parser::quoted_line(std::u32string_view);

void Parser::page_statement(std::vector<Token>& t) {
  const bool document = block_ == Block::kDocument;
  BlockSettings& b = document ? defaults_ : page_.page.block;
  std::string k(t[0].text);
  // Both spellings become one key: title-color turns into title-colour before any comparison.
  if (k.size() >= 5 && k.compare(k.size() - 5, 5, "color") == 0) k.replace(k.size() - 5, 5, "colour");
  const bool page_key = k == "colour" || k == "title-colour" || k == "help-colour" || k == "scroll" ||
                        k == "reserved" || k == "button";
  if (!page_key) {
    // hint runs while the message is built, so its suggestion is in place when error takes it.
    error(Fault::kUnknownSetting, t[0], "unknown page setting '" + std::string(t[0].text) + "'" + hint(t[0].text, kPageWords));
    return;
  }
  if (!document && !page_.page.linked) {
    error(Fault::kUnlinkedSetting, t[0], "an unlinked page has no " + k +
                    ": it has no link block (no buttons, colours or scroll flags)");
    return;
  }
  // Handled ahead of once, as a page may have many buttons but each other setting a single time.
  if (k == "button") {
    button_statement(t);
    return;
  }
  // A copy under the unified spelling, so that color after colour counts as the same key. Its text
  // views k, which outlives it.
  Token key = t[0];
  key.text = k;
  if (!once(key)) return;
  if (k == "colour" || k == "title-colour" || k == "help-colour") {
    std::optional<uint8_t> c = colour(t);
    if (!c) return;
    const int which = k == "colour" ? 0 : k == "title-colour" ? 1 : 2;
    (which == 0 ? b.text_attr : which == 1 ? b.title_attr : b.help_attr) = *c;
    (document ? default_colour_places_ : page_.page.colour_places)[which] = at(t[0]);
  } else if (k == "scroll") {
    if (t.size() < 2) {
      error(Fault::kIncomplete, t[0], "scroll needs none, prev, next or both");
      return;
    }
    // A leading digit means the flags are given as one raw byte, which can also hold bits that no
    // word names.
    if (t.size() == 2 && !t[1].text.empty() && t[1].text[0] >= '0' && t[1].text[0] <= '9') {
      if (std::optional<uint32_t> n = number(t[1], 0xFF)) b.scroll_flags = static_cast<uint8_t>(*n);
      return;
    }
    // Words add up: "scroll prev next" gives the same flags as "scroll both".
    uint8_t flags = 0;
    for (size_t i = 1; i < t.size(); ++i) {
      const std::string_view w = t[i].text;
      if (w == "prev") {
        flags |= kScrollPrev;
      } else if (w == "next") {
        flags |= kScrollNext;
      } else if (w == "both") {
        flags |= kScrollPrev | kScrollNext;
      } else if (w == "none" && t.size() == 2) {
      } else {
        // none gets here too unless it stands alone. Returning now leaves the block's flags as
        // they were, with no half-read set stored.
        error(Fault::kUnknownWord, t[i], "scroll is none, prev, next, both, or a number" + hint(w, kScrollWords));
        return;
      }
    }
    b.scroll_flags = flags;
  } else {  // reserved, which the document's own settings refuse
    if (!count(t, 2, "reserved NUMBER")) return;
    if (std::optional<uint32_t> n = number(t[1], 0xFFFF)) b.reserved = static_cast<uint16_t>(*n);
  }
}

// 0 can stand for failure because token 0 is the statement's keyword, never an action. In "button
// at 3,10 size 1x12 quit" the action is token 5; in "button a quit" it is token 2.
size_t Parser::button_place(const std::vector<Token>& t, PendingButton& btn) {
  if (t[1].text == "at" || t[1].text == "offset") {
    if (t.size() < 6 || t[3].text != "size") {
      error(Fault::kBadButton, t[1], "write button " + std::string(t[1].text) + (t[1].text == "at" ? " ROW,COLUMN" : " NUMBER") +
                      " size HEIGHTxWIDTH ACTION" +
                      (t.size() > 3 ? hint(t[3].text, std::array<std::string_view, 1>{"size"}) : ""));
      return 0;
    }
    if (t[1].text == "at") {
      // Rows and columns count from 0, so the largest accepted are one less than the screen's
      // size.
      auto rc = pair(t[2], ',', kScreenRows - 1, kScreenCols - 1, "ROW,COLUMN, such as 3,10");
      if (!rc) return 0;
      btn.record.screen_offset = button_offset(static_cast<int>(rc->first), static_cast<int>(rc->second));
    } else {
      // Stored as written: the document's button-offsets setting shifts only positions given as
      // ROW,COLUMN.
      std::optional<uint32_t> n = number(t[2], 0xFFFF);
      if (!n) return 0;
      btn.record.screen_offset = static_cast<uint16_t>(*n);
    }
    auto hw = pair(t[4], 'x', 255, 255, "HEIGHTxWIDTH, such as 1x12");
    if (!hw) return 0;
    btn.record.height = static_cast<uint8_t>(hw->first);
    btn.record.width = static_cast<uint8_t>(hw->second);
    return 5;
  }
  const std::string l(t[1].text);
  const bool ok = l.size() == 1 && ((l[0] >= 'a' && l[0] <= 'z') || (l[0] >= 'A' && l[0] <= 'Z') ||
                                    (l[0] >= '0' && l[0] <= '9'));
  if (!ok) {
    error(Fault::kBadButton, t[1], "expected the letter that marks the button on the page, or at, or offset");
    return 0;
  }
  // Case matters, so a and A are two buttons. Those given by position have letter 0 and never
  // match.
  for (const PendingButton& o : page_.buttons) {
    if (o.letter == l[0]) {
      error(Fault::kButtonTaken, t[1], "button " + l + " is already defined at line " + std::to_string(o.place.line));
      return 0;
    }
  }
  // Position and size are not known yet; place_marked_buttons supplies them from the marks when
  // the page ends.
  btn.letter = l[0];
  return 2;
}

void Parser::button_statement(std::vector<Token>& t) {
  PendingPage& p = page_;
  // Built locally and added only at the end, so a statement with an error leaves no partial button
  // on the page.
  PendingButton btn;
  btn.place = at(t[0]);
  if (t.size() < 3) {
    error(Fault::kBadButton, t.back(), "write button LETTER ACTION, such as \"button a page home\"");
    return;
  }
  const size_t i = button_place(t, btn);
  if (i == 0) return;
  const std::string a(t[i].text);
  if (a == "page" || a == "window" || a == "program") {
    if (!count(t, i + 2, (a + " NAME").c_str())) return;
    std::optional<Ref> r = ref(t[i + 1]);
    if (!r) return;
    // The record's argument stays open here; finish_page or the resolving at the end of the source
    // fills it in.
    btn.target = std::move(*r);
    btn.action = a == "page" ? Action::kPage : a == "window" ? Action::kWindow : Action::kProgram;
    btn.record.action_kind = a == "page" ? kActionGotoPage : a == "window" ? kActionWindow : kActionRunProgram;
  } else if (a == "quit") {
    if (!count(t, i + 1, "quit")) return;
    // The action stays kRaw, as it does for kind, which tells finish_page that the record has no
    // target to look up.
    btn.record.action_kind = kActionQuit;
  } else if (a == "kind") {
    if (t.size() != i + 4 || t[i + 2].text != "arg") {
      error(Fault::kBadButton, t[i], "write kind NUMBER arg NUMBER");
      return;
    }
    std::optional<uint32_t> kind = number(t[i + 1], 0xFFFF);
    // Read only if the first number was good, so one statement doesn't report two errors.
    std::optional<uint32_t> arg = kind ? number(t[i + 3], 0xFFFF) : std::nullopt;
    if (!arg) return;
    btn.record.action_kind = static_cast<uint16_t>(*kind);
    btn.record.action_arg = static_cast<uint16_t>(*arg);
  } else {
    error(Fault::kUnknownAction, t[i], "a button does page NAME, window NAME, program NAME, quit, or kind N arg M" +
                    hint(t[i].text, kActionWords));
    return;
  }
  // This bound lets finish_page keep a button's index in the 16 bits of PendingTarget.
  if (p.buttons.size() >= 0xFFFF) {
    error(Fault::kTooMany, t[0], "a page has at most 65,535 buttons");
    return;
  }
  p.buttons.push_back(std::move(btn));
}

void Parser::finish_page(PendingPage& p) {
  // Must come first: it may still append empty lines to the text and set the buttons' rectangles,
  // and both are copied below. After an error the page is added all the same, so the indexes of
  // later pages don't shift.
  finish_text(p);
  // The page's text behind the pages' before it, where the image will
  // have it (the store begins with room for the file's header).
  DocumentBytes& store = model_.text_store;
  const size_t at = store.size() == 0 ? kFileHeaderSize : store.size();
  if (!store.grow(at + p.text.size())) throw std::bad_alloc();
  if (!p.text.empty()) std::memcpy(store.data() + at, p.text.data(), p.text.size());
  store.resize(at + p.text.size());
  p.page.text = std::string_view(reinterpret_cast<const char*>(store.data() + at), p.text.size());
  // Its buttons as the model has them; a target named before is known
  // already, the others wait for the end.
  const auto index = static_cast<uint32_t>(model_.pages.size());
  p.page.buttons.reserve(p.buttons.size());
  for (const PendingButton& b : p.buttons) {
    ModelButton& out = p.page.buttons.emplace_back(ModelButton{b.record, b.place, b.mark_place});
    if (b.action == Action::kRaw || b.target.is_number) {
      if (b.action != Action::kRaw) out.record.action_arg = static_cast<uint16_t>(b.target.number);
      continue;
    }
    const Definition* d = names_.find(b.target.name);
    // kRaw has been passed over above, as target_kind requires. A name defined so far only as
    // another kind counts as not found and waits as well.
    if (d != nullptr && d->kind == target_kind(b.action)) {
      // Stored numbers start at 1: the page at index 0 is written as 1.
      out.record.action_arg = static_cast<uint16_t>(d->index + 1);
    } else {
      targets_.push_back({index, names_.number(b.target.name), b.target.place,
                          static_cast<uint16_t>(p.page.buttons.size() - 1), b.action});
    }
  }
  model_.pages.push_back(std::move(p.page));
}

void Parser::finish_text(PendingPage& p) {
  // Rows that begin at or past this size are fill_page's empty lines and have no source place.
  const size_t written = p.text.size();
  if (!fill_page(p)) return;
  // Where each row begins in the source; none for the empty lines that
  // filled the page up.
  const std::string& text = p.text;
  // Without quoted lines, row n is simply lines[n]. With 3 text lines, rows 0 to 2 get their
  // places and the filled rows an empty one.
  if (!p.quoted) {
    // Each | line is a row of its own, and the rows after them fill the
    // page up.
    const size_t rows = static_cast<size_t>(std::min(p.rows, kLinesPerPage));
    for (size_t row = 0; row < rows; ++row) {
      p.page.line_places.push_back(row < p.lines.size() ? p.lines[row].place : SourcePlace{});
    }
    place_marked_buttons(p);
    return;
  }
  size_t row_start = 0;
  // place_of for each row in turn: the rows begin further on each time.
  size_t after = 0;  // the lines that begin at or before this row
  for (int row = 0; row < kLinesPerPage && row_start < text.size(); ++row) {
    while (after < p.lines.size() && p.lines[after].offset <= row_start) ++after;
    p.page.line_places.push_back(row_start >= written ? SourcePlace{}
                                 : after > 0          ? p.lines[after - 1].place
                                                      : p.page.place);
    const size_t n = text.find('\n', row_start);
    if (n == std::string::npos) break;
    row_start = n + 1;
  }
  place_marked_buttons(p);
}

bool Parser::fill_page(PendingPage& p) {
  std::string& text = p.text;
  // The 25th line end, if any, and the line ends up to it; the rows
  // counted tell them, unless the page has more.
  size_t lf = static_cast<size_t>(std::min(p.rows, kLinesPerPage));
  size_t last = std::string::npos;
  // With exactly 25 line ends and the text ending in one, that is the 25th, and no search is
  // needed. Otherwise the text is scanned for it.
  if (p.rows == kLinesPerPage && text.back() == '\n') {
    last = text.size() - 1;
  } else if (p.rows >= kLinesPerPage) {
    lf = 0;
    for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
      if (++lf == kLinesPerPage) {
        last = i;
        break;
      }
    }
  }
  // Anything after the 25th line end is too much, even a piece with no line end of its own. The
  // error points at the source line that holds the first such byte.
  if (last != std::string::npos && last + 1 < text.size()) {
    error(Fault::kPageFull, place_of(p, static_cast<uint32_t>(last + 1)), "page '" + std::string(p.page.name) +
                                                            "' already has its " + std::to_string(kLinesPerPage) +
                                                            " lines; this is a " + std::to_string(kLinesPerPage + 1) + "th");
    return false;
  }
  // Text with 3 line ends gets 22 more; if its last row was left open, the first of them closes
  // that row. p.rows grows along, as finish_text reads it afterwards. Text already over the budget
  // is not made longer.
  if (last == std::string::npos && text.size() < kPageBudget) {
    while (lf < kLinesPerPage) text += crlf_ ? "\r\n" : "\n", ++lf, ++p.rows;
  }
  // Checked after the filling, because the added line ends count towards the budget too.
  if (text.size() > kPageBudget) {
    error(Fault::kPageTooLarge, p.page.place, "the lines of page '" + std::string(p.page.name) + "' take " + std::to_string(text.size()) +
                            " bytes; a page may take at most 65,520");
    return false;
  }
  return true;
}

}  // namespace folio::parse
