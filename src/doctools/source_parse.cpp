/*
 * Turns the text source of a document into a Model and, in build_source, further into an image
 * that has been opened once as a check. The text is read in one pass: a line's first character
 * sends it to the page text methods, and other lines are cut into tokens for the statement method
 * of the open block. A block is completed when the next heading or the end of the text closes it,
 * and names are looked up only after that, so they may be used before they are defined. Errors are
 * collected and reading goes on, so one run can report many.
 */
#include "doctools/source_parse.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "console/cp437.h"
#include "doc/image_format.h"
#include "doctools/source_syntax.h"
#include "host/cp437_text.h"
#include "host/document_file.h"

namespace folio {

using namespace format;

namespace {

constexpr int kScreenRowsCount = 25;
constexpr int kScreenColsCount = 80;

std::string utf8(char32_t c) {
  char buf[4];
  return std::string(buf, static_cast<size_t>(utf8_encode(c, buf)));
}

std::string show_char(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  if (c < 0x20 || c == 0x7F) return std::string("control character ") + code;
  return "'" + utf8(c) + "' (" + code + ")";
}

// Decodes one source line. On a malformed byte, `bad` is its column.
bool decode_line(std::string_view line, std::u32string& out, int& bad) {
  out.clear();
  const auto* p = reinterpret_cast<const uint8_t*>(line.data());
  size_t i = 0;
  while (i < line.size()) {
    char32_t c;
    const int n = utf8_decode(p + i, line.size() - i, &c);
    if (n == 0) {
      bad = static_cast<int>(out.size()) + 1;
      return false;
    }
    out.push_back(c);
    i += static_cast<size_t>(n);
  }
  return true;
}

// One word or quoted string of a statement. For a quoted token, text is the readable form for
// messages and comparisons, while bytes holds what the escapes produced. An unquoted token leaves
// bytes empty, so code that wants raw bytes must test quoted first.
struct Token {
  std::string text;   // as written, UTF-8; for a quoted token, without quotes
  std::string bytes;  // a quoted token's bytes in code page 437
  bool quoted = false;
  int column = 0;
};

// A page, window or program as a statement refers to it. It stays unresolved until the whole
// source is read, which lets a button point to a page further down; place is kept so that an
// unknown name is reported where it was written.
struct Ref {
  bool is_number = false;
  uint32_t number = 0;
  std::string name;
  SourcePlace place;
};

enum class Kind { kPage, kWindow, kProgram };

const char* kind_name(Kind k) {
  return k == Kind::kPage ? "page" : k == Kind::kWindow ? "window" : "program";
}

// Tells resolve which kind of name the target is. kRaw means that action_arg is already final, as
// for quit and for kind N arg M, so resolve leaves it alone.
enum class Action { kPage, kWindow, kProgram, kRaw };

// A button whose record may be completed in two later steps: finish_page gives a lettered button
// its position and size, and resolve gives a page, window or program button its action_arg. A
// button placed by at or offset has its position from the start.
struct PendingButton {
  char letter = 0;  // marked on the page; 0 when given by position
  ButtonSpec record;
  Action action = Action::kRaw;
  Ref target;
  SourcePlace place;
};

// Ties an offset in the page text to the source line that wrote it. Entries are added in the order
// of their offsets, which the lookup in finish_page relies on.
struct TextLine {
  uint32_t offset;  // where its bytes begin in the page text
  SourcePlace place;
};

struct Cell {
  int row, col;
  SourcePlace place;
};

// A page while its block is open. The text grows line by line until finish_page fills it up to 25
// lines, and resolve moves it into page. The last_ fields describe the latest text line, so that
// mark_line can tell whether marks may follow it.
struct PendingPage {
  ModelPage page;
  std::string text;
  std::vector<TextLine> lines;
  std::vector<std::pair<char, std::vector<Cell>>> marks;  // in the order first seen
  std::vector<PendingButton> buttons;
  // The last text line, for a marking line under it.
  int last_text_line = 0;
  bool last_literal_row_start = false;
  int last_row = 0;
  bool last_marked = false;
};

// A window or program while its block is open. Both kinds share one list, so their numbers run on
// together. The defaults apply to settings left out, and the have_ flags tell a missing setting
// from one given as 0, which is a valid position.
struct PendingRecord {
  std::string name;
  bool is_window = false;
  SourcePlace place;
  // Window fields.
  Ref source;
  bool have_source = false, have_position = false, have_size = false;
  uint16_t kind_word = kActionWindow, window_offset = 0, reserved = 0;
  uint8_t skip_col = 1, skip_row = 1, rows = 0, cols = 0, attr = 0x70;
  // Program fields.
  std::string program_name;
  uint8_t screen_mode = 0;
  // Both.
  std::string tail;
  uint8_t end = kCR;
};

// What a name stands for. index counts from 0, in pages_ for a page and in records_ for the other
// kinds; resolve adds 1 to get the number stored in the image.
struct Definition {
  Kind kind;
  size_t index;
  SourcePlace place;
};

// Holds the state of one parse and serves a single run, since resolve moves the model and pages
// out. When a helper returns false or nullopt, it has already reported the error, so callers just
// stop.
class Parser {
 public:
  Parser(std::vector<SourceError>& errors) : errors_(errors) {}

  bool run(std::string_view text, Model& out);

 private:
  enum class Block { kDocument, kPage, kWindow, kProgram };

  void error(int line, int column, std::string message) {
    errors_.push_back({line, column, std::move(message)});
  }
  void error(const SourcePlace& p, std::string message) { error(p.line, p.column, std::move(message)); }
  void error(const Token& t, std::string message) { error(line_, t.column, std::move(message)); }
  SourcePlace at(const Token& t) const { return {line_, t.column}; }

  void text_line(const std::u32string& line);
  void quoted_line(const std::u32string& line);
  void mark_line(const std::u32string& line);
  void statement(std::vector<Token>& t);
  void document_statement(std::vector<Token>& t);
  void page_statement(std::vector<Token>& t);
  void button_statement(std::vector<Token>& t);
  void record_statement(std::vector<Token>& t);
  void open_block(std::vector<Token>& t);
  void close_block();
  void finish_page(PendingPage& p);
  void resolve(Model& out);

