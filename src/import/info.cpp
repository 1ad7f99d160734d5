// Info manuals as makeinfo writes them: nodes after 0x1F bytes, each with a
// header line of its neighbours, menus and *note references in the text.
// The text is already filled, so its lines are kept as they are.
#include <sys/mman.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "host/text/cp437_text.h"
#include "import/characters.h"
#include "import/readers.h"
#include "import/reflow.h"

namespace folio::import {

namespace {

struct Node {
  std::string name, next, prev, up;  // code page 437, blanks collapsed
  std::string_view body;             // after the header line, UTF-8 with its markers
  int line = 0;                      // of the header in the text
  bool index = false;                // an index node: its menu's entries give lines
  std::string_view raw;              // the node's UTF-8 bytes after its 0x1F, in the manual's text
  int body_row = 0;                  // raw's line on which body begins
};

// An anchor of the tag table ("Ref: NAME\x7fPOS"): the node it lies in (the
// "Node:" entry before it) and how far into that node it is, in bytes.
struct Anchor {
  std::string name, node;  // UTF-8, blanks collapsed
  size_t offset = 0;
};

std::string collapse(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The value of "Field:" in a header line, up to the next comma.
std::string header_field(const std::string& header, const char* field) {
  const std::string f = std::string(field) + ":";
  size_t at = 0;
  while ((at = header.find(f, at)) != std::string::npos) {
    if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ',') break;
    at += f.size();
  }
  if (at == std::string::npos) return "";
  const size_t from = at + f.size();
  const size_t end = header.find(',', from);
  return collapse(header.substr(from, end == std::string::npos ? std::string::npos : end - from));
}

constexpr std::string_view kMarkerOpen("\0\b[", 3), kMarkerClose("\0\b]", 3);

// Calls piece(s) for each run of `body` between the markers that makeinfo
// puts between "\0\b[" and "\0\b]" for readers' use (an index's, an
// image's), in order; true when one marks an index.
template <typename Piece>
bool without_markers(std::string_view body, Piece piece) {
  bool index = false;
  size_t from = 0;
  for (size_t at = body.find(kMarkerOpen); at != std::string_view::npos; at = body.find(kMarkerOpen, from)) {
    const size_t close = body.find(kMarkerClose, at + 3);
    if (close == std::string_view::npos) break;
    piece(body.substr(from, at - from));
    index = index || body.compare(at + 3, 5, "index") == 0;
    from = close + 3;
    // A marker on a line of its own leaves no blank row.
    if ((at == 0 || body[at - 1] == '\n') && from < body.size() && body[from] == '\n') ++from;
  }
  piece(body.substr(from));
  return index;
}

// The nodes of a manual's UTF-8 text, converted to code page 437.
std::vector<Node> nodes_of(const std::string& text) {
  std::vector<Node> nodes;
  int line = 1;
  size_t pos = text.find('\x1f');
  for (size_t i = 0; i < pos && pos != std::string::npos; ++i) line += text[i] == '\n';
  while (pos != std::string::npos) {
    size_t end = text.find('\x1f', pos + 1);
    const std::string_view seg =
        std::string_view(text).substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
    const int seg_line = line;
    line += static_cast<int>(std::count(seg.begin(), seg.end(), '\n'));
    pos = end;
    size_t start = seg.find_first_not_of("\f\n");
    if (start == std::string::npos) continue;
    const size_t eol = seg.find('\n', start);
    const std::string header(seg.substr(start, eol == std::string::npos ? std::string::npos : eol - start));
    if (header.find("Node:") == std::string::npos) continue;  // tag tables, indirect lists
    Node n;
    n.name = to_cp437(header_field(header, "Node"));
    n.next = to_cp437(header_field(header, "Next"));
    n.prev = to_cp437(header_field(header, "Prev"));
    n.up = to_cp437(header_field(header, "Up"));
    if (eol != std::string::npos) {
      n.body = seg.substr(eol + 1);
      if (n.body.find(kMarkerOpen) != std::string_view::npos) n.index = without_markers(n.body, [](std::string_view) {});
    }
    n.body_row = static_cast<int>(std::count(seg.begin(), seg.begin() + static_cast<long>(start), '\n')) + 1;
    n.line = seg_line + n.body_row - 1;
    n.raw = seg;
    if (!n.name.empty()) nodes.push_back(std::move(n));
  }
  return nodes;
}

std::vector<Anchor> anchors_of(const std::string& text) {
  std::vector<Anchor> out;
  const size_t table = text.find("\x1f\nTag Table:\n");
  if (table == std::string::npos) return out;
  std::string node;
  size_t node_pos = 0;
  for (size_t at = table + 13; at < text.size() && text[at] != '\x1f';) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    const std::string line = text.substr(at, eol - at);
    at = eol + 1;
    const size_t del = line.find('\x7f');
    if (del == std::string::npos) continue;
    size_t pos = 0;
    for (size_t i = del + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
      pos = pos * 10 + static_cast<size_t>(line[i] - '0');
    }
    if (line.rfind("Node: ", 0) == 0) {
      node = collapse(line.substr(6, del - 6));
      node_pos = pos;
    } else if (line.rfind("Ref: ", 0) == 0 && !node.empty() && pos > node_pos) {
      out.push_back({collapse(line.substr(5, del - 5)), node, pos - node_pos - 1});
    }
  }
  return out;
}

// The colon that ends a menu entry's or a reference's label: one followed
// by a colon or a blank, since labels may hold others ("keyedit:adduid").
// Only colons before `end` count, so that each search stays within its
// line or label and a body of unlabelled entries is read once.
size_t label_end(const std::string& body, size_t from, size_t end) {
  end = std::min(end, body.size());
  for (size_t c = from; c < end; ++c) {
    if (body[c] != ':') continue;
    if (c + 1 >= body.size() || std::string_view(": \t\n").find(body[c + 1]) != std::string_view::npos) return c;
  }
  return std::string::npos;
}

// The first period or comma in body[from, end) (or tab, with `tab`), else
// npos.
size_t find_before(const std::string& body, bool tab, size_t from, size_t end) {
  end = std::min(end, body.size());
  for (size_t i = from; i < end; ++i) {
    const char c = body[i];
    if (c == '.' || c == ',' || (tab && c == '\t')) return i;
  }
  return std::string::npos;
}

bool is_underline(std::string_view line, size_t length) {
  if (line.size() < 2 || line.size() + 2 < length || line.size() > length + 2) return false;
  return line.find_first_not_of(line[0]) == std::string_view::npos &&
         std::string_view("*=-.").find(line[0]) != std::string_view::npos;
}

// A node's rows as they are read, end to end in buffers that serve every
// node in turn: a row's spans count from its start.
struct NodeRows {
  struct Row {
    uint32_t at = 0, size = 0, spans_at = 0;
    uint32_t spans : 31 = 0;
    uint32_t keep_with_next : 1 = false;
  };
  std::string text;
  std::vector<Row> rows;
  std::vector<LinkSpan> spans;

