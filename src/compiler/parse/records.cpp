/*
 * Reads the settings of a window or program record, one statement at a time, into record_ and
 * encodes the finished record into the model. record_statement checks the key against the kind of
 * record, refuses a repeat, and stores the value itself or hands it to a helper; a value that does
 * not parse is not stored. finish_record then appends the encoded bytes. A source page whose name
 * is not known yet goes to sources_, and resolve writes its number into those bytes at the end.
 */
#include "compiler/parse/parser.h"

#include "console/screen.h"
#include "host/text/cp437_text.h"

namespace folio::parse {

using namespace format;

namespace {

// Leaves out tail and end, which both kinds of record take. A key added here also needs a branch
// of its own: without one it falls to record_number, which reads the number and stores nothing.
bool window_key(const std::string& k) {
  return k == "source" || k == "at" || k == "offset" || k == "size" || k == "skip" || k == "colour" ||
         k == "kind-word" || k == "reserved";
}

}  // namespace

void Parser::record_statement(std::vector<Token>& t) {
  PendingRecord& r = record_;
  std::string k(t[0].text);
  if (k == "color") k = "colour";
  const bool win = r.is_window;
  const bool known = k == "tail" || k == "end" || (win ? window_key(k) : (k == "name" || k == "screen"));
  if (!known) {
    error(Fault::kUnknownSetting, t[0], std::string("unknown ") + (win ? "window" : "program") + " setting '" + std::string(t[0].text) + "'" +
                    hint(t[0].text, win ? kWindowWords : kProgramWords));
    return;
  }
  // offset and at set the same field, so they share one key: at 3,10 followed by offset 500 is
  // refused as already set. The key is marked before its value is read, so a statement with a bad
  // value still counts as the first.
  Token key = t[0];
  key.text = k == "offset" ? std::string_view("at") : std::string_view(k);
  if (!once(key)) return;
  if (k == "colour") {
    if (std::optional<uint8_t> c = colour(t)) r.window.window_attr = *c;
  } else if (k == "tail" || k == "name") {
    record_text(t, k, r);
  } else if (k == "screen") {
    if (!count(t, 2, "screen clear, keep, leave or a number")) return;
    const std::string_view w = t[1].text;
    if (w == "clear" || w == "keep" || w == "leave") {
      r.program.screen_mode = w == "clear" ? 0 : w == "keep" ? 1 : 2;
    } else if (!w.empty() && !t[1].quoted && ((w[0] >= 'a' && w[0] <= 'z') || (w[0] >= 'A' && w[0] <= 'Z'))) {
      // Reached by an unquoted word that begins with a letter, as a misspelt mode would. Other
      // text, such as 7x, goes to number, which gives its own error.
      error(Fault::kUnknownWord, t[1], "screen is clear, keep, leave or a number" +
                      hint(w, std::array<std::string_view, 3>{"clear", "keep", "leave"}));
    } else if (std::optional<uint32_t> n = number(t[1], 0xFF)) {
      r.program.screen_mode = static_cast<uint8_t>(*n);
    }
  } else if (k == "source" || k == "at" || k == "size" || k == "skip") {
    window_place(t, k, r);
  } else {
    record_number(t, k, r);
  }
}

void Parser::record_text(const std::vector<Token>& t, const std::string& k, PendingRecord& r) {
  if (!count(t, 2, (k + " \"TEXT\"").c_str())) return;
  std::string s;
  if (t[1].quoted) {
    s = t[1].bytes;
  } else {
    // Unquoted text is still UTF-8 here, so the limits below count the converted bytes, not those
    // of the source.
    if (!utf8_to_cp437(std::string(t[1].text), s)) {
      error(Fault::kNotInCodePage, t[1], "this is not in code page 437");
      return;
    }
  }
  if (k == "tail") {
    if (s.size() > 255) {
      error(Fault::kWrongLength, t[1], "a tail has at most 255 bytes, not " + std::to_string(s.size()));
      return;
    }
    (r.is_window ? r.window.tail : r.program.tail) = s;
  } else {
    if (s.size() > kProgNameSize) {
      error(Fault::kWrongLength, t[1], "a program name has at most 12 bytes, not " + std::to_string(s.size()));
      return;
    }
    r.program.program_name = s;
  }
}

void Parser::window_place(const std::vector<Token>& t, const std::string& k, PendingRecord& r) {
  if (k == "source") {
    if (!count(t, 2, "source PAGE")) return;
    if (std::optional<Ref> p = ref(t[1])) r.source = *p, r.have_source = true;
    return;
  }
  if (k == "at") {
    if (!count(t, 2, "at ROW,COLUMN")) return;
    // The limits are the last row and column, counted from 0.
    if (auto rc = pair(t[1], ',', kScreenRows - 1, kScreenCols - 1, "ROW,COLUMN, such as 3,10")) {
      r.window.window_offset = screen_offset(static_cast<int>(rc->first), static_cast<int>(rc->second));
      r.have_position = true;
    }
    return;
  }
  if (!count(t, 2, k == "size" ? "size ROWSxCOLUMNS" : "skip ROWS,COLUMNS")) return;
  // 4x40 gives window_rows 4 and window_cols 40; 255 is the most that these byte fields hold.
  auto v = k == "size" ? pair(t[1], 'x', 255, 255, "ROWSxCOLUMNS, such as 4x40")
                       : pair(t[1], ',', 255, 255, "ROWS,COLUMNS, such as 1,1");
  if (!v) return;
  if (k == "size") {
    r.window.window_rows = static_cast<uint8_t>(v->first);
    r.window.window_cols = static_cast<uint8_t>(v->second);
    r.have_size = true;
  } else {
    r.window.source_row = static_cast<uint8_t>(v->first);
    r.window.source_column = static_cast<uint8_t>(v->second);
  }
}

void Parser::finish_record(PendingRecord& r) {
  // A window's source page named before is known already; the others, and
  // a window without a source (which has had its error), wait for the end.
  const Definition* d = r.is_window && r.have_source && !r.source.is_number ? names_.find(r.source.name) : nullptr;
  const bool known = r.is_window && r.have_source && (r.source.is_number || (d != nullptr && d->kind == Kind::kPage));
  // A page's index counts from 0 and its number from 1, so index 2 is page 3.
  if (known) r.window.source_page = static_cast<uint16_t>(r.source.is_number ? r.source.number : d->index + 1);
  // The record is not in the model yet, so the present size is the index it is about to get; this
  // must come before the push_back below. A name that belongs to another kind waits too, and
  // resolve reports it.
  if (r.is_window && r.have_source && !known) sources_.push_back({model_.records.size(), r.source});
  const std::string_view name = r.name.empty() ? std::string_view() : names_.keep(r.name);
  model_.records.push_back({name, r.is_window ? encode_record(r.window) : encode_record(r.program), r.is_window, r.place});
}

// offset, kind-word, reserved and end.
void Parser::record_number(const std::vector<Token>& t, const std::string& k, PendingRecord& r) {
  if (!count(t, 2, (k + " NUMBER").c_str())) return;
  std::optional<uint32_t> n = number(t[1], k == "end" ? 0xFF : 0xFFFF);
  if (!n) return;
  if (k == "offset") r.window.window_offset = static_cast<uint16_t>(*n), r.have_position = true;
  if (k == "kind-word") r.window.kind_word = static_cast<uint16_t>(*n);
  if (k == "reserved") r.window.reserved = static_cast<uint16_t>(*n);
  if (k == "end") (r.is_window ? r.window.end : r.program.end) = static_cast<uint8_t>(*n);
}

}  // namespace folio::parse