  bool tokenize(const std::u32string& line, std::vector<Token>& out);
  bool quoted(const std::u32string& line, size_t& i, std::string& bytes);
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
  int line_ = 0;
  Block block_ = Block::kDocument;
  std::map<std::string, int> set_;  // keys set in the current block, and their lines

  // Document settings.
  bool crlf_ = true;
  bool odd_offsets_ = false;
  // Copied into each page as it opens. Document settings are only read before the first block, so
  // every page starts from the same values.
  LinkBlockSpec defaults_;
  std::optional<Ref> start_, summary_;
  Model model_;

  std::vector<PendingPage> pages_;
  std::vector<PendingRecord> records_;
  std::map<std::string, Definition> names_;
  std::string first_unlinked_;
  SourcePlace first_unlinked_place_;
};

// A # starts a comment only where a token could start, so a#b is one word and a # inside quotes is
// text. False means that a quoted string was faulty and has been reported; true with an empty out
// is a blank or comment line.
bool Parser::tokenize(const std::u32string& line, std::vector<Token>& out) {
  out.clear();
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    Token t;
    t.column = static_cast<int>(i) + 1;
    if (line[i] == '"') {
      t.quoted = true;
      if (!quoted(line, i, t.bytes)) return false;
      t.text = cp437_to_utf8(t.bytes);
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') t.text += utf8(line[i++]);
    }
    out.push_back(std::move(t));
  }
  return true;
}

// Reads a quoted string that starts at line[i]; leaves i after its end.
bool Parser::quoted(const std::u32string& line, size_t& i, std::string& bytes) {
  const int open = static_cast<int>(i) + 1;
  ++i;
  while (i < line.size()) {
    const char32_t c = line[i];
    const int col = static_cast<int>(i) + 1;
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\') {
      // A backslash at the end of the line has nothing to escape; it leaves the loop and counts as
      // an unclosed string.
      if (i + 1 >= line.size()) break;
      const char32_t e = line[i + 1];
      i += 2;
      switch (e) {
        case '\\': bytes += '\\'; continue;
        case '"': bytes += '"'; continue;
        case 't': bytes += '\t'; continue;
        case 'n': bytes += '\n'; continue;
        case 'r': bytes += '\r'; continue;
        case '0': bytes += '\0'; continue;
        case 'x': {
          int v = 0;
          // Exactly two digits are read: \x41 gives 4 * 16 + 1 = 65, and a third digit is ordinary
          // text. The end of the line reads as 0, which is no digit and so an error.
          for (int k = 0; k < 2; ++k) {
            const char32_t h = i < line.size() ? line[i] : 0;
            const int d = h >= '0' && h <= '9'   ? static_cast<int>(h - '0')
                          : h >= 'a' && h <= 'f' ? static_cast<int>(h - 'a' + 10)
                          : h >= 'A' && h <= 'F' ? static_cast<int>(h - 'A' + 10)
                                                 : -1;
            if (d < 0) {
              error(line_, col, "\\x takes two hex digits, as in \\x0A");
              return false;
            }
            v = v * 16 + d;
            ++i;
          }
          bytes += static_cast<char>(v);
          continue;
        }
        default:
          error(line_, col, "unknown escape \\" + utf8(e) +
                                "; the escapes are \\\\ \\\" \\t \\n \\r \\0 and \\xHH");
          return false;
      }
    }
    if (c == '\t') {
      bytes += '\t';
    } else {
      const int b = (c < 0x20 || c == 0x7F) ? -1 : unicode_to_cp437(c);
      if (b < 0) {
        error(line_, col, show_char(c) + " is not in code page 437");
        return false;
      }
      // The lookup can give a control byte for a glyph character. Stored, it would act as a tab or
      // line end instead of showing the glyph, so the source has to ask for that byte by its
      // escape.
      if (b == 0x09 || b == 0x0A || b == 0x0D) {
        error(line_, col, "'" + utf8(c) + "' is the glyph of byte " + source::hex(static_cast<unsigned>(b), 2) +
                              ", which is never shown; write \\t, \\n or \\r for that byte");
        return false;
      }
      bytes += static_cast<char>(b);
    }
    ++i;
  }
  error(line_, open, "this quoted string has no closing \"");
  return false;
}

// Points at the last token when something is missing and at the first surplus one when there is
// too much: for n = 2 that is t[2], the third token.
bool Parser::count(const std::vector<Token>& t, size_t n, const char* usage) {
  if (t.size() == n) return true;
  if (t.size() < n) {
    error(t.back(), std::string("incomplete: write ") + usage);
  } else {
    error(t[n], std::string("unexpected '") + t[n].text + "'; write " + usage);
  }
  return false;
}

// The key is kept even if its value later proves faulty, so a second setting is reported against
// the line of the first. Callers pass spelling variants under one key, which makes colour and
// color clash.
bool Parser::once(const Token& key) {
  auto [it, fresh] = set_.emplace(key.text, line_);
  if (!fresh) {
    error(key, key.text + " is already set at line " + std::to_string(it->second));
    return false;
  }
  return true;
}

