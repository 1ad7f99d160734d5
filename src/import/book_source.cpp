#include "import/book.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>
#include <cctype>
#include <array>
#include <charconv>
#include <unordered_map>
#include <unordered_set>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "compiler/commands.h"
#include "console/cp437.h"
#include "host/text/cp437_text.h"
#include "host/text/escape.h"
#include "import/reflow.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace folio::import {

namespace {

// Heap let go of handed back to the system, once enough is free to be
// worth the allocator's walk over its lists.
thread_local size_t heap_freed = 0;

void trim_heap() {
  heap_freed = 0;
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void freed_from_heap(size_t bytes) {
  heap_freed += bytes;
  if (heap_freed >= (size_t{1} << 18)) trim_heap();
}

// The blocks of sealed rows are cut one after the other from chunks mapped
// for them alone; a chunk is unmapped once every block cut from it is
// freed (and it is no longer cut from). A book's sections are sealed in
// reading order and let go of in the same order, so a chunk goes back
// whole soon after its sections are written.
struct Chunk {
  std::atomic<size_t> users{1};
  size_t size = 0;
};
constexpr size_t kChunk = size_t{1} << 16;
constexpr size_t kChunkHead = (sizeof(Chunk) + 15) & ~size_t{15};
constexpr size_t kBlockHead = 16;  // a block's chunk, the block kept aligned

void drop(Chunk* c) {
  if (c->users.fetch_sub(1) == 1) {
    const size_t size = c->size;
    c->~Chunk();
    ::munmap(c, size);
  }
}

Chunk* map_chunk(size_t size) {
  void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  auto* c = new (m) Chunk;
  c->size = size;
  return c;
}

// The chunk that blocks are cut from now; it counts as one of its users.
struct Cutter {
  Chunk* chunk = nullptr;
  char* free = nullptr;
  size_t room = 0;
  ~Cutter() {
    if (chunk != nullptr) drop(chunk);
  }
};
thread_local Cutter cutter;

// A block of `n` bytes, 16-aligned; from the heap when nothing could be
// mapped (its chunk then null).
char* cut_block(size_t n) {
  n = (n + kBlockHead + 15) & ~size_t{15};
  Chunk* c = nullptr;
  char* at = nullptr;
  if (n > kChunk / 4) {
    // A large section's rows: a chunk of their own, whose one user they are.
    c = map_chunk((kChunkHead + n + 4095) & ~size_t{4095});
    at = c == nullptr ? static_cast<char*>(::operator new(n, std::align_val_t{16})) : reinterpret_cast<char*>(c) + kChunkHead;
  } else {
    if (n > cutter.room) {
      if (cutter.chunk != nullptr) drop(cutter.chunk);
      cutter.chunk = map_chunk(kChunk);
      cutter.room = 0;
      if (cutter.chunk != nullptr) {
        cutter.free = reinterpret_cast<char*>(cutter.chunk) + kChunkHead;
        cutter.room = kChunk - kChunkHead;
      }
    }
    if (cutter.chunk == nullptr) {
      at = static_cast<char*>(::operator new(n, std::align_val_t{16}));
      *reinterpret_cast<Chunk**>(at) = nullptr;
      return at + kBlockHead;
    }
    c = cutter.chunk;
    c->users.fetch_add(1);
    at = cutter.free;
    cutter.free += n;
    cutter.room -= n;
  }
  *reinterpret_cast<Chunk**>(at) = c;
  return at + kBlockHead;
}

void free_block(char* block) {
  Chunk* c = *reinterpret_cast<Chunk**>(block - kBlockHead);
  if (c == nullptr) {
    ::operator delete(block - kBlockHead, std::align_val_t{16});
  } else {
    drop(c);
  }
}

}  // namespace

}  // namespace folio::import

namespace folio::import {

namespace {

constexpr int kBodyTop = 2;      // rows 0 (title) and 1 stay clear
constexpr int kBodyRows = 21;    // rows 2-22
constexpr int kNavRow = 24;
constexpr int kArrowColumn = 77;  // the scroll arrows take columns 77-79 of rows 0 and 24
constexpr int kMaxPages = 65535;
constexpr int kMaxRecords = 65535;
constexpr int kIntroRows = 10;
constexpr int kLastIntroRow = 18;  // below a table of facts; the buttons take row 20
constexpr size_t kFactName = 24;   // columns of a fact's name at most

// One letter marks one button of a page, so 62 buttons can be marked; emit places the others by
// position.
constexpr std::string_view kMarkLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

constexpr uint8_t kPrev = 1, kNext = 2, kUp = 4;  // a section's page's buttons to its neighbours

// A link as the writer knows it: one of the book's by its index, or from
// kOwnLinks on one of those that the writer makes itself.
using LinkId = uint32_t;
constexpr LinkId kOwnLinks = LinkId{1} << 31;

// The rows of a page that is not a section's, and the links that their
// spans name.
struct OwnRows {
  std::vector<Line> rows;  // up to 25, while the page is made
  PackedRows packed;       // the same rows once it is made: a Line takes
                           // several times its row, and a long book's
                           // contents and notes take many pages
  std::vector<LinkId> links;
  size_t size() const { return rows.empty() ? packed.size() : rows.size(); }
  RowView row(size_t r) const { return rows.empty() ? packed[r] : RowView(rows[r]); }
  void pack() {
    packed.append(rows);
    packed.seal();
    std::vector<Line>().swap(rows);
  }
};

// A page as it will be written. A section's page keeps pointers to the
// section's rows, whose spans name the book's links, and the links of its
// navigation row; the other pages own their rows. A manual has thousands
// of the former, a few of the latter.
struct OutPage {
  std::string_view name;  // the Names' or the writer's
  std::unique_ptr<OwnRows> own;  // null for a section's page
  const Section* section = nullptr;  // where its text came from
  std::array<LinkId, 4> nav_links{};  // a section's page: the contents', then its Prev, Next, Up
  uint32_t from = 0, to = 0;          // a section's page: its section's rows [from, to), from kBodyTop on
  uint16_t part = 0, parts = 1;       // a section's page: which of its section's pages (65,535 at most)
  // In two bytes, as a book has thousands of pages.
  uint8_t nav_count : 3 = 0;
  uint8_t nav : 3 = 0;  // a section's page: kPrev | kNext | kUp, the buttons of its last row
  bool unlinked : 1 = false;
  bool prev : 1 = false, next : 1 = false;
};
static_assert(sizeof(OutPage) <= 64);

// Code page 437 text appended as UTF-8, its ASCII as it is.
void append_utf8(std::string& out, std::string_view cp437) {
  char buf[4];
  for (size_t i = 0; i < cp437.size();) {
    size_t end = i;
    while (end < cp437.size() && cp437[end] >= 0x20 && cp437[end] < 0x7F) ++end;
    out.append(cp437.data() + i, end - i);
    if (end == cp437.size()) break;
    const auto b = static_cast<unsigned char>(cp437[end]);
    out.append(buf, static_cast<size_t>(utf8_encode(cp437_to_unicode(b), buf)));
    i = end + 1;
  }
}

// A link straight to a page by its name, which no anchor can be.
LinkTarget direct(const std::string& page) { return {LinkTarget::Kind::kAnchor, "\x01" + page, "", ""}; }

// A note link's key: the note's index.
size_t note_index(std::string_view key) {
  size_t n = 0;
  std::from_chars(key.data(), key.data() + key.size(), n);
  return n;
}

// The links that the spans of a row name: by the index in the book (a
// section's row), or through a page's own list.
struct RowTargets {
  const LinkId* own = nullptr;
  LinkId operator[](size_t k) const { return own != nullptr ? own[k] : static_cast<LinkId>(k); }
};

// Pads on the left only, and an odd column left over goes to the right: 5 characters in 80 columns
// get 37 blanks in front. Longer text is cut to the width first, so the padding can't be negative.
std::string centred(const std::string& text, int width) {
  std::string t = text.substr(0, static_cast<size_t>(width));
  return std::string(static_cast<size_t>((width - static_cast<int>(t.size())) / 2), ' ') + t;
}

// Names of pages and windows: a letter first, then letters, digits and '-'.
class Names {
 public:
  // A view of the name, which stays good as long as the Names.
  // Lets go of what tells the names taken, keeping the names; make is
  // not called after.
  void close() {
    std::vector<const char*>().swap(used_);
    used_count_ = 0;
    std::unordered_map<std::string, int>().swap(next_);
  }
  std::string_view make(std::string_view wish) {
    std::string base;
    // Code page 437's letters 0x80-0xA5 as their ASCII base letters.
    constexpr std::string_view kBase = "CueaaaaceeeiiiAAEaAooouuyOU-----aiounN";
    for (char c : wish) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u >= 0x80 && u < 0x80 + kBase.size()) u = static_cast<unsigned char>(kBase[u - 0x80]);
      if (u < 0x80 && std::isalnum(u)) {
        base += static_cast<char>(std::tolower(u));
      } else if (!base.empty() && base.back() != '-') {
        base += '-';
      }
      if (base.size() >= 40) break;
    }
    while (!base.empty() && base.back() == '-') base.pop_back();
    if (base.empty() || !std::isalpha(static_cast<unsigned char>(base[0]))) base = "p-" + base;
    if (!taken(base)) return take(base);
    // Names are never given back, so the first free number for a base only
    // grows: go on from the last one rather than from 2 each time.
    int& k = next_[base];
    std::string name;
    for (k = std::max(k, 2); taken(name = base + "-" + std::to_string(k)); ++k) {
    }
    ++k;
    return take(name);
  }

