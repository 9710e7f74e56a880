// IPP's words for the job's choices, turned into settings.
#include "settings/jobchoices.h"

#include <array>
#include <string_view>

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
  std::array<Word, 16> words;  // IPP value -> keyword; values not listed pass as keywords
};

// clang-format off
constexpr std::array<Choice, 10> kChoices = {{
    {"copies", kRowCopies, {}},
    {"collate", kRowCollate, {{{"true", "ON"}, {"false", "OFF"}}}},
    {"multiple-document-handling", kRowCollate,
     {{{"separate-documents-collated-copies", "ON"}, {"separate-documents-uncollated-copies", "OFF"}}}},
    {"sides", kRowDuplex,
     {{{"one-sided", "None"}, {"two-sided-long-edge", "DuplexNoTumble"}, {"two-sided-short-edge", "DuplexTumble"}}}},
    {"media", kRowPageSize,
     {{{"iso_a4_210x297mm", "A4"}, {"na_letter_8.5x11in", "Letter"}, {"na_legal_8.5x14in", "Legal"},
       {"na_executive_7.25x10.5in", "Executive"}, {"iso_a5_148x210mm", "A5"}, {"iso_a6_105x148mm", "A6"},
       {"iso_b5_176x250mm", "ISOB5"}, {"jis_b5_182x257mm", "JISB5"}, {"jis_b6_128x182mm", "JISB6"},
       {"iso_dl_110x220mm", "EnvDL"}, {"iso_c5_162x229mm", "EnvC5"}, {"na_number-10_4.125x9.5in", "Env10"},
       {"na_monarch_3.875x7.5in", "EnvMonarch"}, {"jpn_hagaki_100x148mm", "Postcard"}}}},
    {"media-type", kRowMediaType,
     {{{"stationery", "Plain"}, {"stationery-lightweight", "Thin"}, {"stationery-heavyweight", "Thick"},
       {"stationery-extra-heavyweight", "Thicker"}, {"stationery-recycled", "Recycled"}, {"bond", "BOND"},
       {"envelope", "Env"}, {"labels", "Label"}, {"photographic-glossy", "Glossy"},
       {"stationery-inkjet", "Inkjet"}, {"envelope-lightweight", "EnvThin"}, {"envelope-heavyweight", "EnvThick"},
       {"cardstock", "PostCard"}}}},
    {"media-source", kRowInputSlot,
     {{{"auto", "AutoSelect"}, {"tray-1", "Tray1"}, {"tray-2", "Tray2"}, {"by-pass-tray", "MPTray"},
       {"manual", "Manual"}}}},
    {"print-color-mode", kRowMonoColor, {{{"auto", "Auto"}, {"color", "FullColor"}, {"monochrome", "Mono"}}}},
    {"print-quality", kRowResolution,
     {{{"draft", "Draft"}, {"normal", "Normal"}, {"high", "Fine"}, {"3", "Draft"}, {"4", "Normal"}, {"5", "Fine"}}}},
    {"skip-blank-pages", kRowSkipBlank, {{{"true", "ON"}, {"false", "OFF"}}}},
}};
// clang-format on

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
