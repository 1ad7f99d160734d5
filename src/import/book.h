// A text laid out for 80 x 25 but not yet cut into pages: what the Markdown
// and Info readers make, and what write_book_source turns into a document
// source with a title page, contents, page runs, navigation and notes.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folio::import {

// The geometry that the readers lay text out for.
inline constexpr int kScreenWidth = 80;
inline constexpr int kMargin = 3;  // the body's left margin
inline constexpr int kTextWidth = 72;  // columns of reflowed text
inline constexpr int kNoteWidth = 60;  // columns of a note's window
inline constexpr int kNoteRows = 20;   // a note's window: at most this many rows

// "KEY\x02N" is the key of line N of the place that KEY names; where that
// line has no anchor, links to it lead to KEY.
inline constexpr char kLineMark = '\x02';

// Where a link leads.
struct LinkTarget {
  enum class Kind { kAnchor, kNote };
  Kind kind = Kind::kAnchor;
  std::string key;  // an anchor's key, or a note's index as text
  std::string origin;  // "FILE:LINE" of the link, for messages
  std::string shown;   // how the source names the target, UTF-8, for messages
};

// Texts kept end to end in blocks that never move, so that views of them
// stay good as more are added: a few allocations for thousands of short
// texts, and little room left over.
class TextBlocks {
 public:
  // A copy of `a` followed by `b`.
  std::string_view keep(std::string_view a, std::string_view b = {});

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the room left in the last block
  size_t room_ = 0;
};

// A link as the writer reads it back from a LinkStore.
struct LinkView {
  LinkTarget::Kind kind = LinkTarget::Kind::kAnchor;
  std::string_view key, origin, shown;
};

// Links packed: their texts end to end in blocks, a record of a few words
// a link, and an origin the same as the link before's kept once (a node's
// links share their node's). Thousands of LinkTargets would cost a
// hundred bytes and three allocations each.
class LinkStore {
 public:
  LinkStore() = default;
  LinkStore(const LinkStore&) = delete;
  LinkStore& operator=(const LinkStore&) = delete;
  LinkStore(LinkStore&&) = default;
  LinkStore& operator=(LinkStore&&) = default;

  // The new link's index.
  int add(LinkTarget::Kind kind, std::string_view key, std::string_view origin, std::string_view shown);
  int add(const LinkTarget& t) { return add(t.kind, t.key, t.origin, t.shown); }
  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  void reserve(size_t links) { records_.reserve(links); }
  LinkView operator[](size_t i) const;

 private:
  struct Record {
    const char* text = nullptr;  // the key, then what is shown
    uint32_t key_size = 0, shown_size = 0, origin = 0;  // origin: in origins_
    LinkTarget::Kind kind = LinkTarget::Kind::kAnchor;
  };
  TextBlocks text_;
  std::vector<Record> records_;
  std::vector<std::string_view> origins_;
};

// Columns [from, to) of a line that belong to one link.
struct LinkSpan {
  uint32_t from = 0, to = 0;
  int link = -1;
  bool operator==(const LinkSpan&) const = default;
};

// One row of text in code page 437, at most 80 columns, with the links that
// its columns belong to: spans in order, apart, none empty, each link >= 0;
// a column in none belongs to no link. Spans rather than a link a column:
// most rows have none, and a manual has hundreds of thousands of rows.
struct Line {
  std::string text;
  std::vector<LinkSpan> spans;
  std::vector<std::string> anchors;  // the keys that lead to this row
  bool keep_with_next = false;       // a heading: never the last row of a page
  int line = 0;                      // of the input it came from; 0 when not known

  Line() = default;
  explicit Line(std::string t) : text(std::move(t)) {}
  bool blank() const { return text.find_first_not_of(' ') == std::string::npos; }
  // The link of a column, -1 for none.
  int link_at(size_t column) const;
  // Adds text at the end, its columns in `link` (-1: in none).
  void append(std::string_view s, int link = -1);
  void append(char c, int link = -1) { append(std::string_view(&c, 1), link); }
  // Adds columns [from, to) of `other` with their links.
  void append_piece(const Line& other, size_t from, size_t to);
  // Keeps the first `n` columns.
  void truncate(size_t n);
  void clear_links() { spans.clear(); }
  // Puts `n` columns of `prefix` (no link) in front, e.g. a margin.
  void indent(const std::string& prefix);
};

// The keys of a row's anchors: a Line's own strings, or packed ones.
class AnchorKeys {
 public:
  AnchorKeys() = default;
  AnchorKeys(const std::vector<std::string>& keys) : strings_(keys.data()), size_(keys.size()) {}
  // Keys [first, first + size) of keys end to end in `text`, key k ending
  // at ends[k].
  AnchorKeys(const char* text, const uint32_t* ends, size_t first, size_t size)
      : text_(text), ends_(ends), first_(first), size_(size) {}
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view operator[](size_t i) const {
    if (strings_ != nullptr) return strings_[i];
    const size_t k = first_ + i;
    const uint32_t from = k == 0 ? 0 : ends_[k - 1];
    return {text_ + from, ends_[k] - from};
  }