 private:
  // Where `name` is or would go in used_, which has room.
  size_t slot(std::string_view name) const {
    const size_t mask = used_.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(name) & mask;; i = (i + 1) & mask) {
      const char* u = used_[i];
      if (u == nullptr || (std::strncmp(u, name.data(), name.size()) == 0 && u[name.size()] == '\0')) return i;
    }
  }
  bool taken(std::string_view name) const { return !used_.empty() && used_[slot(name)] != nullptr; }
  std::string_view take(std::string_view name) {
    if (4 * (used_count_ + 1) > 3 * used_.size()) {
      std::vector<const char*> old(std::max<size_t>(64, 2 * used_.size()), nullptr);
      old.swap(used_);
      for (const char* u : old) {
        if (u != nullptr) used_[slot(u)] = u;
      }
    }
    const std::string_view kept = text_.keep(name, std::string_view("\0", 1));
    used_[slot(name)] = kept.data();
    ++used_count_;
    return kept.substr(0, name.size());
  }

  TextBlocks text_;
  // The names taken, each ended by a NUL in text_, in a table of open
  // addresses at most three quarters full: a hash set's node a name would
  // take 56 bytes, and a book has thousands of pages.
  std::vector<const char*> used_;
  size_t used_count_ = 0;
  std::unordered_map<std::string, int> next_;  // base -> the number to try first
};

// Cuts a section's lines into page bodies of kBodyRows rows, appended to
// `pages` as rows [from, to): no page ends on a heading, and none begins
// with blank rows (blanks are only ever left out ahead of a page, so a
// page's rows follow each other).
// `anchors` grows by the number of the section's anchors.
void paginate(const Section& s, std::vector<std::pair<uint32_t, uint32_t>>& pages, size_t& anchors) {
  const size_t first = pages.size();
  pages.emplace_back(0, 0);
  const size_t rows = s.rows();
  for (size_t i = 0; i < rows; ++i) {
    auto* page = &pages.back();
    const bool empty = page->first == page->second;
    const RowView row = s.row(i);
    anchors += row.anchors.size();
    const bool blank = row.blank() && row.anchors.empty();
    if (empty && pages.size() > first + 1 && blank) continue;
    // The rows that must stay together with this one, at most a page of
    // them: a long wrapped line is counted no further.
    size_t group = 1;
    while (group < static_cast<size_t>(kBodyRows) && i + group - 1 < rows && s.row(i + group - 1).keep_with_next) {
      ++group;
    }
    const auto at = static_cast<uint32_t>(i);
    if (!empty && page->second - page->first + group > static_cast<size_t>(kBodyRows)) {
      pages.emplace_back(at, at);
      if (blank) continue;
      page = &pages.back();
    } else if (empty) {
      page->first = at;
    }
    page->second = at + 1;
  }
  while (pages.size() > first + 1 && pages.back().first == pages.back().second) pages.pop_back();
}

// A row of buttons with labels, each leading to a page by its anchor key.
Line button_row(const std::vector<std::pair<std::string, int>>& buttons) {
  Line row(" ");
  for (const auto& [label, link] : buttons) {
    if (row.text.size() + label.size() + 3 > static_cast<size_t>(kArrowColumn)) break;
    row.append("   ");
    row.append(label, link);
  }
  return row;
}

// The links that a section's row gives its spans: a link that touches the
// one before it inside a word would make buttons that cut the word, so
// the first takes the word. `touched(k)` is told of each span k so given
// over. `links` gets one link a span.
template <typename Touched>
void row_links(const RowView& l, std::vector<int>& links, Touched touched) {
  links.clear();
  for (const LinkSpan& span : l.spans) links.push_back(span.link);
  for (size_t i = 1; i < l.spans.size(); ++i) {
    const LinkSpan& before = l.spans[i - 1];
    const LinkSpan& span = l.spans[i];
    if (before.to != span.from || links[i - 1] == links[i] || !word_byte(l.at(span.from - 1)) ||
        !word_byte(l.at(span.from))) {
      continue;
    }
    touched(i);
    links[i] = links[i - 1];
  }
}

// Calls f(link, b, f) for each button that a row's spans make: touching
// spans of one link are one, without blanks at either end (b == f: only
// blanks).
template <typename F>
void row_buttons(const RowView& l, const std::vector<int>& links, F f) {
  for (size_t k = 0; k < l.spans.size();) {
    const int link = links[k];
    const size_t c = l.spans[k].from;
    size_t e = l.spans[k].to;
    for (++k; k < l.spans.size() && links[k] == link && l.spans[k].from == e; ++k) e = l.spans[k].to;
    size_t b = c, end = e;
    while (b < end && l.at(b) == ' ') ++b;
    while (end > b && l.at(end - 1) == ' ') --end;
    f(link, b, end);
  }
}

class Writer {
 public:
  // `spent`: the same book, whose parts the writer lets go of as they are
  // written (its links once planned, a section once its pages are out).
  Writer(const Book& book, const std::string& origin, std::vector<std::string>& warnings, Book* spent = nullptr)
      : book_(book), spent_(spent), origin_(origin), warnings_(warnings) {}
  // Lays out every page and finds every warning; false with `error` when
  // the book overflows the format.
  bool plan(std::string& error);
  // The source, in pieces of about kPiece bytes.
  void write(const std::function<void(std::string_view)>& sink);
  // At least as many bytes as the source takes, once planned.
  size_t bound() const;

 private:
  static constexpr size_t kPiece = size_t{1} << 14;

