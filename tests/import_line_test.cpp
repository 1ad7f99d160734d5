// A row of imported text keeps its links as spans of columns: each
// operation that builds or cuts a row must leave every column with the
// link it had, and the spans in order, apart and never empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/book.h"
#include "import/reflow.h"

namespace folio {
namespace {

using import::Line;
using import::LinkSpan;

// The link of each column, as a string of digits ('.' for none).
std::string columns(const Line& l) {
  std::string out;
  for (size_t c = 0; c < l.text.size(); ++c) {
    const int k = l.link_at(c);
    out += k < 0 ? '.' : static_cast<char>('0' + k);
  }
  return out;
}

void expect_well_formed(const Line& l) {
  for (size_t i = 0; i < l.spans.size(); ++i) {
    EXPECT_LT(l.spans[i].from, l.spans[i].to) << i;
    EXPECT_LE(l.spans[i].to, l.text.size()) << i;
    EXPECT_GE(l.spans[i].link, 0) << i;
    if (i > 0) {
      EXPECT_LE(l.spans[i - 1].to, l.spans[i].from) << i;
    }
    // Touching spans of one link are one span.
    if (i > 0 && l.spans[i - 1].to == l.spans[i].from) {
      EXPECT_NE(l.spans[i - 1].link, l.spans[i].link) << i;
    }
  }
}

TEST(ImportLine, EachOperationKeepsEveryColumnsLink) {
  const auto built = [] {
    Line l;
    l.append("ab");
    l.append("cd", 1);
    l.append('e', 1);
    l.append("", 2);
    l.append("fg", 2);
    l.append(" ", -1);
    l.append("h", 1);
    return l;
  };
  const struct {
    const char* what;
    Line line;
    std::string text, links;
    size_t spans;
  } cases[] = {
      {"appended", built(), "abcdefg h", "..11122.1", 3},
      {"indented", [&] { Line l = built(); l.indent("   "); return l; }(), "   abcdefg h", ".....11122.1", 3},
      {"cut inside a span", [&] { Line l = built(); l.truncate(6); return l; }(), "abcdef", "..1112", 2},
      {"cut at a span's start", [&] { Line l = built(); l.truncate(5); return l; }(), "abcde", "..111", 1},
      {"cut past its end", [&] { Line l = built(); l.truncate(40); return l; }(), "abcdefg h", "..11122.1", 3},
      {"a piece across spans", [&] { Line l("x"); l.append_piece(built(), 3, 9); return l; }(), "xdefg h", ".1122.1", 3},
      {"pieces that touch merge", [&] {
         Line l;
         l.append_piece(built(), 2, 4);
         l.append_piece(built(), 4, 5);
         return l;
       }(), "cde", "111", 1},
      {"links cleared", [&] { Line l = built(); l.clear_links(); return l; }(), "abcdefg h", ".........", 0},
      {"from text", Line("plain"), "plain", ".....", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.line.text, c.text);
    EXPECT_EQ(columns(c.line), c.links);
    EXPECT_EQ(c.line.spans.size(), c.spans);
    expect_well_formed(c.line);
  }
}

// Filling: each row's text, the link of each of its columns, and whether
// it keeps with the next (a word's rows stay on one page).
TEST(ImportLine, ReflowFillsRowsAndKeepsTheLinksOfWords) {
  const struct {
    const char* what;
    std::vector<import::Run> runs;
    int width;
    std::vector<std::string> texts, links;
    std::vector<bool> kept;
  } cases[] = {
      {"blanks collapse, words fill", {{"  one two\tthree  ", -1}}, 9, {"one two", "three"}, {".......", "....."},
       {false, false}},
      {"a word that just fits", {{"ab cdefg", -1}}, 8, {"ab cdefg"}, {"........"}, {false}},
      {"no word, no row", {{" \t\n ", 3}}, 10, {}, {}, {}},
      {"a link over part of a word takes the word", {{"the ", -1}, {"Buffer", 3}, {"s and un", -1}, {"do", 2}},
       80, {"the Buffers and undo"}, {"....3333333.....2222"}, {false}},
      {"a blank between words of one link is in it", {{"a ", 1}, {"b", 1}, {" c", 2}}, 80, {"a b c"}, {"111.2"},
       {false}},
      {"a forced break, also after a blank or first", {{"\na\nb \n c d", -1}}, 80, {"a", "b", "c d"},
       {".", ".", "..."}, {false, false, false}},
      {"a glued blank does not break", {{"a\xFF" "b c", -1}}, 3, {"a b", "c"}, {"...", "."}, {false, false}},
      {"a long word goes on after a mark", {{"x abcdefghij", 5}}, 5, {"x", "abcd\x19", "efgh\x19", "ij"},
       {"5", "5555.", "5555.", "55"}, {false, true, true, false}},
      {"the narrowest row still takes a byte", {{"ab", -1}}, 1, {"a\x19", "b"}, {"..", "."}, {true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Line> rows = import::reflow(c.runs, c.width);
    std::vector<std::string> texts, links;
    std::vector<bool> kept;
    for (const Line& r : rows) {
      texts.push_back(r.text);
      links.push_back(columns(r));
      kept.push_back(r.keep_with_next);
      expect_well_formed(r);
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(links, c.links);
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(ImportLine, PlainTextIsTheWordsWithOneBlankBetween) {
  const struct {
    std::vector<import::Run> runs;
    std::string text;
  } cases[] = {
      {{{" a  b\n", -1}, {"c\xFF" "d", 2}, {"e", -1}}, "a b c de"},
      {{{"\t\n", 1}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(import::plain_text(c.runs), c.text) << c.text;
  }
}

// Packed rows read back as the lines they were made from: text, spans
// and heading marks each on their own row, and anchors added later, in any
// order of rows, on the row named after those it came with, even when
// sealed twice.
TEST(ImportLine, PackedRowsReadBackAsTheirLines) {
  std::vector<Line> lines(6);
  lines[0].append("Titre", 0);
  lines[0].keep_with_next = true;
  lines[0].anchors = {"a", "b"};
  lines[1].append("  ");
  lines[2].append("x ");
  lines[2].append("lien", 1);
  lines[2].append(" et ");
  lines[2].append("autre", 2);
  lines[3].anchors = {"c"};
  // Leading blanks, some of them in a link, and more than a byte counts.
  lines[4].append("  ");
  lines[4].append("  mot", 3);
  lines[5].append(std::string(300, ' ') + "loin");
  import::PackedRows packed;
  for (size_t r = 0; r + 1 < lines.size(); ++r) packed.push_back(lines[r]);
  packed.add_anchor(3, "d");
  packed.add_anchor(0, "e");
  packed.add_anchor(1, "f");
  packed.add_anchor(0, "g");
  packed.seal();
  // A row added once sealed; sealed again, the anchors added since come
  // after the sealed ones of their row.
  packed.push_back(lines.back());
  packed.add_anchor(3, "h");
  packed.add_anchor(0, "i");
  packed.seal();
  const std::vector<std::vector<std::string>> anchors = {{"a", "b", "e", "g", "i"}, {"f"}, {}, {"c", "d", "h"}, {}, {}};
  ASSERT_EQ(packed.size(), lines.size());
  for (size_t r = 0; r < lines.size(); ++r) {
    SCOPED_TRACE(r);
    const import::RowView row = packed[r];
    EXPECT_EQ(std::string(row.lead, ' ') + std::string(row.text), lines[r].text);
    EXPECT_EQ(row.size(), lines[r].text.size());
    EXPECT_EQ(std::vector<LinkSpan>(row.spans.begin(), row.spans.end()), lines[r].spans);
    std::vector<std::string> keys;
    for (size_t k = 0; k < row.anchors.size(); ++k) keys.emplace_back(row.anchors[k]);
    EXPECT_EQ(keys, anchors[r]);
    EXPECT_EQ(row.keep_with_next, lines[r].keep_with_next);
    EXPECT_EQ(row.blank(), r == 1 || r == 3);
  }
}

// Rows sealed into blocks read back whole whatever their size (a block of
// its own past a quarter of a mapped chunk, rows placed in four bytes past
// 64 KB of text), and after the rows are moved, as a book's sections are
// when the book grows.
TEST(ImportLine, PackedRowsSealedReadBackAtAnySize) {
  for (const size_t count : {size_t{1}, size_t{40}, size_t{3000}, size_t{6000}}) {
    SCOPED_TRACE(count);
    std::vector<import::PackedRows> all;
    for (int copy = 0; copy < 3; ++copy) {
      import::PackedRows packed;
      for (size_t r = 0; r < count; ++r) {
        Line l("  row " + std::to_string(r) + " of " + std::to_string(copy));
        if (r % 3 == 0) l.append(" link", static_cast<int>(r));
        packed.push_back(l);
        if (r % 5 == 0) packed.add_anchor(r, "k" + std::to_string(r));
      }
      packed.seal();
      all.push_back(std::move(packed));
    }
    all.erase(all.begin());  // freed while the others are read
    for (size_t copy = 0; copy < all.size(); ++copy) {
      ASSERT_EQ(all[copy].size(), count);
      for (size_t r = 0; r < count; ++r) {
        const import::RowView row = all[copy][r];
        std::string want = "  row " + std::to_string(r) + " of " + std::to_string(copy + 1);
        if (r % 3 == 0) want += " link";
        ASSERT_EQ(std::string(row.lead, ' ') + std::string(row.text), want) << r;
        ASSERT_EQ(row.spans.size(), r % 3 == 0 ? 1u : 0u) << r;
        if (r % 3 == 0) {
          EXPECT_EQ(row.spans[0].link, static_cast<int>(r));
        }
        ASSERT_EQ(row.anchors.size(), r % 5 == 0 ? 1u : 0u) << r;
        if (r % 5 == 0) {
          EXPECT_EQ(row.anchors[0], "k" + std::to_string(r));
        }
      }
    }
  }
}

// Links read back as they were added, however many and however long:
// texts that fill their block, a key longer than a block, empty fields,
// and an origin shared by neighbours that is kept once but read by each.
TEST(ImportLine, LinkStoreReadsBackEveryLinkAsAdded) {
  using import::LinkTarget;
  std::vector<LinkTarget> links;
  for (int i = 0; i < 3000; ++i) {
    links.push_back({i % 7 == 0 ? LinkTarget::Kind::kNote : LinkTarget::Kind::kAnchor,
                     "f1#node " + std::to_string(i), "manual.info:" + std::to_string(i / 10), "label " + std::to_string(i)});
  }
  links.push_back({LinkTarget::Kind::kAnchor, std::string(100000, 'k'), "manual.info:299", ""});
  links.push_back({LinkTarget::Kind::kAnchor, "", "", ""});
  links.push_back({LinkTarget::Kind::kAnchor, "x", "", "y"});
  import::LinkStore store;
  for (size_t i = 0; i < links.size(); ++i) ASSERT_EQ(store.add(links[i]), static_cast<int>(i));
  ASSERT_EQ(store.size(), links.size());
  for (size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(i);
    const import::LinkView v = store[i];
    EXPECT_EQ(v.kind, links[i].kind);
    EXPECT_EQ(v.key, links[i].key);
    EXPECT_EQ(v.origin, links[i].origin);
    EXPECT_EQ(v.shown, links[i].shown);
  }
}

}  // namespace
}  // namespace folio
