// SPDX-License-Identifier: Apache-2.0
// IPP's words for the job's choices, turned into typed choices and applied to
// the settings.
#include "settings/jobchoices.h"

#include <array>
#include <string_view>

#include "settings/mediacatalog.h"
#include "settings/papercatalog.h"
#include "settings/settingsfile.h"

namespace qx::settings {

using namespace qx::base;

namespace {

// Turns an attribute name and a word into a row and value, then sets that pair on a settings
// record. Lookups go from kAttributes to the attribute's word list and on to the keywords of the
// built-in parameter table, so parsing needs no model; what a model does not offer comes out only
// when the setters run in ApplyJobChoice. IppWordOf takes the same tables backwards. JobChoiceList
// gathers choices first and holds back the first parse failure until ApplyTo.
struct Word {
  std::string_view ipp;
  std::string_view keyword;  // of the settings row
};

struct Attribute {
  std::string_view name;  // IPP's attribute name
  int row;
  std::span<const Word> words;  // IPP value -> keyword; values not listed pass as keywords
};

template <std::size_t N>
constexpr std::array<Word, N> IppWords(const MediaChoice (&rows)[N]) {
  std::array<Word, N> words{};
  for (std::size_t i = 0; i < N; ++i) words[i] = {rows[i].ipp, rows[i].keyword};
  return words;
}

constexpr std::size_t CountPwgNames() {
  std::size_t count = 0;
  for (const Paper& paper : kPapers) count += paper.pwg ? 1 : 0;
  return count;
}

// N must be CountPwgNames(): a larger one would leave blank words at the end, and a smaller one
// would write past the array, which stops a constant evaluation.
template <std::size_t N>
constexpr std::array<Word, N> PwgNames() {
  std::array<Word, N> words{};
  std::size_t i = 0;
  for (const Paper& paper : kPapers) {
    if (paper.pwg) words[i++] = {paper.pwg, paper.keyword};
  }
  return words;
}

// These arrays need static storage, since the spans in kAttributes point into them.
constexpr auto kMediaWords = PwgNames<CountPwgNames()>();
constexpr auto kMediaTypeWords = IppWords(kMediaTypes);
constexpr auto kMediaSourceWords = IppWords(kTrays);
constexpr Word kCollateWords[] = {{"true", "ON"}, {"false", "OFF"}};
constexpr Word kHandlingWords[] = {{"separate-documents-collated-copies", "ON"},
                                   {"separate-documents-uncollated-copies", "OFF"}};
constexpr Word kSidesWords[] = {
    {"one-sided", "None"}, {"two-sided-long-edge", "DuplexNoTumble"}, {"two-sided-short-edge", "DuplexTumble"}};
constexpr Word kColorWords[] = {{"auto", "Auto"}, {"color", "FullColor"}, {"monochrome", "Mono"}};
// Order matters to IppWordOf, which returns the first word listed for a keyword: Fine goes out as
// "high", not "5", though both are taken in.
constexpr Word kQualityWords[] = {{"draft", "Draft"}, {"normal", "Normal"}, {"high", "Fine"},
                                  {"3", "Draft"},     {"4", "Normal"},      {"5", "Fine"}};
constexpr Word kSkipBlankWords[] = {{"true", "ON"}, {"false", "OFF"}};

constexpr Attribute kAttributes[] = {
    {"copies", kRowCopies, {}},
    {"collate", kRowCollate, kCollateWords},
    {"multiple-document-handling", kRowCollate, kHandlingWords},
    {"sides", kRowDuplex, kSidesWords},
    {"media", kRowPageSize, kMediaWords},
    {"media-type", kRowMediaType, kMediaTypeWords},
    {"media-source", kRowInputSlot, kMediaSourceWords},
    {"print-color-mode", kRowMonoColor, kColorWords},
    {"print-quality", kRowResolution, kQualityWords},
    {"skip-blank-pages", kRowSkipBlank, kSkipBlankWords},
};

const Attribute* FindAttribute(std::string_view name) {
  for (const Attribute& attribute : kAttributes) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

std::string Asked(std::string_view name, std::string_view word) {
  return "the option " + std::string(name) + "=" + std::string(word);
}

Result<JobChoice> ChoiceOf(const Attribute& attribute, std::string_view word) {
  if (IsNumberRow(attribute.row)) {
    // Digits only, so "-2" is refused here, while a number outside the row's range passes and is
    // left to SetNumberParam.
    if (word.find_first_not_of("0123456789") != std::string_view::npos) {
      return Failure{Asked(attribute.name, word) + " needs a whole number"};
    }
    return JobChoice{attribute.row, ReadDecimal(std::string(word).c_str())};
  }
  // A word that is not listed is tried as a keyword itself, so sides=two-sided-short-edge and
  // sides=DuplexTumble both look for DuplexTumble.
  std::string_view keyword = word;
  for (const Word& listed : attribute.words) {
    if (listed.ipp == word) keyword = listed.keyword;
  }
  const ParamItem& row = BuiltInParams()[attribute.row];
  for (int choice = 0; choice < row.nItemCount; ++choice) {
    if (keyword == row.ppValue[choice]) return JobChoice{attribute.row, choice};
  }
  return Failure{Asked(attribute.name, word) + " is refused: " + std::string(word) + " is not a value of " + row.pszName};
}

// Why the model refuses the choice, which the settings refused with `result`.
std::string RefusalOf(const JobChoice& choice, int result, const RcInfo& settings) {
  // The row comes from the settings, not the built-in table, so the limits quoted are the ones
  // LoadFunctionList may have changed.
  const ParamItem& row = settings.pParams[choice.row];
  switch (result) {
    case kSetOutOfRange:
      return "must lie between " + std::to_string(row.nMin) + " and " + std::to_string(row.nMax);
    case kSetNotAvailable: return std::string("the model does not offer ") + row.ppValue[choice.value];
    default: return std::to_string(choice.value) + " is not a choice of " + row.pszName;
  }
}

}  // namespace

Result<JobChoice> ChoiceOfWord(std::string_view name, std::string_view word) {
  const Attribute* attribute = FindAttribute(name);
  if (!attribute) return Failure{Asked(name, word) + " is not one this printer takes"};
  // An empty word must stop here: it would pass the digits test in ChoiceOf.
  if (word.empty()) return Failure{Asked(name, word) + " has no value"};
  return ChoiceOf(*attribute, word);
}

Result<JobChoice> ParseJobChoice(std::string_view text) {
  // Only the first '=' splits, so "media=a=b" asks for the word "a=b".
  const std::size_t equals = text.find('=');
  if (equals != std::string_view::npos) return ChoiceOfWord(text.substr(0, equals), text.substr(equals + 1));
  // No word at all: the message quotes the text as it is.
  return Failure{"the option " + std::string(text) +
                 (FindAttribute(text) ? " has no value" : " is not one this printer takes")};
}

std::string_view IppWordOf(std::string_view name, int choice) {
  const Attribute* attribute = FindAttribute(name);
  if (!attribute || !IsSelectionRow(attribute->row)) return {};
  const ParamItem& row = BuiltInParams()[attribute->row];
  if (choice < 0 || choice >= row.nItemCount) return {};
  const std::string_view keyword = row.ppValue[choice];
  for (const Word& listed : attribute->words) {
    if (listed.keyword == keyword) return listed.ipp;
  }
  return keyword;
}

Status ApplyJobChoice(const JobChoice& choice, RcInfo* settings) {
  const int result = IsNumberRow(choice.row) ? SetNumberParam(choice.row, choice.value, settings, 1)
                                             : SetChoiceParam(choice.row, choice.value, settings, 1);
  if (result != kSetOk) return Failure{RefusalOf(choice, result, *settings), result};
  return Ok();
}

Status ApplyJobChoices(std::span<const JobChoice> choices, RcInfo* settings) {
  // Choices set before a refused one stay set. When two name the same row, as collate and
  // multiple-document-handling do, the later one is applied last.
  for (const JobChoice& choice : choices) {
    if (Status applied = ApplyJobChoice(choice, settings); !applied) return applied;
  }
  return Ok();
}

void JobChoiceList::AddText(std::string_view text) { Keep(ParseJobChoice(text), std::string(text)); }

void JobChoiceList::AddWord(std::string_view name, std::string_view word) {
  Keep(ChoiceOfWord(name, word), std::string(name) + "=" + std::string(word));
}

void JobChoiceList::Keep(const Result<JobChoice>& choice, std::string asked) {
  // Once an item has failed, later ones are dropped even if they parse, so the stored choices are
  // an unbroken run from the start of the request. Each parse failure carries a non-empty message,
  // which lets unusable_ serve as the flag.
  if (!unusable_.empty()) return;
  if (!choice) {
    unusable_ = choice.message();
    return;
  }
  Add(*choice, std::move(asked));
}

void JobChoiceList::Add(JobChoice choice, std::string asked) {
  // Tested again because callers can add typed choices without going through Keep. Both vectors
  // grow together, as ApplyTo pairs them by index.
  if (!unusable_.empty()) return;
  choices_.push_back(choice);
  asked_.push_back(std::move(asked));
}

Status JobChoiceList::ApplyTo(RcInfo* settings) const {
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    if (Status applied = ApplyJobChoice(choices_[i], settings); !applied) {
      return Failure{"the option " + asked_[i] + " is refused: " + applied.message(), applied.failure().code};
    }
  }
  // Comes last so that failures follow the order of the request: with copies=2 and then foo=1,
  // copies is set before foo=1 fails.
  if (!unusable_.empty()) return Failure{unusable_};
  return Ok();
}

}  // namespace qx::settings