  void clear() {
    text.clear();
    rows.clear();
    spans.clear();
  }
  void new_row() {
    Row r;
    r.at = static_cast<uint32_t>(text.size());
    r.spans_at = static_cast<uint32_t>(spans.size());
    rows.push_back(r);
  }
  // Adds to the last row, as Line::append does.
  void append(std::string_view s, int link) {
    Row& r = rows.back();
    const uint32_t from = r.size;
    text += s;
    r.size += static_cast<uint32_t>(s.size());
    if (link < 0 || s.empty()) return;
    if (r.spans > 0 && spans.back().link == link && spans.back().to == from) {
      spans.back().to = r.size;
    } else {
      spans.push_back({from, r.size, link});
      ++r.spans;
    }
  }
  std::string_view text_of(size_t i) const { return std::string_view(text).substr(rows[i].at, rows[i].size); }
  bool blank(size_t i) const { return text_of(i).find_first_not_of(' ') == std::string_view::npos; }
  RowView view(size_t i) const {
    RowView v;
    v.text = text_of(i);
    v.spans = std::span<const LinkSpan>(spans.data() + rows[i].spans_at, rows[i].spans);
    v.keep_with_next = rows[i].keep_with_next;
    return v;
  }
  // Keeps the first `n` columns of row i, as Line::truncate does.
  void truncate(size_t i, uint32_t n) {
    Row& r = rows[i];
    if (n >= r.size) return;
    r.size = n;
    while (r.spans > 0 && spans[r.spans_at + r.spans - 1].from >= n) --r.spans;
    if (r.spans > 0 && spans[r.spans_at + r.spans - 1].to > n) spans[r.spans_at + r.spans - 1].to = n;
  }
};

// A row as a Line, `lead` blanks before it.
Line line_of(const RowView& row, size_t lead) {
  Line l(std::string(lead + row.lead, ' '));
  l.append(row.text);
  l.keep_with_next = row.keep_with_next;
  for (LinkSpan span : row.spans) {
    span.from += static_cast<uint32_t>(lead);
    span.to += static_cast<uint32_t>(lead);
    l.spans.push_back(span);
  }
  return l;
}

// The title page's paragraph: the first one after the title (and its
// underline), without its indent.
std::vector<Line> intro_of(const PackedRows& rows) {
  std::vector<Line> intro;
  size_t k = rows.size() >= 2 && rows[1].keep_with_next ? 2 : 0;
  while (k < rows.size() && rows[k].blank()) ++k;
  for (; k < rows.size() && !rows[k].blank(); ++k) {
    const Line row = line_of(rows[k], 0);
    Line l;
    l.append_piece(row, std::min(row.text.find_first_not_of(' '), row.text.size()), row.text.size());
    l.keep_with_next = row.keep_with_next;
    intro.push_back(std::move(l));
  }
  return intro;
}

// Gives the whole pages of `text` before byte `to` back to the system;
// they read as zeros after.
void let_go_before(std::string& text, size_t to) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(text.data());
  const uintptr_t from = (start + page - 1) / page * page, end = (start + to) / page * page;
  if (end > from) ::madvise(reinterpret_cast<void*>(from), end - from, MADV_DONTNEED);
}

