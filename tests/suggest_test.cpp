#include "host/text/suggest.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace folio {
namespace {

constexpr std::array<std::string_view, 6> kWords = {"colour", "scroll", "page", "PgDn", "PgUp", "next"};

struct Slip {
  std::string_view word;
  bool ignore_case;
  std::string_view expected;  // empty: no suggestion
};

const Slip kSlips[] = {
    {"colur", false, "colour"},    // a letter left out
    {"collour", false, "colour"},  // one added
    {"scrpll", false, "scroll"},   // one changed
    {"nxet", false, "next"},       // two swapped, in a short word
    {"paeg", false, "page"},
    {"skrol", false, "scroll"},    // two slips in a longer word
    {"clor", false, "colour"},     // two in a short word, when the known one is long
    {"scrl", false, "scroll"},
    {"pg", false, ""},             // two slips between short words: too far
    {"up", false, ""},
    {"page", false, ""},           // a known word needs no help
    {"pgdn", false, ""},           // case counts unless told otherwise
    {"pgdn", true, ""},            // the same word, in another case
    {"pgdm", true, "PgDn"},
    {"Pgup", false, "PgUp"},       // one letter changed: u for U
    {"", false, ""},
    {"zzzzzzzz", false, ""},
};

TEST(Suggest, ClosestWordForEachSlip) {
  for (const Slip& s : kSlips) {
    EXPECT_EQ(closest_word(s.word, kWords, s.ignore_case), s.expected)
        << "'" << s.word << "'" << (s.ignore_case ? " ignoring case" : "");
  }
}

TEST(Suggest, DidYouMeanEndsAMessageOrIsEmpty) {
  EXPECT_EQ(did_you_mean("colur", kWords), "; did you mean 'colour'?");
  EXPECT_EQ(did_you_mean("frobnicate", kWords), "");
  // The first of equally close words wins.
  EXPECT_EQ(closest_word("PgXx", std::array<std::string_view, 2>{"PgDx", "PgUx"}), "PgDx");
}

TEST(Suggest, LongWordsUpToTheLongestCompared) {
  const std::string longest(64, 'a'), slip = std::string(63, 'a') + "b";
  const std::string longer = longest + "aa", too_long = longest + "a";
  const struct {
    std::string word, known;
    bool suggested;
  } cases[] = {
      {slip, longest, true},         // both at the longest
      {longest, longer, true},       // two added to the longest word
      {longest, longer + "a", false},  // three: too far, and past the rows kept
      {too_long, longest, false},    // a word past the longest gets nothing
  };
  for (const auto& c : cases) {
    const std::array<std::string_view, 1> known{c.known};
    EXPECT_EQ(closest_word(c.word, known), c.suggested ? std::string_view(c.known) : std::string_view())
        << c.word.size() << " letters against " << c.known.size();
  }
}

}  // namespace
}  // namespace folio
