// folio import: Markdown and Info fixtures, each imported, built and then
// driven through `folio play` as a reader would: the contents lead to the
// headings, notes open in windows, long sections turn as page runs, and no
// word of the input is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "compiler/check.h"
#include "compiler/commands.h"
#include "compiler/source_parse.h"
#include "console/screen.h"
#include "doc/image_format.h"
#include "host/files/files.h"
#include "import/characters.h"
#include "import/import.h"
#include "import/reflow.h"
#include "support/command.h"
#include "support/folio_play.h"
#include "support/scratch.h"

namespace folio {
namespace {

using namespace format;

struct Fixture {
  const char* name;  // also the file's name
  std::string text;
  std::vector<std::string> headings;  // contents entries to follow
  // A note: the heading whose page holds its button, and a piece of its text.
  std::string note_heading, note_text;
  // A section that takes several pages: its heading and its page count.
  std::string run_heading;
  int run_pages = 0;
  // Markup whose words the document does not show as text (addresses,
  // node names behind labels), as a regular expression.
  std::string hidden = "$^";
};

// Paragraphs of three lines, filled at 66 columns as Info text is when
// `filled`, else each on one line as Markdown may be.
std::string long_paragraphs(int n, bool filled = false) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    const std::string p = "Paragraph " + std::to_string(i) +
                          " says enough words to take several lines of the page, so that a few of them fill one"
                          " page and the section runs over to the next ones, three lines each.";
    if (!filled) {
      s += p + "\n\n";
      continue;
    }
    size_t col = 0;
    for (size_t at = 0; at < p.size();) {
      size_t end = p.find(' ', at);
      if (end == std::string::npos) end = p.size();
      if (col > 0 && col + end - at > 65) {
        s += "\n";
        col = 0;
      } else if (col > 0) {
        s += " ";
        ++col;
      }
      s += p.substr(at, end - at);
      col += end - at;
      at = end + 1;
    }
    s += "\n\n";
  }
  return s;
}

const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> f = {
      {"guide.md",
       "# Guide\n\nThe first paragraph, with “quotes” — a dash… and œuvre.\n\n"
       "## Getting started\n\nSee [the end](#the-end) and a note[^n]. An [address](https://example.org/x).\n\n"
       "- one item\n- [x] a task done\n- an item long enough to wrap onto a second line under its own hanging"
       " indent, as lists do\n\n> quoted words\n\n```\nkept   as   it is\n```\n\n"
       "| Name | Value |\n|------|------:|\n| a | 1 |\n\n### Details\n\nSmall print.\n\n"
       "## The end\n\nLast ~~words~~.\n\n[^n]: The note's own text.\n",
       {"Getting started", "Details", "The end"},
       "Getting started",
       "The note's own text.",
       "",
       0,
       R"(\]\([^)]*\)|\[\^n\]:?)"},
      {"long.md", "# Long\n\n## Chapter\n\n" + long_paragraphs(14) + "## After\n\nThe end.\n",
       {"Chapter", "After"}, "", "", "Chapter", 3},
      {"manual.info",
       "This is manual.info, produced by hand.\n\n\x1f\n"
       "File: manual.info,  Node: Top,  Next: First,  Up: (dir)\n\nThe Manual\n**********\n\n"
       "This manual tells of two nodes.\n\n* Menu:\n\n* First::       The first node.\n"
       "* Other: Second.   The second one.\n\n\x1f\n"
       "File: manual.info,  Node: First,  Next: Second,  Prev: Top,  Up: Top\n\n1 First\n=======\n\n"
       "The first node points at *note Second:: and at *note the other\nnode: Second.\n\n\x1f\n"
       "File: manual.info,  Node: Second,  Prev: First,  Up: Top\n\n2 Second\n========\n\n" +
           long_paragraphs(12, true) + "\x1f\nTag Table:\nNode: Top\x7f" "40\n\x1f\nEnd Tag Table\n",
       {"1 First", "2 Second"},
       "",
       "",
       "2 Second",
       3,
       R"(This is manual.info, produced by hand.|File: [^\n]*|\* Menu:|\*[Nn]ote|: Second\.|::|Tag Table:[^]*)"},
  };
  return f;
}

struct Imported {
  std::string dir, input, source_path, image_path;
  Model model;
};

Imported import_fixture(const Fixture& f) {
  Imported r;
  r.dir = test::fresh_dir("import");
  r.input = r.dir + "/" + f.name;
  std::ofstream(r.input, std::ios::binary) << f.text;
  std::string source, error;
  std::vector<std::string> warnings;
  EXPECT_EQ(import::import_files({r.input}, source, warnings, error), import::ImportStatus::kDone) << error;
  r.source_path = r.dir + "/source.txt";
  std::ofstream(r.source_path, std::ios::binary) << source;
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  EXPECT_TRUE(build_source(source, image, errors, &r.model)) << (errors.empty() ? "" : errors[0].message);
  r.image_path = r.dir + "/doc.fol";
  std::ofstream(r.image_path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                      static_cast<std::streamsize>(image.size()));
  return r;
}

test::PlayOutput play(const std::string& path, const std::string& keys) {
  test::PlayOutput out;
  const test::CommandResult r = test::run_folio("play --keys '" + keys + "' '" + path + "'");
  out.status = r.status;
  out.json = r.out;
  return out;
}

std::string screen(const std::string& path, const std::string& keys) {
  return test::run_folio("play --text --keys '" + keys + "' '" + path + "'").out;
}

std::string click(uint16_t offset) {
  const std::string at = std::to_string(offset / kRowBytes) + "," + std::to_string(offset % kRowBytes / 2);
  return " click@" + at + " click@" + at;  // the first click selects, the second presses
}

