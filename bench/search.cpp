// A full search pass that finds nothing, over a large French-looking text,
// against `LC_ALL=C grep -F -i -c` on a file with the same bytes and against
// memchr over them. Usage: folio_bench_search [MEGABYTES] [DIRECTORY]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "doc/image.h"
#include "host/text/cp437_text.h"
#include "search/search.h"

// Times a fruitless search over generated text three ways: folio's search_forward, a grep process
// and a plain memchr. main builds the text once with make_text, writes it to a temporary file for
// grep and points a DocumentImage at the same bytes in memory. It then runs each row of kRows
// several times and keeps the best time per tool. A pass that finds something stops early and
// spoils the figure, so a hit from folio or a nonzero count from grep makes the exit status 1.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// French words, some with accents; none holds a k or a w, nor the
// expressions searched for below.
const char* const kWords[] = {
    "le", "la", "les", "de", "des", "du", "un", "une", "et", "à", "en", "dans", "pour", "par", "sur",
    "avec", "sans", "sous", "entre", "vers", "chez", "qui", "que", "quoi", "dont", "où", "mais", "ou",
    "donc", "or", "ni", "car", "il", "elle", "nous", "vous", "ils", "elles", "on", "ce", "cette",
    "ces", "son", "sa", "ses", "leur", "leurs", "notre", "votre", "est", "était", "été", "sont",
    "avait", "avoir", "être", "fait", "faire", "dit", "dire", "peut", "pouvoir", "doit", "aller",
    "allé", "venir", "venu", "prendre", "pris", "voir", "vu", "savoir", "su", "vouloir", "voulu",
    "très", "plus", "moins", "aussi", "déjà", "encore", "toujours", "jamais", "ici", "là", "après",
    "avant", "depuis", "pendant", "écran", "fenêtre", "clavier", "souris", "touche", "programme",
    "fichier", "répertoire", "disque", "mémoire", "système", "carte", "vidéo", "couleur", "texte",
    "page", "bouton", "fenêtres", "menu", "aide", "recherche", "expression", "mot", "lettre",
    "caractère", "ligne", "colonne", "début", "fin", "précédent", "suivant", "résumé", "sommaire",
    "chapitre", "élève", "maître", "école", "leçon", "français", "garçon", "façon", "reçu", "ça",
    "là-bas", "hôtel", "côte", "âge", "île", "naïf", "noël", "Noël", "Été", "École", "État",
    "Élysée", "Paris", "Lyon", "Marseille", "Toulouse", "Bordeaux", "Lille", "Nantes", "Rennes",
    "Strasbourg", "Grenoble", "Dijon", "Nice", "Montpellier", "mer", "montagne", "rivière", "forêt",
    "champ", "ville", "village", "rue", "place", "maison", "jardin", "arbre", "fleur", "soleil",
    "lune", "étoile", "ciel", "nuage", "pluie", "neige", "vent", "froid", "chaud", "beau", "belle",
    "grand", "grande", "petit", "petite", "nouveau", "nouvelle", "vieux", "vieille", "jeune",
    "premier", "première", "dernier", "dernière", "seul", "seule", "même", "autre", "tout", "tous",
    "toute", "toutes", "rien", "personne", "chose", "temps", "jour", "nuit", "matin", "soir", "année",
    "mois", "semaine", "heure", "minute", "moment", "fois", "homme", "femme", "enfant", "père", "mère",
    "frère", "cousine", "ami", "amie", "travail", "métier", "argent", "prix", "marché", "magasin",
    "théâtre", "cinéma", "musique", "chanson", "livre", "journal", "histoire", "géographie",
    "électricité", "qualité", "quantité", "société", "liberté", "égalité", "fraternité", "vérité",
    "beauté", "santé", "sûr", "sûre", "dû", "goût", "coûte", "août", "où", "tôt", "plutôt", "bientôt",
    "ainsi", "alors", "enfin", "ensuite", "pourtant", "cependant", "néanmoins", "toutefois", "1990",
    "12", "3,5", "100", "2e", "XVIIe", "n°", "l'", "d'", "qu'", "s'", "j'", "c'", "n'", "m'",
};

