#include "documents.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "doc/image_format.h"
#include "host/document/session.h"
#include "host/text/cp437_text.h"

namespace folio::bench {
namespace {

const char* const kWords[] = {
    "le", "la", "les", "des", "une", "un", "et", "en", "du", "pour", "avec", "sur", "dans", "que",
    "qui", "ne", "pas", "plus", "à", "où", "là", "été", "déjà", "très", "après", "même", "être",
    "côté", "problème", "réseau", "mémoire", "accès", "élève", "première", "fenêtre", "entrée",
    "numéro", "système", "caractère", "écran", "page", "texte", "bouton", "clavier", "souris",
    "lecteur", "document", "programme", "couleur", "ligne", "colonne", "touche", "aide",
    "sommaire", "chapitre", "leçon", "garçon", "naïf", "Noël", "hôpital", "forêt", "théâtre",
    "goût", "sûr", "île", "maître", "août", "voilà", "dès", "événement", "répertoire", "réglé",
    "fichier", "disquette", "interprète", "commande", "général", "intérêt", "élevé", "créé",
    "Éditeur", "façon", "reçu", "dernière", "prochaine", "déplacez", "pressez", "choisissez"};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];
constexpr int kWindows = 32;

// A small fixed generator, so that every run writes the same bytes.
struct Random {
  uint32_t s;
  uint32_t next(uint32_t n) {
    // The product wraps modulo 2^32 by design. The low bits of such a generator repeat quickly, so
    // the lowest eight are dropped before the remainder. n must not be 0.
    s = s * 1664525u + 1013904223u;
    return (s >> 8) % n;
  }
};

std::string cp(const std::string& utf8) {
  std::string out;
  if (!utf8_to_cp437(utf8, out)) {
    std::fprintf(stderr, "text outside code page 437: %s\n", utf8.c_str());
    std::abort();
  }
  return out;
}

}  // namespace

// The result lies in 1 to pages, and pages must not be 0. For 100 pages, page 1 gives 7932 % 100 +
// 1 = 33 and page 2 gives 52. The 32-bit product cannot overflow for 16-bit pages.
uint16_t link_target(uint16_t page, uint16_t pages) {
  return static_cast<uint16_t>(1 + (uint32_t{page} * 7919u + 13u) % pages);
}

ImageSpec generated_document(uint16_t pages) {
  std::vector<std::string> words;
  for (const char* w : kWords) words.push_back(cp(w));
  Random rnd{pages};
  ImageSpec s;
  s.page_count = pages;
  s.text.reserve(size_t{pages} * 1500);
  std::vector<std::string> lines;
  // p is wider than pages: a 16-bit counter would wrap at 65,535 and the loop would never end.
  for (uint32_t p = 1; p <= pages; ++p) {
    lines.assign(format::kLinesPerPage, "");
    lines[0] = "  Chapitre " + std::to_string(p) + " : " + words[rnd.next(kWordCount)] + " " +
               words[rnd.next(kWordCount)];
    for (int row = 2; row < 20; ++row) {
      std::string& l = lines[static_cast<size_t>(row)];
      const size_t width = 50 + rnd.next(28);
      l = "  ";
      while (l.size() < width) {
        const std::string& w = words[rnd.next(kWordCount)];
        // A row stops at 78 bytes, trailing space included: at 70, a word of 7 fits and one of 8
        // ends the row.
        if (l.size() + w.size() + 1 > 78) break;
        l += w;
        l += ' ';
      }
    }
    const uint16_t target = link_target(static_cast<uint16_t>(p), pages);
    lines[21] = cp("  Voir la page ") + std::to_string(target);
    lines[22] = cp("  Retour au sommaire");
    lines[23] = cp("  Une fenêtre sur une autre page");
    lines[format::kLinesPerPage - 1] = "  " + std::to_string(p) + " / " + std::to_string(pages);
    s.text += page_text(lines);

    LinkBlockSpec b;
    b.text_attr = static_cast<uint8_t>(0x17 + 0x10 * (p % 3));
    b.title_attr = 0x70;
    // The first page has no previous and the last no next; a single page has neither.
    b.scroll_flags = static_cast<uint8_t>((p > 1 ? format::kScrollPrev : 0) |
                                          (p < pages ? format::kScrollNext : 0));
    b.help_attr = 0x36;
    // Positions follow the lines above: column 2 skips the indent, and 18 and 30 are the lengths
    // of the two fixed labels. The window number runs from 1 to kWindows, page 32 giving 1 again.
    b.buttons = {{at(21, 2), 1, 22, format::kActionGotoPage, target},
                 {at(22, 2), 1, 18, format::kActionGotoPage, 1},
                 {at(23, 2), 1, 30, format::kActionWindow, static_cast<uint16_t>(1 + p % kWindows)}};
    s.blocks.push_back(std::move(b));
  }
  for (int k = 0; k < kWindows; ++k) {
    // Sources are spread evenly and stay within 1 to pages: for 2200 pages, k = 31 gives 2132.
    // Below 32 pages some repeat.
    const uint16_t source = static_cast<uint16_t>(1 + (uint32_t{pages} * static_cast<uint32_t>(k)) / kWindows);
    s.actions.push_back(window_record(source, 2, 2, 8, 52, 0x30, at(6, 12)));
  }
  s.start_page = 1;
  s.summary_page = 1;
  return s;
}

std::span<const uint8_t> builtin_document() { return {kBuiltinDocument, kBuiltinDocumentSize}; }

}  // namespace folio::bench