  void title_page();
  void contents_pages();
  bool section_pages(size_t reserved, std::string& error);
  bool note_pages(std::string& error);
  // Where a link leads: a page's index, kWindow + a window's, or kNowhere.
  // kDirect: the page that the key names after its \x01.
  static constexpr int32_t kNowhere = -1, kDirect = -3, kWindow = int32_t{1} << 30;
  int32_t resolve(LinkId id);
  int32_t find_resolved(const LinkView& t) const;
  void append_action(std::string& out, LinkId id, int32_t to) const;  // "page NAME" or "window NAME"
  LinkView link(LinkId id) const { return id < kOwnLinks ? book_.links[id] : made_[id - kOwnLinks]; }
  LinkId keep(const LinkTarget& t);
  LinkId anchor(const std::string& key);  // a link to an anchor, made once a key
  // Calls f(row, line, links, targets) for each row of a page up to its
  // last one that is not blank: `targets[links[k]]` is span k's target.
  // `linked`: of a section's page, only the rows of its text with links
  // (those of its title and navigation never lead nowhere nor to notes).
  template <typename F>
  void each_row(const OutPage& p, F f, bool linked = false);
  void page_warnings(const OutPage& p);
  void emit(const OutPage& p, std::string& out);

  // The spent book's section `s`, its pages written, let go of.
  void let_go(const Section& s);

  const Book& book_;
  Book* spent_;
  std::string origin_;
  std::vector<std::string>& warnings_;
  Names names_;
  std::vector<OutPage> pages_;
  // Key -> page index, sorted by key once every section's page is made;
  // the keys are the book's, which outlives the writer.
  struct Anchor {
    const char* key = nullptr;
    uint32_t size = 0, page = 0;
    std::string_view view() const { return {key, size}; }
    bool operator<(const Anchor& a) const { return view() < a.view() || (view() == a.view() && page < a.page); }
  };
  std::vector<Anchor> anchors_;
  const uint32_t* find_anchor(std::string_view key) const;
  // The book's links', once asked, then the writer's own; kUnknown before.
  std::vector<int32_t> resolved_;
  static constexpr int32_t kUnknown = -2;
  std::vector<std::string_view> windows_;        // note index -> window name (the Names')
  std::string contents_name_, title_name_, first_section_name_;
  // Each window as made, in order: its source's lines are written at the
  // end rather than held from the plan on.
  struct WindowPlace {
    std::string_view name;
    uint32_t page = 0;  // in pages_
    uint8_t row = 0, height = 0, width = 0;
  };
  std::vector<WindowPlace> window_places_;
  void window_source(const WindowPlace& w, std::string_view source, std::string& out) const;
  LinkStore made_;                          // the links that the writer makes itself
  std::map<std::string, LinkId> to_anchor_;  // key -> its link in made_
  std::vector<int> scratch_, own_links_;
  // The keys of the book's links that name a page directly, kept when the
  // book's links are let go of.
  std::vector<std::pair<LinkId, std::string>> direct_keys_;
  size_t links_ = 0;  // of the book, once planned
};

LinkId Writer::keep(const LinkTarget& t) { return kOwnLinks + static_cast<LinkId>(made_.add(t)); }

LinkId Writer::anchor(const std::string& key) {
  const auto [it, added] = to_anchor_.emplace(key, 0);
  if (added) it->second = keep({LinkTarget::Kind::kAnchor, key, "", ""});
  return it->second;
}

void Writer::title_page() {
  OutPage p;
  p.name = title_name_;
  p.own = std::make_unique<OwnRows>();
  std::vector<Line>& page = p.own->rows;
  page.resize(25);
  page[0] = Line(centred(book_.title, kArrowColumn));
  page[4] = Line(centred(book_.title, kScreenWidth));
  const size_t width = std::min(book_.title.size(), static_cast<size_t>(kScreenWidth));
  page[5] = Line(centred(std::string(width, '\xCD'), kScreenWidth));
  int row = 8;
  int last = 8 + kIntroRows - 1;  // the intro's last row
  if (!book_.facts.empty()) {
    // A table of the front matter's fields, then the paragraph.
    row = 7;
    last = kLastIntroRow;
    size_t name_width = 0;
    for (const auto& [name, value] : book_.facts) name_width = std::max(name_width, name.size() + 1);
    name_width = std::min(name_width, kFactName);
    const int left = kMargin + 1, value_left = left + static_cast<int>(name_width) + 2;
    for (const auto& [name, value] : book_.facts) {
      std::vector<Line> rows = reflow({{value, -1}}, kScreenWidth - value_left - left);
      if (rows.empty()) rows.emplace_back("");
      for (size_t k = 0; k < rows.size() && row <= last; ++k, ++row) {
        std::string head = k == 0 ? (name + ":").substr(0, name_width) : "";
        head.resize(name_width + 2, ' ');
        rows[k].indent(std::string(static_cast<size_t>(left), ' ') + head);
        if (row == last && (k + 1 < rows.size() || &value != &book_.facts.back().second)) {
          rows[k] = Line(std::string(static_cast<size_t>(left), ' ') + "...");
        }
        page[static_cast<size_t>(row)] = rows[k];
      }
    }
    ++row;
  }
  std::vector<Line> intro = book_.intro;
  wrap_lines(intro, kScreenWidth - kMargin - 1);
  for (size_t i = 0; i < intro.size() && row <= last; ++i, ++row) {
    Line l = intro[i];
    // Links of the paragraph stay text here: its section shows them.
    l.clear_links();
    l.indent(std::string(kMargin + 1, ' '));
    if (row == last && i + 1 < intro.size()) l = Line(std::string(kMargin + 1, ' ') + "...");
    page[static_cast<size_t>(row)] = l;
  }
  p.own->links.push_back(keep(direct(contents_name_)));
  std::vector<std::pair<std::string, int>> buttons{{"Sommaire", 0}};
  if (!first_section_name_.empty()) {
    p.own->links.push_back(keep(direct(first_section_name_)));
    buttons.push_back({"Commencer la lecture", 1});
  }
  Line b = button_row(buttons);
  const size_t pad = (kScreenWidth - b.text.size()) / 2;
  b.indent(std::string(pad, ' '));
  page[20] = b;
  p.own->pack();
  pages_.push_back(std::move(p));
}

void Writer::contents_pages() {
  int min_level = 99;
  for (const Heading& h : book_.headings) min_level = std::min(min_level, h.level);
  const size_t count = std::max<size_t>(1, (book_.headings.size() + kBodyRows - 1) / kBodyRows);
  // A link a heading and one a page: made room for at once rather than
  // grown and copied while the book is whole.
  made_.reserve(made_.size() + book_.headings.size() + count);
  for (size_t k = 0; k < count; ++k) {
    OutPage p;
    p.name = k == 0 ? contents_name_ : names_.make(contents_name_ + "-" + std::to_string(k + 1));
    p.own = std::make_unique<OwnRows>();
    std::vector<Line>& page = p.own->rows;
    page.resize(25);
    std::string title = "Sommaire";
    if (count > 1) title += " \xC4 " + std::to_string(k + 1) + "/" + std::to_string(count);
    page[0] = Line(centred(title, kArrowColumn));
    for (size_t i = k * kBodyRows; i < std::min(book_.headings.size(), (k + 1) * kBodyRows); ++i) {
      const Heading& h = book_.headings[i];
      const int depth = std::min(h.level - min_level, 6);
      const int left = kMargin + 1 + 3 * depth;
      std::string t(h.title().substr(0, static_cast<size_t>(kArrowColumn - left)));
      Line l(std::string(static_cast<size_t>(left), ' '));
      l.append(t, static_cast<int>(p.own->links.size()));
      p.own->links.push_back(keep({LinkTarget::Kind::kAnchor, std::string(h.key()), "", ""}));
      page[kBodyTop + i - k * kBodyRows] = l;
    }
    p.own->links.push_back(keep(direct(title_name_)));
    page[kNavRow] = button_row({{"Page de titre", static_cast<int>(p.own->links.size()) - 1}});
    p.prev = k > 0;
    p.next = k + 1 < count;
    p.own->pack();
    pages_.push_back(std::move(p));
  }
}

