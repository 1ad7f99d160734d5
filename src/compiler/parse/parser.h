// The source parser's pieces, private to the files of this folder: the
// tokens and values of a line, what a block collects until its end, and the
// parser that reads a source line after line and resolves names at the end.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <functional>
#include <utility>
#include <vector>

#include "compiler/source_model.h"
#include "compiler/source_parse.h"
#include "compiler/source_syntax.h"
#include "console/cp437.h"
#include "console/screen.h"
#include "doc/image_format.h"
#include "host/text/suggest.h"

namespace folio::parse {

struct Token {
  // As written, UTF-8; for a quoted token, without quotes. An unquoted
  // token's text lies in the source line, a quoted one's in the parser:
  // either only until the next line is read.
  std::string_view text;
  std::string bytes;  // a quoted token's bytes in code page 437
  bool quoted = false;
  int column = 0;
};

struct Ref {
  bool is_number = false;
  uint32_t number = 0;
  std::string_view name;  // kept by the parser's NameTable
  SourcePlace place;
};

enum class Kind : uint8_t { kPage, kWindow, kProgram };

inline const char* kind_name(Kind k) {
  return k == Kind::kPage ? "page" : k == Kind::kWindow ? "window" : "program";
}

enum class Action : uint8_t { kPage, kWindow, kProgram, kRaw };

// What a button's target names. Precondition: not kRaw.
inline Kind target_kind(Action a) {
  return a == Action::kPage ? Kind::kPage : a == Action::kWindow ? Kind::kWindow : Kind::kProgram;
}

struct PendingButton {
  char letter = 0;  // marked on the page; 0 when given by position
  ButtonRecord record{};
  Action action = Action::kRaw;
  Ref target;
  SourcePlace place;
  SourcePlace mark_place;  // the first cell of its mark, once placed
};

struct TextLine {
  uint32_t offset;  // where its bytes begin in the page text
  SourcePlace place;
};

struct Cell {
  int row, col;
  SourcePlace place;
};

// Cells marked with one letter side by side on a ^ line: screen columns
// first to last of a row. The mark of screen column c stands in source
// column c + 2 of `line`.
struct MarkRun {
  char letter;
  int row, first, last;
  int line;
  SourcePlace place(int col) const { return {line, col + 2}; }
};

// The page being read, one at a time: its text, lines, marks and buttons
// are built here, in buffers that keep their room from page to page, and
// `page` goes to the parser's list of pages once the page ends.
struct PendingPage {
  ModelPage page;
  std::string text;
  std::vector<TextLine> lines;
  std::vector<MarkRun> marks;  // in the order of the source
  std::string mark_letters;    // the letters of `marks`, in the order first seen
  std::vector<PendingButton> buttons;
  // The last text line, for a marking line under it.
  int last_text_line = 0;
  bool last_literal_row_start = false;
  int last_row = 0;
  // Its text's line ends, counted as it grows: the rows begun below the
  // first.
  int rows = 0;
  bool quoted = false;  // whether a quoted line added to its text
  bool last_marked = false;  // whether the last text line has its ^ line
  // Where a statement that named a button's letter, and was most likely
  // meant to define that button, had its error; marks of that letter then
  // follow from it.
  std::vector<std::pair<char, SourcePlace>> failed_buttons;
  // The ^ lines not read to their end: where the error stands, and the
  // marks that were left unread.
  std::vector<std::pair<SourcePlace, std::u32string>> unread_marks;

