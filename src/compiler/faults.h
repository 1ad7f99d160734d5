// Every kind of fault that build and check report, in one table: how grave
// each is, the same for both, and the short French text that the viewer
// shows on its last row when a watched source fails to build. The command
// line keeps its English messages, which say more.
#pragma once

#include <cstdint>
#include <string>

namespace folio {

enum class Severity : uint8_t { kWarning, kError };

enum class Fault : uint8_t {
  // The source's own faults, which stop a build.
  kNotUtf8,
  kCrInLine,
  kTextOutsidePage,
  kNoPage,
  kNotAName,
  kNameTaken,
  kTooMany,
  kUnlinkedOrder,
  kUnknownWord,
  kWrongLength,
  kOutsideBlock,
  kUnknownSetting,
  kWindowIncomplete,
  kBadEscape,
  kUnclosedQuote,
  kNotInCodePage,
  kHiddenGlyph,
  kMarksMisplaced,
  kBadMark,
  kMarkPastScreen,
  kMarkNotRectangle,
  kMarkWithoutButton,
  kButtonUnmarked,
  kAfterQuotedLine,
  kUnlinkedSetting,
  kBadButton,
  kButtonTaken,
  kUnknownAction,
  kPageFull,
  kPageTooLarge,
  kUnknownName,
  kWrongKind,
  kIncomplete,
  kUnexpected,
  kAlreadySet,
  kNotANumber,
  kTooLarge,
  kBadColour,
  kBadPair,
  kQuotedName,
  kNotQuoted,
  kImageWouldNotOpen,
  // What check finds in a document that builds.
  kStartMissing,
  kSummaryMissing,
  kUncountedRecords,
  kButtonRefused,
  kButtonOffScreen,
  kButtonOverlap,
  kLinkToNoPage,
  kNoSuchRecord,
  kIdleButton,
  kWindowShowsNoPage,
  kWindowValueClamped,
  kWindowOffArea,
  kFrameOffScreen,
  kProgramMissing,
  kRecordUnused,
  kRecordBothUses,
  kPageUnreached,
  kTurnLeadsNowhere,
  kScrollBits,
  kLineTooWide,
  kTextPastBudget,
  kMarkShifted,
  kUnderArrow,
  kColourNotShown,
};

Severity severity(Fault f);
inline bool is_error(Fault f) { return severity(f) == Severity::kError; }

// The French text for the last row, in UTF-8: `subject` (a word of the
// source, a name) quoted where the text has a place for it, and
// `suggestion` (a keyword the author may have meant) after it.
std::string french_text(Fault f, const std::string& subject, const std::string& suggestion);

}  // namespace folio
