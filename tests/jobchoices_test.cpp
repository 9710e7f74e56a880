// SPDX-License-Identifier: Apache-2.0
// Tests of a job's own choices: IPP's words and texts into typed choices,
// each message of a word that stands for no choice, the words of the
// choices, and applying typed choices against what a model offers, in order.
#include "settings/jobchoices.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "settings/paramtable.h"
#include "settings/settingsfile.h"

namespace qx::settings {
// Follows a job's options on their way from text to typed choice to a model's settings, and back
// from a choice to its IPP word. One table of texts feeds both the parser of whole texts and the
// one of separate words, so the two must agree down to the message. The fixture's small model then
// shows which choices are set, which are refused and what a list of mixed items reports first.
// PrintTo stands in the namespace of JobChoice because GoogleTest finds it by argument-dependent
// lookup, to print readable rows on a mismatch.
void PrintTo(const JobChoice& choice, std::ostream* out) { *out << "{row " << choice.row << ", " << choice.value << "}"; }
}  // namespace qx::settings

using namespace qx::base;
using namespace qx::settings;

namespace {

// Turns a result into something EXPECT_EQ can compare whether it succeeded or not; the value is
// read only after ok() says there is one.
template <typename Value>
std::optional<Value> Typed(const Result<Value>& result) {
  return result.ok() ? std::optional<Value>(*result) : std::nullopt;
}

// The message of a failure; empty for success.
template <typename Value>
std::string Why(const Result<Value>& result) {
  return result.ok() ? std::string() : result.message();
}

// Exactly one of the two outcomes is filled: a choice with an empty message, or no choice with the
// message expected.
struct TextCase {
  const char* text;
  std::optional<JobChoice> choice;
  std::string why;  // when there is no choice
};

// Each choice is a row and the index of its value there, except for copies, which carries the
// number itself: leading zeros are dropped (0005 gives 5), and a number too large for an int
// becomes INT_MAX instead of an error. Several words may stand for one choice, as
// jpn_hagaki_100x148mm and Postcard both give 20.
const TextCase kTexts[] = {
    {"copies=2", JobChoice{kRowCopies, 2}, ""},
    {"copies=0005", JobChoice{kRowCopies, 5}, ""},
    {"copies=99999999999", JobChoice{kRowCopies, INT_MAX}, ""},
    {"collate=true", JobChoice{kRowCollate, 1}, ""},
    {"multiple-document-handling=separate-documents-uncollated-copies", JobChoice{kRowCollate, 0}, ""},
    {"sides=two-sided-long-edge", JobChoice{kRowDuplex, 2}, ""},
    {"sides=DuplexTumble", JobChoice{kRowDuplex, 1}, ""},
    {"media=iso_a4_210x297mm", JobChoice{kRowPageSize, 0}, ""},
    {"media=QxA4_B", JobChoice{kRowPageSize, 1}, ""},
    {"media=jpn_hagaki_100x148mm", JobChoice{kRowPageSize, 20}, ""},
    {"media=Postcard", JobChoice{kRowPageSize, 20}, ""},
    {"media=na_number-10_4.125x9.5in", JobChoice{kRowPageSize, 25}, ""},
    {"media-type=stationery-inkjet", JobChoice{kRowMediaType, 12}, ""},
    {"media-type=Thick", JobChoice{kRowMediaType, 2}, ""},
    {"media-source=by-pass-tray", JobChoice{kRowInputSlot, 3}, ""},
    {"print-color-mode=monochrome", JobChoice{kRowMonoColor, 2}, ""},
    {"print-quality=3", JobChoice{kRowResolution, 0}, ""},
    {"print-quality=high", JobChoice{kRowResolution, 2}, ""},
    {"skip-blank-pages=true", JobChoice{kRowSkipBlank, 1}, ""},
    {"copies=two", std::nullopt, "the option copies=two needs a whole number"},
    {"copies=-1", std::nullopt, "the option copies=-1 needs a whole number"},
    {"copies==2", std::nullopt, "the option copies==2 needs a whole number"},
    {"staple=top", std::nullopt, "the option staple=top is not one this printer takes"},
    {"staple", std::nullopt, "the option staple is not one this printer takes"},
    {"sides", std::nullopt, "the option sides has no value"},
    {"sides=", std::nullopt, "the option sides= has no value"},
    {"print-color-mode=sepia", std::nullopt,
     "the option print-color-mode=sepia is refused: sepia is not a value of QXMonoColor"},
    {"media=na_index-4x6_4x6in", std::nullopt,
     "the option media=na_index-4x6_4x6in is refused: na_index-4x6_4x6in is not a value of PageSize"},
    {"media-type=inkjet", std::nullopt, "the option media-type=inkjet is refused: inkjet is not a value of MediaType"},
};

TEST(JobChoices, TextsBecomeTypedChoicesOrSayWhyNot) {
  for (const TextCase& c : kTexts) {
    const Result<JobChoice> choice = ParseJobChoice(c.text);
    EXPECT_EQ(Typed(choice), c.choice) << c.text;
    EXPECT_EQ(Why(choice), c.why) << c.text;
  }
}

// A word of an attribute is the text "name=word" without the text.
TEST(JobChoices, WordsOfAnAttributeAreTakenAsTheirTexts) {
  for (const TextCase& c : kTexts) {
    std::string_view text(c.text);
    std::size_t equals = text.find('=');
    // Only "staple" and "sides" have no equals sign and are passed over. "sides=" stays in, with
    // an empty word, and must give the same message as its text.
    if (equals == std::string_view::npos) continue;
    // The split is at the first equals sign, so "copies==2" becomes the name copies and the word
    // "=2", which is refused as no whole number.
    const Result<JobChoice> choice = ChoiceOfWord(text.substr(0, equals), text.substr(equals + 1));
    EXPECT_EQ(Typed(choice), c.choice) << c.text;
    EXPECT_EQ(Why(choice), c.why) << c.text;
  }
}

// Goes round from choice to word and back for each index of the rows listed. Copies is left out,
// as its value is a number and has no words.
TEST(JobChoices, EveryChoiceHasAWordThatStandsForIt) {
  struct Attribute {
    const char* name;
    int row;
  };
  const Attribute attributes[] = {{"collate", kRowCollate},     {"multiple-document-handling", kRowCollate},
                                  {"sides", kRowDuplex},        {"media", kRowPageSize},
                                  {"media-type", kRowMediaType}, {"media-source", kRowInputSlot},
                                  {"print-color-mode", kRowMonoColor}, {"print-quality", kRowResolution},
                                  {"skip-blank-pages", kRowSkipBlank}};
  for (const Attribute& attribute : attributes) {
    const ParamItem& row = BuiltInParams()[attribute.row];
    for (int choice = 0; choice < row.nItemCount; ++choice) {
      std::string_view word = IppWordOf(attribute.name, choice);
      const Result<JobChoice> back = ChoiceOfWord(attribute.name, word);
      // Must stop the test here, since the lines below read the value of `back`, which a failure
      // does not have.
      ASSERT_TRUE(back.ok()) << attribute.name << " " << choice << ": " << Why(back);
      // A keyword that stands twice is asked for by its first choice.
      EXPECT_STREQ(row.ppValue[back->value], row.ppValue[choice]) << attribute.name << " " << word;
      // The way back may land on an earlier twin, never a later one: media 29 gives the word
      // jpn_hagaki_100x148mm, which reads back as 20, and both stand for the same keyword.
      EXPECT_LE(back->value, choice) << attribute.name << " " << word;
    }
  }
}

// A choice without an IPP word of its own gives the model's keyword, as media 1 gives QxA4_B. An
// index outside the row (-1 or 3 for sides), a numeric row such as copies and an unknown name all
// give an empty word.
TEST(JobChoices, WordsAreTheFirstListedElseTheKeyword) {
  struct Case {
    const char* name;
    int choice;
    std::string_view word;
  } cases[] = {
      {"sides", 2, "two-sided-long-edge"},       {"print-quality", 0, "draft"},
      {"media-type", 12, "stationery-inkjet"},   {"media-source", 4, "manual"},
      {"media", 0, "iso_a4_210x297mm"},          {"media", 1, "QxA4_B"},
      {"media", 29, "jpn_hagaki_100x148mm"},     {"multiple-document-handling", 1, "separate-documents-collated-copies"},
      {"collate", 1, "true"},                    {"sides", -1, ""},
      {"sides", 3, ""},                          {"copies", 0, ""},
      {"staple", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(IppWordOf(c.name, c.choice), c.word) << c.name << " " << c.choice;
}

// GoogleTest builds a new fixture for each test, so settings changed in one test do not reach the
// next.
class ApplyTest : public testing::Test {
 protected:
  // A model that offers one-sided and long-edge printing, A4, plain paper
  // and 1 to 9 copies.
  void SetUp() override {
    const JobChoice offered[] = {{kRowDuplex, 0}, {kRowDuplex, 2}, {kRowPageSize, 0}, {kRowMediaType, 0}};
    // Availability is a flag for each value of a row. DuplexTumble (1) and Inkjet (12) are left
    // unset here, and the tests below count on their refusal.
    for (const JobChoice& choice : offered) settings_.pParams[choice.row].bAvailable[choice.value] = 1;
    settings_.pParams[kRowCopies].nMin = 1;
    settings_.pParams[kRowCopies].nMax = 9;
  }

  RcInfo settings_ = InitialSettings();
};

TEST_F(ApplyTest, OfferedChoicesAreSetInOrder) {
  // Both rows are asked for twice, and the later choice wins: duplex ends at 0 and copies at 9,
  // which also shows that the upper limit itself is allowed.
  const JobChoice choices[] = {{kRowDuplex, 2}, {kRowCopies, 3}, {kRowCopies, 9}, {kRowDuplex, 0}};
  EXPECT_TRUE(ApplyJobChoices(choices, &settings_).ok());
  EXPECT_EQ(settings_.pParams[kRowDuplex].nIndex, 0);
  EXPECT_EQ(settings_.pParams[kRowCopies].nValue, 9);
}

// Applying stops at the first refusal but does not undo what was set before it. With copies 3,
// duplex 1, copies 5, the duplex choice is refused, so copies stays at 3 and the 5 is never
// reached.
TEST_F(ApplyTest, TheFirstRefusedChoiceIsNamedWithWhy) {
  struct Case {
    std::vector<JobChoice> choices;
    int status;       // the setter's
    int copiesAfter;  // the choices before the refused one are set, none after it
    std::string why;
  } cases[] = {
      {{{kRowCopies, 3}, {kRowDuplex, 1}, {kRowCopies, 5}}, kSetNotAvailable, 3,
       "the model does not offer DuplexTumble"},
      {{{kRowCopies, 10}, {kRowCopies, 4}}, kSetOutOfRange, 7, "must lie between 1 and 9"},
      {{{kRowMediaType, 0}, {kRowMediaType, 12}, {kRowCopies, 2}}, kSetNotAvailable, 7,
       "the model does not offer Inkjet"},
  };
  for (const Case& c : cases) {
    RcInfo settings = settings_;
    // A start value within the limits that no case asks for: finding 7 afterwards proves that
    // copies was not touched.
    settings.pParams[kRowCopies].nValue = 7;
    const Status refusal = ApplyJobChoices(c.choices, &settings);
    ASSERT_FALSE(refusal.ok()) << c.why;
    EXPECT_EQ(refusal.failure().code, c.status) << c.why;
    EXPECT_EQ(refusal.message(), c.why);
    EXPECT_EQ(settings.pParams[kRowCopies].nValue, c.copiesAfter) << c.why;
  }
}

// The items are taken in the order given: a choice the model refuses before
// an item that is no choice is named, else that item; nothing after it counts.
TEST_F(ApplyTest, ListsNameTheFirstItemThatCannotBeApplied) {
  struct Case {
    std::vector<const char*> texts;
    std::string message;
    // Counts typed choices, whether or not the model offers them: "copies=0012" counts, as it is a
    // number, and is refused only when applied. With "sides=one-sided", "copies=x" and a third
    // text the count is 1, because nothing after the item that is no choice is kept.
    std::size_t choices;  // typed before the first item that is none
  } cases[] = {
      {{"sides=two-sided-long-edge", "copies=4"}, "", 2},
      {{"sides=two-sided-short-edge", "copies=x"},
       "the option sides=two-sided-short-edge is refused: the model does not offer DuplexTumble", 1},
      {{"sides=one-sided", "copies=x", "sides=two-sided-short-edge"}, "the option copies=x needs a whole number", 1},
      {{"copies=0012", "media=A4"}, "the option copies=0012 is refused: must lie between 1 and 9", 2},
      {{"media-type=stationery-inkjet"},
       "the option media-type=stationery-inkjet is refused: the model does not offer Inkjet", 1},
      {{"media-type=Inkjet"}, "the option media-type=Inkjet is refused: the model does not offer Inkjet", 1},
  };
  for (const Case& c : cases) {
    JobChoiceList list;
    for (const char* text : c.texts) list.AddText(text);
    EXPECT_FALSE(list.empty());
    EXPECT_EQ(list.choices().size(), c.choices) << c.message;
    EXPECT_EQ(list.asked().size(), c.choices) << c.message;
    RcInfo settings = settings_;
    // Applied to a copy, so that each case starts from the fixture's settings. The message quotes
    // the text as it was given, 0012 and not 12, and is empty when all items were applied.
    EXPECT_EQ(Why(list.ApplyTo(&settings)), c.message);
  }
  EXPECT_TRUE(JobChoiceList().empty());
}

// A typed choice brings its own text for messages, while AddWord joins name and word with an
// equals sign. The refusal must quote that text, not one made again from the row and value.
TEST_F(ApplyTest, WordsAndTypedChoicesAreQuotedAsAsked) {
  JobChoiceList list;
  list.Add({kRowPageSize, 0}, "media=A4");
  list.AddWord("sides", "two-sided-long-edge");
  list.Add({kRowCopies, 12}, "copies=12");
  EXPECT_EQ(list.asked(), (std::vector<std::string>{"media=A4", "sides=two-sided-long-edge", "copies=12"}));
  EXPECT_EQ(Why(list.ApplyTo(&settings_)), "the option copies=12 is refused: must lie between 1 and 9");

  // The first word stands for no choice, so the valid "one-sided" after it is not kept either, and
  // applying the list reports the first word.
  JobChoiceList unknown;
  unknown.AddWord("media-source", "tray-9");
  unknown.AddWord("sides", "one-sided");
  EXPECT_TRUE(unknown.choices().empty());
  EXPECT_EQ(Why(unknown.ApplyTo(&settings_)),
            "the option media-source=tray-9 is refused: tray-9 is not a value of InputSlot");
}

}  // namespace