// The text of a page's row, as code page 437.
std::string row_of(const ModelPage& p, int row) {
  size_t start = 0;
  for (int i = 0; i < row && start != std::string::npos; ++i) {
    start = p.text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  return std::string(p.text.substr(start, p.text.find_first_of("\r\n", start) - start));
}

// The contents button whose text is the heading.
const ModelButton* contents_button(const Model& m, const std::string& heading, size_t& page) {
  const std::string want = import::to_cp437(heading);
  for (page = m.summary_page; page <= m.pages.size(); ++page) {
    const ModelPage& p = m.pages[page - 1];
    for (const ModelButton& b : p.buttons) {
      const std::string row = row_of(p, b.record.screen_offset / kRowBytes);
      if (row.compare(b.record.screen_offset % kRowBytes / 2, b.record.width, want) == 0 &&
          static_cast<size_t>(b.record.width) == want.size()) {
        return &b;
      }
    }
    if (!(p.block.scroll_flags & kScrollNext)) break;
  }
  return nullptr;
}

// Keys from the start page to the page of a heading, through the contents.
std::string to_heading(const Model& m, const std::string& heading, uint16_t* target = nullptr) {
  size_t page = 0;
  const ModelButton* b = contents_button(m, heading, page);
  if (b == nullptr) {
    ADD_FAILURE() << "no contents button for " << heading;
    return "";
  }
  if (target != nullptr) *target = b->record.action_arg;
  std::string keys = "F2";
  for (size_t p = m.summary_page; p < page; ++p) keys += " PgDn";
  return keys + click(b->record.screen_offset);
}

TEST(Import, EveryFixtureChecksCleanAndBuildsDirectly) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    const Imported r = import_fixture(f);
    const test::CommandResult check = test::run_folio("check " + r.source_path);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("0 errors, 0 warnings"), std::string::npos) << check.out << check.err;
    // folio build --strict takes the file itself and gives the same image.
    const std::string direct = r.dir + "/direct.fol";
    ASSERT_EQ(test::run_folio("build --strict " + r.input + " -o " + direct).status, 0);
    std::string a, b, error;
    ASSERT_TRUE(read_whole_file(direct, a, error));
    ASSERT_TRUE(read_whole_file(r.image_path, b, error));
    EXPECT_TRUE(a == b);
  }
}

TEST(Import, ContentsButtonsLeadToTheirHeadingsPage) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    const Imported r = import_fixture(f);
    for (const std::string& h : f.headings) {
      SCOPED_TRACE(h);
      uint16_t target = 0;
      const std::string keys = to_heading(r.model, h, &target);
      EXPECT_EQ(play(r.image_path, keys).member("page"), std::to_string(target));
      const std::string text = screen(r.image_path, keys);
      // On its page below the title row, not only in the title.
      EXPECT_NE(text.find('\n'), std::string::npos);
      EXPECT_NE(text.substr(text.find('\n')).find(h), std::string::npos) << text;
    }
  }
}

TEST(Import, FootnotesOpenInAFramedWindow) {
  for (const Fixture& f : fixtures()) {
    if (f.note_heading.empty()) continue;
    SCOPED_TRACE(f.name);
    const Imported r = import_fixture(f);
    uint16_t target = 0;
    const std::string keys = to_heading(r.model, f.note_heading, &target);
    ASSERT_GE(target, 1);
    const ModelPage& page = r.model.pages[target - 1];
    const ModelButton* note = nullptr;
    for (const ModelButton& b : page.buttons) {
      if (b.record.action_kind == kActionWindow && row_of(page, b.record.screen_offset / kRowBytes)
                                                           .compare(b.record.screen_offset % kRowBytes / 2, 3, "[1]") == 0) {
        note = &b;
      }
    }
    ASSERT_NE(note, nullptr);
    const std::string before = screen(r.image_path, keys);
    const std::string shown = screen(r.image_path, keys + click(note->record.screen_offset));
    EXPECT_EQ(before.find(f.note_text), std::string::npos);
    EXPECT_NE(shown.find(f.note_text), std::string::npos) << shown;
    EXPECT_NE(shown.find("< Pressez Esc >"), std::string::npos) << shown;
    // Esc closes it: the page again.
    EXPECT_EQ(screen(r.image_path, keys + click(note->record.screen_offset) + " Esc"), before);
  }
}

TEST(Import, LongSectionsAreRunsThatTurnAndBeepAtTheirEnds) {
  for (const Fixture& f : fixtures()) {
    if (f.run_heading.empty()) continue;
    SCOPED_TRACE(f.name);
    const Imported r = import_fixture(f);
    uint16_t first = 0;
    std::string keys = to_heading(r.model, f.run_heading, &first);
    for (int k = 1; k <= f.run_pages; ++k) {
      const std::string where = std::to_string(k) + "/" + std::to_string(f.run_pages);
      const std::string text = screen(r.image_path, keys);
      EXPECT_NE(text.substr(0, text.find('\n')).find(f.run_heading + " \xE2\x94\x80 " + where), std::string::npos)
          << text;
      const test::PlayOutput o = play(r.image_path, keys);
      EXPECT_EQ(o.member("page"), std::to_string(first + k - 1));
      EXPECT_EQ(o.member("beeps"), "0");
      if (k < f.run_pages) keys += " PgDn";
    }
    // Past the last page: a beep where the run does not go on; Info's last
    // node has no Next, Markdown's runs end with their sections.
    EXPECT_EQ(play(r.image_path, keys + " PgDn").member("beeps"), "1");
    std::string back = keys;
    for (int k = 1; k < f.run_pages; ++k) back += " PgUp";
    EXPECT_EQ(play(r.image_path, back).member("page"), std::to_string(first));
    if (f.name == std::string("long.md")) {
      EXPECT_EQ(play(r.image_path, back + " PgUp").member("beeps"), "1");
    }
  }
}

// Words: runs of letters and digits in code page 437.
std::vector<std::string> words(const std::string& cp437) {
  std::vector<std::string> out;
  std::string w;
  for (char c : cp437 + " ") {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || (u >= 0x80 && u <= 0xA5)) {
      w += c;
    } else if (!w.empty()) {
      out.push_back(w);
      w.clear();
    }
  }
  return out;
}

TEST(Import, NoWordOfTheInputIsLost) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    const Imported r = import_fixture(f);
    std::string all;
    for (const ModelPage& p : r.model.pages) (all += p.text) += "\n";
    const std::vector<std::string> shown = words(all);
    const std::string input = std::regex_replace(f.text, std::regex(f.hidden), " ");
    size_t at = 0;
    for (const std::string& w : words(import::to_cp437(input))) {
      const auto it = std::find(shown.begin() + static_cast<long>(at), shown.end(), w);
      ASSERT_NE(it, shown.end()) << "'" << w << "' is missing, or out of order";
      at = static_cast<size_t>(it - shown.begin()) + 1;
    }
  }
}

