// folio import on texts made to break it: nesting thousands deep, sub-files
// that add up past the size limit or lie outside the manual's folder, and
// names in messages that must reach the terminal as they were written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/files/files.h"
#include "import/book.h"
#include "import/readers.h"
#include "support/command.h"
#include "support/scratch.h"

namespace folio {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Each a shape nested far deeper than any stack frame per level allows:
// the import ends normally with the innermost word still there, or, where
// a line opens more lists and quotes than the parser takes in linear time,
// is refused with the line named (exit 1), and so are build and play.
TEST(ImportHostile, DeepNestingImportsBuildsAndPlaysOrIsRefused) {
  const struct {
    const char* name;
    std::string text;
    int flattened_at;  // deeper than the page can show: a warning names the line (0: none)
    int refused_at;    // too deep to parse in time: the error names the line (0: imported)
  } cases[] = {
      {"bullets", repeat("- ", 90) + "inner\n", 1, 0},
      {"numbers and quotes", repeat("1. > ", 45) + "inner\n", 1, 0},
      {"bullets, too many", repeat("- ", 10000) + "inner\n", 0, 1},
      {"numbers, too many", repeat("1. ", 8000) + "inner\n", 0, 1},
      {"quotes, too many", "x\n\n" + repeat(">", 9000) + " inner\n", 0, 3},
      {"quotes and lists, too many", repeat("> - ", 4000) + "inner\n", 0, 1},
      {"footnote lists, too many", "Note[^1].\n\n[^1]: " + repeat("- ", 5000) + "inner\n", 0, 3},
      {"emphasis", repeat("*a ", 20000) + "inner" + repeat(" b*", 20000) + "\n", 0, 0},
      {"links in emphasis", repeat("_[a ", 5000) + "inner" + repeat("](#x) b_", 5000) + "\n", 0, 0},
      {"images", repeat("![a ", 5000) + "inner" + repeat("](i.png)", 5000) + "\n", 0, 0},
      {"footnote lists", "Note[^1].\n\n[^1]: " + repeat("- ", 90) + "inner\n", 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = test::fresh_dir("import-deep");
    const std::string md = dir + "/deep.md";
    std::ofstream(md, std::ios::binary) << c.text;
    const test::CommandResult r = test::run_folio("import " + md + " -o " + dir + "/deep.txt");
    if (c.refused_at > 0) {
      EXPECT_EQ(r.status, 1) << r.err.substr(0, 2000);
      EXPECT_NE(r.err.find(md + ":" + std::to_string(c.refused_at) + ": lists and quotes opened more than 100 deep"),
                std::string::npos)
          << r.err.substr(0, 2000);
      EXPECT_EQ(test::run_folio("build " + md + " -o " + dir + "/deep.fol").status, 1);
      EXPECT_EQ(test::run_folio("play --text " + md).status, 1);
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    if (r.status != 0) continue;
    const size_t warning = r.err.find("warning: nested deeper than the page can show");
    if (c.flattened_at == 0) {
      EXPECT_EQ(warning, std::string::npos) << r.err.substr(0, 2000);
    } else {
      const std::string where = md + ":" + std::to_string(c.flattened_at) + ": ";
      EXPECT_NE(r.err.find(where + "warning: nested deeper than the page can show"), std::string::npos)
          << r.err.substr(0, 2000);
    }
    std::string source, error;
    ASSERT_TRUE(read_whole_file(dir + "/deep.txt", source, error)) << error;
    EXPECT_NE(source.find("inner"), std::string::npos);
    const test::CommandResult b = test::run_folio("build " + md + " -o " + dir + "/deep.fol");
    EXPECT_EQ(b.status, 0) << b.err.substr(0, 2000);
    const test::CommandResult p = test::run_folio("play --text " + md);
    EXPECT_EQ(p.status, 0) << p.err.substr(0, 2000);
  }
}

// A list nested deeper than the page is wide keeps every item's word whole
// on a row of its own, rather than one letter a row cut at the screen's edge.
TEST(ImportHostile, ListsDeeperThanThePageAreFlattenedWithAWarning) {
  const std::string dir = test::fresh_dir("import-flat");
  std::string text;
  for (int i = 0; i < 40; ++i) text += std::string(static_cast<size_t>(2 * i), ' ') + "- level" + std::to_string(i) + "\n";
  std::ofstream(dir + "/l.md") << text;
  const test::CommandResult r = test::run_folio("import " + dir + "/l.md -o " + dir + "/l.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(dir + "/l.md:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: nested deeper than the page can show"), std::string::npos) << r.err;
  std::string source, error;
  ASSERT_TRUE(read_whole_file(dir + "/l.txt", source, error)) << error;
  EXPECT_EQ(source.find("\xC2\xBB"), std::string::npos) << "a row was cut";
  for (int i = 0; i < 40; ++i) {
    const std::string word = "level" + std::to_string(i) + "\n";
    EXPECT_NE(source.find(word), std::string::npos) << word;
  }
  // The shallow levels keep their indents; only the deep ones share one.
  EXPECT_NE(source.find("\n|   • level0\n|     • level1\n"), std::string::npos) << source.substr(0, 3000);
}

// The parser's tables take time that grows with the square of a row's
// cells: a file with rows far wider than any page is read without tables,
// and says so; its words stay.
TEST(ImportHostile, RowsOfThousandsOfCellsAreReadAsText) {
  const struct {
    const char* what;
    int columns;
    bool as_text;
  } cases[] = {{"wide", 100, false}, {"too wide", 3000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = test::fresh_dir("import-wide");
    std::ofstream(dir + "/w.md") << "# W\n\nText.\n\n|" << repeat(" head |", c.columns) << "\n|"
                                 << repeat("---|", c.columns) << "\n|" << repeat(" cell |", c.columns) << "\n";
    const test::CommandResult r = test::run_folio("import " + dir + "/w.md -o -");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find(dir + "/w.md:5: warning: a row of more than 128 table cells") != std::string::npos, c.as_text)
        << r.err;
    EXPECT_NE(r.out.find("cell"), std::string::npos);
    // As a table too wide for the page, each row is a record: "head: cell".
    EXPECT_EQ(r.out.find("head: cell") != std::string::npos, !c.as_text);
  }
}

// cmark-gfm reads a footnote label from freed memory when the citation's
// caret is a character reference (the sanitized build sees it): such a
// text is read without footnotes, and says so; a text without one keeps
// them.
TEST(ImportHostile, CaretReferenceCitationsTurnFootnotesToText) {
  const std::string label(20, 'b');
  const struct {
    const char* what;
    std::string cite;
    bool as_text;
  } cases[] = {
      {"decimal", "[&#94;" + label + "]", true},
      {"hexadecimal, leading zeros", "[&#x005E;" + label + "]", true},
      {"named", "[&Hat;" + label + "]", true},
      {"another reference", "[&#95;" + label + "]", false},
      {"plain", "[^" + label + "]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = test::fresh_dir("import-caret");
    std::ofstream(dir + "/n.md") << "# N\n\nWords " << c.cite << " and more.\n\n[^" << label << "]: The note.\n";
    const test::CommandResult r = test::run_folio("import " + dir + "/n.md -o -");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find(dir + "/n.md:3: warning: a footnote citation whose caret is a character reference") !=
                  std::string::npos,
              c.as_text)
        << r.err;
    // Read as text, the definition stays where it was written.
    EXPECT_EQ(r.out.find("[^" + label + "]: The note.") != std::string::npos, c.as_text) << r.out;
  }
}

// A long Markdown text is parsed in pieces, to hold only one piece's nodes
// at a time: cut anywhere it may be, it must give the very source and
// warnings that the whole does.
TEST(ImportHostile, MarkdownReadInPiecesAsAsAWhole) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"sections", repeat("# Part\n\nText with [a link](#part-1) and *emphasis*.\n\n## Sub\n\n- item\n- item\n\n", 30)},
      {"definitions after use", repeat("# A\n\nSee [one] and [two][t].\n\n", 20) + "[one]: https://e.org/1\n[t]: #a-3 \"T\"\n"},
      {"definitions in a quote and a list", "# A\n\n[x] [y]\n\n# B\n\n> [x]: #b\n\n# C\n\n- [y]: #c\n"},
      {"definition within a paragraph", "# A\n\n[z]\n\n# B\n\ntext\n[z]: #a\n\n# C\n"},
      {"headings in fences and raw HTML", "# A\n\n```\n\n# not\n```\n\n~~~~\n\n# not\n~~~\n\n# still not\n~~~~\n\n"
                                        "<pre>\n\n# not\n</pre>\n\n<!--\n\n# not\n-->\n\n# B\n\nend\n"},
      {"headings without a blank before", "# A\ntext\n# B\n> quote\n# C\n- item\n# D\n    code\n\n# E\n<div>\n# in it\n</div>\n"},
      // Digits at the margin open a paragraph unless they mark a list item.
      {"lines that begin with digits", "# A\n\n1. one\n2. two\n\n3. three\n\n0.49 Fixes\n- a\n\n3.\n\n4.\tx\n\n1234567890. text\n\n"
                                       "1) x\n2) y\n\n12) z\n\n5.5 text\n  more\n\n7)y\n\n6. z\n\n  in six\n"},
      {"lists and quotes across blanks", "- a\n\n  b\n\n# H\n\n> q\n>\n> r\n\n# I\n\n1. x\n\n   ```\n\n# J\n   ```\n"},
      {"front matter", "---\ntitle: T\nauthor: A\n---\n# A\n\nx\n\n# B\n\n[l]\n\n[l]: #a\n"},
      {"footnotes", "# A\n\nx[^1]\n\n# B\n\n[^1]: note\n"},
      {"line ends of all kinds", "# A\r\n\r\none\rtwo\r\n\r\n# B\r\n\r\n- x\n- y\r\n\n# C\n\n> q\r\n"},
      {"definitions over two lines", "# A\n\n[y] [z] [w]\n\n# B\n\n[y]:\n  #a\n[z]: #b\ntext\n[w]: #a\n"},
      {"definitions after text", "[a][b] [b][a] [c]\n\n[:#] ab\n[b]: #a\n[c]: <#c> \"t\"\n\n# c\n"},
      {"tables", "# A\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n# B\n\n| c |\n|---|\n| 3 |\n"},
      // A backquote or what is not UTF-8 after the opening marks makes
      // them a paragraph's text, and a later line the fence.
      {"lines that only look like fences", "# A\n\n```a`b\nx\n```\n\n# B\n\n~~~\xff\nx\n~~~\n\n# C\n\n"
                                           "```\xed\xa0\x80\ny\n```\n\n# D\n\n```ok \xc3\xa9\n\n# in it\n```\n\n# E\n"},
      // The first definition of a label wins, whatever its case and piece.
      {"a label defined twice", "# A\n\n[x] [X][] [y]\n\n# B\n\n[X]: #a\n\n# C\n\n[x]: #c\n[y]: #b\n"},
      // Footnotes are numbered by their first citation, in the text or in
      // another note, wherever they are defined.
      {"footnotes cited before their definitions", "# A\n\nx[^2] y[^1]\n\n# B\n\n[^1]: one[^3]\n\n# C\n\n"
                                                   "[^2]: two\n    [^3]: inside two\n\n- [^2]: again\n\n> z[^3]\n"},
      {"a footnote of a blank label, left at the top", "[^\v]: blank\n\n# A\n\nx[^a]\n\n# B\n\n[^a]: a\n"},
      // More labels than a piece takes stand-ins for: longer pieces.
      {"many footnotes", [] {
         std::string t;
         for (int i = 1; i <= 200; ++i) {
           t += "# S" + std::to_string(i) + "\n\nx[^" + std::to_string(i) + "] and a line of words to make a piece long\n" + std::string(150, 'w') + "\n\n[^" +
                std::to_string(201 - i) + "]: n" + std::to_string(i) + "\n\n";
         }
         return t;
       }()},
      // The first heading is the title: the first piece must hold it.
      {"blank lines before the first heading", "\n\n\n# T\n\nx\n\n# U\n\ny\n"},
      {"a definition before the first heading", "[d]: #u\n" + std::string(70, '\n') + "# T\n\n[d]\n\n# U\n\ny\n"},
      // Many pages of text, each given back once parsed: the pieces after
      // must still read their own.
      {"a text of many pages", repeat("# Part\n\nA paragraph of words \xC3\xA9t\xC3\xA9 that runs on, *and on*, for a while.\n"
                                      "Another line of it, with `code` in it.\n\n- one\n- two\n\n    indented code\n\n",
                                      400)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto imported = [&](size_t piece_bytes, std::vector<std::string>& warnings) {
      import::FileInput in{"t.md", c.text, "f1"};
      import::Book book;
      std::string source, error;
      EXPECT_TRUE(import::read_markdown(in, {{"t.md", "f1"}}, book, warnings, error, piece_bytes)) << error;
      EXPECT_TRUE(import::write_book_source(book, "t.md", source, warnings, error)) << error;
      return source;
    };
    std::vector<std::string> whole_warnings, piece_warnings;
    const std::string whole = imported(SIZE_MAX, whole_warnings);
    EXPECT_EQ(imported(1, piece_warnings), whole);
    EXPECT_EQ(piece_warnings, whole_warnings);
  }
}

// Warnings quote link targets as the author wrote them.
TEST(ImportHostile, AnchorWarningQuotesTheLinkAsWritten) {
  const std::string dir = test::fresh_dir("import-anchor");
  std::ofstream(dir + "/a.md") << "# A\n\nVoir [ici](#café).\n";
  const test::CommandResult r = test::run_folio("import " + dir + "/a.md -o " + dir + "/a.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the link to '#café' leads to no heading or node"), std::string::npos) << r.err;
}

// The indirect table of an Info manual names its sub-files; each must be a
// file in the manual's own folder, and together they stay under the limit.
TEST(ImportHostile, InfoSubFilesStayBesideTheManualAndUnderTheLimit) {
  const std::string dir = test::fresh_dir("import-subfiles");
  const std::string outside = test::fresh_dir("import-outside");
  const std::string node = "\x1f\nFile: m.info,  Node: Top,  Up: (dir)\n\nTop text.\n";
  std::ofstream(outside + "/secret.info-1") << "This is secret.\n" << node;
  std::ofstream(dir + "/m.info-1") << "This is m.info.\n" << node;
  ASSERT_EQ(symlink((outside + "/secret.info-1").c_str(), (dir + "/link.info-1").c_str()), 0);
  // 100 MB of zeros in 100 KB of gzip: named three times, 300 MB to read.
  ASSERT_EQ(std::system(("(printf '\\037\\n'; head -c 100000000 /dev/zero) | gzip -1 >" + dir + "/bomb.info-1.gz").c_str()),
            0);
  const auto manual = [&](const std::string& name, const std::vector<std::string>& entries) {
    std::string t = "This is m.info.\n\x1f\nIndirect:\n";
    for (const std::string& e : entries) t += e + ": 20\n";
    t += "\x1f\nTag Table:\n(Indirect)\nNode: Top\x7f" "20\n\x1f\nEnd Tag Table\n";
    std::ofstream(dir + "/" + name) << t;
    return dir + "/" + name;
  };
  const struct {
    const char* what;
    std::string path;
    std::string message;
  } cases[] = {
      {"parent folder", manual("up.info", {"../import-outside/secret.info-1"}), "not a file beside it"},
      {"absolute path", manual("abs.info", {outside + "/secret.info-1"}), "not a file beside it"},
      {"dot-dot", manual("dots.info", {".."}), "not a file beside it"},
      {"link out of the folder", manual("link.info", {"link.info-1"}), "leads out of the manual's folder"},
      {"too much in all", manual("bomb.info", {"bomb.info-1", "bomb.info-1", "bomb.info-1"}),
       "with its sub-files, larger than 256 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::CommandResult r = test::run_folio("import " + c.path + " -o " + dir + "/out.txt");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Top text"), std::string::npos);
  }
  // A link to a sub-file in the same folder is fine.
  ASSERT_EQ(symlink("m.info-1", (dir + "/same.info-1").c_str()), 0);
  const test::CommandResult ok = test::run_folio("import " + manual("same.info", {"same.info-1"}) + " -o -");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("Top text."), std::string::npos);
}

}  // namespace
}  // namespace folio