const uint32_t* Writer::find_anchor(std::string_view key) const {
  const auto it = std::lower_bound(anchors_.begin(), anchors_.end(), key,
                                   [](const Anchor& a, std::string_view k) { return a.view() < k; });
  return it != anchors_.end() && it->view() == key ? &it->page : nullptr;
}

bool Writer::section_pages(size_t reserved, std::string& error) {
  const size_t first = pages_.size();
  // Every section's page bodies first, so that the pages are made at once.
  std::vector<std::pair<uint32_t, uint32_t>> bodies;
  std::vector<size_t> runs;  // where each section's pages end in `bodies`, and in pages_ after `first`
  runs.reserve(book_.sections.size());
  size_t anchors = 0;
  for (const Section& s : book_.sections) {
    paginate(s, bodies, anchors);
    runs.push_back(bodies.size());
  }
  // Room for the pages of notes too (a note opens one at most): grown once
  // they come, the pages would be copied while the book is still whole.
  pages_.reserve(std::min(reserved + bodies.size() + book_.notes.size(), static_cast<size_t>(kMaxPages)));
  anchors_.reserve(anchors + book_.sections.size());
  for (size_t i = 0; i < book_.sections.size(); ++i) {
    const Section& s = book_.sections[i];
    const size_t parts = runs[i] - (i == 0 ? 0 : runs[i - 1]);
    const std::string_view base = names_.make(s.title());
    for (size_t k = 0; k < parts; ++k) {
      if (reserved + pages_.size() >= static_cast<size_t>(kMaxPages)) {
        error = std::string(s.origin()) + ": the document needs more than 65,535 pages; it overflowed in '" +
                cp437_to_utf8(std::string(s.title())) + "'";
        return false;
      }
      OutPage p;
      p.section = &s;
      p.name = k == 0 ? base : names_.make(std::string(base) + "-" + std::to_string(k + 1));
      p.part = static_cast<uint16_t>(k);
      p.parts = static_cast<uint16_t>(parts);
      std::tie(p.from, p.to) = bodies[pages_.size() - first];
      const auto page = static_cast<uint32_t>(reserved + pages_.size());
      for (uint32_t r = p.from; r < p.to; ++r) {
        const RowView from = s.row(r);
        for (size_t a = 0; a < from.anchors.size(); ++a) {
          const std::string_view key = from.anchors[a];
          anchors_.push_back({key.data(), static_cast<uint32_t>(key.size()), page});
        }
        if (from.spans.size() < 2) continue;
        row_links(from, scratch_, [&](size_t j) {
          const LinkView t = book_.links[static_cast<size_t>(from.spans[j].link)];
          // A link made without a place of its own is placed at its section.
          std::string w(!t.origin.empty() ? t.origin : !s.origin().empty() ? s.origin() : origin_);
          w += ": warning: the link to '";
          w += t.shown;
          w += "' touches the one before it inside a word; it stays text";
          warnings_.push_back(std::move(w));
        });
      }
      if (k == 0) anchors_.push_back({s.key().data(), static_cast<uint32_t>(s.key().size()), page});
      p.prev = k > 0;
      p.next = k + 1 < parts;
      pages_.push_back(std::move(p));
    }
  }
  std::vector<std::pair<uint32_t, uint32_t>>().swap(bodies);
  // A key on several rows leads to the first: its first page, since pages
  // were made in order.
  std::sort(anchors_.begin(), anchors_.end());
  anchors_.erase(std::unique(anchors_.begin(), anchors_.end(),
                             [](const Anchor& a, const Anchor& b) { return a.view() == b.view(); }),
                 anchors_.end());
  // The navigation row, now that every section's first page is known.
  const LinkId to_contents = keep(direct(contents_name_));
  std::vector<size_t> open;  // the sections that enclose the next one, outermost first
  for (size_t i = 0; i < book_.sections.size(); ++i) {
    const Section& s = book_.sections[i];
    std::string prev(s.prev()), next(s.next()), up(s.up());
    while (!open.empty() && book_.sections[open.back()].level >= s.level) open.pop_back();
    if (!book_.explicit_navigation) {
      if (i > 0) prev = book_.sections[i - 1].key();
      if (i + 1 < book_.sections.size()) next = book_.sections[i + 1].key();
      if (!open.empty()) up = book_.sections[open.back()].key();
    }
    open.push_back(i);
    const size_t from = first + (i == 0 ? 0 : runs[i - 1]), to = first + runs[i];
    for (size_t k = from; k < to; ++k) {
      OutPage& p = pages_[k];
      const auto add = [&](uint8_t button, const std::string& key) {
        if (key.empty() || find_anchor(key) == nullptr) return;
        p.nav_links[p.nav_count++] = anchor(key);
        p.nav |= button;
      };
      p.nav_links[p.nav_count++] = to_contents;
      add(kPrev, prev);
      add(kNext, next);
      add(kUp, up);
    }
    // Info's Next and Prev turn the page too, where the neighbour follows.
    if (book_.explicit_navigation) {
      if (i + 1 < book_.sections.size() && !next.empty() && next == book_.sections[i + 1].key()) {
        pages_[to - 1].next = true;
      }
      if (i > 0 && !prev.empty() && prev == book_.sections[i - 1].key()) pages_[from].prev = true;
    }
  }
  if (first < pages_.size()) first_section_name_ = pages_[first].name;
  if (const uint32_t* at = find_anchor(book_.start); !book_.start.empty() && at != nullptr) {
    first_section_name_ = pages_[*at - reserved].name;
  }
  return true;
}

template <typename F>
void Writer::each_row(const OutPage& p, F f, bool linked) {
  if (p.section == nullptr) {
    const OwnRows& rows = *p.own;
    size_t last = rows.size();
    while (last > 1 && rows.row(last - 1).blank()) --last;
    for (size_t r = 0; r < last; ++r) {
      const RowView l = rows.row(r);
      own_links_.clear();
      for (const LinkSpan& span : l.spans) own_links_.push_back(span.link);
      f(r, l, own_links_, RowTargets{p.own->links.data()});
    }
    return;
  }
  if (linked) {
    for (uint32_t r = p.from; r < p.to; ++r) {
      const RowView l = p.section->row(r);
      if (l.spans.empty()) continue;
      row_links(l, scratch_, [](size_t) {});
      f(kBodyTop + r - p.from, l, scratch_, RowTargets{});
    }
    return;
  }
  const RowView blank;
  const Section& s = *p.section;
  std::string title(s.title());
  if (p.parts > 1) {
    const std::string where = " \xC4 " + std::to_string(p.part + 1) + "/" + std::to_string(p.parts);
    title = title.substr(0, kArrowColumn - 2 - where.size()) + where;
  }
  const Line title_row(centred(title, kArrowColumn));
  own_links_.clear();
  f(0, RowView(title_row), own_links_, RowTargets{p.nav_links.data()});
  f(1, blank, own_links_, RowTargets{p.nav_links.data()});
  for (uint32_t r = p.from; r < p.to; ++r) {
    const RowView l = p.section->row(r);
    row_links(l, scratch_, [](size_t) {});
    f(kBodyTop + r - p.from, l, scratch_, RowTargets{});
  }
  for (size_t r = kBodyTop + p.to - p.from; r < kNavRow; ++r) f(r, blank, own_links_, RowTargets{p.nav_links.data()});
  // The buttons in the order of the page's links: the contents', then
  // those that the page has of Prev, Next and Up.
  std::vector<std::pair<std::string, int>> buttons{{"Sommaire", 0}};
  if (p.nav & kPrev) buttons.push_back({"\x11 Pr\x82" "c\x82" "dent", static_cast<int>(buttons.size())});
  if (p.nav & kNext) buttons.push_back({"Suivant \x10", static_cast<int>(buttons.size())});
  if (p.nav & kUp) buttons.push_back({"\x1E Haut", static_cast<int>(buttons.size())});
  const Line nav = button_row(buttons);
  own_links_.clear();
  for (const LinkSpan& span : nav.spans) own_links_.push_back(span.link);
  f(kNavRow, RowView(nav), own_links_, RowTargets{p.nav_links.data()});
}

