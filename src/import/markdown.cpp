// Markdown through cmark-gfm: CommonMark with the GitHub extensions
// (tables, footnotes, autolinks, strikethrough, task lists).
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
// cmark-gfm's own headers, for what reading in pieces needs of its parser.
#include <cmark-gfm/node.h>
#include <cmark-gfm/parser.h>
#include <cmark-gfm/references.h>
#include <cmark-gfm/utf8.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "import/characters.h"
#include "import/readers.h"
#include "import/reflow.h"

namespace folio::import {

namespace {

constexpr int kPageStartLevel = 2;  // headings of this level or above start pages
constexpr char kBullet = '\x07';    // •
constexpr const char* kCodeBar = "\xDD ";  // ▌ before each row of a code block
// Lists and quotes nest while their text keeps this many columns; deeper
// ones are laid out at one indent (see MarkdownReader::flat).
constexpr int kNarrowest = 32;

struct NodeTree {
  cmark_node* doc = nullptr;
  cmark_parser* parser = nullptr;
  bool owned = true;  // false when its memory goes back all at once (PieceMemory)
  ~NodeTree() {
    if (doc != nullptr && owned) cmark_node_free(doc);
    if (parser != nullptr) cmark_parser_free(parser);
  }
};

// cmark-gfm's memory for the piece being read: taken in turn from large
// blocks mapped for it, and given back all at once when the piece is
// done. A piece makes tens of thousands of nodes and buffers that all go
// together; out of the heap they cost a malloc and a free each, and their
// holes are left between the book's rows. The blocks are used again by
// the next piece. cmark_mem has no context, hence one of these at a time.
class PieceMemory {
 public:
  PieceMemory() { current_ = this; }
  ~PieceMemory() {
    for (const Block& b : blocks_) ::munmap(b.data, b.size);
    current_ = nullptr;
  }
  PieceMemory(const PieceMemory&) = delete;
  PieceMemory& operator=(const PieceMemory&) = delete;
  cmark_mem* mem() { return &mem_; }
  // Everything taken is free again. What the piece just read did not
  // reach of what those before it did goes back to the system: a piece of
  // long lists takes several times what most do, and the book is at its
  // largest when the last piece is read.
  void reset() {
    for (Block& b : blocks_) {
      const size_t reached = (b.reached + kPage - 1) / kPage * kPage;
      if (b.touched >= 2 * reached + kSlack) {
        ::madvise(b.data + reached, b.touched - reached, MADV_DONTNEED);
        b.touched = reached;
      }
      b.used = b.reached = 0;
    }
    at_ = 0;
  }

 private:
  struct Block {
    char* data;
    size_t size, used;
    size_t reached = 0;  // the most used by this piece
    size_t touched = 0;  // the most used since its pages last went back
    void use(size_t n) {
      used = n;
      reached = std::max(reached, n);
      touched = std::max(touched, n);
    }
  };
  static constexpr size_t kPage = 4096;
  // Pages go back only where a piece used less than half of them and 64 KB
  // or more: fewer are not worth the faults of taking them again.
  static constexpr size_t kSlack = size_t{1} << 16;
  // A size before each allocation. cmark-gfm keeps nothing that needs more
  // than a pointer's alignment, and a piece makes thousands of nodes of
  // 168 bytes: 176 each with the size, rather than 192 at malloc's 16.
  static constexpr size_t kAlign = 8, kHeader = 8;
  static constexpr size_t kBlock = size_t{1} << 18;
  static size_t rounded(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }
  static size_t size_of(const void* p) {
    size_t n;
    std::memcpy(&n, static_cast<const char*>(p) - kHeader, sizeof n);
    return n;
  }

  void* take(size_t bytes) {
    const size_t need = kHeader + rounded(bytes);
    while (at_ < blocks_.size() && blocks_[at_].size - blocks_[at_].used < need) ++at_;
    if (at_ == blocks_.size()) {
      const size_t size = std::max(kBlock, rounded(need + 4095) / 4096 * 4096);
      void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (data == MAP_FAILED) std::abort();  // as cmark-gfm's own allocator does
      blocks_.push_back({static_cast<char*>(data), size, 0});
    }
    Block& b = blocks_[at_];
    char* p = b.data + b.used + kHeader;
    b.use(b.used + need);
    std::memcpy(p - kHeader, &bytes, sizeof bytes);
    return p;
  }
  // Whether p is the last allocation of the block in use, which can grow
  // or shrink where it is.
  bool last(const void* p) const {
    if (at_ == blocks_.size()) return false;
    const Block& b = blocks_[at_];
    return static_cast<const char*>(p) + rounded(size_of(p)) == b.data + b.used;
  }
  static void* calloc_(size_t n, size_t size) {
    if (size != 0 && n > SIZE_MAX / 2 / size) std::abort();
    void* p = current_->take(n * size);
    std::memset(p, 0, n * size);
    return p;
  }
  static void* realloc_(void* p, size_t size) {
    PieceMemory& m = *current_;
    if (p == nullptr) return m.take(size);
    const size_t old = size_of(p);
    if (m.last(p)) {
      Block& b = m.blocks_[m.at_];
      const size_t end = static_cast<size_t>(static_cast<char*>(p) - b.data) + rounded(size);
      if (end <= b.size) {
        b.use(end);
        std::memcpy(static_cast<char*>(p) - kHeader, &size, sizeof size);
        return p;
      }
    }
    void* q = m.take(size);
    std::memcpy(q, p, std::min(old, size));
    return q;
  }
  static void free_(void* p) {
    // The last allocation goes back at once: cmark-gfm frees many
    // buffers just after making them.
    PieceMemory& m = *current_;
    if (p != nullptr && m.last(p)) m.blocks_[m.at_].used -= kHeader + rounded(size_of(p));
  }

  static inline PieceMemory* current_ = nullptr;
  cmark_mem mem_{calloc_, realloc_, free_};
  std::vector<Block> blocks_;
  size_t at_ = 0;  // the block that takes the next allocation
};

// Whether a node is of an extension's type ("table", "tasklist").
bool is_type(cmark_node* n, const char* name) {
  const char* t = cmark_node_get_type_string(n);
  return t != nullptr && std::strcmp(t, name) == 0;
}

// Whether the running cmark-gfm is the one whose structs (node.h,
// parser.h) import reads directly.
bool known_cmark() {
  constexpr int kKnown = (0 << 24) | (29 << 16) | (0 << 8) | 6;
  static const bool known = CMARK_GFM_VERSION == kKnown && cmark_version() == kKnown;
  return known;
}

std::string_view literal(cmark_node* n) {
  // Read where it lies: cmark_node_get_literal copies an inline's text
  // out of its paragraph into a block of its own the first time.
  if (known_cmark()) {
    const cmark_chunk& c = n->type == CMARK_NODE_CODE_BLOCK ? n->as.code.literal : n->as.literal;
    return c.len <= 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(c.data), static_cast<size_t>(c.len));
  }
  const char* l = cmark_node_get_literal(n);
  return l == nullptr ? std::string_view() : std::string_view(l);
}

// Whether UTF-8 text is the same in code page 437: printable ASCII,
// line ends and tabs, as most of any text is.
bool plain_ascii(std::string_view utf8) {
  return std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t'; });
}

// Appends UTF-8 text in code page 437.
void append_cp437(std::string& out, std::string_view utf8) {
  if (plain_ascii(utf8)) out += utf8;
  else folio::import::append_cp437(utf8, out);
}

// An iteration over a node and everything inside it, entering and leaving
// each container in turn: the walk of every subtree whose depth is the
// input's, since the call stack could not hold one frame per level.
class Walk {
 public:
  explicit Walk(cmark_node* root) : it_(cmark_iter_new(root)), root_(root) {}
  ~Walk() { cmark_iter_free(it_); }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  // The next node strictly inside the root, false at the end; `enter` is
  // false when the walk leaves a container it entered.
  bool next(cmark_node*& node, bool& enter) {
    for (;;) {
      const cmark_event_type ev = cmark_iter_next(it_);
      if (ev == CMARK_EVENT_DONE) return false;
      node = cmark_iter_get_node(it_);
      enter = ev == CMARK_EVENT_ENTER;
      if (node != root_) return true;
    }
  }
  // Goes on after `node`, without what it holds.
  void skip(cmark_node* node) { cmark_iter_reset(it_, node, CMARK_EVENT_EXIT); }

 private:
  cmark_iter* it_;
  cmark_node* root_;
};

// The text of a node's inlines as written, UTF-8: for anchors.
std::string utf8_text(cmark_node* n) {
  std::string out;
  Walk walk(n);
  cmark_node* c = nullptr;
  bool enter = false;
  while (walk.next(c, enter)) {
    if (!enter) continue;
    const cmark_node_type t = cmark_node_get_type(c);
    if (t == CMARK_NODE_TEXT || t == CMARK_NODE_CODE) out.append(literal(c));
    else if (t == CMARK_NODE_SOFTBREAK || t == CMARK_NODE_LINEBREAK) out += ' ';
  }
  return out;
}

// GitHub's anchors: lowered, blanks to '-', punctuation but '-' and '_'
// left out; letters beyond ASCII kept.
std::string slug(const std::string& text) {
  // Blanks are not merged: "What's new?" gives "whats-new", but "a & b" gives "a--b", since the
  // '&' goes and both blanks stay.
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x80 || std::isalnum(c) || c == '-' || c == '_') out += static_cast<char>(std::tolower(c));
    else if (c == ' ') out += '-';
  }
  return out;
}