class InfoReader {
 public:
  InfoReader(FileInput& in, const std::map<std::string, std::string>& files, Book& book,
             std::vector<std::string>& warnings)
      : in_(in), files_(files), book_(book), warnings_(warnings) {
    manual_ = in.path.substr(in.path.find_last_of('/') + 1);
    manual_ = manual_.substr(0, manual_.find('.'));
  }
  void read();

 private:
  std::string key_of(const std::string& node) const;
  // `line` > 0: the link leads to that line of the node (an index entry's).
  int link_to(const std::string& node, const Node& from, const std::string& shown, int line = 0);
  std::string other_manual(const std::string& node) const;
  // `first_row` gets the input's line of the first row.
  // Into rows_.
  void lines_of(const Node& n, int& first_row);
  // The walk over a body that lines_of makes: with kRows, its rows into
  // rows_ and its links into the book; without, only the lines that its
  // index entries lead to, into index_lines_, the book untouched.
  template <bool kRows>
  void walk(const Node& n, const std::string& body);
  // What follows a node's rows once they are read: margin, wrapping, the
  // title page's paragraph; then packed into `s` with `anchors` (row, key).
  void lay_out(Section& s, std::vector<std::pair<uint32_t, std::string>>& anchors, const Node& n, int first_row,
               bool first);
  // Into raw_anchors_, before the node's text is let go.
  void find_anchors(const Node& n, const std::multimap<std::string, Anchor>& anchors);
  void read_preamble(const std::string& first);
  void read_as_one_page();

  FileInput& in_;
  const std::map<std::string, std::string>& files_;
  Book& book_;
  std::vector<std::string>& warnings_;
  std::string manual_;
  // The lines that the index entries lead to, by their node's key, in the
  // order of the entries: found before any node is laid out, so that a
  // node is sealed once with every anchor that leads into it.
  std::unordered_map<std::string, std::vector<int>> index_lines_;
  NodeRows rows_;                           // the node being read
  std::vector<std::pair<int, std::string>> raw_anchors_;  // its anchors: their lines of its raw text, keys
  const Node* origin_node_ = nullptr;       // the node whose links' origin is origin_
  std::string origin_;
};

// A node's key: "(manual)Node" resolves in the manual named, when it was
// imported together with this one.
std::string InfoReader::key_of(const std::string& node) const {
  if (node.empty()) return "";
  std::string file_key = in_.key, name = node;
  if (!name.empty() && name[0] == '(') {
    const size_t close = name.find(')');
    if (close == std::string::npos) return "";
    const std::string manual = name.substr(1, close - 1);
    name = collapse(name.substr(close + 1));
    if (manual != manual_) {
      const auto it = files_.find(manual);
      if (it == files_.end()) return "";
      file_key = it->second;
    }
    if (name.empty()) name = "Top";
  }
  return file_key + "#" + name;
}