bool Writer::note_pages(std::string& error) {
  if (book_.notes.size() > static_cast<size_t>(kMaxRecords)) {
    error = origin_ + ": the document needs more than 65,535 windows for its notes and addresses";
    return false;
  }
  // Only the notes that a button opens get a window.
  std::vector<bool> opened(book_.notes.size(), false);
  if (!book_.notes.empty()) {
    for (const OutPage& p : pages_) {
      each_row(p, [&](size_t, const RowView& l, const std::vector<int>& links,
                      const RowTargets& targets) {
        for (size_t k = 0; k < l.spans.size(); ++k) {
          const LinkSpan& span = l.spans[k];
          if (l.first_not_blank(span.from) >= span.to) continue;  // blanks open nothing
          const LinkView t = link(targets[static_cast<size_t>(links[k])]);
          if (t.kind != LinkTarget::Kind::kNote) continue;
          const size_t n = note_index(t.key);
          if (n < opened.size()) opened[n] = true;
        }
      }, true);
    }
  }
  int row = 25;
  bool open = false;  // whether the last page is a page of notes, still made
  for (size_t i = 0; i < book_.notes.size(); ++i) {
    if (!opened[i]) {
      windows_.emplace_back();
      continue;
    }
    std::vector<Line> lines;
    for (size_t r = 0; r < book_.notes.rows(i); ++r) lines.emplace_back(std::string(book_.notes.row(i, r)));
    if (lines.empty()) lines.emplace_back("");
    if (lines.size() > static_cast<size_t>(kNoteRows)) {
      lines.resize(kNoteRows);
      lines.back() = Line("...");
    }
    const int h = static_cast<int>(lines.size());
    int w = 10;
    for (const Line& l : lines) w = std::max(w, std::min(static_cast<int>(l.text.size()), kNoteWidth));
    if (row + h - 1 > 24 || row > 23) {
      if (pages_.size() >= static_cast<size_t>(kMaxPages)) {
        error = origin_ + ": the document needs more than 65,535 pages with its notes";
        return false;
      }
      if (open) pages_.back().own->pack();
      open = true;
      OutPage p;
      p.name = names_.make("notes");
      p.unlinked = true;
      p.own = std::make_unique<OwnRows>();
      p.own->rows.resize(25);
      p.own->rows[0] = Line("Notes");
      pages_.push_back(std::move(p));
      row = 1;
    }
    OutPage& p = pages_.back();
    // A blank either side inside the frame: the window shows columns 1 to
    // w + 2 of rows that start with two.
    for (int k = 0; k < h; ++k) {
      Line l("  " + lines[static_cast<size_t>(k)].text.substr(0, kNoteWidth));
      p.own->rows[static_cast<size_t>(row + k)] = l;
    }
    w += 2;
    const std::string_view name = names_.make("note-" + std::to_string(i + 1));
    windows_.push_back(name);
    window_places_.push_back({name, static_cast<uint32_t>(pages_.size() - 1), static_cast<uint8_t>(row),
                              static_cast<uint8_t>(h), static_cast<uint8_t>(w)});
    row += h;
  }
  if (open) pages_.back().own->pack();
  return true;
}

int32_t Writer::find_resolved(const LinkView& t) const {
  if (t.kind == LinkTarget::Kind::kNote) {
    const size_t k = note_index(t.key);
    return k < windows_.size() && !windows_[k].empty() ? kWindow + static_cast<int32_t>(k) : kNowhere;
  }
  if (!t.key.empty() && t.key[0] == '\x01') return kDirect;
  const uint32_t* at = find_anchor(t.key);
  if (at == nullptr && t.key.find(kLineMark) != std::string::npos) {
    at = find_anchor(t.key.substr(0, t.key.rfind(kLineMark)));
  }
  return at == nullptr ? kNowhere : static_cast<int32_t>(*at);
}

int32_t Writer::resolve(LinkId id) {
  const size_t k = id >= kOwnLinks ? links_ + (id - kOwnLinks) : id;
  if (k >= resolved_.size()) return find_resolved(link(id));
  int32_t& r = resolved_[k];
  if (r == kUnknown) r = find_resolved(link(id));
  return r;
}

void Writer::append_action(std::string& out, LinkId id, int32_t to) const {
  if (to == kDirect) {
    std::string_view key;
    if (id >= kOwnLinks || spent_ == nullptr) {
      key = link(id).key;
    } else {
      const auto it = std::lower_bound(direct_keys_.begin(), direct_keys_.end(), id,
                                       [](const auto& d, LinkId k) { return d.first < k; });
      key = it->second;
    }
    out += "page ";
    out += key.substr(1);
  } else if (to >= kWindow) {
    out += "window ";
    out += windows_[static_cast<size_t>(to - kWindow)];
  } else {
    out += "page ";
    out += pages_[static_cast<size_t>(to)].name;
  }
}

// The links of a page that lead nowhere, told once a page though their
// text runs over rows.
void Writer::page_warnings(const OutPage& p) {
  if (p.unlinked) return;
  std::set<LinkId> unresolved;
  each_row(p, [&](size_t, const RowView& l, const std::vector<int>& links, const RowTargets& targets) {
    row_buttons(l, links, [&](int k, size_t b, size_t f) {
      if (k < 0 || b >= f) return;
      const LinkId id = targets[static_cast<size_t>(k)];
      if (resolve(id) != kNowhere || !unresolved.insert(id).second) return;
      const LinkView t = link(id);
      std::string w(t.origin.empty() ? std::string_view(origin_) : t.origin);
      w += ": warning: the link to '";
      w += t.shown;
      w += "' leads to no heading or node; it stays text";
      warnings_.push_back(std::move(w));
    });
  }, true);
}

void Writer::emit(const OutPage& p, std::string& out) {
  out += '\n';
  if (p.section != nullptr) {
    // Where its text came from: build's messages about the page point there.
    out += kConvertedFrom;
    out += escape_text(p.section->origin());
    out += '\n';
  }
  out += "page ";
  out += p.name;
  out += p.unlinked ? " unlinked\n" : "\n";
  if (p.prev || p.next) out += std::string("scroll ") + (p.prev && p.next ? "both" : p.prev ? "prev" : "next") + "\n";
  std::string buttons, mark_line;
  size_t marks = 0;
  each_row(p, [&](size_t r, const RowView& l, const std::vector<int>& links, const RowTargets& targets) {
    out += '|';
    if (const size_t last = l.text.find_last_not_of(' '); last != std::string_view::npos) {
      out.append(l.lead, ' ');
      append_utf8(out, l.text.substr(0, last + 1));
    }
    out += '\n';
    if (p.unlinked || l.spans.empty()) return;
    mark_line.clear();
    row_buttons(l, links, [&](int k, size_t b, size_t f) {
      if (k < 0 || b >= f) return;
      const LinkId id = targets[static_cast<size_t>(k)];
      const int32_t to = resolve(id);
      if (to == kNowhere) return;
      if (marks < kMarkLetters.size()) {
        const char letter = kMarkLetters[marks++];
        mark_line.resize(b, ' ');
        mark_line.append(f - b, letter);
        buttons += "button ";
        buttons += letter;
        buttons += ' ';
      } else {
        buttons += "button at " + std::to_string(r) + "," + std::to_string(b) + " size 1x" +
                   std::to_string(f - b) + " ";
      }
      append_action(buttons, id, to);
      buttons += '\n';
    });
    if (!mark_line.empty()) {
      out += '^';
      out += mark_line;
      out += '\n';
    }
  });
  out += buttons;
}