// Reads decimal or 0x hex; quoted tokens and signs are refused. A number too long for 32 bits
// sticks at 0xFFFFFFFF instead of wrapping, so it still fails a limit such as 65,535: 4294967296
// becomes 4294967295. A bare 0x takes the decimal path and fails at the x.
std::optional<uint32_t> Parser::number(const Token& t, uint32_t max) {
  const std::string& s = t.text;
  uint64_t v = 0;
  bool ok = !s.empty() && !t.quoted;
  if (ok && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    for (size_t i = 2; i < s.size() && ok; ++i) {
      const char c = s[i];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      ok = d >= 0;
      v = v * 16 + static_cast<uint64_t>(d < 0 ? 0 : d);
      if (v > 0xFFFFFFFF) v = 0xFFFFFFFF;
    }
  } else {
    for (size_t i = 0; i < s.size() && ok; ++i) {
      ok = s[i] >= '0' && s[i] <= '9';
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > 0xFFFFFFFF) v = 0xFFFFFFFF;
    }
  }
  if (!ok) {
    error(t, "expected a number, not '" + s + "'");
    return std::nullopt;
  }
  if (v > max) {
    error(t, s + " is too large (at most " + std::to_string(max) + ")");
    return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// A colour may take several words, so the rest of the statement is joined with single spaces: the
// tokens white, on and blue become white on blue. An error found in the colour points at its first
// word.
std::optional<uint8_t> Parser::colour(const std::vector<Token>& t) {
  if (t.size() < 2) {
    error(t[0], t[0].text + " needs a colour, such as \"white on blue\" or 0x17");
    return std::nullopt;
  }
  std::string text;
  for (size_t i = 1; i < t.size(); ++i) text += (i > 1 ? " " : "") + t[i].text;
  std::string why;
  std::optional<uint8_t> c = source::parse_colour(text, why);
  if (!c) error(t[1], why);
  return c;
}

// Splits at the first sep and gives each half to number with its own column for errors: for 3,10
// at column 4, k is 1 and the second half starts at column 4 + 1 + 1 = 6. Both limits are
// inclusive.
std::optional<std::pair<uint32_t, uint32_t>> Parser::pair(const Token& t, char sep, uint32_t max_a,
                                                          uint32_t max_b, const char* what) {
  const size_t k = t.text.find(sep);
  if (k == std::string::npos || t.quoted) {
    error(t, std::string("expected ") + what);
    return std::nullopt;
  }
  Token a = t, b = t;
  a.text = t.text.substr(0, k);
  b.text = t.text.substr(k + 1);
  b.column = t.column + static_cast<int>(k) + 1;
  if (a.text.empty() || b.text.empty()) {
    error(t, std::string("expected ") + what);
    return std::nullopt;
  }
  std::optional<uint32_t> x = number(a, max_a);
  if (!x) return std::nullopt;
  std::optional<uint32_t> y = number(b, max_b);
  if (!y) return std::nullopt;
  return std::make_pair(*x, *y);
}

// A leading digit decides for a number, since a name starts with a letter. A name is checked only
// for its form here; whether it exists, and as what, is for resolve.
std::optional<Ref> Parser::ref(const Token& t) {
  Ref r;
  r.place = at(t);
  if (!t.text.empty() && t.text[0] >= '0' && t.text[0] <= '9') {
    std::optional<uint32_t> n = number(t, 0xFFFF);
    if (!n) return std::nullopt;
    r.is_number = true;
    r.number = *n;
    return r;
  }
  if (t.quoted) {
    error(t, "a name is written without quotes");
    return std::nullopt;
  }
  if (!source::valid_name(t.text)) {
    error(t, "'" + t.text + "' is not a name");
    return std::nullopt;
  }
  r.name = t.text;
  return r;
}

std::optional<std::string> Parser::string_arg(const Token& t) {
  if (!t.quoted) {
    error(t, "expected a quoted string, such as \"abc\"");
    return std::nullopt;
  }
  return t.bytes;
}

bool Parser::run(std::string_view text, Model& out) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t pos = 0;
  std::u32string line;
  std::vector<Token> tokens;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    int bad = 0;
    if (!decode_line(raw, line, bad)) {
      error(line_, bad, "this line is not valid UTF-8");
      continue;
    }
    if (std::find(line.begin(), line.end(), U'\r') != line.end()) {
      error(line_, static_cast<int>(std::find(line.begin(), line.end(), U'\r') - line.begin()) + 1,
            "a CR in the middle of a source line; write \\r inside a quoted line");
      continue;
    }
    // Only the first column decides: an indented | is an ordinary token. A line starting with # is
    // a comment even inside a page, so text that begins with # needs the | in front.
    if (!line.empty() && (line[0] == '|' || line[0] == '"' || line[0] == '^')) {
      if (block_ != Block::kPage) {
        error(line_, 1, "page text belongs under a page line (\"page NAME\")");
        continue;
      }
      if (line[0] == '|') text_line(line);
      if (line[0] == '"') quoted_line(line);
      if (line[0] == '^') mark_line(line);
      continue;
    }
    if (!tokenize(line, tokens) || tokens.empty()) continue;
    statement(tokens);
  }
  // No heading follows the last block, so it is closed here. This must come before resolve, which
  // takes over the pages' finished text and buttons.
  close_block();
  if (pages_.empty()) error(line_ == 0 ? 1 : line_, 1, "a document needs at least one page");
  resolve(out);  // also with errors, to report every unknown name
  return errors_.empty();
}

// Adds the characters in code page 437 and the line end chosen by newline. A faulty line is still
// added, cut at the bad character but with its line end, so that the rows below keep their numbers
// and later errors stay meaningful.
void Parser::text_line(const std::u32string& line) {
  PendingPage& p = pages_.back();
  const uint32_t offset = static_cast<uint32_t>(p.text.size());
  std::string bytes;
  bool ok = true;
  for (size_t i = 1; i < line.size() && ok; ++i) {
    const char32_t c = line[i];
    const int col = static_cast<int>(i) + 1;
    if (c == '\t') {
      bytes += '\t';
      continue;
    }
    const int b = (c < 0x20 || c == 0x7F) ? -1 : unicode_to_cp437(c);
    if (b < 0) {
      error(line_, col,
            show_char(c) + " is not in code page 437" +
                (c < 0x20 ? "; write its glyph, or \\x" + source::hex(static_cast<unsigned>(c), 2).substr(2) +
                                " in a quoted line"
                          : ""));
      ok = false;
    } else if (b == 0x09 || b == 0x0A || b == 0x0D) {
      error(line_, col, "'" + utf8(c) + "' is the glyph of byte " + source::hex(static_cast<unsigned>(b), 2) +
                            ", which a page never shows as a glyph; use a quoted line to write that byte");
      ok = false;
    } else {
      bytes += static_cast<char>(b);
    }
  }
  // Both values must be taken before the line is added. row counts the LFs so far: after two
  // finished lines it is 2, the third row. row_start is false when a quoted line left its row
  // open.
  const bool row_start = p.text.empty() || p.text.back() == '\n';
  const int row = static_cast<int>(std::count(p.text.begin(), p.text.end(), '\n'));
  p.text += bytes;
  p.text += crlf_ ? "\r\n" : "\n";
  p.lines.push_back({offset, {line_, 1}});
  p.last_text_line = line_;
  p.last_literal_row_start = row_start;
  p.last_row = row;
  p.last_marked = false;
}