int InfoReader::link_to(const std::string& node, const Node& from, const std::string& shown, int line) {
  std::string key = key_of(node);
  if (key.empty()) return -1;
  if (line > 0) key += kLineMark + std::to_string(line);
  if (origin_node_ != &from) {
    origin_node_ = &from;
    origin_ = in_.path + ":" + std::to_string(from.line);
  }
  return book_.links.add(LinkTarget::Kind::kAnchor, key, origin_, cp437_to_utf8(shown));
}

// The manual that "(manual)node" names, when it is neither this one nor
// imported with it; else "".
std::string InfoReader::other_manual(const std::string& node) const {
  if (node.empty() || node[0] != '(') return "";
  const size_t close = node.find(')');
  if (close == std::string::npos) return "";
  const std::string manual = node.substr(1, close - 1);
  return manual == manual_ || files_.count(manual) ? "" : manual;
}

// Tabs as blanks to the next multiple of 8.
std::string expand_tabs(std::string text) {
  if (text.find('\t') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0, col = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t') {
      const size_t w = 8 - col % 8;
      out.append(w, ' ');
      col += w;
    } else {
      out += c;
      col = c == '\n' ? 0 : col + 1;
    }
  }
  return out;
}

// A menu entry or a reference found in a node's body: the label shown, the
// node it leads to, and where the text goes on after it.
struct Cited {
  std::string label;
  std::string node;
  size_t after = 0;
  std::string gap;  // a reference's blanks between "*note" and its label
};

// A menu entry at body[i], the start of a line: "* NODE::" or
// "* LABEL: NODE."; without `label`, a LABEL is not kept.
std::optional<Cited> menu_entry(const std::string& body, size_t i, bool label = true) {
  if (body.compare(i, 2, "* ") != 0 || body.compare(i, 7, "* Menu:") == 0) return std::nullopt;
  const size_t eol = std::min(body.find('\n', i), body.size());
  const size_t colon = label_end(body, i + 2, eol);
  if (colon == std::string::npos) return std::nullopt;
  Cited c;
  c.after = colon + 1;
  if (c.after < eol && body[c.after] == ':') {
    c.label = body.substr(i + 2, colon - i - 2);
    c.node = c.label;
    ++c.after;
    return c;
  }
  if (label) c.label = body.substr(i + 2, colon - i - 2);
  size_t from = body.find_first_not_of(' ', c.after);
  if (from == std::string::npos || from > eol) from = eol;
  size_t stop = find_before(body, true, from, eol);
  // A node name may hold dots ("Top.foo"): the name ends at one followed
  // by a blank or the line's end.
  while (stop != std::string::npos && body[stop] == '.' && stop + 1 < eol && body[stop + 1] != ' ') {
    stop = find_before(body, true, stop + 1, eol);
  }
  if (stop == std::string::npos) stop = eol;
  c.node = collapse(std::string_view(body).substr(from, stop - std::min(stop, from)));
  c.after = stop < eol ? stop + 1 : eol;
  return c;
}

constexpr size_t kLongestLabel = 200;

// A reference at body[i]: "*note NODE::" or "*note LABEL: NODE.".
std::optional<Cited> reference(const std::string& body, size_t i) {
  if (body[i] != '*' || i + 5 >= body.size() || (body[i + 1] != 'n' && body[i + 1] != 'N') ||
      body.compare(i + 2, 3, "ote") != 0 || (body[i + 5] != ' ' && body[i + 5] != '\n')) {
    return std::nullopt;
  }
  const size_t p = body.find_first_not_of(" \n", i + 5);
  // Labels are short: longer is text that happens to begin "*note".
  const size_t colon = p == std::string::npos ? p : label_end(body, p, p + kLongestLabel);
  if (colon == std::string::npos) return std::nullopt;
  Cited c;
  c.label = body.substr(p, colon - p);
  c.gap = body.substr(i + 5, p - i - 5);
  if (colon + 1 < body.size() && body[colon + 1] == ':') {
    c.node = collapse(c.label);
    c.after = colon + 2;
    return c;
  }
  const size_t most = colon + 1 + kLongestLabel;
  size_t stop = find_before(body, false, colon + 1, most);
  while (stop != std::string::npos && body[stop] == '.' && stop + 1 < body.size() && body[stop + 1] != ' ' &&
         body[stop + 1] != '\n' && body[stop + 1] != ')') {
    stop = find_before(body, false, stop + 1, most);
  }
  if (stop == std::string::npos) stop = colon + 1;
  c.node = collapse(std::string_view(body).substr(colon + 1, stop - colon - 1));
  c.after = stop;  // the period or comma stays, as punctuation
  return c;
}