size_t Writer::bound() const {
  size_t longest = 0;  // of the names of pages and windows that a button leads to
  for (const OutPage& p : pages_) longest = std::max(longest, p.name.size());
  for (const std::string_view w : windows_) longest = std::max(longest, w.size());
  // "button at R,C size 1xW window NAME", each number of ten digits at most.
  const size_t button = 50 + longest;
  // A row: its text, each byte that is not printable ASCII as three of UTF-8
  // at most, and with links a line of marks and a line for each button.
  const auto row = [&](const RowView& l) {
    size_t n = 2 + l.size();
    for (const char c : l.text) n += static_cast<unsigned char>(c - 0x20) >= 0x5F ? 2 : 0;
    if (!l.spans.empty()) n += 2 + l.size() + l.spans.size() * button;
    return n;
  };
  size_t n = 256 + 3 * origin_.size() + 3 * longest;
  std::string window;
  for (const WindowPlace& w : window_places_) {
    window.clear();
    window_source(w, pages_[w.page].name, window);
    n += window.size();
  }
  std::string origin;  // escaped, of the section of the page before
  const Section* section = nullptr;
  for (const OutPage& p : pages_) {
    n += 40 + p.name.size();  // "page NAME unlinked", "scroll both"
    if (p.section == nullptr) {
      for (size_t r = 0; r < p.own->size(); ++r) n += row(p.own->row(r));
      continue;
    }
    if (p.section != section) origin = escape_text(p.section->origin()), section = p.section;
    n += std::string_view(kConvertedFrom).size() + origin.size() + 2;
    // The title, the blank rows and the navigation row with its buttons.
    n += 2 * (2 + 3 * kScreenWidth) + 2 * 25 + kScreenWidth + 2 + 4 * button;
    for (uint32_t r = p.from; r < p.to; ++r) n += row(p.section->row(r));
  }
  return n;
}

bool Writer::plan(std::string& error) {
  title_name_ = names_.make("titre");
  contents_name_ = names_.make("sommaire");
  links_ = book_.links.size();
  resolved_.assign(links_, kUnknown);
  // Sections first, so that the title and contents pages know their names;
  // they are written in reading order all the same.
  const size_t contents_count = std::max<size_t>(1, (book_.headings.size() + kBodyRows - 1) / kBodyRows);
  if (!section_pages(1 + contents_count, error)) return false;
  // Made after, into the room kept for them, and put ahead.
  const size_t sections = pages_.size();
  title_page();
  contents_pages();
  if (pages_.size() != sections + 1 + contents_count) return false;
  std::rotate(pages_.begin(), pages_.begin() + static_cast<long>(sections), pages_.end());
  if (pages_.size() > static_cast<size_t>(kMaxPages)) {
    error = origin_ + ": the document needs more than 65,535 pages";
    return false;
  }
  // The links to anchors resolved now, so that the anchors are let go
  // before the pages of notes are made: only a note's links wait for
  // them.
  resolved_.resize(book_.links.size() + made_.size(), kUnknown);
  for (LinkId id = 0; id < book_.links.size(); ++id) {
    if (book_.links[id].kind == LinkTarget::Kind::kAnchor) resolve(id);
  }
  for (LinkId id = 0; id < made_.size(); ++id) {
    if (made_[id].kind == LinkTarget::Kind::kAnchor) resolve(kOwnLinks + id);
  }
  std::vector<Anchor>().swap(anchors_);
  std::map<std::string, LinkId>().swap(to_anchor_);
  if (!note_pages(error)) return false;
  names_.close();  // every page and window is named
  for (const OutPage& p : pages_) page_warnings(p);
  // Every link resolved now, so that what only leads to pages (the anchors
  // and the writer's links to them) is let go before the source is written.
  resolved_.resize(book_.links.size() + made_.size(), kUnknown);
  for (LinkId id = 0; id < book_.links.size(); ++id) resolve(id);
  for (LinkId id = 0; id < made_.size(); ++id) resolve(kOwnLinks + id);
  if (spent_ != nullptr) {
    // Writing only asks the book's links for the keys of those that name
    // a page.
    for (LinkId id = 0; id < links_; ++id) {
      if (resolved_[id] == kDirect) direct_keys_.emplace_back(id, std::string(book_.links[id].key));
    }
    spent_->links = LinkStore();
    // The title, contents and notes pages own copies of what they show.
    std::vector<Heading>().swap(spent_->headings);
    std::vector<Line>().swap(spent_->intro);
    std::vector<std::pair<std::string, std::string>>().swap(spent_->facts);
    spent_->notes = NoteTexts();
    trim_heap();
  }
  return true;
}

void Writer::let_go(const Section& s) {
  Section& spent = spent_->sections[static_cast<size_t>(&s - book_.sections.data())];
  // Sealed rows are unmapped as they go; only the rest waits for a trim.
  size_t freed = spent.lines.capacity() * sizeof(Line);
  for (const Line& l : spent.lines) freed += l.text.capacity() + l.spans.capacity() * sizeof(LinkSpan);
  std::vector<Line>().swap(spent.lines);
  spent.packed = PackedRows();
  spent.forget_names();
  // Freed, the rest would only wait in the allocator's lists while the
  // reader of the source grows elsewhere.
  freed_from_heap(freed);
}

void Writer::write(const std::function<void(std::string_view)>& sink) {
  // The names of files are the user's: a line end in one must not end the comment.
  std::string out;
  out.reserve(2 * kPiece);  // a piece and the page that ends it
  out += "# Imported from " + escape_text(origin_) + " by folio import; edit it as any folio source.\n";
  out += "start " + title_name_ + "\nsummary " + contents_name_ + "\n";
  out += "colour white on blue\ntitle-colour black on cyan\n";
  for (size_t i = 0; i < pages_.size(); ++i) {
    OutPage& p = pages_[i];
    emit(p, out);
    if (spent_ != nullptr) {
      p.own.reset();
      if (p.section != nullptr && (i + 1 == pages_.size() || pages_[i + 1].section != p.section)) let_go(*p.section);
    }
    if (out.size() >= kPiece) {
      sink(out);
      out.clear();
    }
  }
  // The windows apart: joined to the last pages they would be copied once
  // more, at the end, when the reader of the source holds the most.
  sink(out);
  out.clear();
  // Of the plan, the windows' lines need only their source pages' names:
  // the rest goes before the reader of the source takes their records.
  std::vector<std::string_view> sources;
  sources.reserve(window_places_.size());
  for (const WindowPlace& w : window_places_) sources.push_back(pages_[w.page].name);
  if (spent_ != nullptr) {
    std::vector<OutPage>().swap(pages_);
    std::vector<Anchor>().swap(anchors_);
    std::vector<int32_t>().swap(resolved_);
    std::vector<std::string_view>().swap(windows_);
    made_ = LinkStore();
    trim_heap();
  }
  for (size_t k = 0; k < window_places_.size(); ++k) {
    window_source(window_places_[k], sources[k], out);
    if (out.size() >= kPiece) {
      sink(out);
      out.clear();
    }
  }
  sink(out);
}

void Writer::window_source(const WindowPlace& w, std::string_view source, std::string& out) const {
  out += "\nwindow ";
  out += w.name;
  out += "\nsource ";
  out += source;
  out += "\nat " + std::to_string((25 - w.height) / 2) + "," + std::to_string((kScreenWidth - w.width) / 2) + "\nsize " +
         std::to_string(w.height) + "x" + std::to_string(w.width) + "\nskip " + std::to_string(w.row) + ",1\n";
}

}  // namespace

namespace {

bool write_whole(const Book& book, Book* spent, const std::string& origin, std::string& source,
                 std::vector<std::string>& warnings, std::string& error) {
  Writer w(book, origin, warnings, spent);
  if (!w.plan(error)) return false;
  source.clear();
  // Made once, not grown by doubling, which copies what is written so far:
  // room beyond what is written is never touched.
  source.reserve(w.bound());
  w.write([&](std::string_view piece) { source += piece; });
  return true;
}

}  // namespace