 private:
  const std::string* strings_ = nullptr;
  const char* text_ = nullptr;
  const uint32_t* ends_ = nullptr;
  size_t first_ = 0, size_ = 0;
};

// A row as the writer reads it, from a Line or from packed rows: `lead`
// blanks, then `text`; spans count columns from the row's start.
struct RowView {
  std::string_view text;
  std::span<const LinkSpan> spans;
  AnchorKeys anchors;
  bool keep_with_next = false;
  uint32_t lead = 0;

  RowView() = default;
  RowView(const Line& l) : text(l.text), spans(l.spans), anchors(l.anchors), keep_with_next(l.keep_with_next) {}
  size_t size() const { return lead + text.size(); }
  char at(size_t column) const { return column < lead ? ' ' : text[column - lead]; }
  bool blank() const { return text.find_first_not_of(' ') == std::string_view::npos; }
  // The first column from `column` on that is not a blank; npos for none.
  size_t first_not_blank(size_t column) const {
    const size_t in = text.find_first_not_of(' ', column < lead ? 0 : column - lead);
    return in == std::string_view::npos ? in : lead + in;
  }
};

// Rows packed end to end, for a long text: a Line a row costs a hundred
// bytes and an allocation or more, these the row's text less its leading
// blanks and six, and four more for each span. Sealed, they lie in one
// block cut from memory mapped for sealed rows alone, so that a book's
// sections let go of one after the other give their memory back to the
// system rather than holes to the heap.
class PackedRows {
 public:
  size_t size() const;
  bool empty() const { return size() == 0; }
  // Adds a row with its links and anchors, after `lead` blanks.
  void push_back(const Line& l, size_t lead = 0) { push_back(RowView(l), lead); }
  void push_back(const RowView& row, size_t lead = 0);
  // Adds every row of `lines`, room made for them at once.
  void append(const std::vector<Line>& lines);
  // Makes room for that many more rows, bytes of text and spans.
  void reserve(size_t rows, size_t text, size_t spans);
  // Puts `key` on row `row`, after those already there.
  void add_anchor(size_t row, std::string_view key);
  // Orders the anchors by row; call once every anchor is added, before
  // reading rows.
  void seal();
  RowView operator[](size_t row) const;

 private:
  static constexpr uint8_t kKeepWithNext = 1, kAnchored = 2, kLinked = 4;
  struct Unmap {
    void operator()(char* block) const;
  };
  // Until sealed, or added to after. A row's text lacks its leading blanks,
  // which `lead` counts; it ends where the next row's begins. The spans of
  // every row in order, and the row of each: most rows have none, so a row
  // is found among them rather than keeping their place.
  struct Building;
  struct BuildingFree {
    void operator()(Building* b) const;
  };
  Building& building();
  // The rows, from the block or from what is being built.
  struct Parts;
  Parts parts() const;
  // The rows back from the block to be added to.
  void unpack();

  // Sealed rows are kept in `block_` with their anchors (a seal with more
  // anchors makes it again); it begins with how many of each part it
  // holds, which says where each lies. Two words a section, however large:
  // a book has thousands. Anchors added since the seal wait in `building_`.
  std::unique_ptr<Building, BuildingFree> building_;
  std::unique_ptr<char, Unmap> block_;
};

// A few short texts end to end in one block, after where each ends: a
// std::string each would take 32 bytes, and past 15 bytes a block of its
// own besides, and a book has thousands of sections and headings.
template <size_t N>
class ShortTexts {
 public:
  ShortTexts() = default;
  ShortTexts(std::initializer_list<std::string_view> texts) {
    size_t size = 0;
    for (std::string_view t : texts) size += t.size();
    if (size == 0) return;
    block_.reset(new char[kHead + size]);
    uint32_t ends[N] = {};
    size_t i = 0, at = 0;
    for (std::string_view t : texts) {
      if (i == N) break;
      if (!t.empty()) std::memcpy(block_.get() + kHead + at, t.data(), t.size());
      at += t.size();
      ends[i++] = static_cast<uint32_t>(at);
    }
    for (; i < N; ++i) ends[i] = static_cast<uint32_t>(at);
    std::memcpy(block_.get(), ends, kHead);
  }
  std::string_view operator[](size_t i) const { return at(block_.get(), i); }
  // Where the texts lie, null when every one is empty; it moves with them.
  const char* block() const { return block_.get(); }
  static std::string_view at(const char* block, size_t i) {
    if (block == nullptr) return {};
    uint32_t ends[N];
    std::memcpy(ends, block, kHead);
    const uint32_t from = i == 0 ? 0 : ends[i - 1];
    return {block + kHead + from, ends[i] - from};
  }