// Without blank lines at either end, or blanks at the ends of lines;
// returns how many lines went from the front.
size_t trim(std::vector<Line>& lines) {
  size_t front = 0;
  while (front < lines.size() && lines[front].blank()) ++front;
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(front));
  while (!lines.empty() && lines.back().blank()) lines.pop_back();
  for (Line& l : lines) {
    size_t keep = l.text.size();
    while (keep > 0 && l.text[keep - 1] == ' ') --keep;
    l.truncate(keep);
  }
  return front;
}

// "(line N)" after an index entry, maybe on a line of its own: N, and
// where the text goes on after it; 0 when there is none.
int entry_line(const std::string& body, size_t& at) {
  size_t i = at;
  while (i < body.size() && body[i] == ' ') ++i;
  if (i < body.size() && body[i] == '\n') ++i;
  while (i < body.size() && body[i] == ' ') ++i;
  if (body.compare(i, 5, "(line") != 0) return 0;
  i += 5;
  while (i < body.size() && body[i] == ' ') ++i;
  int n = 0;
  for (; i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])) && n < 1000000; ++i) {
    n = n * 10 + (body[i] - '0');
  }
  if (i >= body.size() || body[i] != ')' || n == 0) return 0;
  at = i + 1;
  return n;
}

// A node's body in code page 437, without the markers: converted piece by
// piece between them, without a copy of the body; where a piece ends
// inside a character, which the next one would end, the pieces are joined
// first. Tabs are left as they are.
std::string cp437_body(const Node& n) {
  std::string text;
  text.reserve(n.body.size());
  bool cut = false;
  without_markers(n.body, [&](std::string_view piece) {
    if (!cut) append_cp437(piece, text);
    if (piece.data() + piece.size() != n.body.data() + n.body.size() && !piece.empty() &&
        static_cast<unsigned char>(piece.back()) >= 0x80) {
      cut = true;
    }
  });
  if (cut) {
    std::string joined;
    without_markers(n.body, [&](std::string_view piece) { joined += piece; });
    text = to_cp437(joined);
  }
  return text;
}

// The rows of the body: menu entries and references with links on their
// labels; every other character stays where it was.
void InfoReader::lines_of(const Node& n, int& first_row) {
  std::string text = cp437_body(n);
  // The text up to this node's end is read for good (the tables before
  // the nodes were read first, the nodes come in the text's order, and
  // their anchors' lines are found before).
  let_go_before(in_.text, static_cast<size_t>(n.raw.data() + n.raw.size() - in_.text.data()));
  const std::string body = expand_tabs(std::move(text));
  NodeRows& rows = rows_;
  rows.clear();
  rows.new_row();
  walk<true>(n, body);
  // Without blank rows at either end, or blanks at the ends of rows.
  size_t front = 0;
  while (front < rows.rows.size() && rows.blank(front)) ++front;
  rows.rows.erase(rows.rows.begin(), rows.rows.begin() + static_cast<long>(front));
  while (!rows.rows.empty() && rows.blank(rows.rows.size() - 1)) rows.rows.pop_back();
  for (size_t r = 0; r < rows.rows.size(); ++r) {
    const std::string_view t = rows.text_of(r);
    size_t keep = t.size();
    while (keep > 0 && t[keep - 1] == ' ') --keep;
    rows.truncate(r, static_cast<uint32_t>(keep));
  }
  first_row = n.line + 1 + static_cast<int>(front);
}

