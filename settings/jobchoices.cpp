// IPP's words for the job's choices, turned into settings; those of papers,
// media types and trays are the catalogues'.
#include "settings/jobchoices.h"

#include <array>
#include <span>
#include <string_view>

#include "settings/mediacatalog.h"
#include "settings/papercatalog.h"
#include "settings/settingsfile.h"

namespace qx::settings {

namespace {

struct Word {
  std::string_view ipp;
  std::string_view keyword;  // of the settings row
};

struct Choice {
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

template <std::size_t N>
constexpr std::array<Word, N> PwgNames() {
  std::array<Word, N> words{};
  std::size_t i = 0;
  for (const Paper& paper : kPapers) {
    if (paper.pwg) words[i++] = {paper.pwg, paper.keyword};
  }
  return words;
}

constexpr auto kMediaWords = PwgNames<CountPwgNames()>();
constexpr auto kMediaTypeWords = IppWords(kMediaTypes);
constexpr auto kMediaSourceWords = IppWords(kTrays);
constexpr Word kCollateWords[] = {{"true", "ON"}, {"false", "OFF"}};
constexpr Word kHandlingWords[] = {{"separate-documents-collated-copies", "ON"},
                                   {"separate-documents-uncollated-copies", "OFF"}};
constexpr Word kSidesWords[] = {
    {"one-sided", "None"}, {"two-sided-long-edge", "DuplexNoTumble"}, {"two-sided-short-edge", "DuplexTumble"}};
constexpr Word kColorWords[] = {{"auto", "Auto"}, {"color", "FullColor"}, {"monochrome", "Mono"}};
constexpr Word kQualityWords[] = {{"draft", "Draft"}, {"normal", "Normal"}, {"high", "Fine"},
                                  {"3", "Draft"},     {"4", "Normal"},      {"5", "Fine"}};
constexpr Word kSkipBlankWords[] = {{"true", "ON"}, {"false", "OFF"}};

constexpr Choice kChoices[] = {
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

std::string Apply(const Choice& choice, std::string_view value, RcInfo* settings) {
  std::string keyword(value);
  for (const Word& word : choice.words) {
    if (!word.ipp.empty() && word.ipp == value) keyword = word.keyword;
  }
  const ParamItem& row = settings->pParams[choice.row];
  int result = IsNumberRow(choice.row) ? SetNumericalParam(choice.row, keyword.c_str(), settings, 1)
                                       : SetIndicatedCmdParam(choice.row, keyword.c_str(), settings);
  switch (result) {
    case kSetOk: return {};
    case kSetOutOfRange:
      return "must lie between " + std::to_string(row.nMin) + " and " + std::to_string(row.nMax);
    case kSetNotAvailable: return "the model does not offer " + keyword;
    default: return std::string(value) + " is not a value of " + row.pszName;
  }
}

}  // namespace

std::string IppWordOf(std::string_view name, std::string_view keyword) {
  for (const Choice& choice : kChoices) {
    if (choice.name != name) continue;
    for (const Word& word : choice.words) {
      if (!word.ipp.empty() && word.keyword == keyword) return std::string(word.ipp);
    }
  }
  return std::string(keyword);
}

std::string ApplyJobChoices(const std::vector<std::string>& choices, RcInfo* settings) {
  for (const std::string& item : choices) {
    std::string_view text(item);
    std::size_t equals = text.find('=');
    std::string_view name = text.substr(0, equals);
    const Choice* choice = nullptr;
    for (const Choice& known : kChoices) {
      if (known.name == name) choice = &known;
    }
    if (!choice) return "the option " + item + " is not one this printer takes";
    if (equals == std::string_view::npos || equals + 1 == text.size()) return "the option " + item + " has no value";
    if (IsNumberRow(choice->row) && text.substr(equals + 1).find_first_not_of("0123456789") != std::string_view::npos) {
      return "the option " + item + " needs a whole number";
    }
    std::string why = Apply(*choice, text.substr(equals + 1), settings);
    if (!why.empty()) return "the option " + item + " is refused: " + why;
  }
  return {};
}

}  // namespace qx::settings