bool write_book_source(const Book& book, const std::string& origin, std::string& source,
                       std::vector<std::string>& warnings, std::string& error) {
  return write_whole(book, nullptr, origin, source, warnings, error);
}

bool write_book_source(Book&& book, const std::string& origin, std::string& source,
                       std::vector<std::string>& warnings, std::string& error) {
  return write_whole(book, &book, origin, source, warnings, error);
}

bool write_book_source(Book& book, const std::string& origin, std::vector<std::string>& warnings,
                       std::string& error, const std::function<bool()>& ready,
                       const std::function<void(std::string_view)>& sink) {
  Writer w(book, origin, warnings, &book);
  if (!w.plan(error)) return false;
  if (ready()) w.write(sink);
  return true;
}

struct PackedRows::Building {
  std::string text;
  std::vector<uint8_t> lead;
  std::vector<uint32_t> rows;  // where each row's text begins
  std::vector<uint8_t> flags;  // a row's kKeepWithNext | kAnchored | kLinked
  std::vector<LinkSpan> spans;
  std::vector<uint32_t> span_rows;
  // Anchors not yet sealed: row, and where the key lies in added_text.
  struct Added {
    uint32_t row = 0, at = 0, size = 0;
  };
  std::vector<Added> added;
  std::string added_text;
};

struct PackedRows::Parts {
  std::string_view text;
  const uint8_t* lead = nullptr;
  const uint32_t* rows = nullptr;    // where each row begins in text,
  const uint16_t* narrow = nullptr;  // or in two bytes for a short text
  uint32_t row(size_t r) const { return narrow != nullptr ? narrow[r] : rows[r]; }
  const uint8_t* flags = nullptr;
  const LinkSpan* spans = nullptr;
  const uint32_t* span_rows = nullptr;
  size_t row_count = 0, span_count = 0;
  // Sealed anchors, by row: the row of each, and where each key ends in
  // their text.
  const uint32_t* key_rows = nullptr;
  const uint32_t* key_ends = nullptr;
  const char* key_text = nullptr;
  size_t anchor_count = 0;
};

namespace {

// The head of a block of sealed rows. Its parts follow it in this order,
// the words first: span_rows, spans, key_rows, key_ends, rows (where each
// begins in text, in two bytes when the text is short enough, as most
// sections' are), lead, flags, text, key_text.
struct SealedHead {
  uint32_t rows = 0, spans = 0, text = 0, anchors = 0, key_text = 0;
  uint32_t row_bytes = 4;
};

constexpr size_t kNarrowText = UINT16_MAX;  // a text this long or less has rows of two bytes

size_t sealed_size(const SealedHead& h) {
  return sizeof(SealedHead) + (4 + sizeof(LinkSpan)) * size_t{h.spans} + 8 * size_t{h.anchors} +
         (h.row_bytes + 2) * size_t{h.rows} + h.text + h.key_text;
}

}  // namespace

void PackedRows::BuildingFree::operator()(Building* b) const { delete b; }

PackedRows::Building& PackedRows::building() {
  if (!building_) building_.reset(new Building);
  return *building_;
}

size_t PackedRows::size() const {
  if (block_) {
    SealedHead h;
    std::memcpy(&h, block_.get(), sizeof h);
    return h.rows;
  }
  return building_ ? building_->rows.size() : 0;
}

void PackedRows::push_back(const RowView& l, size_t lead) {
  unpack();
  Building& b = building();
  const auto row = static_cast<uint32_t>(b.rows.size());
  b.rows.push_back(static_cast<uint32_t>(b.text.size()));
  b.flags.push_back(static_cast<uint8_t>((l.keep_with_next ? kKeepWithNext : 0) | (l.spans.empty() ? 0 : kLinked)));
  // The leading blanks counted, not kept, as far as a byte counts.
  const size_t blanks = std::min(l.text.find_first_not_of(' '), l.text.size());
  const size_t counted = std::min<size_t>(lead + l.lead + blanks, UINT8_MAX);
  b.lead.push_back(static_cast<uint8_t>(counted));
  b.text.append(lead + l.lead + blanks - counted, ' ');
  b.text += l.text.substr(blanks);
  for (LinkSpan span : l.spans) {
    span.from += static_cast<uint32_t>(lead);
    span.to += static_cast<uint32_t>(lead);
    b.spans.push_back(span);
    b.span_rows.push_back(row);
  }
  for (size_t k = 0; k < l.anchors.size(); ++k) add_anchor(row, l.anchors[k]);
}

void PackedRows::reserve(size_t rows, size_t text, size_t spans) {
  unpack();
  Building& b = building();
  // Exactly for the first rows; by doubling if more come, to stay linear.
  const auto room = [](auto& v, size_t more) {
    if (v.capacity() < v.size() + more) v.reserve(std::max(v.size() + more, 2 * v.capacity()));
  };
  room(b.text, text);
  room(b.spans, spans);
  room(b.span_rows, spans);
  room(b.rows, rows);
  room(b.flags, rows);
  room(b.lead, rows);
}

void PackedRows::append(const std::vector<Line>& lines) {
  size_t text = 0, spans = 0;
  for (const Line& l : lines) text += l.text.size(), spans += l.spans.size();
  reserve(lines.size(), text, spans);
  for (const Line& l : lines) push_back(l);
}

void PackedRows::add_anchor(size_t row, std::string_view key) {
  Building& b = building();
  b.added.push_back({static_cast<uint32_t>(row), static_cast<uint32_t>(b.added_text.size()),
                     static_cast<uint32_t>(key.size())});
  b.added_text += key;
}

PackedRows::Parts PackedRows::parts() const {
  if (block_) {
    SealedHead h;
    std::memcpy(&h, block_.get(), sizeof h);
    const char* at = block_.get() + sizeof h;
    const auto take = [&at](size_t bytes) { return std::exchange(at, at + bytes); };
    Parts p;
    p.row_count = h.rows;
    p.span_count = h.spans;
    p.anchor_count = h.anchors;
    p.span_rows = reinterpret_cast<const uint32_t*>(take(4 * size_t{h.spans}));
    p.spans = reinterpret_cast<const LinkSpan*>(take(sizeof(LinkSpan) * h.spans));
    p.key_rows = reinterpret_cast<const uint32_t*>(take(4 * size_t{h.anchors}));
    p.key_ends = reinterpret_cast<const uint32_t*>(take(4 * size_t{h.anchors}));
    if (h.row_bytes == 2) {
      p.narrow = reinterpret_cast<const uint16_t*>(take(2 * size_t{h.rows}));
    } else {
      p.rows = reinterpret_cast<const uint32_t*>(take(4 * size_t{h.rows}));
    }
    p.lead = reinterpret_cast<const uint8_t*>(take(h.rows));
    p.flags = reinterpret_cast<const uint8_t*>(take(h.rows));
    p.text = std::string_view(take(h.text), h.text);
    p.key_text = take(h.key_text);
    return p;
  }
  if (!building_) return {};
  Building& b = *building_;
  Parts p;
  p.text = b.text;
  p.lead = b.lead.data();
  p.rows = b.rows.data();
  p.flags = b.flags.data();
  p.spans = b.spans.data();
  p.span_rows = b.span_rows.data();
  p.row_count = b.rows.size();
  p.span_count = b.spans.size();
  return p;
}