// The slug with its accented letters as plain ones ("le-depart" for "le-
// départ"), which is how many authors write the link by hand.
std::string plain_slug(const std::string& slug) {
  // Indexed by the CP437 byte less 0x80. The 38 entries reach 0xA5, so the bound 0xA6 in the loop
  // must change with the table. An empty entry drops the character.
  static const char* const kPlain[] = {
      "c", "u", "e", "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "a", "a",  // 0x80
      "e", "ae", "ae", "o", "o", "o", "u", "u", "y", "o", "u", "", "", "", "", "",   // 0x90
      "a", "i", "o", "u", "n", "n"};                                                  // 0xA0
  std::string out;
  // "é" is 0x82 in CP437, so it takes entry 2, "e". Bytes from 0xA6 up are left out, apart from
  // 0xE1.
  for (unsigned char c : to_cp437(slug)) {
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0xA6) out += kPlain[c - 0x80];
    else if (c == 0xE1) out += "ss";
  }
  return out;
}

// "%C3%A9" in a link's fragment is "é".
std::string percent_decoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the string and be hexadecimal, so std::stoi cannot throw here; a
    // stray '%' is copied as it stands. In "%C3%A9" the second '%' is at 3 and its last digit at
    // 5, just within the size of 6.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool is_web_address(const std::string& url) {
  const size_t colon = url.find(':');
  const size_t slash = url.find('/');
  // A colon before the first slash marks a scheme: "mailto:x" passes, while "docs/a:b.md" does
  // not, as its slash comes first.
  return url.rfind("www.", 0) == 0 ||
         (colon != std::string::npos && colon > 0 && (slash == std::string::npos || colon < slash));
}