// A heading with accents is reached however an author spells the link: as
// GitHub makes the anchor, percent-encoded, or with plain letters.
TEST(Import, LinksFindHeadingsWithAccentsHoweverSpelt) {
  const std::string dir = test::fresh_dir("import-accents");
  std::ofstream(dir + "/a.md") << "# Carnet\n\nVoir [un](#le-départ), [deux](#le-d%C3%A9part), "
                                  "[trois](#le-depart) et [quatre](#Le-Depart).\n\n## Le départ\n\nEn route.\n";
  std::string source, error;
  std::vector<std::string> warnings;
  ASSERT_EQ(import::import_files({dir + "/a.md"}, source, warnings, error), import::ImportStatus::kDone) << error;
  EXPECT_EQ(warnings, std::vector<std::string>{});
  const std::regex to_heading("button [a-z] page le-depart\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(source.begin(), source.end(), to_heading), std::sregex_iterator()),
            4 + 1 + 1)  // the four links, the contents' entry and the previous page's Suivant
      << source;
}

}  // namespace
}  // namespace folio

namespace folio {
namespace {

TEST(ImportCharacters, KeepsTransliteratesOrReplaces) {
  struct Case {
    const char* utf8;
    const char* cp437;
  } cases[] = {
      {"café à Noël", "caf\x82 \x85 No\x89l"},               // in code page 437
      {"“a” ‘b’ — c – d…", "\"a\" 'b' -- c - d..."},         // punctuation a reader expects
      {"œuvre Œ", "oeuvre OE"},
      {"a\xC2\xA0" "b", "a\xFF" "b"},                         // no-break space, kept unbreakable
      {"Àla ĉu Ŝ", "Ala cu S"},                               // accents the code page lacks
      {"x\ty\nz\rw", "x\ty\nzw"},                             // TAB and LF for the layout, CR dropped
      {"\xE9t\xE9", "\x82t\x82"},                             // Latin-1, not UTF-8
      {"\xE2\x97\x99 \xE2\x99\xAA", "? ?"},                    // glyphs of LF and CR would break lines
      // Long runs of ASCII, read in words of eight bytes, with what is not
      // plain at every place in a word.
      {"aaaaaaaaaaaaa\xC3\xA9" "bbbbbbbbb\x7F" "ccccccccccc\t\ndddddddddddddddddddd\x01" "e\x1F" "fffffff\x1B",
       "aaaaaaaaaaaaa\x82" "bbbbbbbbb ccccccccccc\t\ndddddddddddddddddddd e fffffff "},
      {"0123456\x80" "0123456\xFF" "01234567\x02", "0123456 0123456\x98" "01234567 "},
      {"中", "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(import::to_cp437(c.utf8), c.cp437) << c.utf8;
}

TEST(ImportCharacters, OneWarningPerLineListsItsCharacters) {
  const auto w = import::untranslatable_characters("ok “fine”\nab 中文 中 ж\n\n✓ ☃\n");
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].line, 2);
  EXPECT_EQ(w[0].column, 4);
  EXPECT_EQ(w[0].characters, "中文ж");
  EXPECT_EQ(w[1].line, 4);
  EXPECT_EQ(w[1].column, 3);
  EXPECT_EQ(w[1].characters, "☃");
  // Malformed bytes are characters of their own (Latin-1) in the count of columns.
  const auto latin = import::untranslatable_characters("x\n\xE9 \xE2\x82 中");
  ASSERT_EQ(latin.size(), 1u);
  EXPECT_EQ(latin[0].line, 2);
  EXPECT_EQ(latin[0].column, 6);
}

TEST(ImportReflow, WideLinesGoOnInTheNextRowsAfterAMark) {
  const std::string x79(79, 'x');
  const struct {
    std::string line;
    int width;
    std::vector<std::string> rows;
  } cases[] = {
      {std::string(80, 'a'), 80, {std::string(80, 'a')}},
      // No blank in the row's second half: cut where the mark goes.
      {x79 + "yyyy", 80, {x79 + "\x19", "  yyyy"}},
      // A blank there: the row ends after it, the next begins at a word.
      {std::string(60, 'a') + "   " + std::string(30, 'b'), 80,
       {std::string(60, 'a') + " \x19", "  " + std::string(30, 'b')}},
      // The rows after the first hang two columns past the line's indent.
      {"    " + std::string(40, 'c'), 20, {"    ccccccccccccccc\x19", "      ccccccccccccc\x19", "      cccccccccccc"}},
      // A blank in the first half does not end the row.
      {"ab " + std::string(30, 'd'), 20, {"ab " + std::string(16, 'd') + "\x19", "  " + std::string(14, 'd')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    import::Line in;
    in.append(c.line, 7);
    in.anchors.push_back("here");
    const std::vector<import::Line> rows = import::wrap_line(in, c.width);
    std::vector<std::string> texts;
    for (const import::Line& r : rows) texts.push_back(r.text);
    EXPECT_EQ(texts, c.rows);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_LE(rows[i].text.size(), static_cast<size_t>(c.width));
      // The line's link goes with its characters, never with the hang or the mark.
      for (size_t k = 0; k < rows[i].text.size(); ++k) {
        const bool own = rows[i].text[k] != ' ' && rows[i].text[k] != '\x19';
        if (own) {
          EXPECT_EQ(rows[i].link_at(k), 7) << i << "," << k;
        }
        if (rows[i].text[k] == '\x19') {
          EXPECT_EQ(rows[i].link_at(k), -1);
        }
      }
      EXPECT_EQ(rows[i].anchors.size(), i == 0 ? 1u : 0u);
      EXPECT_EQ(rows[i].keep_with_next, i + 1 < rows.size());
    }
  }
  // A word longer than a filled line goes on below after the mark too.
  const std::vector<import::Line> filled = import::reflow({{"a " + std::string(30, 'e') + " z", -1}}, 20);
  std::vector<std::string> texts;
  for (const import::Line& r : filled) texts.push_back(r.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", std::string(19, 'e') + "\x19", std::string(11, 'e') + " z"}));
  EXPECT_TRUE(filled[1].keep_with_next);
  EXPECT_FALSE(filled[2].keep_with_next);
}

TEST(ImportCommand, WarnsOfWideLinesAndCharactersWithTheirPlace) {
  const std::string dir = test::fresh_dir("import-warn");
  std::ofstream(dir + "/w.md") << "# T\n\n```\nshort\n" << std::string(100, 'x') << "\n```\n\nSnow ☃.\n\n"
                               << "    " << std::string(90, 'i') << "\n\n| a | b |\n|---|---|\n| [x](#nowhere) | y |\n";
  const test::CommandResult r = test::run_folio("import " + dir + "/w.md -o " + dir + "/w.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  // Each at the line that is too wide: in a fenced block and an indented one.
  EXPECT_NE(r.err.find(dir + "/w.md:5: warning: this line of the block is wider than the page"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(dir + "/w.md:10: warning: this line of the block is wider than the page"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(dir + "/w.md:8:6: warning: code page 437 has no form for ☃"), std::string::npos) << r.err;
  // A link in a table's cell, to which cmark gives no line of its own.
  EXPECT_NE(r.err.find(dir + "/w.md:14: warning: the link to '#nowhere'"), std::string::npos) << r.err;
  std::string source, error;
  ASSERT_TRUE(read_whole_file(dir + "/w.txt", source, error));
  const std::string wrapped = "|   ▌ " + std::string(74, 'x') + "↓\n|   ▌   " + std::string(26, 'x') + "\n";
  EXPECT_NE(source.find(wrapped), std::string::npos)
      << source;
  EXPECT_NE(source.find("|   Snow ?.\n"), std::string::npos);
}

// cmark-gfm gives a table's header, and a paragraph whose last line became
// that header, the paragraph's first line or none: each link's warning must
// still name its own line.
TEST(ImportCommand, LinksAroundATablesHeaderNameTheirOwnLines) {
  const std::string dir = test::fresh_dir("import-header-lines");
  const struct {
    const char* text;
    std::vector<int> lines;  // of the warnings about '#a', in order
  } cases[] = {
      {"| [x](#a) | y |\n|---|---|\n", {1}},
      {"p\np2\n| [x](#a) | y |\n|---|---|\n\nafter\n", {3}},
      {"# T\np\n| [x](#a) | y |\n|---|---|\n| b | [c](#a) |\n", {3, 5}},
      // A header of three cells over a rule of two: no table there, the
      // lines stay a paragraph; the next header ends it.
      {"# T\nh | h | h\n|---|---|\n| [x](#a) | y |\n| b | c |\n|---|---|\n| [z](#a) | d |\n", {4, 7}},
  };
  for (const auto& c : cases) {
    std::ofstream(dir + "/h.md") << c.text;
    const test::CommandResult r = test::run_folio("import " + dir + "/h.md -o " + dir + "/h.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<int> lines;
    const std::string head = dir + "/h.md:";
    for (size_t at = r.err.find(head); at != std::string::npos; at = r.err.find(head, at + 1)) {
      const size_t colon = r.err.find(':', at + head.size());
      if (r.err.compare(colon, 40, ": warning: the link to '#a' leads to no ") == 0) {
        lines.push_back(std::stoi(r.err.substr(at + head.size(), colon - at - head.size())));
      }
    }
    EXPECT_EQ(lines, c.lines) << c.text << "\n" << r.err;
  }
}

TEST(ImportCommand, TooLongATextNamesWhereItOverflowed) {
  const std::string dir = test::fresh_dir("import-big");
  {
    std::ofstream big(dir + "/big.md");
    for (int i = 1; i <= 66000; ++i) big << "## h" << i << "\n\n";
  }
  const test::CommandResult r = test::run_folio("import " + dir + "/big.md -o " + dir + "/big.txt");
  EXPECT_EQ(r.status, 1);
  // 1 title page and 3,143 pages of contents leave 62,391 for the sections.
  EXPECT_NE(r.err.find(dir + "/big.md:124783: the document needs more than 65,535 pages; it overflowed in 'h62392'"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::ifstream(dir + "/big.txt").good());
  EXPECT_EQ(test::run_folio("build " + dir + "/big.md").status, 1);
  EXPECT_FALSE(std::ifstream(dir + "/big.fol").good());
}

// However a manual is compressed (one member or several, its size in the
// trailer true or not), it reads as its plain text does, or fails as zlib
// says.
TEST(ImportCommand, ReadsGzipDataOfEveryShape) {
  const std::string dir = test::fresh_dir("import-gzip");
  std::string text;
  for (int n = 0; n < 40; ++n) {
    text += "\x1f\nFile: m.info,  Node: N" + std::to_string(n) + ",  Up: Top\n\n";
    for (int i = 0; i < 30; ++i) text += "Line " + std::to_string(i) + " of node " + std::to_string(n) + ".\n";
  }
  std::ofstream(dir + "/m.info") << text;
  // The source without its comments, which name the file.
  const auto body = [](const std::string& source) {
    std::string out;
    for (size_t at = 0; at < source.size();) {
      const size_t eol = std::min(source.find('\n', at), source.size());
      if (source[at] != '#') out.append(source, at, eol + 1 - at);
      at = eol + 1;
    }
    return out;
  };
  const std::string plain = body(test::run_folio("import " + dir + "/m.info -o -").out);
  ASSERT_NE(plain.find("Line 29 of node 39."), std::string::npos);
  const std::string m = dir + "/m.info";
  const struct {
    const char* what;
    std::string make;  // shell commands that write OUT
    bool reads;
  } cases[] = {
      {"one member", "gzip -c " + m + " >OUT", true},
      {"two members", "head -c 3000 " + m + " | gzip -c >OUT && tail -c +3001 " + m + " | gzip -c >>OUT", true},
      {"a size too large in the trailer", "gzip -c " + m + " | head -c -4 >OUT && printf '\\377\\377\\377\\017' >>OUT",
       false},
      {"a size too small in the trailer", "gzip -c " + m + " | head -c -4 >OUT && printf '\\020\\000\\000\\000' >>OUT",
       false},
      {"bytes after the data", "gzip -c " + m + " >OUT && printf 'xyz' >>OUT", true},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir + "/c" + std::to_string(++k) + ".info.gz";
    std::string make = c.make;
    for (size_t at; (at = make.find("OUT")) != std::string::npos;) make.replace(at, 3, out);
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const test::CommandResult r = test::run_folio("import " + out + " -o -");
    if (c.reads) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(body(r.out) == plain) << "the source differs from the plain manual's";
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("damaged compressed data"), std::string::npos) << r.err;
    }
  }
}

TEST(ImportCommand, RefusesWhatItCannotRead) {
  const std::string dir = test::fresh_dir("import-bad");
  std::ofstream(dir + "/bad.info.gz") << "\x1f\x8b\x08garbage";
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"import " + dir + "/none.md", dir + "/none.md: No such file or directory"},
      {"import " + dir, dir + ": not a regular file"},
      {"build " + dir + "/bad.info.gz", "damaged compressed data"},
      {"import", "no FILE given"},
      {"import --frob x.md", "unknown option --frob"},
  };
  for (const auto& c : cases) {
    const test::CommandResult r = test::run_folio(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
}

// Info's anchors (the tag table's "Ref:" entries) are places inside a node:
// a reference to one leads to the page of the run that shows it. Index
// entries hold colons in their labels.
TEST(ImportCommand, InfoAnchorsAndLabelsWithColons) {
  const std::string dir = test::fresh_dir("import-anchors");
  std::string text = "This is a.info.\n";
  const size_t top = text.size();
  text += "\x1f\nFile: a.info,  Node: Top,  Next: Two,  Up: (dir)\n\nTop text; *note the spot: spot.\n\n"
          "* Menu:\n\n* key:sub:            Two.          (line 3)\n";
  const size_t two = text.size();
  text += "\x1f\nFile: a.info,  Node: Two,  Prev: Top,  Up: Top\n\n";
  for (int i = 1; i <= 40; ++i) text += "Line " + std::to_string(i) + " of the second node.\n";
  const size_t spot = text.size();
  text += "The anchored line.\n";
  text += "\x1f\nTag Table:\nNode: Top\x7f" + std::to_string(top) + "\nNode: Two\x7f" + std::to_string(two) +
          "\nRef: spot\x7f" + std::to_string(spot) + "\n\x1f\nEnd Tag Table\n";
  std::ofstream(dir + "/a.info") << text;
  const test::CommandResult r = test::run_folio("build --strict " + dir + "/a.info");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The title page's second button opens Top; its first button is the
  // reference, its second the index entry.
  const std::string image = dir + "/a.fol";
  const std::string at_spot = test::run_folio("play --text --keys 'Right Enter Home Enter' " + image).out;
  EXPECT_NE(at_spot.find("The anchored line."), std::string::npos) << at_spot;
  EXPECT_EQ(at_spot.find("Line 1 of"), std::string::npos) << at_spot;
  const std::string entry = test::run_folio("play --text --keys 'Right Enter Home Right Enter' " + image).out;
  EXPECT_NE(entry.find("Line 1 of the second node."), std::string::npos) << entry;
}

// Two manuals: a.info refers to b.info, which may be imported with it.
struct Manuals {
  std::string dir, a, b;
};

Manuals write_manuals() {
  Manuals m;
  m.dir = test::fresh_dir("import-manuals");
  m.a = m.dir + "/a.info";
  m.b = m.dir + "/b.info";
  std::string a = "This is a.info, made for the tests.\n"
                  "\x1f\nFile: a.info,  Node: Top,  Next: Long Node,  Up: (dir)\n\nTop text.\n\n* Menu:\n\n"
                  "* Long Node::   The long one.\n* Index::\n"
                  "\x1f\nFile: a.info,  Node: Long Node,  Next: Index,  Prev: Top,  Up: Top\n\n";
  // Line N of the node (its 0x1F's line is 1) says so.
  for (int n = 4; n <= 60; ++n) a += "Row " + std::to_string(n) + " of the node.\n";
  a += "The default is *note the basic one: Long\nNode.  If '-E' is used, the words go on.\n"
       "Elsewhere: *note TZ: (libc)TZ.\nand *note Zones: (libc)TZ Variable.\n"
       "And *note (b)Top:: and *note the second: (b)Second.\n"
       "\x1f\nFile: a.info,  Node: Index,  Prev: Long Node,  Up: Top\n\nIndex\n*****\n\n"
       + std::string("\0\b[index\0\b]\n", 12) + "* Menu:\n\n"
       "* early entry:                  Long Node.           (line   5)\n"
       "* a rather long entry of the index, long enough:  Long Node.\n"
       "                                                      (line  50)\n";
  std::ofstream(m.a, std::ios::binary) << a;
  std::ofstream(m.b, std::ios::binary) << "\x1f\nFile: b.info,  Node: Top,  Next: Second,  Up: (dir)\n\nB's top.\n"
                                       << "\x1f\nFile: b.info,  Node: Second,  Prev: Top,  Up: Top\n\nB's second.\n";
  return m;
}

struct Built {
  std::string source;
  Model model;
};

// Imports the files, builds the source with --strict and reads it back.
Built import_strictly(const std::string& dir, const std::vector<std::string>& paths) {
  Built b;
  std::string error;
  std::vector<std::string> warnings;
  EXPECT_EQ(import::import_files(paths, b.source, warnings, error), import::ImportStatus::kDone) << error;
  EXPECT_EQ(warnings, std::vector<std::string>{});
  std::ofstream(dir + "/source.txt", std::ios::binary) << b.source;
  const test::CommandResult r = test::run_folio("build --strict " + dir + "/source.txt -o " + dir + "/doc.fol");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  EXPECT_TRUE(build_source(b.source, image, errors, &b.model));
  return b;
}

// The text of the page that the button over `label` leads to ("" when
// no button covers it).
std::string target_of(const Model& m, const std::string& label) {
  const std::string want = import::to_cp437(label);
  for (const ModelPage& p : m.pages) {
    for (const ModelButton& b : p.buttons) {
      const std::string row = row_of(p, b.record.screen_offset / kRowBytes);
      if (row.compare(b.record.screen_offset % kRowBytes / 2, b.record.width, want) != 0 ||
          b.record.width != want.size() || b.record.action_kind != kActionGotoPage) {
        continue;
      }
      return std::string(b.record.action_arg >= 1 && b.record.action_arg <= m.pages.size()
                             ? m.pages[b.record.action_arg - 1].text
                             : "");
    }
  }
  return "";
}

// Build's messages about a page of a converted text point at the input's
// line that its "# from" comment names, with the line of the source after
// them; a hand-written source's comments are its own.
TEST(ImportCommand, BuildPointsAtTheInputsLine) {
  const std::string dir = test::fresh_dir("import-places");
  const std::string text = "# from a.md:7\npage one\n|x\n^a\nbutton a page 9\n";
  std::ofstream(dir + "/a.md") << "x\n";
  std::ofstream(dir + "/s.txt") << text;
  const SourceConverter converter{[](const std::string& path) { return path.ends_with(".md"); },
                                  [&](const std::string&, const std::function<void(std::string_view)>& sink,
                                      std::vector<std::string>&, std::string&, int&) {
                                    // In pieces that cut lines, as a converter may.
                                    for (size_t at = 0; at < text.size(); at += 5) sink(std::string_view(text).substr(at, 5));
                                    return true;
                                  }};
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir + "/a.md", "a.md:7: warning: page 'one', button 1: links to page 9"},
      {dir + "/s.txt", dir + "/s.txt:5:1: warning: page 'one', button 1: links to page 9"},
  };
  for (const auto& c : cases) {
    const CompiledSource built = compile_file(c.path, &converter, false);
    ASSERT_EQ(built.messages.size(), 1u) << c.path;
    EXPECT_EQ(built.messages[0].rfind(c.message, 0), 0u) << built.messages[0];
    EXPECT_EQ(built.messages[0].find("(line 5 of the source imported)") != std::string::npos, c.path.ends_with(".md"))
        << built.messages[0];
  }
  // Import's own warnings name the input's line.
  std::ofstream(dir + "/t.md") << "Intro.\n\n## T\n\nSee [a](#t)[b](#u) here.\n\n## U\n\nx\n";
  const test::CommandResult r = test::run_folio("build --strict " + dir + "/t.md -o " + dir + "/t.fol");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(dir + "/t.md:5: warning: the link to '#u' touches the one before it inside a word"),
            std::string::npos)
      << r.err;
}

// What import writes builds with --strict, also where a note's own text
// holds links or cites another note, or links cover part of a word.
TEST(ImportCommand, WhatItWritesBuildsStrictly) {
  // The title page shows Top's first paragraph, whose lines may take 79 columns.
  const std::string wide_top = "\x1f\nFile: top.info,  Node: Top,  Up: (dir)\n\nThe Title\n*********\n\n" +
                               std::string(70, 'w') + " nine more\n";
  const struct {
    const char* name;
    std::string text;
    std::string shown;  // a piece of the source written
  } cases[] = {
      {"address.md", "Text[^a].\n\n[^a]: See [the site](https://example.org/x) now.\n",
       "|  See the site <https://example.org/x> now.\n"},
      {"cited.md", "# T\n\nText[^a].\n\n[^a]: Also[^b].\n\n[^b]: Deep note.\n", "|   [2] Deep note.\n"},
      {"word.md", "Use [Buffer][]s and [x](#t)y.\n\n# T\n\n[Buffer]: https://example.org/buffer\n",
       "|   Use Buffers and xy.\n^       aaaaaaa     bb\n"},
      {"touch.md", "See [a](#t)[b](#u) here.\n\n# T\n\n# U\n", "|   See ab here.\n^       aa\n"},
      // A file's name is the user's: its line ends end no comment.
      {"a\npage evil\n.md", "Hi.\n", "# Imported from a\\npage evil\\n.md by folio import"},
      {"top.info", wide_top, "|    " + std::string(70, 'w') + " \u2193\n|      nine more\n"},
      {"wide.md", "```\nA very long line of code that goes on and on, far past the edge of the page; it wraps.\n```\n",
       "|   \u258C A very long line of code that goes on and on, far past the edge of the \u2193\n"
       "|   \u258C   page; it wraps.\n"},
  };
  const std::string dir = test::fresh_dir("import-strict");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir + "/" + c.name) << c.text;
    const test::CommandResult imported = test::run_folio("import '" + dir + "/" + c.name + "' -o " + dir + "/s.txt");
    ASSERT_EQ(imported.status, 0) << imported.err;
    const test::CommandResult r = test::run_folio("build --strict " + dir + "/s.txt -o " + dir + "/s.fol");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string source, error;
    ASSERT_TRUE(read_whole_file(dir + "/s.txt", source, error));
    EXPECT_NE(source.find(c.shown), std::string::npos) << source;
    EXPECT_EQ(source.find("\npage evil"), std::string::npos) << source;
  }
}

// What sets a Markdown text's parts apart: front matter as the title page's
// title and table, struck text, code.
TEST(ImportMarkdown, FrontMatterStruckTextAndCodeStandApart) {
  const struct {
    const char* text;
    std::vector<std::string> shown, absent;  // pieces of the source written
  } cases[] = {
      {"---\ntitle: \"Notes for Readers\"\ncategory: Contributing\ntags:\n  - one\n  - two\n---\n\n"
       "# Heading\n\nText.\n",
       {"|                              Notes for Readers\n",
        "|    category:  Contributing\n|    tags:      one, two\n"},
       {"title:", "---", "page title-"}},
      // Without a closing line it is text.
      {"---\ntitle: x\n\nText.\n", {"title: x"}, {}},
      {"Some ~~old~~ words.\n", {"|   Some ~~old~~ words.\n"}, {}},
      {"Call `make` now.\n\n```\nmake all\n```\n", {"|   Call `make` now.\n", "|   \u258C make all\n"}, {}},
  };
  const std::string dir = test::fresh_dir("import-marks");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(dir + "/m.md") << c.text;
    std::string source, error;
    std::vector<std::string> warnings;
    ASSERT_EQ(import::import_files({dir + "/m.md"}, source, warnings, error), import::ImportStatus::kDone) << error;
    for (const std::string& piece : c.shown) EXPECT_NE(source.find(piece), std::string::npos) << piece << "\n" << source;
    for (const std::string& piece : c.absent) EXPECT_EQ(source.find(piece), std::string::npos) << piece << "\n" << source;
  }
}

// A window shows the first rows of a long note and "..." for the rest;
// an address wider than the window goes on in the next row.
TEST(ImportMarkdown, LongNotesAndAddressesFitTheirWindows) {
  std::string note;
  for (int i = 1; i <= 25; ++i) note += (i > 1 ? "\\\n    " : "") + std::string("Line ") + std::to_string(i) + " of it.";
  const std::string text = "# A\n\nSee[^n] and [the site](https://example.org/a/very/long/address/that/goes/on/and/on/"
                           "for/more/than/sixty/columns).\n\n[^n]: " + note + "\n";
  const std::string dir = test::fresh_dir("import-note-rows");
  std::ofstream(dir + "/m.md") << text;
  std::string source, error;
  std::vector<std::string> warnings;
  ASSERT_EQ(import::import_files({dir + "/m.md"}, source, warnings, error), import::ImportStatus::kDone) << error;
  for (const char* piece : {"|  Line 19 of it.\n|  ...\n|  https://example.org/a/very/long/address/that/goes/on/and/on\u2193\n"
                            "|    /for/more/than/sixty/columns\n",
                            "size 20x16\n", "size 2x62\n"}) {
    EXPECT_NE(source.find(piece), std::string::npos) << piece << "\n" << source;
  }
  EXPECT_EQ(source.find("Line 20"), std::string::npos) << source;
}

TEST(ImportInfo, IndexEntriesAndReferencesReadAsInTheirReaders) {
  const Manuals m = write_manuals();
  const Built alone = import_strictly(m.dir, {m.a});
  const Built both = import_strictly(m.dir, {m.a, m.b});
  const struct {
    const char* row;  // a row of the source as written
    bool alone, both;
  } rows[] = {
      // One row an entry, with its node; its line only chooses the page.
      {"|   \u2022 early entry: Long Node.\n", true, true},
      {"|   \u2022 a rather long entry of the index, long enough: Long Node.\n", true, true},
      {"(line", false, false},
      {"[index", false, false},
      // A node name over two lines keeps the rows of the text around it.
      {"|   The default is see the basic one.\n^", true, true},
      {"\n|   If '-E' is used, the words go on.\n", true, true},
      // Another manual: named in the text, or a link when it came along.
      {"|   Elsewhere: see TZ in the libc manual.\n|   and see Zones (TZ Variable in the libc manual).\n", true, true},
      {"|   And see Top in the b manual and see the second (Second in the b manual).\n", true, false},
      {"|   And see (b)Top and see the second.\n", false, true},
      // The text before the first node is kept.
      {"|   This is a.info, made for the tests.\n", true, true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(alone.source.find(r.row) != std::string::npos, r.alone) << r.row << "\n" << alone.source;
    EXPECT_EQ(both.source.find(r.row) != std::string::npos, r.both) << r.row;
  }
  const struct {
    const Built* built;
    const char* label;
    const char* shows;  // on the page the button leads to
  } links[] = {
      {&alone, "early entry", "Row 5 of the node."},
      {&alone, "a rather long entry of the index, long enough", "Row 50 of the node."},
      {&both, "(b)Top", "B's top."},
      {&both, "the second", "B's second."},
  };
  for (const auto& l : links) {
    SCOPED_TRACE(l.label);
    const std::string page = target_of(l.built->model, l.label);
    EXPECT_NE(page.find(l.shows), std::string::npos) << page;
  }
  // Line 50 is not on the node's first page.
  EXPECT_EQ(target_of(alone.model, "a rather long entry of the index, long enough").find("Row 5 of"), std::string::npos);
  EXPECT_EQ(target_of(alone.model, "the second"), "");
}

// Lines wider than the screen go on in rows of their own: an index entry
// still leads to the page that holds its line, however many rows the lines
// before it took.
TEST(ImportInfo, IndexEntriesLeadPastWrappedLines) {
  const std::string dir = test::fresh_dir("import-wrapped-index");
  std::string a = "\x1f\nFile: w.info,  Node: Top,  Next: Long,  Up: (dir)\n\nTop text.\n"
                  "\x1f\nFile: w.info,  Node: Long,  Next: Index,  Prev: Top,  Up: Top\n\n";
  for (int n = 4; n <= 80; ++n) {
    a += "Row " + std::to_string(n) + " of the node.";
    if (n >= 10 && n < 40) a += " " + std::string(150, n % 2 ? 'x' : 'y') + " " + std::string(60, 'z');
    a += "\n";
  }
  a += "\x1f\nFile: w.info,  Node: Index,  Prev: Long,  Up: Top\n\nIndex\n*****\n\n" +
       std::string("\0\b[index\0\b]\n", 12) + "* Menu:\n\n";
  for (int n : {5, 12, 39, 40, 75}) {
    a += "* entry " + std::to_string(n) + ":  Long.  (line " + std::to_string(n) + ")\n";
  }
  std::ofstream(dir + "/w.info", std::ios::binary) << a;
  Built b;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_EQ(import::import_files({dir + "/w.info"}, b.source, warnings, error), import::ImportStatus::kDone) << error;
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  ASSERT_TRUE(build_source(b.source, image, errors, &b.model));
  for (int n : {5, 12, 39, 40, 75}) {
    SCOPED_TRACE(n);
    const std::string page = target_of(b.model, "entry " + std::to_string(n));
    EXPECT_NE(page.find("Row " + std::to_string(n) + " of the node."), std::string::npos) << page;
  }
}

// The lines of an index lead into nodes wherever they lie: after the index
// as well as before it, and into the first of two nodes of one name.
TEST(ImportInfo, IndexEntriesLeadIntoNodesAfterTheIndex) {
  const std::string dir = test::fresh_dir("import-early-index");
  const auto node = [](const std::string& name, const std::string& tag) {
    std::string n = "\x1f\nFile: e.info,  Node: " + name + ",  Up: Top\n\n";
    for (int k = 4; k <= 60; ++k) n += tag + " row " + std::to_string(k) + ".\n";
    return n;
  };
  std::string a = "\x1f\nFile: e.info,  Node: Top,  Next: Index,  Up: (dir)\n\nTop text.\n";
  a += node("Before", "Before");
  a += "\x1f\nFile: e.info,  Node: Index,  Up: Top\n\nIndex\n*****\n\n" + std::string("\0\b[index\0\b]\n", 12) +
       "* Menu:\n\n";
  const struct {
    const char* entry;
    const char* node;
    int line;
    const char* shows;  // on the page the entry leads to
    const char* not_shows;
  } entries[] = {
      {"before 50", "Before", 50, "Before row 50.", "Before row 5."},
      {"after 5", "After", 5, "After row 5.", "After row 50."},
      {"after 50", "After", 50, "After row 50.", "After row 5."},
      {"twice 50", "Twice", 50, "First row 50.", "First row 5."},
  };
  for (const auto& e : entries) {
    a += std::string("* ") + e.entry + ":  " + e.node + ".  (line " + std::to_string(e.line) + ")\n";
  }
  a += node("After", "After") + node("Twice", "First") + node("Twice", "Second");
  std::ofstream(dir + "/e.info", std::ios::binary) << a;
  Built b;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_EQ(import::import_files({dir + "/e.info"}, b.source, warnings, error), import::ImportStatus::kDone) << error;
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  ASSERT_TRUE(build_source(b.source, image, errors, &b.model));
  for (const auto& e : entries) {
    SCOPED_TRACE(e.entry);
    const std::string page = target_of(b.model, e.entry);
    EXPECT_NE(page.find(e.shows), std::string::npos) << page;
    EXPECT_EQ(page.find(e.not_shows), std::string::npos) << page;
  }
}

// Debian installs its Markdown gzip-compressed, as its Info.
TEST(ImportCommand, GzippedMarkdownBuildsDirectly) {
  const std::string dir = test::fresh_dir("import-mdgz");
  std::ofstream(dir + "/r.md") << "# Read me\n\nThe compressed words.\n";
  ASSERT_EQ(std::system(("gzip " + dir + "/r.md").c_str()), 0);
  const test::CommandResult r = test::run_folio("build --strict " + dir + "/r.md.gz");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = test::run_folio("play --text --keys 'Right Enter' " + dir + "/r.fol").out;
  EXPECT_NE(text.find("The compressed words."), std::string::npos) << text;
}

TEST(ImportCommand, InfoSubFilesAndGzipMakeOneManual) {
  const std::string dir = test::fresh_dir("import-indirect");
  const std::string node1 = "\x1f\nFile: m.info,  Node: Top,  Next: Two,  Up: (dir)\n\nTop text.\n\n* Menu:\n\n* Two::\n";
  const std::string node2 = "\x1f\nFile: m.info,  Node: Two,  Prev: Top,  Up: Top\n\nThe second node's words.\n";
  std::ofstream(dir + "/m.info-1") << "This is m.info.\n" << node1;
  std::ofstream(dir + "/m.info-2") << "This is m.info.\n" << node2;
  std::ofstream(dir + "/m.info") << "This is m.info.\n\x1f\nIndirect:\nm.info-1: 20\nm.info-2: 200\n\x1f\nTag Table:\n"
                                  << "(Indirect)\nNode: Top\x7f" "20\n\x1f\nEnd Tag Table\n";
  ASSERT_EQ(std::system(("gzip " + dir + "/m.info-2 && gzip " + dir + "/m.info").c_str()), 0);
  const test::CommandResult r = test::run_folio("build " + dir + "/m.info.gz");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string image = dir + "/m.fol";
  // The title page's second button opens Top, whose first is the menu entry
  // that leads to the node of the second sub-file.
  const std::string text = test::run_folio("play --text --keys 'Right Enter Home Enter' " + image).out;
  EXPECT_NE(text.find("The second node's words."), std::string::npos) << text;
}

// cmark-gfm and zlib are loaded by what imports, and only by what needs
// them: the dynamic loader's list of the files it opens (LD_DEBUG=files)
// shows them.
TEST(ImportLibraries, LoadedOnlyWhereAnImportRuns) {
  const std::string dir = test::fresh_dir("import-libraries");
  test::write_file(dir + "/t.md", "# Titre\n\nUn *texte*.\n");
  test::write_file(dir + "/t.info", "\x1f\nFile: t.info,  Node: Top,  Up: (dir)\n\nUn texte.\n");
  // Two gzip members, which libdeflate's reading at once leaves to zlib.
  ASSERT_EQ(std::system(("cd '" + dir + "' && (gzip -c t.info; gzip -c /dev/null) >t2.info.gz").c_str()), 0);
  ASSERT_EQ(test::run_folio("build t.md -o t.fol", dir).status, 0);
  const struct {
    const char* args;
    bool cmark, zlib;
  } runs[] = {
      {"play", false, false},
      {"play t.fol", false, false},
      {"check t.fol", false, false},
      {"unbuild t.fol -o -", false, false},
      // Text that is not gzip data needs no zlib.
      {"play t.md", true, false},
      {"import t.md -o -", true, false},
      {"import t.info -o -", false, false},
      {"play t.info", false, false},
      {"import t.info t.md -o -", true, false},
      {"import t2.info.gz -o -", false, true},
      {"import t2.info.gz t.md -o -", true, true},
  };
  for (const auto& r : runs) {
    const test::CommandResult out = test::run_command("cd '" + dir + "' && LD_DEBUG=files " FOLIO_BINARY " " + r.args);
    EXPECT_EQ(out.status, 0) << r.args << "\n" << out.err;
    EXPECT_EQ(out.err.find("libcmark-gfm") != std::string::npos, r.cmark) << r.args;
    EXPECT_EQ(out.err.find("libz.so") != std::string::npos, r.zlib) << r.args;
  }
}

// Each file an import reads is opened by its name once, without waiting
// (O_NONBLOCK): a name that comes to mean a FIFO after it was looked at is
// never opened again, as it was by zlib and the size hint.
TEST(ImportFiles, EachInputOpenedOnceWithoutWaiting) {
  if (test::run_command("strace -V").status != 0) GTEST_SKIP() << "no strace";
  const std::string dir = test::fresh_dir("import-opens");
  test::write_file(dir + "/t.md", "# Titre\n\nUn *texte*.\n");
  ASSERT_EQ(test::run_command("cd '" + dir + "' && cp /usr/share/info/sed.info.gz . 2>/dev/null || "
                              "printf '\\037\\nFile: sed.info,  Node: Top,  Up: (dir)\\n\\nUn texte.\\n' | gzip > sed.info.gz")
                .status,
            0);
  for (const char* input : {"t.md", "sed.info.gz"}) {
    // The leak checker stops the world with ptrace, which strace holds.
    const test::CommandResult out = test::run_command(
        "cd '" + dir + "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=open,openat -e signal=none -o opens.log " +
        FOLIO_BINARY + " import " + input + " -o out.txt && cat opens.log");
    ASSERT_EQ(out.status, 0) << input << "\n" << out.err;
    size_t opens = 0;
    for (size_t at = 0; (at = out.out.find(std::string("\"") + input + "\"", at)) != std::string::npos; ++at) {
      const size_t eol = out.out.find('\n', at);
      const std::string call = out.out.substr(at, eol - at);
      EXPECT_NE(call.find("O_NONBLOCK"), std::string::npos) << call;
      ++opens;
    }
    EXPECT_EQ(opens, 1u) << input << "\n" << out.out;
  }
}

}  // namespace
}  // namespace folio
