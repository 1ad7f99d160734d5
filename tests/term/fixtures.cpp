// Writes the documents that the terminal suite shows: a small document in
// colours with buttons on the first and the last row, and one whose text is
// full of bytes that a terminal would take for control characters. Beside
// them, how the terminal front end shows each attribute byte, so that the
// suite expects what folio means to draw.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "doc/image_format.h"
#include "compiler/image_writer.h"
#include "host/text/cp437_text.h"
#include "term/cells.h"
#include "console/screen.h"

namespace {

using folio::ButtonRecord;
using folio::LinkBlockSpec;
using folio::at;
namespace format = folio::format;

std::string cp(const std::string& utf8) {
  std::string out;
  if (!folio::utf8_to_cp437(utf8, out)) {
    std::fprintf(stderr, "fixtures: text outside code page 437: %s\n", utf8.c_str());
    std::exit(1);
  }
  return out;
}

// Every row says which page and row it is, so a view that shows the wrong
// rows cannot pass for the right one.
std::vector<std::string> numbered(int page, const std::vector<std::string>& head) {
  std::vector<std::string> lines;
  for (int r = 0; r < folio::kScreenRows; ++r) {
    std::string l = r < static_cast<int>(head.size()) ? cp(head[static_cast<size_t>(r)]) : std::string();
    if (l.size() < 40) l.resize(40, ' ');
    l += "p" + std::to_string(page) + " r" + std::to_string(r);
    lines.push_back(l);
  }
  return lines;
}

bool write(const std::string& path, const folio::ImageSpec& spec) {
  const std::vector<uint8_t> bytes = folio::write_image(spec);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

folio::ImageSpec navigation() {
  folio::ImageSpec s;
  s.text += folio::page_text(numbered(1, {"  Sommaire", "", "", "",
                                          "  Aller à la page deux", "  Aller à la page trois",
                                          "  Tous les caractères", "", "  Accents : é è ê à ç ô û É",
                                          "  ┌──┐ ╔══╗ ░▒▓█ ☺ ♥ ↑ ↓ ← →", "  └──┘ ╚══╝ α ß π Σ ≤ ≥ ½",
                                          "", "  Le mot cherché est ici : trésor."}));
  std::vector<std::string> p2 = numbered(2, {"  Deuxième page", "", "  Texte en jaune sur vert.",
                                             "", "  Retour au sommaire", "", "  Encore le trésor."});
  s.text += folio::page_text(p2);
  s.text += folio::page_text(numbered(3, {"  Troisième page, sans pages voisines", "", "",
                                          "  Retour au sommaire"}));
  std::vector<std::string> p4 = numbered(4, {"  Tous les caractères"});
  // Rows 2-5: every byte but the line ends and the tab, which lay out the text.
  std::string all;
  for (int b = 0; b < 256; ++b) {
    if (b != format::kLF && b != format::kCR && b != format::kTAB) all += static_cast<char>(b);
  }
  for (int r = 0; r < 4; ++r) p4[static_cast<size_t>(2 + r)] = all.substr(static_cast<size_t>(r * 64), 64);
  s.text += folio::page_text(p4);
  s.page_count = 4;
  LinkBlockSpec home{0x1F, 0x4E, format::kScrollNext, 0x30, {}};
  home.buttons = {{at(4, 2), 1, 21, format::kActionGotoPage, 2},
                  {at(5, 2), 1, 22, format::kActionGotoPage, 3},
                  {at(6, 2), 1, 20, format::kActionGotoPage, 4},
                  {at(24, 2), 1, 30, format::kActionGotoPage, 3},
                  {at(0, 2), 1, 8, format::kActionGotoPage, 2}};
  LinkBlockSpec second{0x2E, 0x70, format::kScrollPrev | format::kScrollNext, 0x30, {}};
  second.buttons = {{at(4, 2), 1, 18, format::kActionGotoPage, 1}};
  LinkBlockSpec third{0x06, 0x0F, 0, 0x30, {}};
  third.buttons = {{at(3, 2), 1, 18, format::kActionGotoPage, 1}};
  LinkBlockSpec fourth{0x07, 0x1E, format::kScrollPrev, 0x30, {}};
  s.blocks = {home, second, third, fourth};
  return s;
}

folio::ImageSpec control_bytes() {
  // Bytes that would clear, retitle, reset, switch character sets, leave
  // the alternate screen or ring, were they sent to the terminal as they are.
  const std::string nasty[] = {
      "\x1B[2J\x1B[H",       "\x1B]2;pwned\x07",   "\x9B" "31m",        "\x07\x07\x07",
      "\x1B" "c",            "\x0E" "SO",          "\x1B(0lqk",         "\x1B[?1049l",
      "\x1B[?25h",           "\x1B[?1000l",        "\x9B?1049l",        "\x1B[5n",
      std::string("\x00\x7F\x85\x90\x9C\x9D\x9E\x9F", 8), "\x1BP1$r\x1B\\",
  };
  std::vector<std::string> lines = {cp("  Octets de commande dans le texte"), ""};
  for (const std::string& n : nasty) lines.push_back("  [" + n + "]");
  lines.push_back("");
  lines.push_back(cp("  Bouton"));
  folio::ImageSpec s;
  s.text = folio::page_text(lines);
  s.page_count = 1;
  LinkBlockSpec b{0x17, 0x71, 0, 0x30, {}};
  b.buttons = {{at(static_cast<int>(lines.size()) - 1, 2), 1, 6, format::kActionQuit, 0}};
  s.blocks = {b};
  return s;
}

// cell_styles.json: for each colour depth ("mono", "8", "16") and with
// blink or without ("blink", "steady"), the 256 attribute bytes' styles.
// Colours are null in mono, where they are not used.
std::string cell_styles_json() {
  const std::pair<const char*, folio::ColourDepth> depths[] = {
      {"mono", folio::ColourDepth::kMono}, {"8", folio::ColourDepth::k8}, {"16", folio::ColourDepth::k16}};
  auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string out = "{";
  for (const auto& [name, depth] : depths) {
    out += std::string(out.size() > 1 ? ", " : "") + "\"" + name + "\": {";
    for (const bool blink : {true, false}) {
      out += std::string(blink ? "" : ", ") + (blink ? "\"blink\": [" : "\"steady\": [");
      for (int a = 0; a < 256; ++a) {
        const folio::CellStyle c = folio::cell_style(static_cast<folio::Attr>(a), depth, blink);
        const bool mono = depth == folio::ColourDepth::kMono;
        out += std::string(a ? ",\n  " : "\n  ") + "{\"fg\": " + (mono ? "null" : std::to_string(c.fg)) +
               ", \"bg\": " + (mono ? "null" : std::to_string(c.bg)) + ", \"bold\": " + flag(c.bold) +
               ", \"blink\": " + flag(c.blink) + ", \"underline\": " + flag(c.underline) +
               ", \"reverse\": " + flag(c.reverse) + ", \"dim\": " + flag(c.dim) +
               ", \"invisible\": " + flag(c.invisible) + "}";
      }
      out += "]";
    }
    out += "}";
  }
  return out + "}\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: term_fixtures DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string styles = cell_styles_json();
  if (!write(dir + "/navigation.fol", navigation()) || !write(dir + "/control.fol", control_bytes()) ||
      !(std::ofstream(dir + "/cell_styles.json") << styles)) {
    std::fprintf(stderr, "term_fixtures: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