// YAML front matter: "---" on the first line, up to a line "---" or "...".
struct FrontMatter {
  std::vector<std::pair<std::string, std::string>> fields;  // UTF-8, in order
  size_t bytes = 0;  // that it takes, 0 when there is none
  int lines = 0;
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string unquoted(std::string_view v) {
  v = trimmed(v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  // A block scalar's marker: its text follows on the next lines.
  if (v == "|" || v == ">" || v == "|-" || v == ">-") return "";
  return std::string(v);
}

FrontMatter front_matter(const std::string& text) {
  FrontMatter fm;
  size_t eol = text.find('\n');
  if (eol == std::string::npos || trimmed(std::string_view(text).substr(0, eol)) != "---") return fm;
  std::vector<std::pair<std::string, std::string>> fields;
  int lines = 1;
  for (size_t at = eol + 1; at < text.size(); at = eol + 1) {
    eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    ++lines;
    const std::string_view raw = std::string_view(text).substr(at, eol - at);
    const std::string_view line = trimmed(raw);
    if (line == "---" || line == "...") {
      fm.fields = std::move(fields);
      fm.bytes = std::min(eol + 1, text.size());
      fm.lines = lines;
      return fm;
    }
    if (line.empty() || line.front() == '#') continue;
    const size_t colon = raw.find(':');
    const bool field = std::string_view(" \t-").find(raw.front()) == std::string_view::npos &&
                       colon != std::string_view::npos &&
                       (colon + 1 == raw.size() || raw[colon + 1] == ' ' || raw[colon + 1] == '\r');
    if (field) {
      fields.emplace_back(std::string(trimmed(raw.substr(0, colon))), unquoted(raw.substr(colon + 1)));
    } else if (!fields.empty()) {
      // A list's item or a value's next line.
      std::string& value = fields.back().second;
      const bool item = line.front() == '-';
      const std::string more = unquoted(item ? line.substr(1) : line);
      if (!value.empty() && !more.empty()) value += item ? ", " : " ";
      value += more;
    }
  }
  return fm;  // never closed: not front matter
}

// The footnote definitions that a footnote text needs, in the order that
// cmark-gfm gives them to the reader: those it leaves in place at the top
// (their label is blank once normalized), then the notes cited, in the
// order of their first citation. `line_offset` moves the lines of the
// piece the definition was parsed in.
struct Note {
  cmark_node* def;
  int line_offset;
};

std::vector<Note> notes_at_top(cmark_node* doc) {
  std::vector<Note> out;
  for (cmark_node* c = cmark_node_first_child(doc); c != nullptr; c = cmark_node_next(c)) {
    if (cmark_node_get_type(c) == CMARK_NODE_FOOTNOTE_DEFINITION) out.push_back({c, 0});
  }
  return out;
}

class MarkdownReader {
 public:
  MarkdownReader(const FileInput& in, const std::map<std::string, std::string>& files, Book& book,
                 std::vector<std::string>& warnings)
      : in_(in), files_(files), book_(book), warnings_(warnings) {}
  // A text read in pieces: begin with the first piece's tree, body with
  // each piece's (the first too), freeing each block once read, then end.
  // `notes` are the footnotes' definitions, in the order of their numbers.
  void begin(cmark_node* doc, const FrontMatter& fm, const std::vector<Note>& notes);
  // `owned` false when the tree's memory goes back all at once after.
  void body(cmark_node* doc, bool owned = true);
  void end();
  // What a piece's own line numbers must be moved by.
  void set_line_offset(int offset) { line_offset_ = offset; }

 private:
  std::vector<Run> inlines(cmark_node* n, int link = -1);
  void add_inlines(cmark_node* n, int link, std::vector<Run>& out);
  int link_for(cmark_node* link);
  // A link's address when it leads out of the files imported and its text
  // does not show it; else "".
  std::string hidden_address(cmark_node* link) const;
  std::vector<Line> blocks(cmark_node* parent, int width, int avail, bool tight = false);
  std::vector<Line> block(cmark_node* n, int width, int avail);
  std::vector<Line> list(cmark_node* n, int width, int avail);
  std::vector<Line> flat(cmark_node* n, int width, int avail);
  std::vector<Line> table(cmark_node* n, int width);
  void heading(cmark_node* n);
  void top_block(cmark_node* c);
  // The input's line of a node; cmark-gfm gives none to some inlines
  // (those of a table's cells), which then take their block's.
  int line_of(cmark_node* n) const;
  std::string where(cmark_node* n) const { return in_.path + ":" + std::to_string(line_of(n)); }
  Section& section();
  // The last section, once complete: its rows sealed.
  void pack_last();
  // A row at the end of a section, set in from the margin and packed as
  // it comes: a Line a row takes several times the row, and a long
  // section's would all be held until its end.
  void add_row(Section& s, const Line& l);

  const FileInput& in_;
  const std::map<std::string, std::string>& files_;
  Book& book_;
  std::vector<std::string>& warnings_;
  std::map<std::string, int> slugs_;        // how often each anchor was made
  std::vector<int> footnotes_;              // footnote number - 1 -> its link
  std::map<std::string, int> addresses_;    // web address -> its note's link
  bool first_section_ = true;
  bool have_intro_ = false;
  bool in_note_ = false;   // laying out a footnote's text
  std::set<int> cited_;    // the notes that the text's own references open
  size_t first_section_index_ = 0;
  std::vector<std::vector<Line>> note_texts_;  // each footnote's
  int line_offset_ = 0;
  bool last_blank_ = false;  // whether the last row added is blank
  int header_line_ = 0;  // while a table's header row is read, its line
  cmark_node* leftover_ = nullptr;  // while such a paragraph is read, it
  int leftover_start_ = 0;          // and its first line
};

// cmark-gfm gives a table, its header row and all that the header holds
// the line where the paragraph began whose last line became the header.
// Rows are a line each: the header is the line two above the first row
// under it, or the one above the table's last.
int header_line(cmark_node* table) {
  cmark_node* header = cmark_node_first_child(table);
  cmark_node* row = header == nullptr ? nullptr : cmark_node_next(header);
  const int line = row != nullptr ? cmark_node_get_start_line(row) - 2 : cmark_node_get_end_line(table) - 1;
  return std::max(line, cmark_node_get_start_line(table));
}

// The lines ahead of that header stay a paragraph that has no line, and
// whose inlines count their lines from 0 at its first: it began where
// the table is said to begin.
int leftover_line(cmark_node* paragraph) {
  if (cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH || cmark_node_get_start_line(paragraph) > 0) return 0;
  cmark_node* next = cmark_node_next(paragraph);
  return next != nullptr && is_type(next, "table") ? cmark_node_get_start_line(next) : 0;
}

int MarkdownReader::line_of(cmark_node* n) const {
  if (header_line_ > 0) return header_line_ + line_offset_;
  if (is_type(n, "table")) return std::max(header_line(n), 1) + line_offset_;
  if (const int start = leftover_line(n); start > 0) return start + line_offset_;
  int line = 0;
  if (leftover_ != nullptr) {
    for (cmark_node* p = n; p != nullptr && p != leftover_ && line <= 0; p = cmark_node_parent(p)) {
      line = cmark_node_get_start_line(p);
    }
    return leftover_start_ + std::max(line, 0) + line_offset_;
  }
  for (cmark_node* p = n; p != nullptr && line <= 0; p = cmark_node_parent(p)) line = cmark_node_get_start_line(p);
  return std::max(line, 1) + line_offset_;
}

Section& MarkdownReader::section() {
  if (first_section_) {
    // Text before the first heading: a section of its own, named as the book.
    first_section_ = false;
    Section s;
    s.name(book_.title, anchor_key(in_.key, ""), in_.path + ":1");
    pack_last();
    book_.sections.push_back(std::move(s));
    Line first;
    first.anchors.emplace_back(book_.sections.back().key());
    add_row(book_.sections.back(), first);
  }
  return book_.sections.back();
}

void MarkdownReader::add_inlines(cmark_node* n, int link, std::vector<Run>& out) {
  // Text of one link goes on in the run before it: the runs are read
  // byte by byte, so fewer of them say the same.
  const auto run = [&out](int to) -> std::string& {
    if (out.empty() || out.back().link != to) out.push_back({"", to});
    return out.back().text;
  };
  std::vector<int> outer;  // the link around each open link
  Walk walk(n);
  cmark_node* c = nullptr;
  bool enter = false;
  while (walk.next(c, enter)) {
    switch (cmark_node_get_type(c)) {
      case CMARK_NODE_TEXT:
        append_cp437(run(link), literal(c));
        break;
      case CMARK_NODE_CODE: {
        // Set apart from the prose as its author wrote it: the page has
        // one colour for all its text.
        std::string& r = run(link);
        r += '`';
        append_cp437(r, literal(c));
        r += '`';
        break;
      }
      case CMARK_NODE_SOFTBREAK:
        run(link) += ' ';
        break;
      case CMARK_NODE_LINEBREAK:
        run(link) += '\n';
        break;
      case CMARK_NODE_HTML_INLINE: {
        const std::string_view tag = literal(c);
        const auto lower = [](char x) { return static_cast<char>(std::tolower(static_cast<unsigned char>(x))); };
        if (tag.size() >= 3 && tag[0] == '<' && lower(tag[1]) == 'b' && lower(tag[2]) == 'r') run(link) += '\n';
        break;
      }
      case CMARK_NODE_LINK:
        if (in_note_) {
          // A window has no buttons: its text names the address.
          const std::string address = enter ? "" : hidden_address(c);
          if (!address.empty()) {
            std::string& r = run(-1);
            r += " <";
            append_cp437(r, address);
            r += '>';
          }
        } else if (enter) {
          outer.push_back(link);
          if (link < 0) link = link_for(c);
        } else {
          link = outer.back();
          outer.pop_back();
        }
        break;
      case CMARK_NODE_IMAGE:
        run(link) += enter ? '[' : ']';
        break;
      case CMARK_NODE_FOOTNOTE_REFERENCE: {
        if (!enter) break;
        const std::string number(literal(c));
        const size_t k = static_cast<size_t>(std::atoi(number.c_str()));
        const int note = k >= 1 && k <= footnotes_.size() ? footnotes_[k - 1] : -1;
        if (!in_note_ && note >= 0) cited_.insert(note);
        std::string& r = run(note);
        r += '[';
        r += number;
        r += ']';
        break;
      }
      case CMARK_NODE_EMPH:
      case CMARK_NODE_STRONG:
        break;
      default:
        if (is_type(c, "strikethrough")) run(link) += "~~";
        break;
    }
  }
}

std::vector<Run> MarkdownReader::inlines(cmark_node* n, int link) {
  std::vector<Run> out;
  add_inlines(n, link, out);
  return out;
}

std::string MarkdownReader::hidden_address(cmark_node* link) const {
  const char* u = cmark_node_get_url(link);
  const std::string url = u == nullptr ? "" : u;
  if (url.empty() || url[0] == '#') return "";
  if (!is_web_address(url)) {
    std::string file = url.substr(0, url.find('#'));
    const size_t slash = file.find_last_of('/');
    if (slash != std::string::npos) file = file.substr(slash + 1);
    if (files_.count(file)) return "";
  }
  // Its text is enough when it is the address itself.
  std::string bare = url;
  for (const char* scheme : {"mailto:", "http://", "https://"}) {
    if (bare.rfind(scheme, 0) == 0) bare = bare.substr(std::string(scheme).size());
  }
  const std::string shown = utf8_text(link);
  return shown == url || shown == bare ? "" : url;
}

int MarkdownReader::link_for(cmark_node* link) {
  const char* u = cmark_node_get_url(link);
  const std::string url = u == nullptr ? "" : u;
  if (url.empty()) return -1;
  if (url[0] == '#') {
    return book_.add_link(
        {LinkTarget::Kind::kAnchor, anchor_key(in_.key, percent_decoded(url.substr(1))), where(link), url});
  }
  if (!is_web_address(url)) {
    const size_t hash = url.find('#');
    std::string file = url.substr(0, hash);
    const size_t slash = file.find_last_of('/');
    if (slash != std::string::npos) file = file.substr(slash + 1);
    const auto it = files_.find(file);
    if (it != files_.end()) {
      return book_.add_link({LinkTarget::Kind::kAnchor,
                             anchor_key(it->second, hash == std::string::npos ? "" : percent_decoded(url.substr(hash + 1))),
                             where(link), url});
    }
  }
  if (hidden_address(link).empty()) return -1;
  const auto it = addresses_.find(url);
  if (it != addresses_.end()) return it->second;
  const int k = book_.add_note(wrap_line(Line(to_cp437(url)), kNoteWidth));
  addresses_.emplace(url, k);
  return k;
}

std::vector<Line> MarkdownReader::list(cmark_node* n, int width, int avail) {
  std::vector<Line> out;
  const bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
  const bool tight = cmark_node_get_list_tight(n) != 0;
  int number = cmark_node_get_list_start(n);
  int items = 0;
  for (cmark_node* c = cmark_node_first_child(n); c != nullptr; c = cmark_node_next(c)) ++items;
  const int hang = ordered ? static_cast<int>(std::to_string(number + items - 1).size()) + 2 : 2;
  if (width - hang < kNarrowest) return flat(n, width, avail);
  for (cmark_node* item = cmark_node_first_child(n); item != nullptr; item = cmark_node_next(item), ++number) {
    std::string marker = ordered ? std::to_string(number) + "." : std::string(1, kBullet);
    marker.resize(static_cast<size_t>(hang), ' ');
    if (is_type(item, "tasklist")) {
      marker += cmark_gfm_extensions_get_tasklist_item_checked(item) ? "[x] " : "[ ] ";
    }
    const int indent = static_cast<int>(marker.size());
    std::vector<Line> inner = blocks(item, width - indent, avail - indent, tight);
    if (inner.empty()) inner.emplace_back("");
    if (!tight && !out.empty()) out.emplace_back("");
    for (size_t i = 0; i < inner.size(); ++i) {
      inner[i].indent(i == 0 ? marker : std::string(static_cast<size_t>(indent), ' '));
      out.push_back(std::move(inner[i]));
    }
  }
  return out;
}

std::vector<Line> MarkdownReader::table(cmark_node* n, int width) {
  // Each cell's text as one line with its links.
  std::vector<std::vector<Line>> rows;
  std::vector<std::vector<Run>> header;
  for (cmark_node* r = cmark_node_first_child(n); r != nullptr; r = cmark_node_next(r)) {
    rows.emplace_back();
    header_line_ = rows.size() == 1 ? header_line(n) : 0;
    for (cmark_node* c = cmark_node_first_child(r); c != nullptr; c = cmark_node_next(c)) {
      std::vector<Run> runs = inlines(c);
      std::vector<Line> one = reflow(runs, 1 << 20);
      rows.back().push_back(one.empty() ? Line("") : one[0]);
      if (rows.size() == 1) header.push_back(std::move(runs));
    }
  }
  header_line_ = 0;
  size_t columns = 0;
  for (const auto& r : rows) columns = std::max(columns, r.size());
  std::vector<int> w(columns, 0);
  for (const auto& r : rows) {
    for (size_t i = 0; i < r.size(); ++i) w[i] = std::max(w[i], static_cast<int>(r[i].text.size()));
  }
  int total = 1;
  for (int x : w) total += x + 3;
  const uint8_t* align = cmark_gfm_extensions_get_table_alignments(n);
  std::vector<Line> out;
  if (total <= width) {
    const auto rule = [&](char left, char mid, char right, char fill) {
      std::string s(1, left);
      for (size_t i = 0; i < columns; ++i) {
        s += std::string(static_cast<size_t>(w[i] + 2), fill);
        s += i + 1 < columns ? mid : right;
      }
      out.emplace_back(s);
    };
    rule('\xDA', '\xC2', '\xBF', '\xC4');
    for (size_t r = 0; r < rows.size(); ++r) {
      Line l("\xB3");
      for (size_t i = 0; i < columns; ++i) {
        Line cell = i < rows[r].size() ? rows[r][i] : Line("");
        const int pad = w[i] - static_cast<int>(cell.text.size());
        const char a = align != nullptr ? static_cast<char>(align[i]) : 0;
        const int before = a == 'r' ? pad : a == 'c' ? pad / 2 : 0;
        l.append(std::string(static_cast<size_t>(before) + 1, ' '));
        l.append_piece(cell, 0, cell.text.size());
        l.append(std::string(static_cast<size_t>(pad - before) + 1, ' ') + "\xB3");
      }
      out.push_back(std::move(l));
      if (r == 0 && rows.size() > 1) rule('\xC6', '\xD8', '\xB5', '\xCD');
    }
    rule('\xC0', '\xC1', '\xD9', '\xC4');
    return out;
  }
  // Too wide: the columns' names in a row, then each row as an item, a
  // line per cell named by its column.
  std::vector<Run> names;
  for (const std::vector<Run>& cell : header) {
    if (!names.empty()) names.push_back({" \xB3 ", -1});
    for (Run run : cell) {
      run.link = -1;
      names.push_back(std::move(run));
    }
  }
  for (Line& l : reflow(names, width)) out.push_back(std::move(l));
  size_t r = 1;
  for (cmark_node* row = cmark_node_next(cmark_node_first_child(n)); row != nullptr; row = cmark_node_next(row), ++r) {
    if (!out.empty()) out.emplace_back("");
    size_t i = 0;
    bool first = true;
    for (cmark_node* c = cmark_node_first_child(row); c != nullptr; c = cmark_node_next(c), ++i) {
      if (plain_text(inlines(c)).empty()) continue;  // an empty cell says nothing
      std::vector<Run> runs = i < header.size() ? header[i] : std::vector<Run>{};
      for (Run& run : runs) run.link = -1;
      runs.push_back({": ", -1});
      for (Run& run : inlines(c)) runs.push_back(std::move(run));
      std::vector<Line> lines = reflow(runs, width - 2);
      for (size_t k = 0; k < lines.size(); ++k) {
        lines[k].indent(k == 0 && first ? std::string(1, kBullet) + " " : "  ");
        out.push_back(std::move(lines[k]));
      }
      first = false;
    }
  }
  return out;
}

// Keeps a short block on one page: a table, a piece of code.
std::vector<Line> together(std::vector<Line> lines) {
  // The last line is not marked, so a page may break after the block. Longer blocks may break
  // anywhere, and an empty one passes through.
  if (lines.size() <= 12) {
    for (size_t i = 0; i + 1 < lines.size(); ++i) lines[i].keep_with_next = true;
  }
  return lines;
}

std::vector<Line> MarkdownReader::block(cmark_node* n, int width, int avail) {
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_PARAGRAPH: {
      leftover_start_ = leftover_line(n);
      leftover_ = leftover_start_ > 0 ? n : nullptr;
      std::vector<Run> runs = inlines(n);
      leftover_ = nullptr;
      return reflow(runs, width);
    }
    case CMARK_NODE_HEADING: {  // inside a list or a quote
      std::vector<Line> lines = reflow(inlines(n), width);
      for (Line& l : lines) l.keep_with_next = true;
      return lines;
    }
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_HTML_BLOCK: {
      const std::string_view text = literal(n);
      const bool code = cmark_node_get_type(n) == CMARK_NODE_CODE_BLOCK;
      if (!code && text.substr(0, 4) == "<!--") return {};
      // Code takes a bar down its left side, which sets it apart from prose.
      const int room = code ? avail - 2 : avail;
      int wrapped = 0, first_wide = -1;
      std::vector<Line> lines = plain_ascii(text) ? keep_lines(text, room, wrapped, first_wide)
                                                  : keep_lines(to_cp437(text), room, wrapped, first_wide);
      if (code) {
        for (Line& l : lines) l.indent(kCodeBar);
      }
      if (wrapped > 0) {
        // A fence takes the block's first line.
        int length = 0, offset = 0;
        char fence = 0;
        const bool fenced = cmark_node_get_fenced(n, &length, &offset, &fence) != 0;
        const int line = line_of(n) + first_wide + (fenced ? 1 : 0);
        warnings_.push_back(in_.path + ":" + std::to_string(line) + ": warning: " +
                            (wrapped == 1 ? "this line" : "this line and " + std::to_string(wrapped - 1) + " more") +
                            " of the block " + (wrapped == 1 ? "is" : "are") + " wider than the page (" +
                            std::to_string(room) + " columns); it goes on in the next row after \xE2\x86\x93");
      }
      return together(std::move(lines));
    }
    case CMARK_NODE_BLOCK_QUOTE: {
      if (width - 2 < kNarrowest) return flat(n, width, avail);
      std::vector<Line> lines = blocks(n, width - 2, avail - 2);
      for (Line& l : lines) l.indent("\xB3 ");
      return lines;
    }
    case CMARK_NODE_LIST:
      return list(n, width, avail);
    case CMARK_NODE_THEMATIC_BREAK:
      return {Line(std::string(static_cast<size_t>(width), '\xC4'))};
    case CMARK_NODE_FOOTNOTE_DEFINITION:
      return {};
    default:
      if (is_type(n, "table")) return together(table(n, width));
      return flat(n, width, avail);  // no container of its own narrows the text
  }
}

// A list or quote nested deeper than the page can show: the blocks inside
// it in order, all at its indent, list items still marked. Walked, not
// recursed: the nesting may be thousands deep.
std::vector<Line> MarkdownReader::flat(cmark_node* n, int width, int avail) {
  if (cmark_node_get_type(n) == CMARK_NODE_LIST || cmark_node_get_type(n) == CMARK_NODE_BLOCK_QUOTE) {
    warnings_.push_back(where(n) + ": warning: nested deeper than the page can show; the lists and quotes inside"
                                   " are laid out at this one's indent");
  }
  struct OpenList {
    bool ordered, tight;
    int number;
  };
  std::vector<OpenList> lists;
  std::vector<Line> out;
  std::string marker;  // the item whose first block comes next
  Walk walk(n);
  cmark_node* c = nullptr;
  bool enter = false;
  if (cmark_node_get_type(n) == CMARK_NODE_LIST) {
    lists.push_back({cmark_node_get_list_type(n) == CMARK_ORDERED_LIST, cmark_node_get_list_tight(n) != 0,
                     cmark_node_get_list_start(n)});
  }
  while (walk.next(c, enter)) {
    switch (cmark_node_get_type(c)) {
      case CMARK_NODE_LIST:
        if (enter) {
          lists.push_back({cmark_node_get_list_type(c) == CMARK_ORDERED_LIST, cmark_node_get_list_tight(c) != 0,
                           cmark_node_get_list_start(c)});
        } else {
          lists.pop_back();
        }
        continue;
      case CMARK_NODE_ITEM:
        if (enter && !lists.empty()) {
          marker = lists.back().ordered ? std::to_string(lists.back().number++) + ". " : std::string(1, kBullet) + " ";
          if (is_type(c, "tasklist")) marker += cmark_gfm_extensions_get_tasklist_item_checked(c) ? "[x] " : "[ ] ";
        }
        continue;
      case CMARK_NODE_BLOCK_QUOTE:
      case CMARK_NODE_DOCUMENT:
        continue;
      default:
        break;
    }
    if (!enter) continue;
    walk.skip(c);  // a block without blocks inside: laid out as it is
    const int hang = static_cast<int>(marker.size());
    std::vector<Line> lines = block(c, width - hang, avail - hang);
    if (lines.empty()) continue;
    if (!out.empty() && (lists.empty() || !lists.back().tight)) out.emplace_back("");
    for (size_t i = 0; i < lines.size(); ++i) {
      lines[i].indent(i == 0 ? marker : std::string(marker.size(), ' '));
      out.push_back(std::move(lines[i]));
    }
    marker.clear();
  }
  return out;
}

std::vector<Line> MarkdownReader::blocks(cmark_node* parent, int width, int avail, bool tight) {
  std::vector<Line> out;
  for (cmark_node* c = cmark_node_first_child(parent); c != nullptr; c = cmark_node_next(c)) {
    std::vector<Line> lines = block(c, width, avail);
    if (lines.empty()) continue;
    // The blank line comes before a block and not after it, so the result neither starts nor ends
    // with a separator.
    if (!out.empty() && !tight) out.emplace_back("");
    for (Line& l : lines) out.push_back(std::move(l));
  }
  return out;
}

void MarkdownReader::heading(cmark_node* n) {
  const int level = cmark_node_get_heading_level(n);
  std::string s = slug(utf8_text(n));
  const int seen = slugs_[s]++;
  if (seen > 0) s += "-" + std::to_string(seen);
  const std::string key = anchor_key(in_.key, s);
  const std::vector<Run> runs = inlines(n);
  std::vector<Line> lines = reflow(runs, kTextWidth);
  if (lines.empty()) lines.emplace_back("");
  const int line = line_of(n);
  for (Line& l : lines) l.line = line;
  const std::string title = plain_text(runs);
  if (level <= kPageStartLevel || first_section_) {
    Section sec;
    sec.level = level;
    sec.name(title, key, where(n));
    if (first_section_) {
      // The file's first section also stands for the file itself.
      lines[0].anchors.push_back(anchor_key(in_.key, ""));
      first_section_ = false;
    }
    pack_last();
    book_.sections.push_back(std::move(sec));
    book_.headings.emplace_back(level, book_.sections.back());
  } else {
    book_.headings.emplace_back(level, title, key);
    Section& sec = book_.sections.back();
    if (!sec.packed.empty()) add_row(sec, Line(""));
  }
  Section& sec = book_.sections.back();
  lines[0].anchors.push_back(key);
  const std::string plain = anchor_key(in_.key, plain_slug(s));
  if (plain != key) lines[0].anchors.push_back(plain);
  size_t longest = 0;
  for (Line& l : lines) {
    longest = std::max(longest, l.text.size());
    l.keep_with_next = true;
    add_row(sec, l);
  }
  if (level <= 3) {
    Line rule(std::string(longest, level == 1 ? '\xCD' : '\xC4'));
    rule.keep_with_next = true;
    add_row(sec, rule);
  }
  Line gap("");
  gap.keep_with_next = true;
  add_row(sec, gap);
}

void MarkdownReader::top_block(cmark_node* c) {
  if (cmark_node_get_type(c) == CMARK_NODE_HEADING) {
    heading(c);
    return;
  }
  std::vector<Line> lines = block(c, kTextWidth, kScreenWidth - kMargin);
  if (lines.empty()) return;
  const int line = line_of(c);
  for (Line& l : lines) l.line = line;
  if (!have_intro_ && cmark_node_get_type(c) == CMARK_NODE_PARAGRAPH && book_.intro.empty()) {
    book_.intro = lines;
    have_intro_ = true;
  }
  Section& sec = section();
  if (!sec.packed.empty() && !last_blank_) add_row(sec, Line(""));
  for (const Line& l : lines) add_row(sec, l);
}

void MarkdownReader::begin(cmark_node* doc, const FrontMatter& fm, const std::vector<Note>& notes) {
  // The notes first, so that references know their windows.
  footnotes_.assign(notes.size(), -1);
  std::vector<std::vector<Line>>& texts = note_texts_;
  in_note_ = true;
  const int line_offset = line_offset_;
  for (size_t k = 0; k < notes.size(); ++k) {
    line_offset_ = notes[k].line_offset;
    std::vector<Line> lines = blocks(notes[k].def, kNoteWidth, kNoteWidth);
    wrap_lines(lines, kNoteWidth);
    for (Line& l : lines) l.clear_links();  // a window has no buttons
    texts.push_back(lines);
    footnotes_[k] = book_.add_note(std::move(lines));
  }
  line_offset_ = line_offset;
  in_note_ = false;
  first_section_index_ = book_.sections.size();
  cmark_node* first = cmark_node_first_child(doc);
  std::vector<std::pair<std::string, std::string>> facts;
  for (const auto& [name, value] : fm.fields) {
    if (name == "title" && book_.title.empty() && !value.empty()) {
      book_.title = to_cp437_line(value);
    } else {
      facts.emplace_back(to_cp437_line(name), to_cp437_line(value));
    }
  }
  if (book_.facts.empty() && book_.sections.empty()) {
    book_.facts = std::move(facts);
  } else if (!facts.empty()) {
    // A later file's front matter opens its text.
    Section& sec = section();
    for (const auto& [name, value] : facts) {
      for (const Line& l : reflow({{name + ": " + value, -1}}, kTextWidth)) add_row(sec, l);
    }
  }
  if (book_.title.empty()) {
    if (first != nullptr && cmark_node_get_type(first) == CMARK_NODE_HEADING) {
      book_.title = plain_text(inlines(first));
    } else {
      std::string name = in_.path.substr(in_.path.find_last_of('/') + 1);
      book_.title = to_cp437_line(name.substr(0, name.find('.')));
    }
  }
}

void MarkdownReader::body(cmark_node* doc, bool owned) {
  for (cmark_node *c = cmark_node_first_child(doc), *next = nullptr; c != nullptr; c = next) {
    next = cmark_node_next(c);
    top_block(c);
    // Done with: the tree shrinks as the book grows.
    if (owned) cmark_node_free(c);
  }
}

void MarkdownReader::end() {
  std::vector<std::vector<Line>>& texts = note_texts_;
  if (first_section_) section();  // an empty file still has its page
  // A footnote that only other footnotes cite has no button to open it:
  // its text ends the file's last section.
  for (size_t i = 0; i < texts.size(); ++i) {
    if (cited_.count(footnotes_[i]) || texts[i].empty()) continue;
    Section& end = book_.sections.back();
    if (!end.packed.empty() && !last_blank_) add_row(end, Line(""));
    texts[i][0].indent("[" + std::to_string(i + 1) + "] ");
    for (const Line& l : texts[i]) add_row(end, l);
  }
  pack_last();
}

void MarkdownReader::pack_last() {
  // Those of the files before this one are packed already.
  if (book_.sections.size() <= first_section_index_) return;
  Section& s = book_.sections.back();
  if (!s.packed.empty()) s.packed.seal();
}

void MarkdownReader::add_row(Section& s, const Line& l) {
  s.packed.push_back(l, kMargin);
  last_blank_ = l.blank();
}

// cmark-gfm's tables take time that grows with the square of a row's
// cells: a file with a longer row is read without them.
constexpr int kMostCells = 128;

// The first line with more than kMostCells cell bars, else 0.
int widest_row(const std::string& text) {
  const std::string_view all(text);
  int line = 1;
  for (size_t at = 0; at < all.size(); ++line) {
    const size_t eol = std::min(all.find('\n', at), all.size());
    // Most lines hold no bar at all: each is searched, not each byte.
    const std::string_view row = all.substr(at, eol - at);
    int bars = 0;
    for (size_t i = row.find('|'); i != std::string_view::npos; i = row.find('|', i + 1)) {
      if ((at + i == 0 || all[at + i - 1] != '\\') && ++bars > kMostCells) return line;
    }
    at = eol + 1;
  }
  return 0;
}

// cmark-gfm walks up a node's ancestors for each node it adds, so a line
// that opens thousands of lists or quotes, and the lines after it, take
// time that grows with the square of the text: such texts are refused.
// No text meant to be read opens this many on one line.
constexpr int kMostMarkers = 100;

// The first line that opens more than kMostMarkers lists and quotes at
// its start, else 0.
int deepest_line(const std::string& text) {
  int line = 1;
  for (size_t at = 0; at < text.size(); ++line) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    int markers = 0;
    size_t i = at;
    while (i < eol) {
      while (i < eol && (text[i] == ' ' || text[i] == '\t')) ++i;
      if (i < eol && text[i] == '>') {
        ++i;
      } else if (i + 1 < eol && text[i] == '[' && text[i + 1] == '^' && text.find("]:", i) < eol) {
        i = text.find("]:", i) + 2;  // a footnote's definition holds blocks too
      } else if (i + 1 < eol && std::string_view("-+*").find(text[i]) != std::string_view::npos &&
                 (text[i + 1] == ' ' || text[i + 1] == '\t')) {
        i += 2;
      } else {
        size_t d = i;
        while (d < eol && d - i < 9 && std::isdigit(static_cast<unsigned char>(text[d]))) ++d;
        if (d == i || d + 1 >= eol || (text[d] != '.' && text[d] != ')') || (text[d + 1] != ' ' && text[d + 1] != '\t')) {
          break;
        }
        i = d + 2;
      }
      if (++markers > kMostMarkers) return line;
    }
    at = eol + 1;
  }
  return 0;
}