  // Ready for the next page; the buffers keep their room.
  void reset() {
    page = ModelPage();
    text.clear();
    lines.clear();
    marks.clear();
    mark_letters.clear();
    buttons.clear();
    last_text_line = 0;
    last_literal_row_start = false;
    last_row = 0;
    rows = 0;
    quoted = false;
    last_marked = false;
    failed_buttons.clear();
    unread_marks.clear();
  }
};

// A button whose target had no definition of its kind when its page
// ended, resolved once every block is read.
struct PendingTarget {
  uint32_t page;    // index in the parser's pages
  uint32_t name;    // its number in the parser's NameTable
  SourcePlace place;
  uint16_t button;  // index in the page's buttons
  Action action;
};

struct PendingRecord {
  std::string name;
  bool is_window = false;
  SourcePlace place;
  // A window's fields; its source page is a number once names are resolved.
  WindowRecord window;
  Ref source;
  bool have_source = false, have_position = false, have_size = false;
  ProgramRecord program;
};

struct Definition {
  Kind kind;
  uint32_t index;
  int line;  // of its block's first line
};

// The keywords of each block, for "did you mean" on a slip.
inline const std::vector<std::string_view> kSettingWords = {
    "page", "window", "program", "start", "summary", "colour", "title-colour", "help-colour", "scroll", "newline",
    "button-offsets", "action-count", "linked-copy", "link-reserved", "header-reserved", "trailing-lines",
    "text-filler", "link-filler"};
inline const std::vector<std::string_view> kPageWords = {"page", "window", "program", "colour", "title-colour",
                                                         "help-colour", "scroll", "reserved", "button"};
inline const std::vector<std::string_view> kWindowWords = {"page", "window", "program", "source", "at",
                                                           "offset", "size", "skip", "colour", "kind-word",
                                                           "reserved", "tail", "end"};
inline const std::vector<std::string_view> kProgramWords = {"page", "window", "program", "name", "screen", "tail", "end"};
inline const std::vector<std::string_view> kActionWords = {"page", "window", "program", "quit", "kind"};
inline const std::vector<std::string_view> kScrollWords = {"none", "prev", "next", "both"};

// Lexing helpers (lex.cpp).
std::string utf8(char32_t c);
// "'é' (U+00E9)", or "control character U+0001".
std::string show_char(char32_t c);
// Decodes one source line, known to be well-formed UTF-8, with where each
// character begins in its bytes and, last, where the line ends.
void decode_line(std::string_view line, std::u32string& out, std::vector<uint32_t>& offsets);

// What a source line is made of, from one pass over its bytes: whether it
// is ASCII only (then each byte is a character and its own column), and
// the column of its first malformed byte or CR, 0 for none.
struct LineScan {
  bool ascii = true;
  int bad = 0;
  int cr = 0;
};
LineScan scan_line(std::string_view line);
// How many bytes `s` begins with that are printable ASCII (0x20 to 0x7E).
size_t printable_prefix(std::string_view s);
// Whether every byte of the line is.
inline bool printable_ascii(std::string_view line) { return printable_prefix(line) == line.size(); }

// The code page 437 byte of non-ASCII characters seen before, as
// unicode_to_cp437 gives it, which searches its whole table each time.
class GlyphCache {
 public:
  int byte(char32_t c) {
    Entry& e = entries_[(static_cast<uint32_t>(c) * 2654435761u) >> (32 - kBits)];
    if (e.c != c) e = {c, unicode_to_cp437(c)};
    return e.b;
  }

 private:
  static constexpr int kBits = 9;
  struct Entry {
    char32_t c = 0;  // 0 for none: ASCII never comes here
    int b = 0;
  };
  std::array<Entry, size_t{1} << kBits> entries_{};
};

// Names to what they name, looked up at every reference: an array of
// open addressing over the names in the order first seen, which a lookup
// reads without chasing a node. Each name is kept once, in blocks of the
// table's own that never move: a source is read a line at a time, and
// its lines are gone when the names that they define or use are resolved.
class NameTable {
 public:
  // The definition of `name`, or null while it has none.
  const Definition* find(std::string_view name) const {
    const uint32_t* s = slot(name, hash_of(name));
    if (s == nullptr) return nullptr;
    const Entry& e = entries_[*s - 1];
    return e.defined ? &e.def : nullptr;
  }
  // `name` kept in the table, for as long as the table lives.
  std::string_view keep(std::string_view name) { return entry(name).name(); }
  // A name kept, by a number of its own, and back.
  uint32_t number(std::string_view name) {
    if (const uint32_t* s = slot(name, hash_of(name))) return *s;
    keep(name);
    return static_cast<uint32_t>(entries_.size());
  }
  std::string_view name(uint32_t number) const { return entries_[number - 1].name(); }
  // Precondition: `name` has no definition.
  void add(std::string_view name, const Definition& d) {
    Entry& e = entry(name);
    e.def = d;
    e.defined = true;
  }
  // The bytes that every name kept lies in, for a model whose pages and
  // records name themselves by views into them; the table is done with.
  std::vector<std::unique_ptr<char[]>> release_bytes() {
    used_ = kBlock;
    return std::move(blocks_);
  }
  // Each defined name.
  template <typename F>
  void each(F f) const {
    for (const Entry& e : entries_) {
      if (e.defined) f(e.name(), e.def);
    }
  }