template <bool kRows>
void InfoReader::walk(const Node& n, const std::string& body) {
  NodeRows& rows = rows_;
  const auto put = [&](std::string_view s, int link) {
    if constexpr (kRows) {
      for (size_t at = 0;;) {
        const size_t eol = s.find('\n', at);
        rows.append(s.substr(at, eol == std::string_view::npos ? eol : eol - at), link);
        if (eol == std::string_view::npos) break;
        rows.new_row();
        at = eol + 1;
      }
    }
  };
  bool in_menu = false;
  size_t i = 0;
  while (i < body.size()) {
    const bool line_start = i == 0 || body[i - 1] == '\n';
    if (line_start && body.compare(i, 7, "* Menu:") == 0) {
      // Its entries become bullets; the line that opens them says only "Menu:".
      in_menu = true;
      put("Menu:", -1);
      i += 7;
    } else if (const auto entry = line_start && in_menu ? menu_entry(body, i, kRows) : std::nullopt) {
      const size_t colon = i + 2 + entry->label.size();
      size_t after = entry->after;
      const int line = n.index ? entry_line(body, after) : 0;
      if constexpr (kRows) {
        put("\x07 ", -1);
        if (line > 0) {
          // As the index's readers show it: "entry: Node.", one row each.
          put(entry->label, link_to(entry->node, n, entry->label, line));
          put(": " + entry->node + ".", -1);
        } else if (body[colon + 1] == ':') {
          put(entry->label, link_to(entry->node, n, entry->label));
          put("  ", -1);  // the description keeps its column
        } else {
          put(entry->label, link_to(entry->node, n, entry->label));
          put(std::string_view(body).substr(colon, entry->after - colon), -1);
        }
      } else if (line > 0) {
        // The line that the entry's link will lead to, where it leads anywhere.
        if (std::string key = key_of(entry->node); !key.empty()) index_lines_[std::move(key)].push_back(line);
      }
      i = after;
    } else if (const auto ref = reference(body, i)) {
      const size_t label_at = i + 5 + ref->gap.size();
      if constexpr (kRows) {
        put(body[i + 1] == 'N' ? "See" : "see", -1);
        put(ref->gap, -1);
        const int link = link_to(ref->node, n, collapse(ref->label));
        const std::string elsewhere = link < 0 ? other_manual(ref->node) : "";
        if (elsewhere.empty()) {
          put(ref->label, link);
        } else {
          // A manual not imported with this one: the text names it.
          const std::string node = collapse(ref->node.substr(ref->node.find(')') + 1));
          std::string label = ref->label;
          if (collapse(label) == collapse(ref->node)) label = node;
          put(label, -1);
          const bool same = node.empty() || node == "Top" || collapse(label) == node;
          put(same ? " in the " + elsewhere + " manual" : " (" + node + " in the " + elsewhere + " manual)", -1);
        }
      }
      i = ref->after;
      // A node name that went over lines leaves its line ends, so that the
      // text keeps its rows.
      const auto label_end = body.begin() + static_cast<long>(label_at + ref->label.size());
      const size_t breaks = static_cast<size_t>(std::count(label_end, body.begin() + static_cast<long>(i), '\n'));
      if (breaks > 0) {
        if (i < body.size() && (body[i] == '.' || body[i] == ',')) {
          put(std::string_view(body).substr(i, 1), -1);
          ++i;
        }
        if constexpr (kRows) {
          const size_t last = body.rfind('\n', i - 1);
          const size_t indent = std::min(body.find_first_not_of(' ', last + 1), i) - last - 1;
          put(std::string(breaks, '\n') + std::string(indent, ' '), -1);
        }
        while (i < body.size() && body[i] == ' ') ++i;
      }
    } else {
      // Plain text up to where an entry or a reference may begin.
      size_t next = i + 1;
      while (next < body.size() && body[next] != '*' && body[next] != '\n') ++next;
      if (next < body.size() && body[next] == '\n') ++next;
      put(std::string_view(body).substr(i, next - i), -1);
      i = next;
    }
  }
}

