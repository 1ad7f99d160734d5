/*
 * Takes the source one line at a time and sends each line to the code for its kind: page text,
 * button marks, or a statement split into tokens. block_ says which block a line falls in, and
 * page_ or record_ collects that block's contents until the next heading closes it. Call line()
 * for the lines in order, then finish() once, which closes the last block and resolves the names
 * used. Errors go into errors_ and reading goes on, so one run can report several.
 */
#include "compiler/parse/parser.h"

#include <algorithm>

#include "compiler/source_syntax.h"

namespace folio::parse {

using namespace format;

// The checks come before any use of the text: a line with bad UTF-8 or a CR inside it is reported
// once and dropped, and last_content_line_ stays as it was.
void Parser::line(std::string_view raw) {
  if (line_ == 0 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
  ++line_;
  // Only one CR goes, the half of a CR LF ending; of two at the end, the first stays and is
  // reported as a CR inside the line.
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  // A text line of printable ASCII, the most of most sources, is its own
  // bytes: nothing in it to check or to look up.
  if (!raw.empty() && raw[0] == '|' && block_ == Block::kPage && printable_ascii(raw)) {
    plain_text_line(raw);
    last_content_line_ = line_;
    return;
  }
  const LineScan scan = scan_line(raw);
  if (scan.bad != 0) {
    error(Fault::kNotUtf8, line_, scan.bad, "this line is not valid UTF-8");
    return;
  }
  if (scan.cr != 0) {
    error(Fault::kCrInLine, line_, scan.cr, "a CR in the middle of a source line; write \\r inside a quoted line");
    return;
  }
  // Page text, the most of a source, is read from its bytes; the other
  // lines in characters, decoded only when they are not ASCII.
  if (!raw.empty() && raw[0] == '|') {
    if (block_ != Block::kPage) {
      error(Fault::kTextOutsidePage, line_, 1, "page text belongs under a page line (\"page NAME\")");
      return;
    }
    text_line(raw);
    last_content_line_ = line_;
    return;
  }
  if (scan.ascii) {
    other_line(raw, raw, tokens_);
  } else {
    // decode_line needs valid UTF-8, which the scan has just established. An ASCII line skips it,
    // since there byte and character indexes are the same.
    decode_line(raw, decoded_, char_offsets_);
    other_line(std::u32string_view(decoded_), raw, tokens_);
  }
}

bool Parser::finish(Model& out) {
  close_block();
  if (model_.pages.empty()) error(Fault::kNoPage, line_ == 0 ? 1 : line_, 1, "a document needs at least one page");
  resolve(out);  // also with errors, to report every unknown name
  return errors_.empty();
}

template <typename C>
void Parser::other_line(std::basic_string_view<C> line, std::string_view raw, std::vector<Token>& tokens) {
  if (!line.empty() && (line[0] == '"' || line[0] == '^')) {
    if (block_ != Block::kPage) {
      error(Fault::kTextOutsidePage, line_, 1, "page text belongs under a page line (\"page NAME\")");
      return;
    }
    if (line[0] == '"') {
      quoted_line(line);
      // A second ^ line is told from one under a setting by this.
      last_content_line_ = line_;
    } else {
      // Marks leave last_content_line_ alone, so a second ^ line under the same text still finds
      // that text as the last content and is reported as a second one.
      mark_line(line);
    }
    return;
  }
  // Blank and comment lines leave last_content_line_ as it is.
  if (!tokenize(line, raw, tokens) || tokens.empty()) return;
  last_content_line_ = line_;
  statement(tokens);
}

template void Parser::other_line(std::string_view, std::string_view, std::vector<Token>&);
template void Parser::other_line(std::u32string_view, std::string_view, std::vector<Token>&);

void Parser::statement(std::vector<Token>& t) {
  const std::string k(t[0].text);
  if (k == "page" || k == "window" || k == "program") {
    open_block(t);
    return;
  }
  switch (block_) {
    // Once a heading is read, no later line comes here: close_block does go back to kDocument, but
    // open_block sets the new block straight after.
    case Block::kDocument: document_statement(t); break;
    case Block::kPage: {
      const size_t before = errors_.size();
      page_statement(t);
      note_failed_button(t, before);
      break;
    }
    case Block::kWindow:
    case Block::kProgram: record_statement(t); break;
  }
}

// Remembers where a button statement failed, so that place_marked_buttons can point at that error
// instead of asking for a button the author did write. It counts only if the statement added an
// error, its second word is one letter or digit, and its first is "button" or a near miss by
// closest_word.
void Parser::note_failed_button(const std::vector<Token>& t, size_t errors_before) {
  if (errors_.size() == errors_before || t.size() < 2 || t[1].text.size() != 1) return;
  const char letter = t[1].text[0];
  const bool mark = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9');
  static constexpr std::array<std::string_view, 1> kButton{"button"};
  if (!mark || (t[0].text != "button" && closest_word(t[0].text, kButton).empty())) return;
  const SourceError& e = errors_[errors_before];
  page_.failed_buttons.push_back({letter, {e.line, e.column}});
}

void Parser::open_block(std::vector<Token>& t) {
  // This comes first because the new block reuses page_ or record_, and close_block still needs
  // the old contents.
  close_block();
  const std::string k(t[0].text);
  const bool page = k == "page";
  const bool unlinked = page && t.size() >= 3 && t[2].text == "unlinked";
  // A faulty heading still opens its block, so that the lines under it are
  // read in their place rather than each reported again.
  count(t, unlinked ? 3 : 2, page ? "page NAME, or page NAME unlinked" : (k + " NAME").c_str());
  const SourcePlace place = at(t[0]);
  Token name;
  if (t.size() >= 2) name = t[1];
  // Stays false for a missing, quoted, malformed or already used name. Only a named block goes
  // into names_, so the first block to use a name keeps it, whatever its kind.
  bool named = false;
  if (t.size() < 2) {
  } else if (!source::valid_name(name.text) || name.quoted) {
    error(Fault::kNotAName, name, "'" + std::string(name.text) +
                    "' is not a name: a name starts with a letter and holds letters, digits, "
                    "'-', '_' and '.'");
  } else if (const Definition* d = names_.find(name.text)) {
    error(Fault::kNameTaken, name, "'" + std::string(name.text) + "' already names a " + kind_name(d->kind) + " at line " +
                    std::to_string(d->line));
  } else {
    named = true;
  }
  set_.clear();
  if (page) {
    block_ = Block::kPage;
    // Pages are counted before this one is added, so the 65,536th heading is the first to be
    // refused. The image spec holds its page count in 16 bits.
    if (model_.pages.size() >= 0xFFFF) error(Fault::kTooMany, place, "a document has at most 65,535 pages");
    PendingPage& p = page_;
    p.reset();
    // The token's text is a view into the source line or into quoted_texts_, which the next
    // tokenize clears, so the page takes the copy that names_ keeps.
    if (!name.text.empty()) p.page.name = names_.keep(name.text);
    p.page.linked = !unlinked;
    p.page.place = place;
    p.page.block = defaults_;
    std::copy(std::begin(default_colour_places_), std::end(default_colour_places_), std::begin(p.page.colour_places));
    if (unlinked && first_unlinked_.empty()) {
      first_unlinked_ = name.text;
      first_unlinked_place_ = place;
    }
    // An image's linked pages are numbered from 1 up to the number of link blocks, so they have to
    // come first. With pages a, b unlinked and c, the error falls on c and names b with its line.
    if (!unlinked && !first_unlinked_.empty()) {
      error(Fault::kUnlinkedOrder, place, "page '" + std::string(name.text) + "' comes after unlinked page '" + first_unlinked_ +
                       "' (line " + std::to_string(first_unlinked_place_.line) +
                       "); unlinked pages come last");
    }
    if (named) names_.add(name.text, Definition{Kind::kPage, static_cast<uint32_t>(model_.pages.size()), place.line});
  } else {
    block_ = k == "window" ? Block::kWindow : Block::kProgram;
    if (model_.records.size() >= 0xFFFF) error(Fault::kTooMany, place, "a document has at most 65,535 windows and programs");
    PendingRecord& r = record_;
    r = PendingRecord();
    r.name = name.text;
    r.is_window = block_ == Block::kWindow;
    r.place = place;
    if (named) {
      // Windows and programs share one list, so the index counts both: a program after two windows
      // gets 2.
      names_.add(name.text,
                     Definition{r.is_window ? Kind::kWindow : Kind::kProgram,
                                static_cast<uint32_t>(model_.records.size()), place.line});
    }
  }
}

void Parser::document_statement(std::vector<Token>& t) {
  const std::string k(t[0].text);
  if (k == "colour" || k == "color" || k == "title-colour" || k == "title-color" ||
      k == "help-colour" || k == "help-color" || k == "scroll") {
    // Defaults for the pages that follow.
    page_statement(t);
    return;
  }
  if (k == "start" || k == "summary") {
    if (!count(t, 2, (k + " PAGE").c_str()) || !once(t[0])) return;
    std::optional<Ref> r = ref(t[1]);
    // Pages are defined further down, so the name cannot be looked up yet; it is kept as a
    // reference for resolve() at the end.
    if (r) (k == "start" ? start_ : summary_) = r;
  } else if (k == "newline") {
    if (!count(t, 2, "newline crlf, or newline lf") || !once(t[0])) return;
    if (t[1].text == "crlf" || t[1].text == "lf") {
      crlf_ = t[1].text == "crlf";
    } else {
      error(Fault::kUnknownWord, t[1], "a line ends with crlf or lf" + hint(t[1].text, std::array<std::string_view, 2>{"crlf", "lf"}));
    }
  } else if (k == "button-offsets") {
    if (!count(t, 2, "button-offsets even, or button-offsets odd") || !once(t[0])) return;
    if (t[1].text == "even" || t[1].text == "odd") {
      odd_offsets_ = t[1].text == "odd";
    } else {
      error(Fault::kUnknownWord, t[1], "button offsets are even or odd" +
                      hint(t[1].text, std::array<std::string_view, 2>{"even", "odd"}));
    }
  } else if (k == "action-count" || k == "linked-copy") {
    if (!count(t, 2, (k + " NUMBER").c_str()) || !once(t[0])) return;
    std::optional<uint32_t> n = number(t[1], 0xFFFF);
    if (!n) return;
    if (k == "action-count") {
      model_.action_record_count = static_cast<uint16_t>(*n);
      model_.action_count_place = at(t[0]);
    } else {
      model_.linked_copy = static_cast<uint16_t>(*n);
    }
  } else if (k == "link-reserved" || k == "header-reserved") {
    // The source has to give all 8 or 10 bytes of the reserved field, although write_image fills
    // shorter ones with zeros.
    const size_t size = k == "link-reserved" ? 8 : 10;
    if (!count(t, 2, (k + " \"BYTES\"").c_str()) || !once(t[0])) return;
    std::optional<std::string> s = string_arg(t[1]);
    if (!s) return;
    if (s->size() != size) {
      error(Fault::kWrongLength, t[1], k + " is " + std::to_string(size) + " bytes, not " + std::to_string(s->size()));
      return;
    }
    (size == 8 ? model_.link_reserved : model_.header_reserved) = *s;
  } else if (k == "trailing-lines") {
    if (!count(t, 2, "trailing-lines yes, or trailing-lines no") || !once(t[0])) return;
    if (t[1].text == "yes" || t[1].text == "no") {
      model_.trailing_lines = t[1].text == "yes";
    } else {
      error(Fault::kUnknownWord, t[1], "trailing-lines is yes or no");
    }
  } else if (k == "text-filler" || k == "link-filler") {
    if (!count(t, 2, (k + " \"BYTES\"").c_str()) || !once(t[0])) return;
    std::optional<std::string> s = string_arg(t[1]);
    if (s) (k == "text-filler" ? model_.text_filler : model_.link_filler) = *s;
  } else if (k == "button" || k == "reserved" || k == "source" || k == "name" || k == "tail") {
    error(Fault::kOutsideBlock, t[0], k + " belongs inside a page, window or program");
  } else {
    error(Fault::kUnknownSetting, t[0], "unknown setting '" + k + "'" + hint(k, kSettingWords));
  }
}

void Parser::close_block() {
  if (block_ == Block::kPage) finish_page(page_);
  if (block_ == Block::kWindow) {
    const PendingRecord& r = record_;
    // Names the first missing part only: a window with a size but neither source nor position is
    // told about its source.
    const char* missing = !r.have_source ? "source PAGE" : !r.have_position ? "at ROW,COLUMN"
                          : !r.have_size ? "size ROWSxCOLUMNS" : nullptr;
    if (missing) error(Fault::kWindowIncomplete, r.place, "window '" + r.name + "' needs " + missing, r.name);
  }
  // An incomplete window is finished like a complete one: its name was already given the next
  // index in model_.records, and later indexes count on that.
  if (block_ == Block::kWindow || block_ == Block::kProgram) finish_record(record_);
  block_ = Block::kDocument;
}

}  // namespace folio::parse