// Lines of 40 to 76 bytes ended by CR LF, in pages of 25 lines; words end
// with punctuation now and then.
std::string make_text(size_t bytes) {
  // Words are converted once, up front, so lengths below are counts of code page 437 bytes, one
  // per character. In UTF-8 an accented letter would count as two.
  std::vector<std::string> words;
  for (const char* w : kWords) {
    std::string cp;
    if (!folio::utf8_to_cp437(w, cp)) {
      std::fprintf(stderr, "no code page 437 for %s\n", w);
      std::exit(1);
    }
    words.push_back(cp);
  }
  // The fixed seed makes runs comparable: the engine's sequence is set by the C++ standard. The
  // distributions are left to the library, so another standard library may produce another text.
  std::mt19937 g(1987);
  std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
  std::uniform_int_distribution<int> width(40, 76);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string t;
  // The spare 200 bytes cover the last line, which can pass the target by up to 77 bytes, and the
  // 44 line feeds main appends, so the buffer is not reallocated.
  t.reserve(bytes + 200);
  while (t.size() < bytes) {
    const size_t line_start = t.size();
    const size_t w = static_cast<size_t>(width(g));
    // About three lines in ten start with a capital, as if a sentence began there; a full stop at
    // the end of the line above has no influence.
    bool sentence = percent(g) < 30;
    for (;;) {
      std::string word = words[pick(g)];
      // Only a plain a to z is raised, by clearing 0x20 (0x61 becomes 0x41). A word that starts
      // with an accented letter stays as it is.
      if (sentence && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 0x20);
      sentence = false;
      const int p = percent(g);
      if (p < 6) word += ",";
      else if (p < 9) { word += "."; sentence = true; }
      // The 1 stands for the space before the word. With w = 40 and 35 bytes written, a word of 4
      // fits exactly and one of 5 ends the line. The word that does not fit is dropped, not
      // carried over. The smallest width, 40, exceeds any word, so no line comes out empty.
      if (t.size() - line_start + word.size() + 1 > w) break;
      if (t.size() > line_start) t += ' ';
      t += word;
    }
    t += "\r\n";
  }
  return t;
}

struct Row {
  const char* label;
  const char* expression;  // UTF-8
};