void PackedRows::seal() {
  if (!building_) return;  // nothing added since the last seal
  using Added = Building::Added;
  Building& d = *building_;
  const Parts p = parts();  // the sealed rows when only anchors came since, else those built
  // The anchors sealed before stay ahead on their rows.
  std::vector<Added> all;
  all.reserve(p.anchor_count + d.added.size());
  for (size_t k = 0; k < p.anchor_count; ++k) {
    const uint32_t from = k == 0 ? 0 : p.key_ends[k - 1];
    all.push_back({p.key_rows[k], from, p.key_ends[k] - from});
  }
  const auto sealed_text = static_cast<uint32_t>(p.anchor_count == 0 ? 0 : p.key_ends[p.anchor_count - 1]);
  for (Added a : d.added) {
    if (a.row >= p.row_count) continue;  // no such row
    a.at |= 0x80000000u;  // in d.added_text
    all.push_back(a);
  }
  std::stable_sort(all.begin(), all.end(), [](const Added& a, const Added& b) { return a.row < b.row; });
  if (p.row_count == 0) {
    building_.reset();
    return;
  }
  SealedHead h;
  h.rows = static_cast<uint32_t>(p.row_count);
  h.spans = static_cast<uint32_t>(p.span_count);
  h.text = static_cast<uint32_t>(p.text.size());
  h.anchors = static_cast<uint32_t>(all.size());
  h.key_text = sealed_text + static_cast<uint32_t>(d.added_text.size());
  h.row_bytes = p.text.size() <= kNarrowText ? 2 : 4;
  char* b = cut_block(sealed_size(h));
  std::memcpy(b, &h, sizeof h);
  char* at = b + sizeof h;
  const auto put = [&at](const void* from, size_t bytes) {
    if (bytes > 0) std::memcpy(at, from, bytes);
    return std::exchange(at, at + bytes);
  };
  put(p.span_rows, 4 * p.span_count);
  put(p.spans, sizeof(LinkSpan) * p.span_count);
  auto* key_rows = reinterpret_cast<uint32_t*>(put(nullptr, 0));
  at += 4 * all.size();
  auto* key_ends = reinterpret_cast<uint32_t*>(put(nullptr, 0));
  at += 4 * all.size();
  for (size_t r = 0; r < p.row_count; ++r) {
    if (h.row_bytes == 2) {
      const auto v = static_cast<uint16_t>(p.row(r));
      std::memcpy(at + 2 * r, &v, 2);
    } else {
      const uint32_t v = p.row(r);
      std::memcpy(at + 4 * r, &v, 4);
    }
  }
  at += h.row_bytes * p.row_count;
  put(p.lead, p.row_count);
  auto* flags = reinterpret_cast<uint8_t*>(put(p.flags, p.row_count));
  put(p.text.data(), p.text.size());
  char* key_text = at;
  uint32_t end = 0;
  for (size_t k = 0; k < all.size(); ++k) {
    const Added& a = all[k];
    const char* from = (a.at & 0x80000000u) != 0 ? d.added_text.data() + (a.at & 0x7FFFFFFFu) : p.key_text + a.at;
    if (a.size > 0) std::memcpy(key_text + end, from, a.size);
    end += a.size;
    key_rows[k] = a.row;
    key_ends[k] = end;
    flags[a.row] |= kAnchored;
  }
  block_.reset(b);  // the block before, if any, let go after it was read
  building_.reset();
}

void PackedRows::unpack() {
  if (!block_) return;
  const Parts p = parts();
  Building& b = building();
  // The sealed anchors go back ahead of those added since.
  std::vector<Building::Added> added;
  std::string added_text;
  added.reserve(p.anchor_count + b.added.size());
  for (size_t k = 0; k < p.anchor_count; ++k) {
    const uint32_t from = k == 0 ? 0 : p.key_ends[k - 1];
    added.push_back({p.key_rows[k], from, p.key_ends[k] - from});
  }
  if (p.anchor_count > 0) added_text.assign(p.key_text, p.key_ends[p.anchor_count - 1]);
  for (Building::Added a : b.added) {
    a.at += static_cast<uint32_t>(added_text.size());
    added.push_back(a);
  }
  added_text += b.added_text;
  b.added = std::move(added);
  b.added_text = std::move(added_text);
  b.text.assign(p.text);
  b.lead.assign(p.lead, p.lead + p.row_count);
  b.flags.assign(p.flags, p.flags + p.row_count);
  for (uint8_t& f : b.flags) f &= static_cast<uint8_t>(~kAnchored);
  b.rows.resize(p.row_count);
  for (size_t r = 0; r < p.row_count; ++r) b.rows[r] = p.row(r);
  b.spans.assign(p.spans, p.spans + p.span_count);
  b.span_rows.assign(p.span_rows, p.span_rows + p.span_count);
  block_.reset();
}

void PackedRows::Unmap::operator()(char* block) const { free_block(block); }

RowView PackedRows::operator[](size_t row) const {
  const Parts p = parts();
  const uint32_t at = p.row(row);
  const uint32_t end = row + 1 == p.row_count ? static_cast<uint32_t>(p.text.size()) : p.row(row + 1);
  RowView v;
  v.text = p.text.substr(at, end - at);
  v.lead = p.lead[row];
  if (p.flags[row] & kLinked) {
    const auto [from, to] = std::equal_range(p.span_rows, p.span_rows + p.span_count, static_cast<uint32_t>(row));
    v.spans = std::span<const LinkSpan>(p.spans + (from - p.span_rows), static_cast<size_t>(to - from));
  }
  v.keep_with_next = (p.flags[row] & kKeepWithNext) != 0;
  if ((p.flags[row] & kAnchored) && p.anchor_count > 0) {
    const auto [from, to] = std::equal_range(p.key_rows, p.key_rows + p.anchor_count, static_cast<uint32_t>(row));
    v.anchors = AnchorKeys(p.key_text, p.key_ends, static_cast<size_t>(from - p.key_rows), static_cast<size_t>(to - from));
  }
  return v;
}

std::string_view TextBlocks::keep(std::string_view a, std::string_view b) {
  const size_t size = a.size() + b.size();
  if (size > room_) {
    constexpr size_t kBlock = size_t{1} << 14;
    const size_t block = std::max(size, kBlock);
    blocks_.push_back(std::make_unique<char[]>(block));
    free_ = blocks_.back().get();
    room_ = block;
  }
  char* at = free_;
  std::copy(a.begin(), a.end(), at);
  std::copy(b.begin(), b.end(), at + a.size());
  free_ += size;
  room_ -= size;
  return std::string_view(at, size);
}

int LinkStore::add(LinkTarget::Kind kind, std::string_view key, std::string_view origin, std::string_view shown) {
  if (origins_.empty() || origins_.back() != origin) origins_.push_back(text_.keep(origin));
  Record r;
  r.text = text_.keep(key, shown).data();
  r.key_size = static_cast<uint32_t>(key.size());
  r.shown_size = static_cast<uint32_t>(shown.size());
  r.origin = static_cast<uint32_t>(origins_.size() - 1);
  r.kind = kind;
  records_.push_back(r);
  return static_cast<int>(records_.size()) - 1;
}

LinkView LinkStore::operator[](size_t i) const {
  const Record& r = records_[i];
  return {r.kind, std::string_view(r.text, r.key_size), origins_[r.origin],
          std::string_view(r.text + r.key_size, r.shown_size)};
}

void NoteTexts::add(const std::vector<Line>& lines) {
  firsts_.push_back(static_cast<uint32_t>(ends_.size()));
  // One more than a window shows, to know that it has more.
  for (size_t r = 0; r < std::min(lines.size(), static_cast<size_t>(kNoteRows) + 1); ++r) {
    text_ += lines[r].text;
    ends_.push_back(static_cast<uint32_t>(text_.size()));
  }
}

int Book::add_note(std::vector<Line> lines) {
  notes.add(lines);
  return add_link({LinkTarget::Kind::kNote, std::to_string(notes.size() - 1), "", ""});
}

}  // namespace folio::import