// Adds the bytes as written, without a line end, so one quoted line may hold part of a row or,
// with \n, several rows. Marks are refused under it, as escapes keep its characters from lining up
// with screen columns. A faulty line adds nothing.
void Parser::quoted_line(const std::u32string& line) {
  PendingPage& p = pages_.back();
  size_t i = 0;
  std::string bytes;
  if (!quoted(line, i, bytes)) return;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size()) {
    error(line_, static_cast<int>(i) + 1, "nothing may follow a quoted text line's closing \"");
    return;
  }
  p.lines.push_back({static_cast<uint32_t>(p.text.size()), {line_, 1}});
  p.text += bytes;
  p.last_text_line = line_;
  p.last_literal_row_start = false;
  p.last_marked = false;
}

void Parser::mark_line(const std::u32string& line) {
  PendingPage& p = pages_.back();
  // The text line must be the very line above, so not even a comment may stand between; it must
  // have begun its row, or the columns would be shifted; and it may have only one ^ line.
  if (p.last_text_line != line_ - 1 || !p.last_literal_row_start || p.last_marked) {
    error(line_, 1, "a ^ line marks buttons on the | text line right above it");
    return;
  }
  p.last_marked = true;
  for (size_t i = 1; i < line.size(); ++i) {
    const char32_t c = line[i];
    if (c == ' ') continue;
    const int col = static_cast<int>(i) + 1;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) {
      error(line_, col, show_char(c) + " cannot mark a button; use a letter or a digit, or a space");
      return;
    }
    // The ^ stands under the |, so index 1 marks screen column 0 and index 80 marks column 79, the
    // last one.
    const int screen_col = static_cast<int>(i) - 1;
    if (screen_col >= kScreenColsCount) {
      error(line_, col, "a mark beyond screen column 80");
      return;
    }
    const char letter = static_cast<char>(c);
    auto it = std::find_if(p.marks.begin(), p.marks.end(), [&](auto& m) { return m.first == letter; });
    if (it == p.marks.end()) {
      p.marks.push_back({letter, {}});
      it = p.marks.end() - 1;
    }
    it->second.push_back({p.last_row, screen_col, {line_, col}});
  }
}

// These three words open a block wherever they stand and thereby end the one before; there is no
// closing word. Once a block is open, no later statement reaches document_statement.
void Parser::statement(std::vector<Token>& t) {
  const std::string& k = t[0].text;
  if (k == "page" || k == "window" || k == "program") {
    open_block(t);
    return;
  }
  switch (block_) {
    case Block::kDocument: document_statement(t); break;
    case Block::kPage: page_statement(t); break;
    case Block::kWindow:
    case Block::kProgram: record_statement(t); break;
  }
}

// Closes the previous block first, while block_ and the last page or record still belong to it. A
// block with a bad or duplicate name is added all the same but not entered in names_, so the
// indexes of the blocks after it stay right.
void Parser::open_block(std::vector<Token>& t) {
  close_block();
  const std::string& k = t[0].text;
  const bool page = k == "page";
  const bool unlinked = page && t.size() >= 3 && t[2].text == "unlinked";
  // A faulty heading still opens its block, so that the lines under it are
  // read in their place rather than each reported again.
  count(t, unlinked ? 3 : 2, page ? "page NAME, or page NAME unlinked" : (k + " NAME").c_str());
  const SourcePlace place = at(t[0]);
  Token name;
  if (t.size() >= 2) name = t[1];
  bool named = false;
  if (t.size() < 2) {
  } else if (!source::valid_name(name.text) || name.quoted) {
    error(name, "'" + name.text +
                    "' is not a name: a name starts with a letter and holds letters, digits, "
                    "'-', '_' and '.'");
  } else if (auto it = names_.find(name.text); it != names_.end()) {
    error(name, "'" + name.text + "' already names a " + kind_name(it->second.kind) + " at line " +
                    std::to_string(it->second.place.line));
  } else {
    named = true;
  }
  set_.clear();
  if (page) {
    block_ = Block::kPage;
    // References are 16-bit numbers counted from 1, so the last page that fits has index 65,534
    // and number 65,535.
    if (pages_.size() >= 0xFFFF) error(place, "a document has at most 65,535 pages");
    PendingPage p;
    p.page.name = name.text;
    p.page.linked = !unlinked;
    p.page.place = place;
    p.page.block = defaults_;
    if (unlinked && first_unlinked_.empty()) {
      first_unlinked_ = name.text;
      first_unlinked_place_ = place;
    }
    if (!unlinked && !first_unlinked_.empty()) {
      error(place, "page '" + name.text + "' comes after unlinked page '" + first_unlinked_ +
                       "' (line " + std::to_string(first_unlinked_place_.line) +
                       "); unlinked pages come last");
    }
    if (named) names_.emplace(name.text, Definition{Kind::kPage, pages_.size(), place});
    pages_.push_back(std::move(p));
  } else {
    block_ = k == "window" ? Block::kWindow : Block::kProgram;
    if (records_.size() >= 0xFFFF) error(place, "a document has at most 65,535 windows and programs");
    PendingRecord r;
    r.name = name.text;
    r.is_window = block_ == Block::kWindow;
    r.place = place;
    if (named) {
      names_.emplace(name.text,
                     Definition{r.is_window ? Kind::kWindow : Kind::kProgram, records_.size(), place});
    }
    records_.push_back(std::move(r));
  }
}

