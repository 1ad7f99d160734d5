/*
 * Keeps one table row per fault, holding its severity and its French wording, and answers lookups
 * from it. A fault's numeric value is the index of its row, so nothing is searched: severity() and
 * french_text() both go straight to that position. That only works while the table follows the
 * enum exactly, which a compile-time check enforces. The table is constant and the functions keep
 * no state, so they can be called in any order.
 */
#include "compiler/faults.h"

#include <cstddef>
#include <string_view>

namespace folio {

namespace {

// The lookups never read `fault`; it is there so that in_order() can compare a row's position with
// the fault it was written for.
struct FaultRow {
  Fault fault;
  Severity severity;
  // "%s" stands for the subject, quoted.
  const char* french;
};

// One-letter names local to this file, so that a row stays on one line with its severity in a
// narrow column.
constexpr Severity E = Severity::kError, W = Severity::kWarning;

// The source's faults are errors: the language has a way to write whatever
// they tried to say. What check finds in a document that builds is a
// warning, even where the viewer shows it wrong (a frame off the screen): a
// valid image can hold each, and the source that unbuild writes of any
// image must build it again.
constexpr FaultRow kFaults[] = {
    {Fault::kNotUtf8, E, "ligne qui n'est pas en UTF-8"},
    {Fault::kCrInLine, E, "CR au milieu d'une ligne"},
    {Fault::kTextOutsidePage, E, "texte de page hors d'une page"},
    {Fault::kNoPage, E, "le document n'a aucune page"},
    {Fault::kNotAName, E, "%s n'est pas un nom"},
    {Fault::kNameTaken, E, "le nom %s est déjà pris"},
    {Fault::kTooMany, E, "trop de pages, fenêtres, programmes ou boutons"},
    {Fault::kUnlinkedOrder, E, "page liée après une page non liée"},
    {Fault::kUnknownWord, E, "valeur inconnue %s"},
    {Fault::kWrongLength, E, "longueur incorrecte"},
    {Fault::kOutsideBlock, E, "%s va dans une page, une fenêtre ou un programme"},
    {Fault::kUnknownSetting, E, "réglage inconnu %s"},
    {Fault::kWindowIncomplete, E, "fenêtre %s incomplète"},
    {Fault::kBadEscape, E, "échappement inconnu"},
    {Fault::kUnclosedQuote, E, "guillemet fermant manquant"},
    {Fault::kNotInCodePage, E, "%s n'est pas dans la page de code 437"},
    {Fault::kHiddenGlyph, E, "glyphe d'un octet jamais affiché"},
    {Fault::kMarksMisplaced, E, "ligne ^ mal placée"},
    {Fault::kBadMark, E, "%s ne peut marquer un bouton"},
    {Fault::kMarkPastScreen, E, "marque au-delà de la colonne 80"},
    {Fault::kMarkNotRectangle, E, "les cases marquées %s ne font pas un rectangle"},
    {Fault::kMarkWithoutButton, E, "aucun bouton %s n'est défini"},
    {Fault::kButtonUnmarked, E, "le bouton %s n'est pas marqué"},
    {Fault::kAfterQuotedLine, E, "texte après le guillemet fermant"},
    {Fault::kUnlinkedSetting, E, "une page non liée n'a pas de %s"},
    {Fault::kBadButton, E, "bouton mal écrit"},
    {Fault::kButtonTaken, E, "le bouton %s est déjà défini"},
    {Fault::kUnknownAction, E, "action inconnue %s"},
    {Fault::kPageFull, E, "la page a déjà ses 25 lignes"},
    {Fault::kPageTooLarge, E, "la page dépasse 65 520 octets"},
    {Fault::kUnknownName, E, "aucun nom %s"},
    {Fault::kWrongKind, E, "%s nomme autre chose"},
    {Fault::kIncomplete, E, "instruction incomplète"},
    {Fault::kUnexpected, E, "%s en trop"},
    {Fault::kAlreadySet, E, "%s est déjà réglé"},
    {Fault::kNotANumber, E, "nombre attendu, pas %s"},
    {Fault::kTooLarge, E, "%s est trop grand"},
    {Fault::kBadColour, E, "couleur incorrecte"},
    {Fault::kBadPair, E, "valeur mal formée %s"},
    {Fault::kQuotedName, E, "un nom s'écrit sans guillemets"},
    {Fault::kNotQuoted, E, "chaîne entre guillemets attendue"},
    {Fault::kImageWouldNotOpen, E, "l'image ne s'ouvrirait pas"},
    {Fault::kStartMissing, W, "la page de départ n'existe pas"},
    {Fault::kSummaryMissing, W, "la page de sommaire n'existe pas"},
    {Fault::kUncountedRecords, W, "fiches d'action non comptées"},
    {Fault::kButtonRefused, W, "bouton refusé par la visionneuse"},
    {Fault::kButtonOffScreen, W, "bouton hors de l'écran"},
    {Fault::kButtonOverlap, W, "bouton sur un autre"},
    {Fault::kLinkToNoPage, W, "lien vers une page qui n'existe pas"},
    {Fault::kNoSuchRecord, W, "fenêtre ou programme qui n'existe pas"},
    {Fault::kIdleButton, W, "bouton sans effet"},
    {Fault::kWindowShowsNoPage, W, "la fenêtre montre une page qui n'existe pas"},
    {Fault::kWindowValueClamped, W, "valeur de fenêtre ramenée"},
    {Fault::kWindowOffArea, W, "fenêtre hors de sa zone"},
    {Fault::kFrameOffScreen, W, "le cadre de la fenêtre sort de l'écran"},
    {Fault::kProgramMissing, W, "programme introuvable"},
    {Fault::kRecordUnused, W, "aucun bouton ne l'ouvre"},
    {Fault::kRecordBothUses, W, "fenêtre et programme à la fois"},
    {Fault::kPageUnreached, W, "rien ne mène à cette page"},
    {Fault::kTurnLeadsNowhere, W, "PgUp ou PgDn ne mène nulle part"},
    {Fault::kScrollBits, W, "bits de défilement sans effet"},
    {Fault::kLineTooWide, W, "ligne de plus de 80 colonnes"},
    {Fault::kTextPastBudget, W, "le texte de la page dépasse 65 520 octets"},
    {Fault::kMarkShifted, W, "marque décalée de son texte ?"},
    {Fault::kUnderArrow, W, "texte sous une flèche de défilement"},
    {Fault::kColourNotShown, W, "couleur que la visionneuse ne montre pas"},
};

// Runs at compile time. Each row must sit at the index equal to its fault's value: if the rows of
// kNotUtf8 (0) and kCrInLine (1) were swapped, row 0 would hold value 1 and the build would stop.
constexpr bool in_order() {
  for (size_t i = 0; i < std::size(kFaults); ++i) {
    if (static_cast<size_t>(kFaults[i].fault) != i) return false;
  }
  // The loop alone would accept a table that ends too early, so the row count is compared with the
  // last enumerator's value plus one. The last enumerator is named by hand: a fault added after
  // kColourNotShown must take its place here, or the check no longer covers the end of the enum.
  return static_cast<size_t>(Fault::kColourNotShown) + 1 == std::size(kFaults);
}
static_assert(in_order(), "one row for each fault, in the order of the enum");

}  // namespace

// The index is not range-checked, so `f` must be one of the enumerators, not a number cast to
// Fault.
Severity severity(Fault f) { return kFaults[static_cast<size_t>(f)].severity; }

// Builds the message around the first "%s" of the row's text. For kNameTaken with subject "intro"
// and no suggestion, the result is "le nom « intro » est déjà pris".
std::string french_text(Fault f, const std::string& subject, const std::string& suggestion) {
  const std::string_view text = kFaults[static_cast<size_t>(f)].french;
  std::string out;
  const size_t at = text.find("%s");
  // A row without a place for the subject gives its text unchanged, and the subject is dropped, so
  // callers may pass one with any fault.
  if (at == std::string_view::npos) {
    out = text;
  } else {
    out.append(text.substr(0, at));
    out += "« " + subject + " »";
    // Skips the two characters of "%s". Only the first is replaced, which is enough while no row
    // has more than one.
    out.append(text.substr(at + 2));
  }
  // Added whether or not the subject had a place: suggestion "page" ends the message with " (page
  // ?)". An empty one adds nothing.
  if (!suggestion.empty()) out += " (" + suggestion + " ?)";
  return out;
}

}  // namespace folio