void InfoReader::read() {
  const std::vector<Node> nodes = nodes_of(in_.text);
  // Anchors by the node that holds them.
  std::multimap<std::string, Anchor> anchors;
  for (Anchor& a : anchors_of(in_.text)) {
    const std::string node = to_cp437(a.node);
    anchors.emplace(node, std::move(a));
  }
  std::map<std::string, int> depth;
  for (const Node& n : nodes) {
    const auto it = depth.find(key_of(n.up));
    depth[key_of(n.name)] = it == depth.end() ? 1 : std::min(it->second + 1, 8);
  }
  // The lines that index entries lead to, before any node is laid out:
  // most indexes come last, after the nodes that they lead into.
  for (const Node& n : nodes) {
    if (n.index) walk<false>(n, expand_tabs(cp437_body(n)));
  }
  const bool first_file = book_.sections.empty();
  if (!nodes.empty()) read_preamble(key_of(nodes.front().name));
  std::set<std::string, std::less<>> named;  // the node keys that name a section: the first node of each
  book_.sections.reserve(book_.sections.size() + nodes.size());
  std::vector<std::pair<uint32_t, std::string>> node_anchors;  // a node's rows' anchors, in order
  for (const Node& n : nodes) {
    Section s;
    const std::string node_key = key_of(n.name);
    s.level = depth[node_key];
    int first_row = 0;
    find_anchors(n, anchors);
    lines_of(n, first_row);
    NodeRows& rows = rows_;
    std::string title = n.name;
    if (rows.rows.size() >= 2 && is_underline(rows.text_of(1), rows.rows[0].size)) {
      title = collapse(rows.text_of(0));
      rows.rows[0].keep_with_next = rows.rows[1].keep_with_next = true;
    }
    s.name(title, node_key, in_.path + ":" + std::to_string(n.line), key_of(n.next), key_of(n.prev), key_of(n.up));
    if (rows.rows.empty()) rows.new_row();
    node_anchors.clear();
    node_anchors.emplace_back(0, node_key);
    // The rows of the raw node before the first row: up to its header, and
    // the blank lines trimmed after it.
    const int skipped = n.body_row + first_row - n.line - 1;
    const int last_row = static_cast<int>(rows.rows.size()) - 1;
    for (auto& [line, key] : raw_anchors_) {
      node_anchors.emplace_back(static_cast<uint32_t>(std::clamp(line - skipped, 0, last_row)), std::move(key));
    }
    if (&n == &nodes.front()) node_anchors.emplace_back(0, in_.key + "#");
    book_.headings.emplace_back(s.level, title, node_key);
    if (named.insert(node_key).second) {
      if (const auto it = index_lines_.find(node_key); it != index_lines_.end()) {
        // "(line N)" counts from the line of the node's 0x1F.
        for (const int line : it->second) {
          node_anchors.emplace_back(static_cast<uint32_t>(std::clamp(line - 1 - skipped, 0, last_row)),
                                    node_key + kLineMark + std::to_string(line));
        }
        index_lines_.erase(it);
      }
    }
    lay_out(s, node_anchors, n, first_row, first_file && &n == &nodes.front());
    if (rows_.text.capacity() >= (size_t{1} << 16)) {
      // A node larger than most (an index): its room goes back to the
      // system before its rows are sealed beside it, rather than held to
      // the end of the reading.
      rows_ = NodeRows();
#ifdef __GLIBC__
      malloc_trim(0);
#endif
    }
    // Sealed now, with every anchor, so that the room its rows took while
    // laid out is taken by the next node's, and sealed once.
    s.packed.seal();
    book_.sections.push_back(std::move(s));
  }
  rows_ = NodeRows();  // the largest node's room
  if (nodes.empty()) read_as_one_page();
  book_.explicit_navigation = true;
}