// Only reached before the first block, so newline and button-offsets hold for the whole document
// and cannot change between two pages.
void Parser::document_statement(std::vector<Token>& t) {
  const std::string& k = t[0].text;
  if (k == "colour" || k == "color" || k == "title-colour" || k == "title-color" ||
      k == "help-colour" || k == "help-color" || k == "scroll") {
    // Defaults for the pages that follow.
    page_statement(t);
    return;
  }
  if (k == "start" || k == "summary") {
    if (!count(t, 2, (k + " PAGE").c_str()) || !once(t[0])) return;
    std::optional<Ref> r = ref(t[1]);
    if (r) (k == "start" ? start_ : summary_) = r;
  } else if (k == "newline") {
    if (!count(t, 2, "newline crlf, or newline lf") || !once(t[0])) return;
    if (t[1].text == "crlf" || t[1].text == "lf") {
      crlf_ = t[1].text == "crlf";
    } else {
      error(t[1], "a line ends with crlf or lf");
    }
  } else if (k == "button-offsets") {
    if (!count(t, 2, "button-offsets even, or button-offsets odd") || !once(t[0])) return;
    if (t[1].text == "even" || t[1].text == "odd") {
      odd_offsets_ = t[1].text == "odd";
    } else {
      error(t[1], "button offsets are even or odd");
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
    const size_t size = k == "link-reserved" ? 8 : 10;
    if (!count(t, 2, (k + " \"BYTES\"").c_str()) || !once(t[0])) return;
    std::optional<std::string> s = string_arg(t[1]);
    if (!s) return;
    if (s->size() != size) {
      error(t[1], k + " is " + std::to_string(size) + " bytes, not " + std::to_string(s->size()));
      return;
    }
    (size == 8 ? model_.link_reserved : model_.header_reserved) = *s;
  } else if (k == "trailing-lines") {
    if (!count(t, 2, "trailing-lines yes, or trailing-lines no") || !once(t[0])) return;
    if (t[1].text == "yes" || t[1].text == "no") {
      model_.trailing_lines = t[1].text == "yes";
    } else {
      error(t[1], "trailing-lines is yes or no");
    }
  } else if (k == "text-filler" || k == "link-filler") {
    if (!count(t, 2, (k + " \"BYTES\"").c_str()) || !once(t[0])) return;
    std::optional<std::string> s = string_arg(t[1]);
    if (s) (k == "text-filler" ? model_.text_filler : model_.link_filler) = *s;
  } else if (k == "button" || k == "reserved" || k == "source" || k == "name" || k == "tail") {
    error(t[0], k + " belongs inside a page, window or program");
  } else {
    error(t[0], "unknown setting '" + k + "'");
  }
}

// Before the first block this sets defaults_, inside a page that page's own values. Those start as
// a copy of the defaults, and set_ is emptied at each heading, so a page may override a default
// without being told it is already set.
void Parser::page_statement(std::vector<Token>& t) {
  const bool document = block_ == Block::kDocument;
  LinkBlockSpec& b = document ? defaults_ : pages_.back().page.block;
  std::string k = t[0].text;
  // Works on the end of the word, so title-color becomes title-colour and once sees a single key
  // for both spellings.
  if (k.size() >= 5 && k.compare(k.size() - 5, 5, "color") == 0) k.replace(k.size() - 5, 5, "colour");
  const bool page_key = k == "colour" || k == "title-colour" || k == "help-colour" || k == "scroll" ||
                        k == "reserved" || k == "button";
  if (!page_key) {
    error(t[0], "unknown page setting '" + t[0].text + "'");
    return;
  }
  if (!document && !pages_.back().page.linked) {
    error(t[0], "an unlinked page has no " + k +
                    ": it has no link block (no buttons, colours or scroll flags)");
    return;
  }
  if (k == "button") {
    button_statement(t);
    return;
  }
  Token key = t[0];
  key.text = k;
  if (!once(key)) return;
  if (k == "colour" || k == "title-colour" || k == "help-colour") {
    std::optional<uint8_t> c = colour(t);
    if (!c) return;
    (k == "colour" ? b.text_attr : k == "title-colour" ? b.title_attr : b.help_attr) = *c;
  } else if (k == "scroll") {
    if (t.size() < 2) {
      error(t[0], "scroll needs none, prev, next or both");
      return;
    }
    if (t.size() == 2 && !t[1].text.empty() && t[1].text[0] >= '0' && t[1].text[0] <= '9') {
      if (std::optional<uint32_t> n = number(t[1], 0xFF)) b.scroll_flags = static_cast<uint8_t>(*n);
      return;
    }
    // Words add up, so prev next means the same as both. The flags are stored only after all words
    // are accepted, so a wrong word leaves the old value. none is valid only alone and leaves the
    // flags at 0.
    uint8_t flags = 0;
    for (size_t i = 1; i < t.size(); ++i) {
      const std::string& w = t[i].text;
      if (w == "prev") {
        flags |= kScrollPrev;
      } else if (w == "next") {
        flags |= kScrollNext;
      } else if (w == "both") {
        flags |= kScrollPrev | kScrollNext;
      } else if (w == "none" && t.size() == 2) {
      } else {
        error(t[i], "scroll is none, prev, next, both, or a number");
        return;
      }
    }
    b.scroll_flags = flags;
  } else {  // reserved, which the document's own settings refuse
    if (!count(t, 2, "reserved NUMBER")) return;
    if (std::optional<uint32_t> n = number(t[1], 0xFFFF)) b.reserved = static_cast<uint16_t>(*n);
  }
}

// Reads where the button is, then what it does. i is the first token of the action: 2 after a
// letter, 5 after at or offset with its size. The button joins the page only when the whole
// statement is accepted.
void Parser::button_statement(std::vector<Token>& t) {
  PendingPage& p = pages_.back();
  PendingButton btn;
  btn.place = at(t[0]);
  size_t i = 1;
  if (t.size() < 3) {
    error(t.back(), "write button LETTER ACTION, such as \"button a page home\"");
    return;
  }
  if (t[1].text == "at" || t[1].text == "offset") {
    if (t.size() < 6 || t[3].text != "size") {
      error(t[1], "write button " + t[1].text + (t[1].text == "at" ? " ROW,COLUMN" : " NUMBER") +
                      " size HEIGHTxWIDTH ACTION");
      return;
    }
    if (t[1].text == "at") {
      auto rc = pair(t[2], ',', kScreenRowsCount - 1, kScreenColsCount - 1, "ROW,COLUMN, such as 3,10");
      if (!rc) return;
      // A row takes 160 bytes, two for each of 80 columns: 3,10 gives 3 * 160 + 10 * 2 = 500, or
      // 501 with odd offsets.
      btn.record.screen_offset = static_cast<uint16_t>(rc->first * 160 + rc->second * 2 + (odd_offsets_ ? 1 : 0));
    } else {
      std::optional<uint32_t> n = number(t[2], 0xFFFF);
      if (!n) return;
      btn.record.screen_offset = static_cast<uint16_t>(*n);
    }
    auto hw = pair(t[4], 'x', 255, 255, "HEIGHTxWIDTH, such as 1x12");
    if (!hw) return;
    btn.record.height = static_cast<uint8_t>(hw->first);
    btn.record.width = static_cast<uint8_t>(hw->second);
    i = 5;
  } else {
    const std::string& l = t[1].text;
    const bool ok = l.size() == 1 && ((l[0] >= 'a' && l[0] <= 'z') || (l[0] >= 'A' && l[0] <= 'Z') ||
                                      (l[0] >= '0' && l[0] <= '9'));
    if (!ok) {
      error(t[1], "expected the letter that marks the button on the page, or at, or offset");
      return;
    }
    for (const PendingButton& o : p.buttons) {
      if (o.letter == l[0]) {
        error(t[1], "button " + l + " is already defined at line " + std::to_string(o.place.line));
        return;
      }
    }
    btn.letter = l[0];
    i = 2;
  }
  const std::string& a = t[i].text;
  if (a == "page" || a == "window" || a == "program") {
    // The target is only noted here; resolve fills in action_arg once all names are known.
    if (!count(t, i + 2, (a + " NAME").c_str())) return;
    std::optional<Ref> r = ref(t[i + 1]);
    if (!r) return;
    btn.target = *r;
    btn.action = a == "page" ? Action::kPage : a == "window" ? Action::kWindow : Action::kProgram;
    btn.record.action_kind = a == "page" ? kActionGotoPage : a == "window" ? kActionWindow : kActionRunProgram;
  } else if (a == "quit") {
    if (!count(t, i + 1, "quit")) return;
    btn.record.action_kind = kActionQuit;
  } else if (a == "kind") {
    if (t.size() != i + 4 || t[i + 2].text != "arg") {
      error(t[i], "write kind NUMBER arg NUMBER");
      return;
    }
    std::optional<uint32_t> kind = number(t[i + 1], 0xFFFF);
    std::optional<uint32_t> arg = kind ? number(t[i + 3], 0xFFFF) : std::nullopt;
    if (!arg) return;
    btn.record.action_kind = static_cast<uint16_t>(*kind);
    btn.record.action_arg = static_cast<uint16_t>(*arg);
  } else {
    error(t[i], "a button does page NAME, window NAME, program NAME, quit, or kind N arg M");
    return;
  }
  if (p.buttons.size() >= 0xFFFF) {
    error(t[0], "a page has at most 65,535 buttons");
    return;
  }
  p.buttons.push_back(btn);
}

void Parser::record_statement(std::vector<Token>& t) {
  PendingRecord& r = records_.back();
  std::string k = t[0].text;
  if (k == "color") k = "colour";
  const bool win = r.is_window;
  const bool known = k == "tail" || k == "end" ||
                     (win ? (k == "source" || k == "at" || k == "offset" || k == "size" || k == "skip" ||
                             k == "colour" || k == "kind-word" || k == "reserved")
                          : (k == "name" || k == "screen"));
  if (!known) {
    error(t[0], std::string("unknown ") + (win ? "window" : "program") + " setting '" + t[0].text + "'");
    return;
  }
  Token key = t[0];
  // at and offset set the same field, so they share a key and a window can have only one of them.
  key.text = k == "offset" ? "at" : k;
  if (!once(key)) return;
  if (k == "colour") {
    if (std::optional<uint8_t> c = colour(t)) r.attr = *c;
    return;
  }
  if (k == "tail" || k == "name") {
    if (!count(t, 2, (k + " \"TEXT\"").c_str())) return;
    std::string s;
    if (t[1].quoted) {
      s = t[1].bytes;
    } else {
      if (!utf8_to_cp437(t[1].text, s)) {
        error(t[1], "this is not in code page 437");
        return;
      }
    }
    if (k == "tail") {
      if (s.size() > 255) {
        error(t[1], "a tail has at most 255 bytes, not " + std::to_string(s.size()));
        return;
      }
      r.tail = s;
    } else {
      if (s.size() > kProgNameSize) {
        error(t[1], "a program name has at most 12 bytes, not " + std::to_string(s.size()));
        return;
      }
      r.program_name = s;
    }
    return;
  }
  if (k == "screen") {
    if (!count(t, 2, "screen clear, keep, leave or a number")) return;
    const std::string& w = t[1].text;
    if (w == "clear" || w == "keep" || w == "leave") {
      r.screen_mode = w == "clear" ? 0 : w == "keep" ? 1 : 2;
    } else if (std::optional<uint32_t> n = number(t[1], 0xFF)) {
      r.screen_mode = static_cast<uint8_t>(*n);
    }
    return;
  }
  if (k == "source") {
    if (!count(t, 2, "source PAGE")) return;
    if (std::optional<Ref> p = ref(t[1])) r.source = *p, r.have_source = true;
    return;
  }
  if (k == "at") {
    if (!count(t, 2, "at ROW,COLUMN")) return;
    if (auto rc = pair(t[1], ',', kScreenRowsCount - 1, kScreenColsCount - 1, "ROW,COLUMN, such as 3,10")) {
      r.window_offset = static_cast<uint16_t>(rc->first * 160 + rc->second * 2);
      r.have_position = true;
    }
    return;
  }
  if (k == "size" || k == "skip") {
    if (!count(t, 2, k == "size" ? "size ROWSxCOLUMNS" : "skip ROWS,COLUMNS")) return;
    auto v = k == "size" ? pair(t[1], 'x', 255, 255, "ROWSxCOLUMNS, such as 4x40")
                         : pair(t[1], ',', 255, 255, "ROWS,COLUMNS, such as 1,1");
    if (!v) return;
    if (k == "size") {
      r.rows = static_cast<uint8_t>(v->first);
      r.cols = static_cast<uint8_t>(v->second);
      r.have_size = true;
    } else {
      r.skip_row = static_cast<uint8_t>(v->first);
      r.skip_col = static_cast<uint8_t>(v->second);
    }
    return;
  }
  // offset, kind-word, reserved, end: numbers.
  if (!count(t, 2, (k + " NUMBER").c_str())) return;
  std::optional<uint32_t> n = number(t[1], k == "end" ? 0xFF : 0xFFFF);
  if (!n) return;
  if (k == "offset") r.window_offset = static_cast<uint16_t>(*n), r.have_position = true;
  if (k == "kind-word") r.kind_word = static_cast<uint16_t>(*n);
  if (k == "reserved") r.reserved = static_cast<uint16_t>(*n);
  if (k == "end") r.end = static_cast<uint8_t>(*n);
}

// Runs the checks that need the whole block. Going back to kDocument makes a call with no open
// block do nothing, as at the first heading. A missing window setting has no line of its own, so
// it is reported at the heading, the first one missing only.
void Parser::close_block() {
  if (block_ == Block::kPage) finish_page(pages_.back());
  if (block_ == Block::kWindow) {
    const PendingRecord& r = records_.back();
    const char* missing = !r.have_source ? "source PAGE" : !r.have_position ? "at ROW,COLUMN"
                          : !r.have_size ? "size ROWSxCOLUMNS" : nullptr;
    if (missing) error(r.place, "window '" + r.name + "' needs " + missing);
  }
  block_ = Block::kDocument;
}

// The order matters: lines are counted, filled up to 25 and checked for size before rows are tied
// to source lines and marks become rectangles. An early return leaves the marks unchecked, but the
// page has an error by then, so the parse fails anyway.
void Parser::finish_page(PendingPage& p) {
  std::string& text = p.text;
  const auto source_of = [&](uint32_t offset) {
    SourcePlace place = p.page.place;
    for (const TextLine& l : p.lines) {
      if (l.offset <= offset) place = l.place;
    }
    return place;
  };
  size_t lf = 0;
  size_t last = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    // last is the offset of the 25th LF. Text after it is a 26th line, reported at the source line
    // that wrote it. A 25th line without its LF leaves last unset and is ended by the filling
    // below.
    if (++lf == kLinesPerPage) {
      last = i;
      break;
    }
  }
  if (last != std::string::npos && last + 1 < text.size()) {
    error(source_of(static_cast<uint32_t>(last + 1)), "page '" + p.page.name +
                                                          "' already has its 25 lines; this is a 26th");
    return;
  }
  const size_t written = text.size();
  // The first line end added also finishes a row left open: text with ten LFs and some characters
  // after the last gets 15 more, and the first of them ends row 11.
  if (last == std::string::npos && text.size() < kPageBudget) {
    while (lf < kLinesPerPage) text += crlf_ ? "\r\n" : "\n", ++lf;
  }
  if (text.size() > kPageBudget) {
    error(p.page.place, "the lines of page '" + p.page.name + "' take " + std::to_string(text.size()) +
                            " bytes; a page may take at most 65,520");
    return;
  }
  // Where each row begins in the source; none for the empty lines that
  // filled the page up.
  size_t row_start = 0;
  for (int row = 0; row < kLinesPerPage && row_start < text.size(); ++row) {
    p.page.line_places.push_back(row_start < written ? source_of(static_cast<uint32_t>(row_start))
                                                     : SourcePlace{});
    const size_t n = text.find('\n', row_start);
    if (n == std::string::npos) break;
    row_start = n + 1;
  }

  // Marked buttons: each letter's cells must make one rectangle.
  struct Rect {
    int row, col, height, width;
  };
  std::map<char, Rect> rects;
  for (auto& mark : p.marks) {
    const char letter = mark.first;
    std::vector<Cell>& cells = mark.second;
    std::sort(cells.begin(), cells.end(),
              [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
    const int r0 = cells.front().row;
    int c0 = cells.front().col, c1 = c0;
    for (const Cell& c : cells) {
      if (c.row != r0) break;
      c1 = c.col;
    }
    const int width = c1 - c0 + 1;
    // Walks the rectangle that the first row suggests and compares it with the sorted cells. For
    // marks at 2,4 2,5 3,4 and 3,5 the width is 2, and after two rounds i and row are both 4. bad
    // equal to the number of cells means no fault; otherwise it is the cell to report.
    size_t i = 0, bad = cells.size();
    int row = r0;
    while (i < cells.size() && bad == cells.size()) {
      for (int col = c0; col <= c1; ++col, ++i) {
        if (i >= cells.size() || cells[i].row != row || cells[i].col != col) {
          // When the cells run out in the middle of a row, i lies past the end, so the last cell
          // is reported.
          bad = std::min(i, cells.size() - 1);
          break;
        }
      }
      // The next cell must open the next row. One still in this row makes it wider than the first;
      // one further down leaves a row out.
      if (bad == cells.size() && i < cells.size() && cells[i].row != row + 1) bad = i;
      ++row;
    }
    if (bad != cells.size()) {
      error(cells[bad].place, std::string("the cells marked '") + letter + "' do not make one rectangle");
      continue;
    }
    // row has moved one past the last row, so the difference is the height: 4 - 2 = 2 in the case
    // above.
    rects[letter] = {r0, c0, row - r0, width};
    const bool defined = std::any_of(p.buttons.begin(), p.buttons.end(),
                                     [&](const PendingButton& b) { return b.letter == letter; });
    if (!defined) {
      error(cells.front().place, std::string("no button ") + letter + " is defined on page '" +
                                     p.page.name + "'; add \"button " + letter + " ACTION\"");
    }
  }
  for (PendingButton& b : p.buttons) {
    if (b.letter == 0) continue;
    auto it = rects.find(b.letter);
    if (it == rects.end()) {
      // A letter that is marked but has no rectangle has had its error above, so only a letter
      // without marks is reported.
      if (std::none_of(p.marks.begin(), p.marks.end(), [&](auto& m) { return m.first == b.letter; })) {
        error(b.place, std::string("button ") + b.letter + " is not marked on the page: mark its cells with '" +
                           b.letter + "' on a ^ line under the text");
      }
      continue;
    }
    const Rect& r = it->second;
    b.record.screen_offset = static_cast<uint16_t>(r.row * 160 + r.col * 2 + (odd_offsets_ ? 1 : 0));
    b.record.height = static_cast<uint8_t>(r.height);
    b.record.width = static_cast<uint8_t>(r.width);
  }
}

// Turns names into numbers and moves everything into out. It runs after errors too, so out is
// filled even then, but it is a usable document only when run returns true.
void Parser::resolve(Model& out) {
  // Gives the number that stands for a reference. A number written in the source passes unchanged;
  // a name must exist and be of the wanted kind. Windows and programs are counted together, so a
  // window that follows one program is number 2.
  const auto find = [&](const Ref& r, Kind want) -> std::optional<uint16_t> {
    if (r.is_number) return static_cast<uint16_t>(r.number);
    auto it = names_.find(r.name);
    if (it == names_.end()) {
      error(r.place, std::string("no ") + kind_name(want) + " is named '" + r.name + "'");
      return std::nullopt;
    }
    if (it->second.kind != want) {
      error(r.place, "'" + r.name + "' is a " + kind_name(it->second.kind) + " (line " +
                         std::to_string(it->second.place.line) + "), not a " + kind_name(want));
      return std::nullopt;
    }
    return static_cast<uint16_t>(it->second.index + 1);
  };
  Model& m = model_;
  if (start_) {
    m.start_place = start_->place;
    if (auto n = find(*start_, Kind::kPage)) m.start_page = *n;
  }
  if (summary_) {
    m.summary_place = summary_->place;
    if (auto n = find(*summary_, Kind::kPage)) m.summary_page = *n;
  }
  for (PendingPage& p : pages_) {
    for (PendingButton& b : p.buttons) {
      if (b.action == Action::kPage) {
        if (auto n = find(b.target, Kind::kPage)) b.record.action_arg = *n;
      } else if (b.action == Action::kWindow) {
        if (auto n = find(b.target, Kind::kWindow)) b.record.action_arg = *n;
      } else if (b.action == Action::kProgram) {
        if (auto n = find(b.target, Kind::kProgram)) b.record.action_arg = *n;
      }
      p.page.buttons.push_back({b.record, b.place});
    }
    p.page.text = std::move(p.text);
    m.pages.push_back(std::move(p.page));
  }
  for (const PendingRecord& r : records_) {
    std::string bytes;
    const auto put16 = [&](uint16_t v) {
      bytes += static_cast<char>(v & 0xFF);
      bytes += static_cast<char>(v >> 8);
    };
    if (r.is_window) {
      uint16_t source = 0;
      // A window without a source has had its error already.
      if (r.have_source) {
        if (auto n = find(r.source, Kind::kPage)) source = *n;
      }
      put16(r.kind_word);
      put16(source);
      // The column comes before the row here, although the source has skip ROWS,COLUMNS. The fixed
      // part of a window comes to 13 bytes.
      bytes += static_cast<char>(r.skip_col);
      bytes += static_cast<char>(r.skip_row);
      bytes += static_cast<char>(r.rows);
      bytes += static_cast<char>(r.cols);
      bytes += static_cast<char>(r.attr);
      put16(r.window_offset);
      put16(r.reserved);
    } else {
      bytes = r.program_name;
      bytes.resize(kProgNameSize, '\0');
      bytes += static_cast<char>(r.screen_mode);
    }
    // Both kinds end alike: the tail's length, the tail, the end byte. The length fits one byte
    // because record_statement refuses a tail over 255 bytes; an empty tail is just a 0.
    bytes += static_cast<char>(r.tail.size());
    bytes += r.tail;
    bytes += static_cast<char>(r.end);
    m.records.push_back({r.name, bytes, r.is_window, r.place});
  }
  out = std::move(m);
}

}  // namespace

bool parse_source(std::string_view text, Model& out, std::vector<SourceError>& errors) {
  errors.clear();
  Parser p(errors);
  const bool ok = p.run(text, out);
  // Errors arrive out of order, since blocks are checked when they close and names at the very
  // end. Sorting restores the order of the source, and a stable sort keeps errors at one place as
  // they were found.
  std::stable_sort(errors.begin(), errors.end(), [](const SourceError& a, const SourceError& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return ok;
}

// Opens the image it has just written before handing it out, so a source that parses but gives an
// unreadable image is an error here. image and model change only on success.
bool build_source(std::string_view text, std::vector<uint8_t>& image, std::vector<SourceError>& errors,
                  Model* model) {
  Model m;
  if (!parse_source(text, m, errors)) return false;
  std::vector<uint8_t> bytes = write_image(to_image_spec(m));
  DocumentImage opened;
  if (ImageError e = open_image_file(bytes, opened)) {
    const SourcePlace place = e.code == ImageErrorCode::kActionOverrun && m.action_count_place
                                  ? m.action_count_place
                                  : SourcePlace{1, 1};
    errors.push_back({place.line, place.column, "the image would not open: " + describe(e)});
    return false;
  }
  image = std::move(bytes);
  if (model != nullptr) *model = std::move(m);
  return true;
}

// Gives the form that compilers use, such as a.txt:3:7: error: and the message, which editors can
// follow to the place.
std::string format_error(const std::string& file, const SourceError& e) {
  return file + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": error: " + e.message;
}

}  // namespace folio