// Where each piece of a text begins: its first byte and line. The pieces
// parse alone as they do within the whole, so that only one piece's
// nodes, many times its size, are held at once.
using Cuts = std::vector<std::pair<size_t, int>>;

// Whether `line` opens or closes raw HTML that blank lines do not end
// (<pre>, <script>, <style>, <textarea>, comments, <? ?>, <!X >, CDATA),
// given the end it waits for ("" when none); it waits for `end` after.
void html_block(std::string_view line, std::string& end) {
  if (!end.empty()) {
    if (line.find(end) != std::string_view::npos) end.clear();
    return;
  }
  const size_t at = line.find_first_not_of(' ');
  if (at == std::string_view::npos || at > 3 || line[at] != '<') return;
  std::string head(line.substr(at, 12));
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string_view h(head);
  const auto opens = [&](std::string_view tag) {
    return h.substr(0, tag.size()) == tag &&
           (h.size() == tag.size() || std::string_view(" \t>").find(h[tag.size()]) != std::string_view::npos);
  };
  if (opens("<pre")) end = "</pre>";
  else if (opens("<script")) end = "</script>";
  else if (opens("<style")) end = "</style>";
  else if (opens("<textarea")) end = "</textarea>";
  else if (h.substr(0, 4) == "<!--") end = "-->";
  else if (h.substr(0, 9) == "<![cdata[") end = "]]>";
  else if (h.substr(0, 2) == "<?") end = "?>";
  else if (h.size() > 2 && h[1] == '!' && std::isalpha(static_cast<unsigned char>(h[2]))) end = ">";
  else return;
  // Its end on the same line closes it at once (after the opening).
  std::string rest(line.substr(at + 2));
  std::transform(rest.begin(), rest.end(), rest.begin(), [](unsigned char c) { return std::tolower(c); });
  if (rest.find(end) != std::string::npos) end.clear();
}