void InfoReader::lay_out(Section& s, std::vector<std::pair<uint32_t, std::string>>& anchors, const Node& n,
                         int first_row, bool first) {
  const NodeRows& rows = rows_;
  const size_t count = rows.rows.size();
  int widest = 0, first_wide = -1;
  for (size_t r = 0; r < count; ++r) {
    const int w = static_cast<int>(rows.rows[r].size);
    widest = std::max(widest, w);
    if (w > kScreenWidth && first_wide < 0) first_wide = static_cast<int>(r);
  }
  const size_t margin = static_cast<size_t>(std::clamp(kScreenWidth - 3 - widest, 0, kMargin));
  // The lines wider than the screen, wrapped, by their index; then every
  // row packed after the margin, room made for them once.
  std::vector<std::pair<size_t, std::vector<Line>>> wide;
  size_t out_rows = 0, text = 0, spans = 0;
  for (size_t r = 0; r < count; ++r) {
    const NodeRows::Row& row = rows.rows[r];
    if (row.size + margin <= static_cast<size_t>(kScreenWidth)) {
      // Packed without its leading blanks, which are counted.
      ++out_rows, text += row.size - std::min<size_t>(rows.text_of(r).find_first_not_of(' '), row.size), spans += row.spans;
      continue;
    }
    wide.emplace_back(r, wrap_line(line_of(rows.view(r), margin), kScreenWidth));
    for (const Line& l : wide.back().second) {
      ++out_rows, text += l.text.size() - std::min(l.text.find_first_not_of(' '), l.text.size()), spans += l.spans.size();
    }
  }
  const int wrapped = static_cast<int>(wide.size());
  if (wrapped > 0) {
    warnings_.push_back(in_.path + ":" + std::to_string(first_row + first_wide) + ": warning: " +
                        (wrapped == 1 ? "this line" : "this line and " + std::to_string(wrapped - 1) + " more") +
                        " of node '" + cp437_to_utf8(n.name) + "' " + (wrapped == 1 ? "is" : "are") +
                        " wider than 80 columns; it goes on in the next row after \xE2\x86\x93");
  }
  s.packed.reserve(out_rows, text, spans);
  std::vector<uint32_t> packed_at;  // each row's first packed row, for its anchors
  packed_at.reserve(count);
  for (size_t r = 0, w = 0; r < count; ++r) {
    packed_at.push_back(static_cast<uint32_t>(s.packed.size()));
    if (w < wide.size() && wide[w].first == r) {
      for (const Line& l : wide[w++].second) s.packed.push_back(l);
    } else {
      s.packed.push_back(rows.view(r), margin);
    }
  }
  for (auto& [row, key] : anchors) s.packed.add_anchor(packed_at[row], key);
  if (first) {
    // Reading begins at the first node; the text before it is a section
    // of its own, ahead of it in the contents.
    book_.start = s.key();
    book_.title = s.title();
    for (Line& l : intro_of(s.packed)) book_.intro.push_back(std::move(l));
  }
}

// The anchors of node `n` and the lines of its raw text that hold them.
void InfoReader::find_anchors(const Node& n, const std::multimap<std::string, Anchor>& anchors) {
  raw_anchors_.clear();
  const auto [from, to] = anchors.equal_range(n.name);
  if (from == to) return;
  std::vector<size_t> line_ends;  // of raw, to find an anchor's line without counting again
  for (size_t at = n.raw.find('\n'); at != std::string::npos; at = n.raw.find('\n', at + 1)) line_ends.push_back(at);
  for (auto it = from; it != to; ++it) {
    const Anchor& a = it->second;
    const size_t upto = std::min(a.offset, n.raw.size());
    raw_anchors_.emplace_back(
        static_cast<int>(std::lower_bound(line_ends.begin(), line_ends.end(), upto) - line_ends.begin()),
        key_of(to_cp437(a.name)));
  }
}

// What a manual says before its first node (whence it was made, its
// copying terms, its entry in the directory): a section before its first
// node, `first`.
void InfoReader::read_preamble(const std::string& first) {
  const std::string text = to_cp437(in_.text.substr(0, in_.text.find('\x1f')));
  if (text.find_first_not_of(" \t\n\f") == std::string::npos) return;
  Section s;
  s.name(to_cp437_line(in_.path.substr(in_.path.find_last_of('/') + 1)), in_.key + "#" + kLineMark + "preamble",
         in_.path + ":1", first);
  int wrapped = 0, first_wide = -1;
  s.lines = keep_lines(text, kScreenWidth - kMargin, wrapped, first_wide);
  trim(s.lines);
  for (Line& l : s.lines) l.indent(std::string(kMargin, ' '));
  s.lines[0].anchors.emplace_back(s.key());
  book_.headings.emplace_back(1, s.title(), s.key());
  book_.sections.push_back(std::move(s));
}

// A file without nodes: its text as it is, one run of pages.
void InfoReader::read_as_one_page() {
  warnings_.push_back(in_.path + ": warning: no Info node found; the text is imported as one page run");
  Section s;
  s.name(to_cp437_line(manual_), in_.key + "#", in_.path + ":1");
  int wrapped = 0, first_wide = -1;
  s.lines = keep_lines(to_cp437(in_.text), kScreenWidth, wrapped, first_wide);
  if (s.lines.empty()) s.lines.emplace_back("");
  s.lines[0].anchors.emplace_back(s.key());
  book_.headings.emplace_back(1, s.title(), s.key());
  if (book_.title.empty()) book_.title = s.title();
  book_.sections.push_back(std::move(s));
}

}  // namespace

void read_info(FileInput& in, const std::map<std::string, std::string>& files, Book& book,
               std::vector<std::string>& warnings) {
  InfoReader reader(in, files, book, warnings);
  reader.read();
}

}  // namespace folio::import
