// Writes the seed corpora of the fuzz targets into DIR/<target>/.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>

#include "doc/image.h"
#include "doc/image_format.h"
#include "host/document/session.h"
#include "compiler/image_writer.h"
#include "compiler/source_model.h"
#include "compiler/source_write.h"

#include <zlib.h>

namespace {

using namespace folio;
using namespace folio::format;


void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ImageSpec linked_document() {
  ImageSpec s;
  s.text += page_text({"Sommaire", "", "  Page deux", "  Fenêtre", "  Programme", "  Quitter"});
  s.text += page_text({"Page deux", "\tTAB\tTAB", "CR\rau milieu", std::string(100, 'x')});
  s.text += page_text({"Source", "ligne 1", "ligne 2", "ligne 3"});
  s.page_count = 3;
  LinkBlockSpec home{0x1F, 0x70, kScrollNext, 0x36, {}};
  home.buttons = {{at(2, 2), 1, 9, kActionGotoPage, 2},
                  {at(3, 2), 1, 8, kActionWindow, 1},
                  {at(4, 2), 1, 10, kActionRunProgram, 2},
                  {at(5, 2), 1, 7, kActionQuit, 0}};
  LinkBlockSpec two{0x1E, 0x70, kScrollPrev | kScrollNext, 0x36, {}};
  two.buttons = {{at(24, 70), 3, 255, kActionGotoPage, 1}, {0x0F9F, 25, 1, kActionWindow, 3}};
  s.blocks = {home, two};
  s.actions = {window_record(3, 0, 1, 3, 20, 0x30, at(10, 10)),
               program_record("PROG.EXE", 1, " /a b"),
               window_record(9, 200, 200, 255, 255, 0x4F, 3998)};
  s.start_page = 1;
  s.summary_page = 1;
  return s;
}

ImageSpec odd_document() {
  ImageSpec s;
  std::string all;
  for (int b = 0; b < 256; ++b) {
    if (b != kLF) all += static_cast<char>(b);
  }
  const size_t row = kScreenCols;
  s.text += page_text({all.substr(0, row), all.substr(row, row), all.substr(2 * row)});
  s.text += page_text({});
  s.page_count = 2;
  s.blocks = {LinkBlockSpec{0x00, 0xFF, 0xFF, 0x00, {{0xFFFF, 0, 0, 1, 2}, {0, 26, 1, 2, 0}}}};
  s.actions = {program_record("", 2, std::string(255, 'T'))};
  s.start_page = 0;
  s.summary_page = 3;
  return s;
}

void set16(std::vector<uint8_t>& b, size_t pos, uint16_t v) { format::put16(b.data() + pos, v); }

constexpr uint32_t kHeader = 48;
constexpr uint32_t kCode = 256;

// A 48-byte MZ header with 4 relocation entries, and a code segment at
// paragraph 0x10 whose first four words are `words`, in a load image of
// `end` bytes after the header, zeroed.
std::vector<uint8_t> mz_frame(uint32_t end, const uint16_t (&words)[4]) {
  std::vector<uint8_t> b(kHeader + end, 0);
  const uint32_t length = kHeader + end;
  b[0] = 'M';
  b[1] = 'Z';
  set16(b, kMzLastPageBytes, static_cast<uint16_t>(length % 512));
  set16(b, kMzPageCount, static_cast<uint16_t>((length + 511) / 512));
  set16(b, kMzRelocCount, kMzDocumentRelocs);
  set16(b, kMzHeaderParas, kHeader / 16);
  set16(b, kMzRelocTable, 0x1C);
  for (int k = 0; k < 4; ++k) {
    set16(b, 0x1C + 4 * k, static_cast<uint16_t>(2 * k));
    set16(b, 0x1C + 4 * k + 2, 0x10);
    set16(b, kHeader + kCode + 2 * k, words[k]);
  }
  return b;
}

// An image file's areas laid out as a DOS viewer's executable: a 48-byte
// header with 4 relocation entries, a code segment at paragraph 0x10 whose
// first four words hold the paragraphs of the text area, page directory,
// link area and history buffer, then the two areas.
std::vector<uint8_t> mz_of(const std::vector<uint8_t>& image_file) {
  const uint32_t text_size = get32(&image_file[kOffTextSize]);
  const uint32_t link_size = get32(&image_file[kOffLinkSize]);
  const uint16_t pages = get16(&image_file[kOffPageCount]);
  const uint32_t text_at = kCode + 64;
  const uint32_t link_at = text_at + text_size;
  const uint32_t end = link_at + link_size;
  const uint16_t words[4] = {static_cast<uint16_t>(text_at / 16), static_cast<uint16_t>(end / 16),
                             static_cast<uint16_t>(link_at / 16),
                             static_cast<uint16_t>(end / 16 + (pages * 8u + 15) / 16)};
  std::vector<uint8_t> b = mz_frame(end, words);
  std::copy(image_file.begin() + kFileHeaderSize, image_file.end(), b.begin() + kHeader + text_at);
  return b;
}

// The same program with its text behind the load image and a directory
// after it, as a document too large for conventional memory is written.
std::vector<uint8_t> far_mz_of(const std::vector<uint8_t>& image_file) {
  DocumentImage img;
  if (open_image_file(image_file, img)) return {};
  const uint32_t link_at = kCode + 64;
  const uint32_t end = link_at + img.link_size;
  const uint16_t words[4] = {static_cast<uint16_t>(link_at / 16), static_cast<uint16_t>(end / 16),
                             static_cast<uint16_t>(link_at / 16), static_cast<uint16_t>(end / 16)};
  std::vector<uint8_t> b = mz_frame(end, words);
  std::copy(img.link, img.link + img.link_size, b.begin() + kHeader + link_at);
  uint8_t h[kFarTextHeaderSize] = {};
  std::copy(kFarTextMagic, kFarTextMagic + sizeof kFarTextMagic, h);
  put32(h + kFarOffTextSize, img.text_size);
  put16(h + kFarOffPageCount, img.page_count);
  b.insert(b.end(), h, h + sizeof h);
  b.insert(b.end(), img.text, img.text + img.text_size);
  uint32_t t = 0;
  uint32_t l = kLinkHeaderSize;
  for (uint32_t p = 1; p <= img.page_count; ++p) {
    uint8_t e[kDirEntrySize];
    put32(e + kFarDirTextStart, t);
    put32(e + kFarDirLinkBlock, p <= img.linked_page_count ? l : kFarDefaultBlock);
    b.insert(b.end(), e, e + sizeof e);
    if (p <= img.linked_page_count) l += (uint32_t{get16(img.link + l + kBlkButtonCount)} + 1) * kButtonSize;
    t = page_end_words(img.text, img.text_size, t);
  }
  return b;
}

// `carrier` bytes, then the document, then the trailer that locates it.
std::vector<uint8_t> carried(const std::string& carrier, const std::vector<uint8_t>& document) {
  std::vector<uint8_t> b(carrier.begin(), carrier.end());
  b.insert(b.end(), document.begin(), document.end());
  const uint32_t words[2] = {static_cast<uint32_t>(carrier.size()), static_cast<uint32_t>(document.size())};
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  b.insert(b.end(), kTrailerMagic, kTrailerMagic + sizeof kTrailerMagic);
  return b;
}

// Viewer seeds: a document as viewer_fuzz decodes one, then events.
struct Seed {
  std::vector<uint8_t> b;
  Seed& add(std::initializer_list<int> v) {
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return *this;
  }
  Seed& text(const std::string& t) {
    b.push_back(static_cast<uint8_t>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
    return *this;
  }
};

// Event bytes: index into viewer_fuzz's key list, each one step.
enum K { kEsc, kEnter, kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kF1, kF2, kF3, kF4 };

std::vector<uint8_t> viewer_seed(std::initializer_list<int> events, int setup = 0,
                                 const std::string& environment = "") {
  Seed s;
  s.add({setup});    // bits 0-2 off: colour, mouse, VGA; 3-4: environment; 5: interpreter
  s.add({2, 3, 2});  // 3 pages, all linked, 2 records
  s.text("Sommaire\n\nPage deux\nFenetre\n").text("Deux\n").text("Trois\n");
  for (int p = 0; p < 3; ++p) {
    s.add({0x1F, 0x70, 3, 0x36});  // attributes, both scroll flags
    s.add({3});                    // 3 buttons
    // how 0: row, column, height-1, width-1, kind index, argument
    s.add({0, 2, 2, 0, 9, 1, 2});
    s.add({0, 3, 2, 0, 7, 2, 1});
    s.add({0, 4, 2, 0, 7, 3, 2});
  }
  s.add({0, 2, 0, 1, 3, 20, 0x30, 0x40, 0x06});  // window record
  s.add({2, 4}).add({'P', 'R', 'O', 'G'}).add({2, ' ', 'x', 1});  // program record
  s.add({0, 1, 1});  // header: start page, summary page
  s.add({0, 2, 8});  // program results
  if (((setup >> 3) & 3) == 3) s.text(environment);
  for (int e : events) s.add({0, e});
  return s.b;
}

std::vector<uint8_t> mouse_seed() {
  std::vector<uint8_t> b = viewer_seed({kDown});
  // A left click twice on button 1, a right click, a middle click.
  for (int i = 0; i < 2; ++i) b.insert(b.end(), {0, 215, 1, 4, 0, 2, 0});
  b.insert(b.end(), {0, 215, 2, 10, 0, 10, 0});
  b.insert(b.end(), {0, 215, 4, 10, 0, 10, 0});
  return b;
}

// Key decoder seeds: a setup byte (0: UTF-8), then pieces of length byte
// (less one), pause byte, bytes.
std::vector<uint8_t> key_seed(uint8_t setup, std::initializer_list<std::pair<std::string, int>> pieces) {
  std::vector<uint8_t> b{setup};
  for (const auto& [bytes, pause] : pieces) {
    b.push_back(static_cast<uint8_t>(bytes.size() - 1));
    b.push_back(static_cast<uint8_t>(pause));
    b.insert(b.end(), bytes.begin(), bytes.end());
  }
  return b;
}

// Model seeds: a document at one of the limits (0: none, 1: pages,
// 2: buttons on a page, 3: action records, 4: page bytes), `below` short of
// it, as model_fuzz decodes one: two page texts, one link block of
// `buttons` (0 to 3) for every page, a window and a program; `header` sets
// the header's optional parts.
std::vector<uint8_t> model_seed(int limit, int below, int buttons, int header = 0) {
  Seed s;
  s.add({limit == 0 ? 0 : 0xF0 | below << 2 | (limit - 1)});
  if (limit != 1) s.add({2});  // 3 pages
  if (limit != 3) s.add({2});  // 2 records
  s.add({0, 1});               // every page linked; 2 texts
  s.add({7}).add({'S', 'o', 'm', 'm', 'a', 'i', 'r'}).add({3, 'D', '\r', 'x'});
  s.add({0, 0x1F, 0x70, 3, 0x36, 0xFF, buttons});  // 1 block: attributes, no reserved word
  // how 0: row, column, height-1, width-1, kind index, argument
  const std::vector<uint8_t> all[] = {{0, 2, 2, 0, 9, 1, 2}, {0, 3, 2, 0, 7, 2, 1}, {0, 4, 2, 0, 7, 3, 2}};
  for (int k = 0; k < buttons; ++k) s.b.insert(s.b.end(), all[k].begin(), all[k].end());
  s.add({1});                               // 2 records
  s.add({0, 2, 0, 1, 3, 20, 0x30, 0x40, 0x06});  // a window on page 2
  s.add({2, 4}).add({'P', 'R', 'O', 'G'}).add({2, ' ', 'x', 1});  // a program
  s.add({header, 1, 1});  // header: start page, summary page
  if (header & 0x10) s.add({3, 0});  // a linked count of 3
  if (header & 0x20) s.add({'L', 'I', 'N', 'K', 'R', 'S', 'V', 'D'});
  if (header & 0x40) s.add({'H', 'E', 'A', 'D', 'E', 'R', ' ', 'R', 'S', 'V'});
  if (header & 0x80) s.add({0, 3, 'T', 'X', 'T', 2, 0xFF, 0xFE});  // no empty lines; fillers
  return s.b;
}

}  // namespace

// A document's source as folio unbuild writes it.
std::vector<uint8_t> source_of(const std::vector<uint8_t>& image_file) {
  DocumentImage img;
  if (open_image_file(image_file, img)) {
    std::fprintf(stderr, "folio_fuzz_seeds: a seed image does not open\n");
    std::exit(1);
  }
  const std::string s = write_source(model_from_image(img, image_file.data()), "seed");
  return {s.begin(), s.end()};
}


namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// gzip data of `text`, as gzip(1) writes it.
std::string gzipped(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// An Info node: its 0x1F, header line and body.
std::string info_node(const std::string& name, const std::string& links, const std::string& body) {
  return "\x1f\nFile: m.info,  Node: " + name + links + ",  Up: (dir)\n\n" + body;
}

// Markdown and Info texts of every hostile kind that once broke import, at
// sizes the fuzzers' input length allows.
void write_import_seeds(const std::filesystem::path& dir) {
  const auto md = [&](const char* name, const std::string& text) { write(dir / "markdown" / name, bytes_of(text)); };
  md("guide", "# Guide\n\nThe first paragraph, with \xe2\x80\x9cquotes\xe2\x80\x9d and \xc5\x93uvre.\n\n"
              "## Getting started\n\nSee [the end](#the-end) and a note[^n]. An [address](https://example.org/x).\n\n"
              "- one item\n- [x] a task done\n\n> quoted words\n\n```\nkept   as   it is\n```\n\n"
              "| Name | Value |\n|------|------:|\n| a | 1 |\n\n### Details\n\nSmall ~~print~~.\n\n"
              "## The end\n\n[ici](#caf\xc3\xa9), ![image](i.png)\n\n[^n]: The note's own [text](#guide).\n");
  md("deep-list", repeat("- ", 1500) + "x\n");
  md("deep-ordered", repeat("1. ", 1000) + "x\n");
  md("deep-quote", repeat(">", 3000) + " x\n");
  md("deep-mixed", repeat("> - 1. ", 400) + "x\n");
  md("deep-emphasis", repeat("*a _b ", 400) + "x" + repeat(" b_ a*", 400) + "\n");
  md("deep-links", repeat("[a ![b ", 300) + "x" + repeat("](#y)](i.png)", 300) + "\n");
  md("deep-footnote", "a[^1]\n\n[^1]: " + repeat("- > ", 600) + "x\n");
  md("wide-table", "|" + repeat(" h |", 140) + "\n|" + repeat("---|", 140) + "\n|" + repeat(" c |", 140) + "\n");
  md("long-table", "| a | b |\n|:--|--:|\n" + repeat("| [x](#a) | `y` |\n", 200));
  md("long-line", repeat("word ", 1600) + "\n```\n" + repeat("x", 3000) + "\n```\n");
  md("repeated-headings", repeat("# x\n\n## x\n\n", 300));
  md("blank-run", repeat("\n", 2000) + "x\n" + repeat(" \n", 1000));
  static constexpr char kBadBytes[] = "# a\0b\n\n\xff\xfe \xc3 \xe2\x82 \xed\xa0\x80 \xf4\x90\x80\x80 x\0\0\n\n";
  md("nul-and-bad-utf8", std::string(kBadBytes, sizeof kBadBytes - 1) + "- \x9b[2J \xe2\x80\xae\n");
  md("reference-loops", "[a][b] [b][a] [c]\n\n[a]: #b\n[b]: #a\n[c]: <#c> \"t\"\n\n# c\n");
  md("footnote-loops", "x[^1] y[^2]\n\n[^1]: see[^2] and [^1]\n[^2]: see[^1]\n\n[^3]: unused [^3]\n");
  md("front-matter", "---\ntitle: T\n---\n# T\n\n---\n\ntext\n");
  // Definitions and footnotes whose uses lie in other pieces: before and
  // after them, in lists, quotes and notes, twice over, of a blank label.
  md("pieces-definitions",
     "[top]: #b\n\n# A\n\nSee [one], [Two][t], [ONE][] and [top].\n\n- [one]: https://e.org/1 \"first\"\n\n"
     "# B\n\n> [t]:\n> #a\n> 'quoted'\n\n[one]: #lost\n\n# C\n\n[late] and [  late  label ].\n\n"
     "text\n[late]: <#c>\n\n[late label]: #a (paren)\n");
  md("pieces-footnotes",
     "# A\n\nx[^b] y[^a] z[^B]\n\n# B\n\n[^a]: cites[^c] and[^a]\n    [^c]: inside\n\n"
     "- [^b]: in a list[^d]\n\n# C\n\n[^d]: late [link][l]\n\n[^a]: again\n\n[^\v]: blank label\n\n"
     "# D\n\n[^u]: unused, cites[^e]\n\n[^e]: cited only by the unused\n\n[\\^a] [^none]\n\n[l]: #a\n");
  write(dir / "markdown" / "gzip-bomb", bytes_of(gzipped(repeat(std::string(1, '\0'), 12u << 20))));
  write(dir / "markdown" / "gzip-small", bytes_of(gzipped(repeat("- ", 50000) + "x\n")));

  const std::string cut = "\n--8<--\n";
  const auto info = [&](const char* name, const std::string& text) { write(dir / "info" / name, bytes_of(text)); };
  const std::string top = info_node("Top", ",  Next: Two",
                                    "The Manual\n**********\n\nTwo nodes; *note Two::, *note the spot: spot.\n\n"
                                    "* Menu:\n\n* Two::       The second.\n* key:sub:     Two.    (line 3)\n");
  const std::string two = info_node("Two", ",  Prev: Top", "2 Two\n=====\n\n(libc)TZ and *note (other)X::.\n"
                                                           "The anchored line.\n");
  const std::string head = "This is m.info.\n";
  const std::string table = "\x1f\nTag Table:\nNode: Top\x7f" + std::to_string(head.size()) + "\nNode: Two\x7f" +
                            std::to_string(head.size() + top.size()) + "\nRef: spot\x7f" +
                            std::to_string(head.size() + top.size() + 60) + "\n\x1f\nEnd Tag Table\n";
  info("manual", head + top + two + table);
  const auto indirect = [&](const std::vector<std::string>& names) {
    std::string t = head + "\x1f\nIndirect:\n";
    for (const std::string& n : names) t += n + ": 20\n";
    return t + "\x1f\nTag Table:\n(Indirect)\nNode: Top\x7f" "20\n\x1f\nEnd Tag Table\n";
  };
  info("indirect", indirect({"m.info-1", "m.info-2"}) + cut + head + top + cut + gzipped(head + two));
  info("indirect-outside", indirect({"../secret.info-1", "/etc/passwd", "..", ".", "m.info-1/x", "m.info-9"}) + cut +
                               head + top);
  info("indirect-repeated", indirect(std::vector<std::string>(60, "m.info-1")) + cut +
                                gzipped(head + info_node("Top", "", repeat("line\n", 100000))));
  info("indirect-itself", indirect({"m.info", "m.info", "m.info-1"}) + cut + head + top);
  info("tag-table-past-the-end", head + top + "\x1f\nTag Table:\nNode: Top\x7f" "999999999999\nRef: x\x7f"
                                 "18446744073709551615\nRef: y\x7f" "99999999999999999999999\nNode: \x7f\nRef: \x7f" "5\n"
                                 "\x1f\nEnd Tag Table\n");
  info("node-loops", head + info_node("A", ",  Next: B,  Prev: B,  Up: B", "*note B::\n") +
                         info_node("B", ",  Next: A,  Prev: A,  Up: A", "*note A::\n* Menu:\n\n* A::\n* B::\n"));
  info("unlabelled-notes", head + info_node("Top", "", repeat("*note x\n* x\n*Note y: \n", 150)));
  info("leading-blanks", head + info_node("Top", "", repeat("\n", 3000) + "x\n"));
  info("nul-and-bad-utf8", head + std::string("\x1f\nFile: m.info,  Node: N\0\xff\x9b,  Up: (dir)\n\n\xc3\x28 \0 x\n", 45));
  info("long-line", head + info_node("Top", "", repeat("word ", 1600) + "\n"));
  info("gzip-bomb", indirect({"m.info-1"}) + cut + gzipped("\x1f\n" + repeat(std::string(1, '\0'), 12u << 20)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: folio_fuzz_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  write(dir / "image/sample.fol",
        std::vector<uint8_t>(kBuiltinDocument, kBuiltinDocument + kBuiltinDocumentSize));
  write(dir / "image/linked.fol", write_image(linked_document()));
  write(dir / "image/odd.fol", write_image(odd_document()));
  write(dir / "image/linked.exe", mz_of(write_image(linked_document())));
  write(dir / "image/linked-far.exe", far_mz_of(write_image(linked_document())));
  write(dir / "image/carried", carried("\x7f" "ELF program", write_image(odd_document())));
  write(dir / "image/carried-mz", carried("program", mz_of(write_image(linked_document()))));
  write(dir / "compiler/sample.txt",
        source_of(std::vector<uint8_t>(kBuiltinDocument, kBuiltinDocument + kBuiltinDocumentSize)));
  write(dir / "compiler/linked.txt", source_of(write_image(linked_document())));
  write(dir / "compiler/odd.txt", source_of(write_image(odd_document())));
  write(dir / "viewer/keys", viewer_seed({kDown, kEnter, kEsc, kPgDn, kPgUp, kF2, kEnd, kHome, kUp,
                                          kLeft, kRight, kF1, kEsc, kEnter, kEsc}));
  write(dir / "viewer/windows", viewer_seed({kDown, kEnter, kEsc, kDown, kEnter, kF3, kEnter, kF4}));
  write(dir / "viewer/mouse", mouse_seed());
  // Programs with an environment that ends without its empty string.
  write(dir / "viewer/environment",
        viewer_seed({kDown, kDown, kEnter, kEsc, kEnter}, 0x38, std::string("SHELL=/bin/sh\0COMSPEC=/x", 24)));
  write(dir / "keys/cursor", key_seed(0, {{"\x1b[A\x1b[B\x1bOC\x1b[1;5D", 0}, {"\x1b[5~\x1b[6;2~", 3},
                                          {"\x1b[H\x1b[F\x1b[2~\x1b[3~", 1}}));
  write(dir / "keys/function", key_seed(0, {{"\x1bOP\x1bOQ\x1b[15~\x1b[17~\x1b[21;3~", 0},
                                            {"\x1b[[A\x1b[13;5u\x1b[27;5;9~", 2}}));
  write(dir / "keys/mouse", key_seed(0, {{"\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<2;1;1M", 0},
                                         {"\x1b[M !!\x1b[M#!!\x1b[<64;3;3M\x1b[<35;4;4M", 5}}));
  write(dir / "keys/split", key_seed(0, {{"\x1b", 20}, {"\x1b", 1}, {"[", 1}, {"1", 1}, {"5~", 0},
                                         {"\xc3", 1}, {"\xa9", 0}, {"q\rQ\x7f\t", 30}}));
  // At the limits, seeds that take seconds each; pages without buttons
  // where there are 65,535 of them.
  write(dir / "model/small", model_seed(0, 0, 3));
  write(dir / "model/small-header", model_seed(0, 0, 2, 0xF0));
  write(dir / "model/pages", model_seed(1, 0, 0));
  write(dir / "model/buttons", model_seed(2, 0, 3));
  write(dir / "model/records", model_seed(3, 0, 3));
  write(dir / "model/page-bytes", model_seed(4, 0, 3));
  write(dir / "model/page-bytes-less-1", model_seed(4, 1, 3));
  // What a terminal sends besides keys: its replies and control strings,
  // whole, cut across reads, in 8-bit form, cancelled; a key after each.
  write(dir / "keys/reply-position", key_seed(0, {{"\x1b[12;1R\x1b[A", 0}, {"\x1b[1;1R", 2}, {"\x1b[25;80Rx", 0}}));
  write(dir / "keys/reply-attributes", key_seed(0, {{"\x1b[?62;22c\x1b[>41;330;0c", 0}, {"\x1bP!|00000000\x1b\\", 1},
                                                    {"\x1b[?1;2cx", 0}}));
  write(dir / "keys/reply-settings", key_seed(0, {{"\x1bP1$r2 q\x1b\\", 0}, {"\x1bP0$r\x1b\\\x1bP>|term(1)\x1b\\", 3},
                                                  {"\x1b[?2004;2$y\x1b[?1u\x1b[8;25;80tx", 0}}));
  write(dir / "keys/reply-colour", key_seed(0, {{"\x1b]11;rgb:0000/0000/0000\x1b\\", 0},
                                                {"\x1b]10;rgb:ffff/ffff/ffff\x07\x1b[I\x1b[O", 1}, {"x", 0}}));
  write(dir / "keys/string-kinds", key_seed(0, {{"\x1b_Gi=1;OK\x1b\\\x1b^private\x1b\\", 0},
                                                {"\x1bXstart of string\x1b\\x", 0}, {"\x1b[200~pasted\x1b[201~", 2}}));
  write(dir / "keys/string-split", key_seed(0, {{"\x1bP1$", 4}, {"r2 q\x1b", 10}, {"\\", 1}, {"\x1b]11;rgb:", 12},
                                                {"0/0/0\x07", 20}, {"\x1b[12;", 14}, {"1R", 0}, {"x", 0}}));
  write(dir / "keys/string-cancelled", key_seed(0, {{"\x1bPabc\x18x\x1bPdef\x1a", 0}, {"\x1b_ghi\x1b[Ax", 1},
                                                    {"\x1b]2;title\x1b\x1b", 3}}));
  write(dir / "keys/string-8bit", key_seed(1, {{"\x90" "1$r2 q\x9c\x9b" "12;1R", 0}, {"\x9d" "11;rgb:0/0/0\x9c", 2},
                                               {"\x9f" "apc\x9c\x9e" "pm\x9c\x98" "sos\x9cx", 0}}));
  write(dir / "keys/string-8bit-utf8", key_seed(0, {{"\xc2\x90" "1$r\xc2\x9c", 0}, {"\xc2\x9b" "12;1R\xc2\x9b" "A", 1},
                                                    {"\x90\x9b\x9c" "x", 0}}));
  write(dir / "keys/latin1", key_seed(1, {{"\xe9\xe0\x1b\x1b[Z\x01\x1a", 0}}));
  // What terminals send unasked or in reply, which no key sends: reports,
  // control strings with Esc or as 8-bit controls, some in pieces.
  write(dir / "keys/replies", key_seed(0, {{"\x1b[12;1R\x1b[?1;2c\x1b[>0;276;0c", 0},
                                           {"\x1b[0n\x1b[8;25;80t", 1}, {"\x1b[?1049;1$yq", 0}}));
  write(dir / "keys/strings", key_seed(0, {{"\x1bP1$r2 q\x1b\\\x1b_Gi=1;OK\x1b\\", 0},
                                           {"\x1b]11;rgb:0000/0000/0000\x07", 2},
                                           {"\x1b^pm\x1b\\\x1bXsos\x1b\\q", 0},
                                           {"\x1bP>|xterm(", 1}, {"388)\x1b\\\x1bPq\x18x", 0}}));
  const std::string c1 = "\x90" "1$r2 q\x9c\x9b" "12;1R\x9d" "0\x07\x8fPq";
  write(dir / "keys/c1", key_seed(0, {{c1, 0}, {"\xc2\x90q\xc2\x9c\x9f" "G\x9c", 0}}));
  write(dir / "keys/c1-latin1", key_seed(1, {{c1, 0}, {"\x85\x9f" "G\x1b\\q", 3}}));
  write_import_seeds(dir);
  return 0;
}
