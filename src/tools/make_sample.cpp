// Build step: writes the small sample document that `folio` opens when it
// is given none.
#include <cstdio>
#include <string>
#include <vector>

#include "doc/image_format.h"
#include "host/host.h"
#include "tools/image_writer.h"

namespace {

// A character that code page 437 lacks ends the build step with status 1, before the output file
// is opened.
std::string cp(const std::string& utf8) {
  std::string out;
  if (!folio::utf8_to_cp437(utf8, out)) {
    std::fprintf(stderr, "make_sample: text outside code page 437: %s\n", utf8.c_str());
    std::exit(1);
  }
  return out;
}

// Converts each line first, so that columns can be counted in characters: "Première page" is 14
// bytes in UTF-8 but 13 here.
std::string page(const std::vector<std::string>& lines) {
  std::vector<std::string> c;
  for (const std::string& l : lines) c.push_back(cp(l));
  return folio::page_text(c);
}

// Byte offset of a cell on a screen of 80 two-byte cells a row: row 6, column 6 is 6 * 160 + 6 * 2
// = 972.
uint16_t at(int row, int col) { return static_cast<uint16_t>(row * 160 + col * 2); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample OUTPUT\n");
    return 2;
  }
  using folio::ButtonSpec;
  // Pages are numbered from 1 in the order they are appended. The buttons further down name pages
  // by that number and lines by their row from 0, so moving a page or a line here means changing
  // them too.
  folio::ImageSpec s;
  s.text += page({"                                folio : exemple",
                  "",
                  "  Bienvenue dans folio, un lecteur d'hypertexte en mode texte.",
                  "",
                  "  Choisissez un bouton avec les flèches, puis pressez Entrée :",
                  "",
                  "      Première page",
                  "      Deuxième page",
                  "      Une fenêtre",
                  "      Quitter",
                  "",
                  "  F1 affiche l'aide, F2 ramène au sommaire, Esc revient en arrière.",
                  "  F5 à F8 changent les couleurs ; PgDn tourne la page."});
  s.text += page({"                                Première page",
                  "",
                  "  Le texte d'une page tient en 24 lignes de 80 colonnes.",
                  "  Les accents s'écrivent tels quels : é è ê à ç ô û.",
                  "",
                  "  PgUp et PgDn tournent les pages ; Esc revient.",
                  "",
                  "      Retour au sommaire"});
  s.text += page({"                                Deuxième page",
                  "",
                  "  Dernière page de l'exemple.",
                  "",
                  "      Retour au sommaire"});
  s.text += page({"Source des fenêtres",
                  "  Une fenêtre montre un morceau d'une autre page,",
                  "  dans un cadre, jusqu'à ce que vous pressiez Esc.",
                  "",
                  "  Ce texte vient de la page 4, qui n'a pas de boutons."});
  // Has to match the number of pages appended above.
  s.page_count = 4;
  folio::LinkBlockSpec home{0x1F, 0x70, folio::format::kScrollNext, 0x36, {}};
  home.buttons = {{at(6, 6), 1, 13, folio::format::kActionGotoPage, 2},
                  {at(7, 6), 1, 13, folio::format::kActionGotoPage, 3},
                  {at(8, 6), 1, 12, folio::format::kActionWindow, 1},
                  {at(9, 6), 1, 7, folio::format::kActionQuit, 0}};
  // The scroll flags let page 1 go forward, page 2 both ways and page 3 only back, so turning
  // pages never reaches page 4.
  folio::LinkBlockSpec first{0x1E, 0x70, folio::format::kScrollPrev | folio::format::kScrollNext, 0x36, {}};
  first.buttons = {{at(7, 6), 1, 18, folio::format::kActionGotoPage, 1}};
  folio::LinkBlockSpec second{0x17, 0x70, folio::format::kScrollPrev, 0x36, {}};
  second.buttons = {{at(4, 6), 1, 18, folio::format::kActionGotoPage, 1}};
  // In page order; page 4 has no buttons and gets no block.
  s.blocks = {home, first, second};
  // The window button's argument 1 refers to this sole record, which takes its text from page 4.
  s.actions = {folio::window_record(4, 1, 1, 4, 52, 0x30, at(14, 12))};
  s.start_page = 1;
  s.summary_page = 1;
  const std::vector<uint8_t> bytes = folio::write_image(s);
  std::FILE* out = std::fopen(argv[1], "wb");
  // fclose is checked as well, since buffered bytes may reach the disk only then.
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