// Whether the parser's scanners take `s` as UTF-8: well formed, no
// surrogate, nothing past U+10FFFF (a NUL is no matter: the parser has
// made it U+FFFD before it scans).
bool scans_as_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the first continuation byte's range
    if (b >= 0xC2 && b <= 0xDF) n = 1;
    else if (b == 0xE0) n = 2, lo = 0xA0;
    else if (b == 0xED) n = 2, hi = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF) n = 2;
    else if (b == 0xF0) n = 3, lo = 0x90;
    else if (b == 0xF4) n = 3, hi = 0x8F;
    else if (b >= 0xF1 && b <= 0xF3) n = 3;
    else return false;
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
    }
    i += n + 1;
  }
  return true;
}

// Whether a line (its indent taken off) opens a fenced code block: its
// info string holds no backquote after backquotes, and nothing the
// parser's scanner does not take as UTF-8; else it is a paragraph's text.
bool opens_fence(std::string_view body) {
  if (body.rfind("```", 0) != 0 && body.rfind("~~~", 0) != 0) return false;
  size_t end = body.find_first_not_of(body[0]);
  if (end == std::string_view::npos) return true;
  std::string_view info = body.substr(end);
  if (!info.empty() && info.back() == '\r') info.remove_suffix(1);
  return (body[0] != '`' || info.find('`') == std::string_view::npos) && scans_as_utf8(info);
}