 private:
  // 32 bytes, as a source of many pages has many.
  struct Entry {
    const char* bytes;
    uint32_t size;
    uint32_t hash;
    Definition def;
    bool defined;
    std::string_view name() const { return {bytes, size}; }
  };
  static uint32_t hash_of(std::string_view name) {
    return static_cast<uint32_t>(std::hash<std::string_view>{}(name));
  }
  // The slot that holds `name`'s entry, or null.
  const uint32_t* slot(std::string_view name, uint32_t hash) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const uint32_t s = slots_[i];
      if (s == 0) return nullptr;
      const Entry& e = entries_[s - 1];
      if (e.hash == hash && e.name() == name) return &slots_[i];
    }
  }
  Entry& entry(std::string_view name) {
    const uint32_t hash = hash_of(name);
    if (const uint32_t* s = slot(name, hash)) return entries_[*s - 1];
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    const std::string_view kept = copy(name);
    entries_.push_back({kept.data(), static_cast<uint32_t>(kept.size()), hash, {}, false});
    place(static_cast<uint32_t>(entries_.size()));
    return entries_.back();
  }
  std::string_view copy(std::string_view name) {
    if (name.size() > kBlock - used_) {
      blocks_.push_back(std::make_unique<char[]>(std::max(kBlock, name.size())));
      used_ = 0;
    }
    char* to = blocks_.back().get() + used_;
    std::copy(name.begin(), name.end(), to);
    used_ += name.size();
    return {to, name.size()};
  }
  void place(uint32_t number) {
    size_t i = entries_[number - 1].hash & (slots_.size() - 1);
    while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = number;
  }
  void grow() {
    slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), 0);
    for (uint32_t n = 1; n <= entries_.size(); ++n) place(n);
  }
  static constexpr size_t kBlock = 16384;
  std::deque<Entry> entries_;  // grown without a copy of those before
  // A power of two of them, at most half used: an entry's number (its
  // index + 1), 0 for none.
  std::vector<uint32_t> slots_;
  std::vector<std::unique_ptr<char[]>> blocks_;  // the names' bytes
  size_t used_ = kBlock;  // of the last block
};

class Parser {
 public:
  Parser(std::vector<SourceError>& errors) : errors_(errors) {}

  // The source's next line, without its LF; nothing of it is kept.
  void line(std::string_view raw);
  // The end of the source: the model, which is whole when there were no
  // errors (then true).
  bool finish(Model& out);

 private:
  enum class Block { kDocument, kPage, kWindow, kProgram };

  // `subject` is the word the error is about; a Token is its own.
  [[gnu::cold]] void error(Fault f, int line, int column, std::string message, std::string subject = {}) {
    errors_.push_back({line, column, std::move(message), f, std::move(subject), std::move(suggestion_), {}});
    suggestion_.clear();
  }
  [[gnu::cold]] void error(Fault f, const SourcePlace& p, std::string message, std::string subject = {}) {
    error(f, p.line, p.column, std::move(message), std::move(subject));
  }
  [[gnu::cold]] void error(Fault f, const Token& t, std::string message) {
    error(f, line_, t.column, std::move(message), std::string(t.text));
  }
  // did_you_mean's text for the message, the word also kept for the
  // error that follows.
  template <typename Words>
  std::string hint(std::string_view word, const Words& known) {
    const std::string_view best = closest_word(word, known);
    suggestion_ = std::string(best);
    return did_you_mean_text(best);
  }
  SourcePlace at(const Token& t) const { return {line_, t.column}; }

  // Where a button at this cell starts, by the document's button-offsets.
  uint16_t button_offset(int row, int col) const {
    return static_cast<uint16_t>(screen_offset(row, col) + (odd_offsets_ ? 1 : 0));
  }

  // Blocks and the statements in them (document.cpp).
  void statement(std::vector<Token>& t);
  void open_block(std::vector<Token>& t);
  void close_block();
  void document_statement(std::vector<Token>& t);

