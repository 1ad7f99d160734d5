/*
 * Builds a static web site from a document: a page of HTML for each document page, an entry page,
 * a search page with its script and index, and a style sheet. Each page is drawn by the renderer
 * into a screen buffer; lay_out then assigns each cell a target, and append_row turns runs of
 * cells with one target into links, window buttons or plain coloured text. Windows become popovers
 * in the page that opens them. File names, element ids and colour classes are shared between these
 * parts and have to agree. Text stays plain UTF-8 until it is written into HTML or JavaScript,
 * where it is escaped.
 */
#include "web/site.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#include "console/cp437.h"
#include "console/palette.h"
#include "web/render.h"
#include "search/search.h"

namespace folio {

namespace {

using namespace format;

// Names the file in build_site and the link in every page that leads to it, so both change
// together.
std::string page_file(uint16_t p) { return "page-" + std::to_string(p) + ".html"; }
std::string window_id(uint16_t k) { return "fenetre-" + std::to_string(k); }

// Four bytes hold the longest UTF-8 sequence; utf8_encode returns how many of them it used.
void append_utf8(std::string& out, char32_t c) {
  char buf[4];
  out.append(buf, static_cast<size_t>(utf8_encode(c, buf)));
}

// Byte 0's glyph is U+0000, which the screen shows as a blank and a
// browser as nothing or a box: titles and the search index give it as the
// blank it shows, searched as one.
char32_t shown_glyph(uint8_t b) { return b == 0 ? U' ' : cp437_to_unicode(b); }

// A byte's glyph as HTML text. Byte 0 shows as a blank, as on the screen.
void append_glyph(std::string& out, uint8_t b) {
  switch (b) {
    case 0x00: out += ' '; break;
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: append_utf8(out, cp437_to_unicode(b));
  }
}

// Working byte by byte keeps UTF-8 intact, since the bytes of a multi-byte character are all 0x80
// or above and match none of these cases. Quotes are replaced too, because the result also goes
// into double-quoted attributes.
std::string escape(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A JavaScript string literal of UTF-8 text.
std::string js_string(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || c == '<') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A run of cells as text, blanks at both ends and runs of blanks folded:
// what a button's link is called.
std::string spoken_text(const ScreenBuffer& s, const std::vector<int>& cells) {
  std::string out;
  bool blank = true;
  // No cell lies in row -1, so the first cell counts as the start of a row. The cells must come
  // row by row, or the text would be broken up by extra blanks.
  int row = -1;
  for (const int cell : cells) {
    const uint8_t b = s.bytes[static_cast<size_t>(cell) * 2];
    // A button's rows are read as one text, a blank between them.
    if (cell / kScreenCols != row) blank = true;
    row = cell / kScreenCols;
    // In code page 437, 0xFF is the no-break space, which looks as blank as the other two.
    if (b == 0x20 || b == 0x00 || b == 0xFF) {
      blank = true;
      continue;
    }
    // A blank is written only once a further glyph follows, so none is left at the end: "  Go   on
    // " gives "Go on".
    if (blank && !out.empty()) out += ' ';
    blank = false;
    append_utf8(out, cp437_to_unicode(b));
  }
  return out;
}

// Foreground 14 on background 1 with blinking gives "f14 b1 k". style_sheet defines the classes
// under these same names.
std::string colour_class(Attr a) {
  const ColourLook look = colour_look(a);
  std::string c = "f" + std::to_string(look.fg) + " b" + std::to_string(look.bg);
  if (look.blink) c += " k";
  return c;
}

// A palette colour as CSS: #rrggbb.
std::string css_colour(uint8_t number) {
  // Holds '#', six digits and the NUL exactly.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(kPcPalette[number]));
  return buf;
}

// Cells [from, to) of one row, a span for each run of one colour.
void append_cells(std::string& out, const ScreenBuffer& s, int from, int to) {
  // Positions count cells over the whole screen, not columns. Cell 81 has its character in byte
  // 162 and its attribute in byte 163.
  int i = from;
  while (i < to) {
    const Attr a = s.bytes[static_cast<size_t>(i) * 2 + 1];
    int j = i;
    while (j < to && s.bytes[static_cast<size_t>(j) * 2 + 1] == a) ++j;
    // Cells that a window left unwritten inside its rectangle become plain blanks without a
    // colour, which keeps the cells after them in their columns.
    if (a == kUntouchedAttr) {
      out.append(static_cast<size_t>(j - i), ' ');
    } else {
      out += "<span class=\"" + colour_class(a) + "\">";
      for (int c = i; c < j; ++c) append_glyph(out, s.bytes[static_cast<size_t>(c) * 2]);
      out += "</span>";
    }
    i = j;
  }
}

// What a button or a scroll arrow does on the site.
struct Target {
  // A button that leads nowhere on the site, such as one that quits or runs a program, keeps kNone
  // and is written as plain text.
  enum Kind { kNone, kPage, kWindow } kind = kNone;
  uint16_t number = 0;  // the page, or the window's action record
  std::string name;     // the link's accessible name
  bool hidden = false;  // a second way to something the page offers already
};

struct Layout {
  std::vector<Target> targets;  // index 0: no target
  std::vector<int> owner;       // per cell, an index into targets
};

std::vector<int> button_cells(const ButtonRecord& b) {
  std::vector<int> cells;
  for_each_button_cell(b, [&](uint16_t cell) { cells.push_back(cell); });
  return cells;
}

Layout lay_out(const Document& doc, DocumentRenderer& renderer, uint16_t page, const ScreenBuffer& s,
               std::vector<uint16_t>& windows) {
  Layout l;
  // Entry 0 is the empty target, so a 0 in target_of or owner means that the cell links to
  // nothing.
  l.targets.emplace_back();
  const PageEntry& e = doc.entry(page);
  const uint16_t count = get16(e.link_block + kBlkButtonCount);
  std::array<uint16_t, kButtonCells> by_button{};
  // One more than the count, since buttons are numbered from 1 and by_button holds 0 for a cell
  // that no button claimed.
  std::vector<int> target_of(size_t{count} + 1, 0);  // a button's index into targets
  // With 65,535 buttons the step after the last one wraps k to 0, which ends the loop.
  for (uint16_t k = 1; k <= count && k != 0; ++k) {
    const ButtonRecord b = read_button(e.link_block, k);
    if (!is_valid(validate_button(b))) continue;
    claim_button_cells(by_button, k, b);
    const std::vector<int> cells = button_cells(b);
    Target t;
    const std::string text = spoken_text(s, cells);
    // The range test keeps out links to pages that build_site writes no file for. A button that
    // fails it stays without a target.
    if (b.action_kind == kActionGotoPage && b.action_arg >= 1 && b.action_arg <= doc.image.page_count) {
      t.kind = Target::kPage;
      t.number = b.action_arg;
      t.name = text.empty() ? "Page " + std::to_string(b.action_arg) : text;
    } else if (b.action_kind == kActionWindow && renderer.window(b.action_arg)) {
      // Reached only when the renderer drew something for the record, so document_page finds a
      // view for each number listed in windows.
      t.kind = Target::kWindow;
      t.number = b.action_arg;
      t.name = text.empty() ? "Fenêtre " + std::to_string(b.action_arg) : text;
      bool known = false;
      // Two buttons may open the same window. It is listed once, because its id may appear only
      // once in the page.
      for (const uint16_t w : windows) known = known || w == b.action_arg;
      if (!known) windows.push_back(b.action_arg);
    }
    l.targets.push_back(t);
    target_of[k] = static_cast<int>(l.targets.size()) - 1;
  }
  l.owner.resize(kButtonCells);
  // by_button gives a button number and target_of its target. The two differ once a refused button
  // has been skipped: if button 1 is invalid, button 2 has target 1.
  for (size_t cell = 0; cell < kButtonCells; ++cell) l.owner[cell] = target_of[by_button[cell]];
  // The arrows are drawn over everything and lead where PgUp and PgDn do.
  const uint8_t flags = e.link_block[kBlkScrollFlags];
  // The destination is an int so that the pages before 1 and after 65,535 come out as 0 and 65,536
  // and fail the range test, instead of wrapping to a page number.
  auto arrow = [&](uint8_t flag, int row, int to, const char* name) {
    if (!(flags & flag)) return;
    Target t;
    if (to >= 1 && to <= doc.image.page_count) {
      t.kind = Target::kPage;
      t.number = static_cast<uint16_t>(to);
      t.name = name;
      // The banner already offers the same page turn as a named link, so the arrow only takes
      // clicks.
      t.hidden = true;
    }
    // Added even without a destination: the arrow still covers its cells, and a button beneath
    // must not be reachable through them.
    l.targets.push_back(t);
    // Columns 77 to the end of the row, the same cells that handle_click takes for the arrows.
    for (int c = 77; c < kScreenCols; ++c) {
      l.owner[static_cast<size_t>(row * kScreenCols + c)] = static_cast<int>(l.targets.size()) - 1;
    }
  };
  arrow(kScrollPrev, 0, page - 1, "Page précédente");
  arrow(kScrollNext, kScreenRows - 1, page + 1, "Page suivante");
  return l;
}

// One screen row with its links. The first piece of a link is the one that
// the keyboard and a screen reader reach, named after the whole button;
// the others (the button's further rows) only take clicks.
void append_row(std::string& out, const ScreenBuffer& s, const Layout& l, int row,
                std::vector<bool>& reached) {
  // Cuts the row into runs of one owner. A button two rows high thus yields two links; reached
  // must be shared by all rows of a page so that only the first carries the name and takes the
  // keyboard focus.
  int c = 0;
  while (c < kScreenCols) {
    const int cell = row * kScreenCols + c;
    const int owner = l.owner[static_cast<size_t>(cell)];
    int end = c;
    while (end < kScreenCols && l.owner[static_cast<size_t>(row * kScreenCols + end)] == owner) ++end;
    const Target& t = l.targets[static_cast<size_t>(owner)];
    if (t.kind == Target::kNone) {
      append_cells(out, s, cell, row * kScreenCols + end);
    } else {
      const bool first = !t.hidden && !reached[static_cast<size_t>(owner)];
      reached[static_cast<size_t>(owner)] = true;
      std::string attrs;
      if (first) {
        attrs = " aria-label=\"" + escape(t.name) + "\"";
      } else {
        attrs = " tabindex=\"-1\" aria-hidden=\"true\"";
      }
      if (t.kind == Target::kPage) {
        out += "<a class=\"link\" href=\"" + page_file(t.number) + "\"" + attrs + ">";
        append_cells(out, s, cell, row * kScreenCols + end);
        out += "</a>";
      } else {
        // popovertarget opens the element with that id without a script, so document_page has to
        // write a window under the same id.
        out += "<button type=\"button\" class=\"link\" popovertarget=\"" + window_id(t.number) + "\"" +
               attrs + ">";
        append_cells(out, s, cell, row * kScreenCols + end);
        out += "</button>";
      }
    }
    c = end;
  }
}

// Gives one character a column, trailing blanks included. The result is plain text and still needs
// escaping for HTML.
std::string row_plain(const ScreenBuffer& s, int row) {
  std::string out;
  for (int c = 0; c < kScreenCols; ++c) append_utf8(out, shown_glyph(s.ch(row, c)));
  return out;
}

std::string trimmed(std::string_view text) {
  std::string out;
  bool blank = true;
  size_t i = 0;
  while (i < text.size()) {
    // Blanks and no-break spaces (U+00A0, C2 A0) alike.
    const bool space = text[i] == ' ' || text[i] == '\0';
    // Both bytes are tested and skipped together. Dropping only one would leave half a character
    // and break the UTF-8.
    const bool nbsp = i + 1 < text.size() && text[i] == '\xC2' && text[i + 1] == '\xA0';
    if (space || nbsp) {
      blank = true;
      i += nbsp ? 2 : 1;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += text[i++];
  }
  return out;
}

// The text must come from page_text, since the arrows would otherwise end up in the title. A first
// row of "  Index  " on page 3 gives "Index (page 3)", and a blank one gives "Page 3".
std::string page_title(const ScreenBuffer& text, uint16_t p) {
  const std::string t = trimmed(row_plain(text, 0));
  return t.empty() ? "Page " + std::to_string(p) : t + " (page " + std::to_string(p) + ")";
}

// The title is escaped here, so callers pass it plain; extra goes in as it stands and must already
// be markup.
std::string head(const std::string& title, const std::string& extra = "") {
  return "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         escape(title) + "</title>\n<link rel=\"stylesheet\" href=\"folio.css\">\n" + extra +
         "</head>\n";
}

// The bar above every page: the summary page, the page turns where the
// page allows them, and the search.
std::string banner(const Document& doc, uint16_t page) {
  std::string out = "<header>\n<nav aria-label=\"Document\">\n<ul>\n";
  const uint16_t summary = doc.summary_page;
  out += "<li><a href=\"" + page_file(summary) + "\"" +
         (page == summary ? std::string(" aria-current=\"page\"") : std::string()) +
         ">Sommaire</a></li>\n";
  // Page 0 stands for the search page, which has no directory entry to read and no neighbours to
  // turn to.
  if (page != 0) {
    const uint8_t flags = doc.entry(page).link_block[kBlkScrollFlags];
    // The flag alone is not enough: on page 1 it would link to page-0.html, which build_site does
    // not write.
    if ((flags & kScrollPrev) && page > 1) {
      out += "<li><a rel=\"prev\" href=\"" + page_file(static_cast<uint16_t>(page - 1)) +
             "\">Page précédente</a></li>\n";
    }
    if ((flags & kScrollNext) && page < doc.image.page_count) {
      out += "<li><a rel=\"next\" href=\"" + page_file(static_cast<uint16_t>(page + 1)) +
             "\">Page suivante</a></li>\n";
    }
  }
  out += "</ul>\n</nav>\n"
         "<form role=\"search\" action=\"recherche.html\" method=\"get\">\n"
         "<label for=\"q\">Rechercher</label>\n"
         "<input type=\"search\" id=\"q\" name=\"q\">\n<button type=\"submit\">Chercher</button>\n</form>\n</header>\n";
  return out;
}

std::string document_page(const Document& doc, DocumentRenderer& renderer, uint16_t p) {
  // Two drawings of the same page: this one without arrows for the title, the next one for the
  // cells. Both are copies, so the windows that lay_out draws on the renderer's screen leave them
  // alone.
  const ScreenBuffer text = renderer.page_text(p);
  const ScreenBuffer s = renderer.page(p);
  std::vector<uint16_t> windows;
  const Layout l = lay_out(doc, renderer, p, s, windows);
  // One mark per target for the whole page, carried from the heading row through all the others.
  std::vector<bool> reached(l.targets.size(), false);

  std::string out = head(page_title(text, p));
  // Row 0 becomes the page's heading and the remaining rows go into the pre element; the style
  // sheet gives both the same font and no margins, so they join into one screen.
  out += "<body>\n" + banner(doc, p) + "<main>\n<div class=\"screen\">\n<h1 class=\"row\">";
  append_row(out, s, l, 0, reached);
  out += "</h1>\n<pre>";
  for (int row = 1; row < kScreenRows; ++row) {
    append_row(out, s, l, row, reached);
    if (row + 1 < kScreenRows) out += '\n';
  }
  out += "</pre>\n</div>\n";

  for (const uint16_t k : windows) {
    const std::optional<WindowView> w = renderer.window(k);
    std::string name;
    for (const Target& t : l.targets) {
      // The window takes the name of the first button that opens it.
      if (t.kind == Target::kWindow && t.number == k && name.empty()) name = t.name;
    }
    out += "<div class=\"window\" id=\"" + window_id(k) + "\" popover role=\"dialog\" aria-label=\"" +
           escape(name) + "\">\n<pre>";
    for (int r = 0; r < w->rows; ++r) {
      // On an 80-column screen, a window with top 5 and left 10 starts its first row at cell 5 *
      // 80 + 10 = 410.
      const int first = (w->top + r) * kScreenCols + w->left;
      append_cells(out, w->screen, first, first + w->cols);
      if (r + 1 < w->rows) out += '\n';
    }
    out += "</pre>\n<button type=\"button\" class=\"close\" popovertarget=\"" + window_id(k) +
           "\" popovertargetaction=\"hide\">Fermer</button>\n</div>\n";
  }
  out += "</main>\n</body>\n</html>\n";
  return out;
}

std::string style_sheet() {
  std::string css =
      "body { margin: 0; background: #000; color: #fff; font-family: sans-serif; }\n"
      "header { display: flex; flex-wrap: wrap; gap: 1em; align-items: center; padding: .4em 1em;"
      " background: #000; color: #fff; border-bottom: 1px solid #aaa; }\n"
      "header ul { display: flex; gap: 1.5em; list-style: none; margin: 0; padding: 0; }\n"
      "header a { color: #ffff55; }\n"
      "header form { margin-left: auto; display: flex; gap: .4em; align-items: center; }\n"
      "main { padding: 1em; }\n"
      ".screen, .window { font: 18px/1.17 \"DejaVu Sans Mono\", monospace; }\n"
      ".screen { display: inline-block; }\n"
      ".screen h1, .screen pre, .window pre { margin: 0; font: inherit; white-space: pre; }\n"
      // Blocks as high as a row, so that the colours of rows meet.
      ".screen span, .window span { display: inline-block; vertical-align: top; }\n"
      ".link { font: inherit; color: inherit; background: none; border: 0; padding: 0; margin: 0;"
      " cursor: pointer; }\n"
      // Links are told by more than their colour.
      ".link span { text-decoration: underline; text-underline-offset: .12em; }\n"
      ".link:focus-visible { outline: 2px solid #fff; outline-offset: 0; }\n"
      ".window { padding: 0; border: 0; background: #000; }\n"
      ".window::backdrop { background: rgb(0 0 0 / 40%); }\n"
      ".window .close { display: block; margin: .3em auto; }\n"
      ".k { text-decoration: underline; animation: blink 1s steps(1) infinite; }\n"
      "@keyframes blink { 50% { color: transparent; } }\n"
      "@media (prefers-reduced-motion: reduce) { .k { animation: none; } }\n"
      "#results mark { background: #ffff55; color: #000; }\n"
      "#results li { margin: .3em 0; }\n"
      "#results a, main > p a { color: #ffff55; }\n";
  // The class names have to match those of colour_class; a number outside these loops would go
  // unstyled.
  for (uint8_t i = 0; i < 16; ++i) css += ".f" + std::to_string(i) + " { color: " + css_colour(i) + "; }\n";
  for (uint8_t i = 0; i < 8; ++i) {
    css += ".b" + std::to_string(i) + " { background-color: " + css_colour(i) + "; }\n";
  }
  return css;
}

// Each page's 25 rows of text as the viewer searches them: the pages that
// the search can show a match on (the linked ones), and with each byte's
// glyph and the glyph of what the search compares it as.
std::string search_index(const Document& doc, DocumentRenderer& renderer) {
  std::string glyphs, folded;
  // An int, since a uint8_t would wrap before 256 and the loop would not end. The script pairs the
  // two strings by position, so each byte must add exactly one character to both.
  for (int b = 0; b < 256; ++b) {
    append_utf8(glyphs, shown_glyph(static_cast<uint8_t>(b)));
    append_utf8(folded, shown_glyph(fold_char(static_cast<uint8_t>(b))));
  }
  std::string out = "window.FOLIO_INDEX = {\n\"glyphs\": " + js_string(glyphs) + ",\n\"folded\": " +
                    js_string(folded) + ",\n\"pages\": [\n";
  // Pages beyond linked_page_count still get a file from build_site but are not searched. The test
  // for 0 ends the loop if p wraps after 65,535.
  for (uint16_t p = 1; p <= doc.image.linked_page_count && p != 0; ++p) {
    const ScreenBuffer text = renderer.page_text(p);
    out += "{\"page\": " + std::to_string(p) + ", \"file\": " + js_string(page_file(p)) +
           ", \"title\": " + js_string(page_title(text, p)) + ", \"rows\": [";
    for (int row = 0; row < kScreenRows; ++row) {
      std::string line;
      // One character a column, so a position in the string is the column on the screen.
      for (int c = 0; c < kScreenCols; ++c) append_utf8(line, shown_glyph(text.ch(row, c)));
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += (row ? ", " : "") + js_string(line);
    }
    out += "]}";
    out += p < doc.image.linked_page_count ? ",\n" : "\n";
  }
  out += "]};\n";
  return out;
}

// The search: the reader's expression and every row are folded byte by
// byte with the viewer's table (a character that code page 437 lacks
// matches nothing), and a match never spans two rows.
constexpr std::string_view kSearchScript = R"JS((function () {
  "use strict";
  var index = window.FOLIO_INDEX;
  var glyphs = Array.from(index.glyphs);
  var folded = Array.from(index.folded);
  var fold = new Map();
  glyphs.forEach(function (g, i) { if (!fold.has(g)) fold.set(g, folded[i]); });
  function foldText(text) {
    return Array.from(text).map(function (c) { return fold.has(c) ? fold.get(c) : "\uFFFF"; });
  }
  var query = new URLSearchParams(location.search).get("q") || "";
  var field = document.getElementById("q");
  field.value = query;
  var status = document.getElementById("status");
  var list = document.getElementById("results");
  if (query === "") { status.textContent = "Tapez une expression à chercher."; return; }
  var pattern = foldText(query);
  var found = 0;
  index.pages.forEach(function (page) {
    page.rows.forEach(function (row, r) {
      var chars = Array.from(row);
      var text = foldText(row);
      for (var i = 0; i + pattern.length <= text.length; ++i) {
        var j = 0;
        while (j < pattern.length && text[i + j] === pattern[j]) ++j;
        if (j < pattern.length) continue;
        ++found;
        var item = document.createElement("li");
        var link = document.createElement("a");
        link.href = page.file;
        link.textContent = page.title;
        item.appendChild(link);
        item.appendChild(document.createTextNode(", ligne " + r + " : "));
        var line = document.createElement("span");
        line.appendChild(document.createTextNode(chars.slice(0, i).join("").trimStart()));
        var mark = document.createElement("mark");
        mark.textContent = chars.slice(i, i + pattern.length).join("");
        line.appendChild(mark);
        line.appendChild(document.createTextNode(chars.slice(i + pattern.length).join("").trimEnd()));
        item.appendChild(line);
        list.appendChild(item);
        break;
      }
    });
  });
  status.textContent = found === 0 ? "Expression non trouvée : « " + query + " »."
    : (found === 1 ? "Une ligne" : found + " lignes") + " pour « " + query + " ».";
})();
)JS";

// The ids status and results, and q in the banner, are the ones the search script looks up. The
// scripts stand at the end of the body because they run at once: the elements must exist by then,
// and the index must be loaded before the script that reads it.
std::string search_page(const Document& doc) {
  std::string out = head("Recherche");
  out += "<body>\n" + banner(doc, 0) +
         "<main>\n<h1>Recherche</h1>\n<p id=\"status\" role=\"status\"></p>\n<ol id=\"results\"></ol>\n"
         "<noscript><p>La recherche a besoin de JavaScript.</p></noscript>\n"
         "<script src=\"index-recherche.js\"></script>\n<script src=\"recherche.js\"></script>\n"
         "</main>\n</body>\n</html>\n";
  return out;
}

// Sends the reader on to the start page without delay; the link remains for browsers that do not
// follow the refresh.
std::string entry_page(const Document& doc, const std::string& title) {
  const std::string start = page_file(doc.start_page);
  return head(title, "<meta http-equiv=\"refresh\" content=\"0; url=" + start + "\">\n") +
         "<body>\n<main>\n<p><a href=\"" + start + "\">" + escape(title) +
         "</a></p>\n</main>\n</body>\n</html>\n";
}

}  // namespace