// Whether a line that begins with a digit opens a paragraph rather than
// an item of a numbered list: the parser's marker is at most nine digits,
// then '.' or ')', then a blank or the line's end ("0.49 Fixes" is text).
bool unnumbered(std::string_view l) {
  const size_t digits = std::min(l.find_first_not_of("0123456789"), l.size());
  if (digits == 0) return false;
  if (digits > 9 || digits == l.size() || (l[digits] != '.' && l[digits] != ')')) return true;
  return digits + 1 < l.size() && std::string_view(" \t\n\v\f\r").find(l[digits + 1]) == std::string_view::npos;
}

// Every place where a piece of `text` from `start` (line `start_line`)
// on may begin: before an ATX heading or a line that begins with a
// letter, or with digits that mark no list item, at the margin after a
// blank line,
// outside fences and raw HTML, where every open block has ended, with a
// block ahead of it. Only the start in a text with a CR alone, which ends
// a line for the parser and would put the pieces' lines out of step.
// About how many headings a text holds, and of them how many start pages
// (levels 1 and 2): for room made ahead in the book.
struct HeadingCount {
  size_t pages = 0, all = 0;
};

Cuts cut_points(const std::string& text, size_t start, int start_line, HeadingCount& count) {
  Cuts cuts{{start, 1}};
  for (size_t cr = text.find('\r', start); cr != std::string::npos; cr = text.find('\r', cr + 1)) {
    if (cr + 1 == text.size() || text[cr + 1] != '\n') return cuts;
  }
  char fence = 0;
  size_t fence_length = 0;
  std::string html_end;
  bool after_blank = true;
  // A piece holds a block before the next cut: the first block of the
  // whole (its title, maybe) must be the first piece's too.
  bool holds_block = false;
  int line = start_line;
  for (size_t at = start; at < text.size(); ++line) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    const std::string_view l(text.data() + at, eol - at);
    const size_t indent = std::min(l.find_first_not_of(' '), l.size());
    const std::string_view body = l.substr(indent);
    const bool blank = body.find_first_not_of(" \t\r") == std::string_view::npos;
    if (fence != 0) {
      size_t run = 0;
      while (run < body.size() && body[run] == fence) ++run;
      if (indent <= 3 && run >= fence_length && body.find_first_not_of(" \t\r", run) == std::string_view::npos) {
        fence = 0;
      }
    } else if (!html_end.empty()) {
      html_block(l, html_end);
    } else if (indent <= 3 && opens_fence(body)) {
      fence = body[0];
      fence_length = body.find_first_not_of(fence);
      if (fence_length == std::string_view::npos) fence_length = body.size();
    } else {
      html_block(l, html_end);
      const size_t hashes = l.find_first_not_of('#');
      const bool heading = indent == 0 && !l.empty() && l[0] == '#' && hashes <= 6 &&
                           (hashes == std::string_view::npos || l[hashes] == ' ' || l[hashes] == '\t');
      // A paragraph at the margin after a blank line closes every open
      // block as a heading does: no block of its own begins with a letter,
      // nor with digits that are not a list's marker.
      const bool paragraph = !l.empty() && (std::isalpha(static_cast<unsigned char>(l[0])) || unnumbered(l));
      if ((heading || paragraph) && after_blank && holds_block) cuts.push_back({at, line});
      // A line of '=' or '-' under text may underline a heading of level 1 or 2.
      const bool underline = indent <= 3 && !body.empty() && (body[0] == '=' || body[0] == '-') && !after_blank &&
                             body.find_first_not_of(body[0]) >= body.find_last_not_of(" \t\r") + 1;
      if (heading || underline) {
        ++count.all;
        if (underline || hashes <= 2) ++count.pages;
      }
    }
    if (!blank) holds_block = true;
    after_blank = blank && fence == 0 && html_end.empty();
    at = eol + 1;
  }
  return cuts;
}

// Those of `all` at least `bytes` apart, the first kept.
Cuts coarsened(const Cuts& all, size_t bytes) {
  Cuts out{all.front()};
  for (size_t i = 1; i < all.size(); ++i) {
    if (all[i].first - out.back().first >= bytes) out.push_back(all[i]);
  }
  return out;
}

// Gives the whole pages of `text` before byte `to` back to the system: a
// text read in pieces needs none of them once they are parsed, and a long
// one would otherwise be held whole until its last piece. They read as
// zeros after, and are never read again.
void let_go_before(std::string& text, size_t to) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(text.data());
  const uintptr_t from = (start + page - 1) / page * page, end = (start + to) / page * page;
  if (end > from) ::madvise(reinterpret_cast<void*>(from), end - from, MADV_DONTNEED);
}

// A parser of Markdown as import reads it; `tables` false for a text
// whose rows are too wide for cmark-gfm's tables, `footnotes` false for
// one that can neither define nor cite a footnote (see may_cite), which
// cmark-gfm then does not walk twice over looking for them.
cmark_parser* new_parser(bool tables, bool footnotes, cmark_mem* mem = nullptr) {
  const int options = (footnotes ? CMARK_OPT_FOOTNOTES : 0) | CMARK_OPT_SOURCEPOS;
  cmark_parser* parser = mem != nullptr ? cmark_parser_new_with_mem(options, mem) : cmark_parser_new(options);
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    if (!tables && std::string_view(name) == "table") continue;
    if (cmark_syntax_extension* e = cmark_find_syntax_extension(name)) cmark_parser_attach_syntax_extension(parser, e);
  }
  return parser;
}

// Feeds bytes [from, to) of `text`, after `blank_lines` (front matter is
// no Markdown; blank lines take its place, so that the lines of the rest
// stay where they are).
void feed(cmark_parser* parser, const std::string& text, size_t from, size_t to, int blank_lines) {
  const std::string blanks(static_cast<size_t>(blank_lines), '\n');
  cmark_parser_feed(parser, blanks.data(), blanks.size());
  cmark_parser_feed(parser, text.data() + from, to - from);
}

// Whether bytes [from, to) of `text` hold `what`.
bool holds(const std::string& text, size_t from, size_t to, std::string_view what) {
  return std::string_view(text).substr(from, to - from).find(what) != std::string_view::npos;
}

// A footnote reference needs a '^' text right after its '[': written as
// it is, escaped, or as an entity; a definition begins "[^".
bool may_cite(const std::string& text, size_t from, size_t to) {
  return holds(text, from, to, "[^") || holds(text, from, to, "[\\^") || holds(text, from, to, "[&");
}

// The line of the first '[' followed by a character reference to '^'
// (&#94;, &#x5E;, &Hat;, leading zeros or not), 0 when none. cmark-gfm
// takes such a bracket for a footnote citation and reads its label from
// the reference's own text after freeing it: a text with one is read
// without footnotes.
int caret_reference_line(const std::string& text) {
  const auto is_caret = [&](size_t at) {  // a reference begins at `at`
    if (text.compare(at, 4, "Hat;") == 0) return true;
    if (at >= text.size() || text[at] != '#') return false;
    const bool hex = at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X');
    size_t i = at + (hex ? 2 : 1);
    unsigned value = 0;
    const size_t first = i;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (!hex && !std::isdigit(c)) break;
      const unsigned digit = std::isdigit(c) ? c - '0' : (std::tolower(c) - 'a' + 10);
      value = std::min(value * (hex ? 16 : 10) + digit, 0x110000u);
    }
    return i > first && i < text.size() && text[i] == ';' && value == '^';
  };
  for (size_t at = text.find("[&"); at != std::string::npos; at = text.find("[&", at + 1)) {
    if (is_caret(at + 2)) return 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
  }
  return 0;
}

// cmark-gfm's normalization of a label (case folded, blanks collapsed,
// ends trimmed), compared as C strings: "" for a blank label.
std::string normalized_label(const unsigned char* data, bufsize_t size) {
  cmark_strbuf b;
  cmark_strbuf_init(cmark_get_default_mem_allocator(), &b, 0);
  cmark_utf8proc_case_fold(&b, data, size);
  cmark_strbuf_trim(&b);
  cmark_strbuf_normalize_whitespace(&b);
  std::string out(reinterpret_cast<const char*>(cmark_strbuf_cstr(&b)));
  cmark_strbuf_free(&b);
  return out;
}

// Link definitions and footnotes reach across the whole text: a link may
// use a definition made anywhere (the first of a label wins), footnotes
// are numbered in the order of their first citation and their text may
// be defined anywhere. A text read in pieces learns them first, from the
// pieces that may hold them (parsed by cmark-gfm itself, so that they are
// exactly what it makes of the whole), then has each piece parsed as if
// the rest of the text were around it:
// - its inlines are parsed with the map of the whole text's definitions,
//   swapped for the piece's own while cmark-gfm parses them;
// - a stand-in definition of every footnote makes each citation resolve
//   as in the whole; the piece's own definitions are hidden from cmark-
//   gfm's numbering (which would be the piece's), and citations are then
//   given the whole text's numbers.
// This reaches into cmark-gfm's parser and map, whose layout its headers
// give, for the one version whose workings it follows.
class Across {
 public:
  static bool usable() { return known_cmark(); }