 private:
  static constexpr size_t kHead = N * sizeof(uint32_t);
  std::unique_ptr<char[]> block_;  // null when every text is empty
};

struct Section {
  int level = 1;
  // Its rows: `lines`, or when those are empty `packed`.
  std::vector<Line> lines;
  PackedRows packed;
  size_t rows() const { return lines.empty() ? packed.size() : lines.size(); }
  RowView row(size_t i) const { return lines.empty() ? packed[i] : RowView(lines[i]); }

  // `title` in code page 437, one line; `key` its anchor's, also on its
  // first row; `origin` "FILE:LINE", for messages; explicit neighbours by
  // key (Info's Next, Prev and Up), empty when the book gives none, and
  // then the sections' order and levels decide.
  void name(std::string_view title, std::string_view key, std::string_view origin, std::string_view next = {},
            std::string_view prev = {}, std::string_view up = {}) {
    names_ = {title, key, origin, next, prev, up};
  }
  std::string_view title() const { return names_[0]; }
  std::string_view key() const { return names_[1]; }
  std::string_view origin() const { return names_[2]; }
  std::string_view next() const { return names_[3]; }
  std::string_view prev() const { return names_[4]; }
  std::string_view up() const { return names_[5]; }
  void forget_names() { names_ = {}; }

 private:
  friend struct Heading;
  ShortTexts<6> names_;
};

struct Heading {
  Heading(int l, std::string_view title, std::string_view key) : level(l), texts_{title, key} {}
  // A heading that its section is named after: its title and key are the
  // section's, not a copy. The section must keep its names while the
  // heading is read (a spent book lets go of its headings first).
  Heading(int l, const Section& s) : level(l), section_(s.names_.block()) {}
  int level = 1;
  std::string_view title() const { return section_ != nullptr ? ShortTexts<6>::at(section_, 0) : texts_[0]; }
  std::string_view key() const { return section_ != nullptr ? ShortTexts<6>::at(section_, 1) : texts_[1]; }

 private:
  ShortTexts<2> texts_;
  const char* section_ = nullptr;  // the section's names
};

// The texts that windows show, end to end: a window shows the text of a
// note's rows and nothing else of them, the first kNoteRows at most (the
// last of them "..." when there are more), so only those are kept.
class NoteTexts {
 public:
  size_t size() const { return firsts_.size(); }
  bool empty() const { return firsts_.empty(); }
  void add(const std::vector<Line>& lines);
  size_t rows(size_t note) const {
    return (note + 1 < firsts_.size() ? firsts_[note + 1] : ends_.size()) - firsts_[note];
  }
  std::string_view row(size_t note, size_t r) const {
    const size_t k = firsts_[note] + r;
    const uint32_t from = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(text_).substr(from, ends_[k] - from);
  }

 private:
  std::string text_;
  std::vector<uint32_t> ends_;    // where each row's text ends
  std::vector<uint32_t> firsts_;  // each note's first row
};

struct Book {
  std::string title;
  std::vector<Line> intro;  // the title page's paragraph
  // The title page's table of the first file's front matter: names and
  // values, code page 437.
  std::vector<std::pair<std::string, std::string>> facts;
  std::vector<Section> sections;
  std::vector<Heading> headings;      // the contents, in order
  LinkStore links;                    // indexed by LinkSpan::link
  NoteTexts notes;
  // Where reading begins (the key of its anchor), when not the first section.
  std::string start;
  // Whether Next and Prev also turn pages where the neighbour follows.
  bool explicit_navigation = false;

  int add_link(const LinkTarget& t) { return links.add(t); }
  // A note's text: each of its lines at most kNoteWidth columns.
  int add_note(std::vector<Line> lines);
};

// The document source of a book; `warnings` gains the links that lead
// nowhere, which stay text. False with `error` naming where the text
// overflowed the format's limits (pages, windows).
bool write_book_source(const Book& book, const std::string& origin, std::string& source,
                       std::vector<std::string>& warnings, std::string& error);
// The same, the book spent as below.
bool write_book_source(Book&& book, const std::string& origin, std::string& source,
                       std::vector<std::string>& warnings, std::string& error);
// The same, handed to `sink` in pieces as it is written rather than held
// whole. `ready` is called once `warnings` is complete, before the first
// piece; nothing is written when it returns false. The book is spent: its
// links, headings and notes once planned, and each section once its pages
// are written, are let go of (and their memory handed back) as the source
// is written, so that what reads the source grows as the book shrinks.
bool write_book_source(Book& book, const std::string& origin, std::vector<std::string>& warnings,
                       std::string& error, const std::function<bool()>& ready,
                       const std::function<void(std::string_view)>& sink);

}  // namespace folio::import