  // Pages: their text, settings and buttons (page.cpp), and the marks
  // that place buttons (marks.cpp).
  // `line` is well-formed UTF-8 with no CR.
  void text_line(std::string_view line);
  // The same for a line that printable_ascii accepts.
  void plain_text_line(std::string_view line);
  // A line of other kinds is read in characters: its bytes when it is
  // ASCII (C = char), otherwise decoded (C = char32_t).
  template <typename C>
  void quoted_line(std::basic_string_view<C> line);
  void page_statement(std::vector<Token>& t);
  void button_statement(std::vector<Token>& t);
  // After a page statement: when it failed and named a letter as a button
  // statement does, notes it for the marks of that letter.
  void note_failed_button(const std::vector<Token>& t, size_t errors_before);
  // Reads where a button goes (its letter, or at/offset and size); the
  // index of its action's first token, or 0 after an error.
  size_t button_place(const std::vector<Token>& t, PendingButton& btn);
  void finish_page(PendingPage& p);
  // The page's rows, their places and buttons, once its text is read.
  void finish_text(PendingPage& p);
  // Checks the page's 25 lines and its budget, and fills it up with empty
  // lines; false after an error.
  bool fill_page(PendingPage& p);
  template <typename C>
  void mark_line(std::basic_string_view<C> line);
  template <typename C>
  void other_line(std::basic_string_view<C> line, std::string_view raw, std::vector<Token>& tokens);
  // Gives each lettered button the rectangle that its letter marks.
  void place_marked_buttons(PendingPage& p);

  // Windows and programs (records.cpp).
  void record_statement(std::vector<Token>& t);
  // Its bytes in the model, once its block ends.
  void finish_record(PendingRecord& r);
  void record_text(const std::vector<Token>& t, const std::string& key, PendingRecord& r);
  void window_place(const std::vector<Token>& t, const std::string& key, PendingRecord& r);
  void record_number(const std::vector<Token>& t, const std::string& key, PendingRecord& r);

  // Names to numbers, once every block is read (resolve.cpp).
  void resolve(Model& out);

  // Lexing (lex.cpp).
  // `raw` is the line's bytes, where each unquoted token's text stays.
  template <typename C>
  bool tokenize(std::basic_string_view<C> line, std::string_view raw, std::vector<Token>& out);
  template <typename C>
  bool quoted(std::basic_string_view<C> line, size_t& i, std::string& bytes);
  // Appends the byte of character c of page text or of a quoted string
  // (at column col): a tab as itself, any other character as the byte whose
  // glyph it is. False, with the error, for a character that code page 437
  // has no glyph for, or the glyph of a byte that is never shown.
  bool glyph_byte(char32_t c, int col, bool in_quotes, std::string& bytes);

  // Values (values.cpp).
  // Checks that a statement has exactly n tokens (n = 0: at least 2).
  bool count(const std::vector<Token>& t, size_t n, const char* usage);
  bool once(const Token& key);
  std::optional<uint32_t> number(const Token& t, uint32_t max);
  std::optional<uint8_t> colour(const std::vector<Token>& t);
  std::optional<std::pair<uint32_t, uint32_t>> pair(const Token& t, char sep, uint32_t max_a,
                                                    uint32_t max_b, const char* what);
  std::optional<Ref> ref(const Token& t);
  std::optional<std::string> string_arg(const Token& t);

  std::vector<SourceError>& errors_;
  GlyphCache glyphs_;
  std::string suggestion_;  // hint's word, for the next error
  int line_ = 0;
  // The last line before this one that was not blank, a comment or marks.
  int last_content_line_ = 0;
  Block block_ = Block::kDocument;
  // The keys set in the current block, and their lines: a few.
  std::vector<std::pair<std::string, int>> set_;

  // Document settings.
  bool crlf_ = true;
  bool odd_offsets_ = false;
  BlockSettings defaults_;
  SourcePlace default_colour_places_[3];  // colour, title-colour, help-colour
  std::optional<Ref> start_, summary_;
  Model model_;

  PendingPage page_;  // the page being read, in block kPage
  // The pages read are model_.pages, each as the model will have it but
  // for its text's place (its size is right, but the model's text store
  // may still move: the view is not read until it is set again once the
  // source is read) and its buttons' targets that `targets_` waits for.
  std::deque<PendingTarget> targets_;
  std::vector<MarkRun> letter_runs_;  // one letter's, for place_marked_buttons
  PendingRecord record_;  // the window or program being read
  // The windows whose source page had no definition when they ended: the
  // record's index in model_.records, and its source.
  std::vector<std::pair<size_t, Ref>> sources_;
  // Looked up at every reference; sorted only for a suggestion.
  NameTable names_;
  // The texts of the quoted tokens of the line being read.
  std::deque<std::string> quoted_texts_;
  // Where each character of a line that is not ASCII begins in its bytes,
  // and where the line ends.
  std::vector<uint32_t> char_offsets_;
  // Such a line's characters, and the tokens of the line being read.
  std::u32string decoded_;
  std::vector<Token> tokens_;
  std::string first_unlinked_;
  SourcePlace first_unlinked_place_;
};

}  // namespace folio::parse