  // Finds the definitions: `sections` are every cut of the text;
  // `front_lines` the front matter's, blank before the first.
  Across(const std::string& text, const Cuts& sections, int front_lines, bool tables);
  // Then counts the footnotes' citations, before the text is read: the
  // reader makes the notes first.
  void number_notes(const std::string& text, const Cuts& sections, int front_lines, bool tables);
  ~Across();
  Across(const Across&) = delete;
  Across& operator=(const Across&) = delete;

  // Prepares `parser`, fed the piece that begins at byte `from`, to be
  // finished; `cites` when the piece may cite a footnote (may_cite).
  void before_finish(cmark_parser* parser, size_t from, bool cites);
  // Settles the tree that the parser finished: the definitions out, the
  // citations numbered as in the whole.
  void after_finish(cmark_node* doc, int line_offset);
  // The notes for the reader's start (see Note); theirs until drop_notes.
  const std::vector<Note>& notes() const { return notes_; }
  void drop_notes();
  // Where the whole text's first block begins: the first piece must hold
  // it (the reader takes a heading there for the title), and a piece of
  // only definitions holds none.
  size_t first_block() const { return first_block_; }
  // How long the pieces must be for the stand-ins that each takes to
  // stay in step with the text's length.
  size_t least_piece() const { return labels_.size() > 64 ? labels_.size() * 64 : 0; }

 private:
  struct FootnoteDef {
    std::string raw;    // its label as written
    std::string label;  // normalized
    size_t winner = 0;  // the first definition of its label
  };
  struct LinkDef {
    std::string label, url, title;
  };
  static int swap_maps(cmark_syntax_extension* ext, cmark_node* marker);
  // How many footnote definitions the text holds before byte `at`.
  size_t defs_before(size_t at) const;

  std::vector<LinkDef> links_;               // the first of each label, in order
  std::vector<cmark_reference> references_;  // a map entry of each, for
  std::vector<cmark_map_entry*> sorted_;     // cmark-gfm's search by label
  cmark_syntax_extension* swapper_ = nullptr;

  std::vector<FootnoteDef> defs_;  // all of them, in cmark-gfm's order
  std::vector<size_t> labels_;     // the first definition of each label
  std::vector<std::pair<size_t, size_t>> defs_from_;  // (byte, definitions before it)
  std::vector<int> number_;        // of each definition cited, else 0
  bool numbering_ = false;         // while the citations are counted
  std::vector<Note> kept_;         // the cited notes' texts, by definition
  std::vector<Note> notes_;
  size_t first_block_ = SIZE_MAX;

  // The piece being parsed.
  cmark_parser* parser_ = nullptr;
  cmark_node* markers_[2] = {nullptr, nullptr};
  bool swapped_ = false;
  struct {
    cmark_map_entry* refs;
    cmark_map_entry** sorted;
    unsigned size;
  } own_ = {};
  std::vector<cmark_node*> own_defs_;
  size_t first_def_ = 0;
  bool cites_ = false;
  int cited_ = 0;          // notes numbered so far
  std::vector<Note> top_;  // definitions of a blank label at the top
};

Across::Across(const std::string& text, const Cuts& sections, int front_lines, bool tables) {
  std::set<std::string> seen;
  std::map<std::string, size_t> first_of;  // footnote label -> its first definition
  for (size_t s = 0; s < sections.size(); ++s) {
    const size_t from = sections[s].first;
    const size_t to = s + 1 < sections.size() ? sections[s + 1].first : text.size();
    defs_from_.push_back({from, defs_.size()});
    // Every definition holds "]:". The blocks alone make them: the
    // inlines are not parsed.
    if (!holds(text, from, to, "]:")) {
      first_block_ = std::min(first_block_, from);
      continue;
    }
    NodeTree tree;
    tree.parser = new_parser(tables, may_cite(text, from, to));
    feed(tree.parser, text, from, to, s == 0 ? front_lines : 0);
    // Its last paragraph's definitions are made where a blank line ends it.
    const bool ended = text[to - 1] == '\n';
    cmark_parser_feed(tree.parser, ended ? "\n" : "\n\n", ended ? 1 : 2);
    std::vector<const cmark_reference*> made;
    for (const cmark_map_entry* e = tree.parser->refmap->refs; e != nullptr; e = e->next) {
      made.push_back(reinterpret_cast<const cmark_reference*>(e));
    }
    for (auto r = made.rbegin(); r != made.rend(); ++r) {
      const std::string label(reinterpret_cast<const char*>((*r)->entry.label));
      if (!seen.insert(label).second) continue;
      const auto text_of = [](const cmark_chunk& c) { return std::string(reinterpret_cast<const char*>(c.data), c.len); };
      links_.push_back({label, text_of((*r)->url), text_of((*r)->title)});
    }
    // Footnote definitions in the order cmark-gfm numbers them: each as it
    // is left, the ones inside it first.
    cmark_iter* it = cmark_iter_new(tree.parser->root);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
      cmark_node* n = cmark_iter_get_node(it);
      if (ev != CMARK_EVENT_EXIT || n->type != CMARK_NODE_FOOTNOTE_DEFINITION) continue;
      FootnoteDef d;
      d.raw.assign(reinterpret_cast<const char*>(n->as.literal.data), n->as.literal.len);
      d.label = normalized_label(n->as.literal.data, n->as.literal.len);
      d.winner = defs_.size();
      if (!d.label.empty()) {
        const auto [first, made_now] = first_of.emplace(d.label, d.winner);
        if (made_now) labels_.push_back(d.winner);
        d.winner = first->second;
      }
      defs_.push_back(std::move(d));
    }
    cmark_iter_free(it);
    for (cmark_node* c = cmark_node_first_child(tree.parser->root); c != nullptr; c = cmark_node_next(c)) {
      if (c->type != CMARK_NODE_FOOTNOTE_DEFINITION || normalized_label(c->as.literal.data, c->as.literal.len).empty()) {
        first_block_ = std::min(first_block_, from);
      }
    }
  }
  for (const LinkDef& d : links_) {
    cmark_reference r{};
    r.entry.label = reinterpret_cast<unsigned char*>(const_cast<char*>(d.label.c_str()));
    r.entry.age = static_cast<unsigned>(references_.size());
    // Not owned (alloc 0): cmark-gfm copies what it takes.
    r.url = {reinterpret_cast<unsigned char*>(const_cast<char*>(d.url.data())), static_cast<bufsize_t>(d.url.size()), 0};
    r.title = {reinterpret_cast<unsigned char*>(const_cast<char*>(d.title.data())),
               static_cast<bufsize_t>(d.title.size()), 0};
    references_.push_back(r);
  }
  for (cmark_reference& r : references_) sorted_.push_back(&r.entry);
  std::sort(sorted_.begin(), sorted_.end(), [](const cmark_map_entry* a, const cmark_map_entry* b) {
    return std::strcmp(reinterpret_cast<const char*>(a->label), reinterpret_cast<const char*>(b->label)) < 0;
  });
  if (!sorted_.empty()) {
    swapper_ = cmark_syntax_extension_new("folio-definitions");
    cmark_syntax_extension_set_private(swapper_, this, nullptr);
    cmark_syntax_extension_set_contains_inlines_func(swapper_, swap_maps);
  }
}

Across::~Across() {
  drop_notes();
  for (const Note& n : kept_) {
    if (n.def != nullptr) cmark_node_free(n.def);
  }
  if (swapper_ != nullptr) cmark_syntax_extension_free(cmark_get_default_mem_allocator(), swapper_);
}

void Across::drop_notes() {
  for (const Note& n : notes_) cmark_node_free(n.def);
  notes_.clear();
}

size_t Across::defs_before(size_t at) const {
  const auto after = std::upper_bound(defs_from_.begin(), defs_from_.end(), std::make_pair(at, SIZE_MAX));
  return after == defs_from_.begin() ? 0 : std::prev(after)->second;
}

// Over the pieces that may cite.
void Across::number_notes(const std::string& text, const Cuts& sections, int front_lines, bool tables) {
  number_.assign(defs_.size(), 0);
  kept_.assign(defs_.size(), {nullptr, 0});
  if (defs_.empty()) return;
  numbering_ = true;
  const size_t least = least_piece();
  for (size_t s = 0; s < sections.size();) {
    const size_t from = sections[s].first;
    size_t e = s + 1;
    const auto end_of = [&](size_t k) { return k < sections.size() ? sections[k].first : text.size(); };
    if (!may_cite(text, from, end_of(e))) {
      s = e;
      continue;
    }
    while (e < sections.size() && end_of(e) - from < least) ++e;
    NodeTree tree;
    tree.parser = new_parser(tables, true);
    feed(tree.parser, text, from, end_of(e), s == 0 ? front_lines : 0);
    before_finish(tree.parser, from, true);
    tree.doc = cmark_parser_finish(tree.parser);
    after_finish(tree.doc, s == 0 ? 0 : sections[s].second - 1);
    s = e;
  }
  numbering_ = false;
  notes_ = std::move(top_);
  std::vector<size_t> cited;
  for (size_t d = 0; d < defs_.size(); ++d) {
    if (number_[d] > 0) cited.push_back(d);
  }
  std::sort(cited.begin(), cited.end(), [&](size_t a, size_t b) { return number_[a] < number_[b]; });
  for (size_t d : cited) {
    notes_.push_back(kept_[d]);
    kept_[d] = {nullptr, 0};
  }
}