// These must stay absent from what kWords can form, line by line. The last row still gets far:
// "entre les temps" can occur, and agrees with it for 12 of its 16 characters.
const Row kRows[] = {
    {"1 character, plain", "w"},
    {"1 character, accent", "Ç"},
    {"4 characters, plain", "brun"},
    {"4 characters, accents", "pâté"},
    {"16 characters, plain", "particulierement"},
    {"16 characters, accents", "désintéressement"},
    // Only the most common letters: many candidates to compare.
    {"6 characters, common", "entrée"},
    {"16 characters, common", "entre les tentes"},
};

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs grep on the file; returns its time and puts its count in `count`.
double run_grep(const std::string& pattern, const std::string& path, long& count) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // In the child, standard output becomes the pipe's write end, and the read end is closed as grep
  // has no use for it.
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  // The C locale makes grep compare bytes, which code page 437 text needs since it is not valid
  // UTF-8. Inherited LC_ and LANG variables, LANGUAGE among them, are left out so that none
  // competes with this one.
  std::vector<std::string> env = {"LC_ALL=C"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0) env.push_back(*e);
  }
  std::vector<char*> envp;
  // Pointers are taken only once env is complete: a later push_back could move the strings and
  // leave them dangling.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string p = pattern, file = path;
  // argv wants writable char pointers, hence arrays and copies instead of literals. The "--" keeps
  // a pattern that starts with a dash from being read as an option.
  char grep[] = "grep", f[] = "-F", i[] = "-i", c[] = "-c", dashes[] = "--";
  char* argv[] = {grep, f, i, c, dashes, p.data(), file.data(), nullptr};
  // The clock starts before the spawn and stops after waitpid, so grep's time includes starting
  // the process and reading the file.
  const Clock::time_point t0 = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "grep", &fa, nullptr, argv, envp.data()) != 0) {
    std::fprintf(stderr, "cannot run grep\n");
    std::exit(1);
  }
  // The parent's copy of the write end must go before the read. Otherwise a grep that prints
  // nothing would leave the read waiting for an end of file that never comes.
  close(out[1]);
  char buf[64] = {};
  ssize_t got = read(out[0], buf, sizeof buf - 1);
  int status = 0;
  waitpid(pid, &status, 0);
  const double t = seconds_since(t0);
  close(out[0]);
  posix_spawn_file_actions_destroy(&fa);
  // No output gives -1, which main treats like a match because it differs from 0.
  count = got > 0 ? std::strtol(buf, nullptr, 10) : -1;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  // The argument counts units of 1,048,576 bytes, while the report divides by 1e6: the default of
  // 128 prints as about 134.2 MB.
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 128;
  const std::string dir = argc > 2 ? argv[2] : "/tmp";
  const int kRuns = 5;

  std::string text = make_text(megabytes << 20);
  // The search stops 16 bytes before the link area: a few empty lines end
  // the text as they end a document.
  text.append(44, '\n');
  // A new file of its own: a fixed name in a shared folder could be
  // anyone's link, FIFO or file.
  std::string path = dir + "/folio_bench_search.XXXXXX";
  {
    // mkstemp replaces the X's in path itself, so later uses of path name the file really created.
    const int fd = ::mkstemp(path.data());
    FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    const bool written = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes before the test of written, so the stream is closed even after a short write,
    // and an error while flushing the last buffer counts as a failure too.
    if (f == nullptr || std::fclose(f) != 0 || !written) {
      std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
      if (fd >= 0) std::remove(path.c_str());
      return 1;
    }
  }
  folio::DocumentImage image;
  // The image borrows the bytes of text, which must not change or go away until the last search is
  // done.
  image.text = reinterpret_cast<const uint8_t*>(text.data());
  image.text_size = static_cast<uint32_t>(text.size());
  const double gb = static_cast<double>(text.size()) / 1e9;

  // memchr for a byte the text does not hold: the cost of reading it.
  double memchr_best = 1e9;
  for (int r = 0; r < kRuns; ++r) {
    const Clock::time_point t0 = Clock::now();
    const void* hit = std::memchr(text.data(), 0xFE, text.size());
    memchr_best = std::min(memchr_best, seconds_since(t0));
    if (hit != nullptr) std::printf("unexpected byte 0xFE\n");
  }

  std::printf("text: %.1f MB in %s\n", static_cast<double>(text.size()) / 1e6, path.c_str());
  std::printf("memchr: %.2f GB/s\n\n", gb / memchr_best);
  std::printf("%-24s %10s %10s %12s %14s\n", "expression", "folio GB/s", "grep GB/s", "folio/grep",
              "folio/memchr");
  bool ok = true;
  for (const Row& row : kRows) {
    std::string pattern;
    folio::utf8_to_cp437(row.expression, pattern);
    folio::SearchState s;
    s.last_expression_length = static_cast<uint16_t>(pattern.size());
    // The pattern is folded here, byte by byte, since search_forward is called directly. grep gets
    // the unfolded pattern and does its own folding through -i.
    for (size_t i = 0; i < pattern.size(); ++i) s.folded_pattern[i] = folio::fold_char(static_cast<uint8_t>(pattern[i]));
    double folio_best = 1e9;
    bool found_any = false;
    for (int r = 0; r < kRuns; ++r) {
      // Each run starts again from the top, whatever position the run before left in the state.
      s.line = 0;
      s.column = 0;
      const Clock::time_point t0 = Clock::now();
      const bool found = folio::search_forward(image, s);
      folio_best = std::min(folio_best, seconds_since(t0));
      found_any = found_any || found;
    }
    if (found_any) {
      std::printf("%s: found, the pass must find nothing\n", row.label);
      ok = false;
    }
    double grep_best = 1e9;
    long count = 0;
    for (int r = 0; r < kRuns; ++r) grep_best = std::min(grep_best, run_grep(pattern, path, count));
    if (count != 0) {
      std::printf("%s: grep counted %ld lines, it must find nothing\n", row.label, count);
      ok = false;
    }
    // The last two columns are ratios of times, so lower is better for folio: 0.05 s against
    // grep's 0.10 s prints 0.500. The GB/s columns go the other way.
    std::printf("%-24s %10.2f %10.2f %12.3f %14.2f\n", row.label, gb / folio_best, gb / grep_best,
                folio_best / grep_best, folio_best / memchr_best);
  }
  std::remove(path.c_str());
  return ok ? 0 : 1;
}