std::vector<SiteFile> build_site(const DocumentImage& image) {
  DocumentRenderer renderer(image);
  // A reference into the renderer, whose start-up filled in start_page and summary_page. It is
  // valid only as long as the renderer lives.
  const Document& doc = renderer.document();
  std::vector<SiteFile> files;
  // One renderer serves all pages in turn. The test for 0 stops the loop when p wraps after page
  // 65,535.
  for (uint16_t p = 1; p <= image.page_count && p != 0; ++p) {
    files.push_back({page_file(p), document_page(doc, renderer, p)});
  }
  files.push_back({"index.html", entry_page(doc, page_title(renderer.page_text(doc.start_page), doc.start_page))});
  files.push_back({"recherche.html", search_page(doc)});
  files.push_back({"recherche.js", std::string(kSearchScript)});
  files.push_back({"index-recherche.js", search_index(doc, renderer)});
  files.push_back({"folio.css", style_sheet()});
  return files;
}

// The start page's first row without a page number, or "folio" when that row is blank. It is plain
// text, so a caller that puts it into HTML passes it through html_escape.
std::string document_title(const DocumentImage& image) {
  DocumentRenderer renderer(image);
  const std::string t = trimmed(row_plain(renderer.page_text(renderer.document().start_page), 0));
  return t.empty() ? "folio" : t;
}

std::string html_escape(std::string_view utf8) { return escape(utf8); }

}  // namespace folio