int Across::swap_maps(cmark_syntax_extension* ext, cmark_node*) {
  // Entered at the first and the last block of a piece, once its blocks
  // are done and its own definitions made: its inlines are parsed with
  // the whole text's map, and its own is back before the parser frees it.
  Across& a = *static_cast<Across*>(cmark_syntax_extension_get_private(ext));
  cmark_map* map = a.parser_->refmap;
  if (!a.swapped_) {
    a.own_ = {map->refs, map->sorted, map->size};
    map->refs = nullptr;  // not read once sorted
    map->sorted = a.sorted_.data();
    map->size = static_cast<unsigned>(a.sorted_.size());
  } else {
    map->refs = a.own_.refs;
    map->sorted = a.own_.sorted;
    map->size = a.own_.size;
  }
  a.swapped_ = !a.swapped_;
  return 0;
}

void Across::before_finish(cmark_parser* parser, size_t from, bool cites) {
  parser_ = parser;
  // A last line without its end waits for more: it must be read while the
  // open blocks are still the last in the tree, as it would be at the end.
  if (parser->linebuf.size > 0) cmark_parser_feed(parser, "\n", 1);
  cmark_node* root = parser->root;
  own_defs_.clear();
  cites_ = cites && !defs_.empty();
  if (cites_) {
    first_def_ = defs_before(from);
    cmark_iter* it = cmark_iter_new(root);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
      cmark_node* n = cmark_iter_get_node(it);
      if (ev == CMARK_EVENT_EXIT && n->type == CMARK_NODE_FOOTNOTE_DEFINITION) own_defs_.push_back(n);
    }
    cmark_iter_free(it);
    // Hidden from cmark-gfm's numbering as a container it passes by; the
    // stand-ins take their place there.
    for (cmark_node* n : own_defs_) n->type = CMARK_NODE_BLOCK_QUOTE;
    for (size_t w : labels_) {
      cmark_node* d = cmark_node_new_with_mem(CMARK_NODE_FOOTNOTE_DEFINITION, parser->mem);
      const std::string& raw = defs_[w].raw;
      d->as.literal = {reinterpret_cast<unsigned char*>(const_cast<char*>(raw.data())), static_cast<bufsize_t>(raw.size()), 0};
      d->user_data = reinterpret_cast<void*>(w + 1);
      cmark_node_append_child(root, d);
    }
  }
  if (!sorted_.empty()) {
    for (cmark_node*& m : markers_) {
      m = cmark_node_new_with_mem(CMARK_NODE_CUSTOM_BLOCK, parser->mem);
      cmark_node_set_syntax_extension(m, swapper_);
    }
    cmark_node_prepend_child(root, markers_[0]);
    cmark_node_append_child(root, markers_[1]);
  }
}

void Across::after_finish(cmark_node* doc, int line_offset) {
  for (cmark_node*& m : markers_) {
    if (m != nullptr) cmark_node_free(m);
    m = nullptr;
  }
  if (!cites_) return;
  // The stand-ins cited here end the tree, in the order of their first
  // citation; the others are gone.
  std::vector<cmark_node*> stand_ins;
  for (cmark_node* c = cmark_node_last_child(doc); c != nullptr && c->type == CMARK_NODE_FOOTNOTE_DEFINITION;
       c = cmark_node_previous(c)) {
    stand_ins.push_back(c);
  }
  std::reverse(stand_ins.begin(), stand_ins.end());
  const auto def_of = [](const cmark_node* stand_in) { return reinterpret_cast<size_t>(stand_in->user_data) - 1; };
  if (numbering_) {
    for (const cmark_node* c : stand_ins) {
      if (number_[def_of(c)] == 0) number_[def_of(c)] = ++cited_;
    }
  }
  Walk walk(doc);
  cmark_node* c = nullptr;
  bool enter = false;
  while (walk.next(c, enter)) {
    if (c->type != CMARK_NODE_FOOTNOTE_REFERENCE || c->parent_footnote_def == nullptr) continue;
    cmark_node_set_literal(c, std::to_string(number_[def_of(c->parent_footnote_def)]).c_str());
    c->parent_footnote_def = nullptr;
  }
  for (cmark_node* s : stand_ins) cmark_node_free(s);
  // The definitions leave the tree, as cmark-gfm takes them out of the
  // whole, but those of a blank label, which it leaves where they are.
  for (cmark_node* n : own_defs_) n->type = CMARK_NODE_FOOTNOTE_DEFINITION;
  std::vector<cmark_node*> gone;
  for (size_t i = 0; i < own_defs_.size() && first_def_ + i < defs_.size(); ++i) {
    cmark_node* n = own_defs_[i];
    const size_t r = first_def_ + i;
    if (defs_[r].label.empty()) {
      if (numbering_ && n->parent == doc) {
        cmark_node_unlink(n);
        top_.push_back({n, line_offset});
      }
      continue;
    }
    cmark_node_unlink(n);
    if (numbering_ && defs_[r].winner == r) kept_[r] = {n, line_offset};
    else gone.push_back(n);
  }
  for (cmark_node* n : gone) cmark_node_free(n);
  own_defs_.clear();
}

}  // namespace

std::string anchor_key(const std::string& file_key, const std::string& fragment) {
  std::string f = fragment;
  // Headings and links both get their keys here, so "#Install" finds the heading whose slug is
  // "install".
  std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return std::tolower(c); });
  return file_key + "#" + f;
}

bool read_markdown(FileInput& in, const std::map<std::string, std::string>& files, Book& book,
                   std::vector<std::string>& warnings, std::string& error, size_t piece_bytes) {
  cmark_gfm_core_extensions_ensure_registered();
  if (const int deep = deepest_line(in.text); deep > 0) {
    error = in.path + ":" + std::to_string(deep) + ": lists and quotes opened more than " +
            std::to_string(kMostMarkers) + " deep on one line; not a text to import";
    return false;
  }
  const int wide = widest_row(in.text);
  if (wide > 0) {
    warnings.push_back(in.path + ":" + std::to_string(wide) + ": warning: a row of more than " +
                       std::to_string(kMostCells) + " table cells; the file's tables are read as text");
  }
  const FrontMatter fm = front_matter(in.text);
  const bool tables = wide == 0;
  const int caret = caret_reference_line(in.text);
  if (caret > 0) {
    warnings.push_back(in.path + ":" + std::to_string(caret) +
                       ": warning: a footnote citation whose caret is a character reference; the file's footnotes are "
                       "read as text");
  }
  // Every cut, each piece of at least piece_bytes.
  HeadingCount headings;
  Cuts sections = in.text.size() - fm.bytes <= piece_bytes ? Cuts{{fm.bytes, 1}}
                                                            : cut_points(in.text, fm.bytes, fm.lines + 1, headings);
  // A long text's sections and contents made room for at once rather than
  // by doubling: a section is some 500 bytes before its rows.
  book.sections.reserve(book.sections.size() + headings.pages + 1);
  book.headings.reserve(book.headings.size() + headings.all);
  Cuts cuts = caret > 0 ? Cuts{{fm.bytes, 1}} : coarsened(sections, piece_bytes);
  std::optional<Across> across;
  if (cuts.size() > 1 && holds(in.text, fm.bytes, in.text.size(), "]:")) {
    if (Across::usable()) {
      across.emplace(in.text, sections, fm.lines, tables);
      cuts = coarsened(sections, std::max(piece_bytes, across->least_piece()));
      const size_t first = across->first_block();
      cuts.erase(std::remove_if(cuts.begin() + 1, cuts.end(), [&](const auto& cut) { return cut.first <= first; }),
                 cuts.end());
    }
    // Pieces long for their stand-ins, of half the text or more, save
    // little memory, and the citations would be counted over a second
    // parse of most of it.
    if (!across || cuts.size() == 1 || across->least_piece() > (in.text.size() - fm.bytes) / 2) {
      across.reset();
      cuts.resize(1);
    } else {
      across->number_notes(in.text, sections, fm.lines, tables);
    }
  }
  // The cuts, one a paragraph or heading, are done with: gone before the book grows.
  Cuts().swap(sections);
  MarkdownReader reader(in, files, book, warnings);
  PieceMemory memory;
  for (size_t k = 0; k < cuts.size(); ++k) {
    memory.reset();
    NodeTree tree;
    tree.owned = false;
    const size_t from = cuts[k].first;
    const size_t to = k + 1 < cuts.size() ? cuts[k + 1].first : in.text.size();
    const bool cites = caret == 0 && may_cite(in.text, from, to);
    tree.parser = new_parser(tables, cites, memory.mem());
    feed(tree.parser, in.text, from, to, k == 0 ? fm.lines : 0);
    // The parsers have what they need.
    if (k + 1 == cuts.size()) std::string().swap(in.text);
    else let_go_before(in.text, to);
    if (across) across->before_finish(tree.parser, from, cites);
    tree.doc = cmark_parser_finish(tree.parser);
    const int line_offset = k == 0 ? 0 : cuts[k].second - 1;
    if (across) across->after_finish(tree.doc, line_offset);
    reader.set_line_offset(line_offset);
    if (k == 0) {
      reader.begin(tree.doc, fm, across ? across->notes() : notes_at_top(tree.doc));
      if (across) across->drop_notes();
    }
    reader.body(tree.doc, false);
  }
  reader.end();
  return true;
}

}  // namespace folio::import
