// The static parameter table: keywords, display names and inner values of every
// choice, and the built-in current choices the programs start with.
#include "settings/paramtable.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qx::settings {

namespace {

using Text = const char*;

constexpr Text tblPrmItem_Media[] = {
    "Plain Paper", "Thin Paper", "Thick Paper", "Thicker Paper", "Bond Paper",
    "Recycled Paper", "Envelopes", "Env.Thin", "Env.Thick", "PostCard", "Label",
    "Glossy Paper", "Inkjet Paper"};
constexpr Text tblCmdItem_Media[] = {
    "Plain", "Thin", "Thick", "Thicker", "BOND", "Recycled", "Env", "EnvThin",
    "EnvThick", "PostCard", "Label", "Glossy", "Inkjet"};
constexpr std::int16_t tblInnerVal_Media[] = {0, 1, 2, 3, 6, 5, 7, 8, 9, 10, 11, 12, 13};

constexpr Text tblPrmItem_PaperType[] = {
    "A4", "A4 (Borderless)", "Letter", "US Letter (Borderless)", "Legal",
    "Executive", "A5", "A6", "A6 (Borderless)", "ISO B5", "JIS B5", "JIS B6",
    "4 x 6 in", "4 x 6 (Borderless)", "5 x 8 in", "5 x 8 in (Borderless)",
    "3.5 x 5 in", "3.5 x 5 in (Borderless)", "5 x 7 in", "5 x 7 in (Borderless)",
    "Postcard 1", "Postcard 1 (Borderless)", "Postcard 2 (Double)", "DL", "C5",
    "Com-10", "Monarch", "3 x 5", "Folio", "Hagaki", "Envelope #4",
    "Envelope MAX", "N4 Envelope", "Y2 Envelope", "270mm Paper",
    "16K(195x270mm)", "Mexico Legal", "India Legal"};
constexpr Text tblCmdItem_PaperType[] = {
    "A4", "QxA4_B", "Letter", "QxLetter_B", "Legal", "Executive", "A5", "A6",
    "QxA6_B", "ISOB5", "JISB5", "JISB6", "QxPostC4x6_S", "QxPostC4x6_B",
    "QxIndexC5x8_S", "QxIndexC5x8_B", "QxPhotoL_S", "QxPhotoL_B", "QxPhoto2L_S",
    "QxPhoto2L_B", "Postcard", "QxHagaki_B", "DoublePostcardRotated", "EnvDL",
    "EnvC5", "Env10", "EnvMonarch", "Qx3x5", "FanFoldGermanLegal", "Postcard",
    "EnvYou4", "EnvChou3", "EnvChou4", "EnvYou2", "210x270mm", "195x270mm",
    "MexicanLegal", "IndianLegal"};
constexpr std::int16_t tblInnerVal_PaperType[] = {
    9, 9, 1, 1, 5, 7, 11, 70, 70, 13, 34, 69, 265, 265, 266, 266, 272, 272, 273,
    273, 43, 43, 82, 27, 28, 20, 37, 295, 14, 43, 91, 73, 80, 306, 74, 77, 78, 79};

constexpr Text tblPrmItem_PaperSource[] = {"Auto Select", "Tray 1", "Tray 2", "MP Tray", "Manual"};
constexpr Text tblCmdItem_PaperSource[] = {"AutoSelect", "Tray1", "Tray2", "MPTray", "Manual"};
constexpr std::int16_t tblInnerVal_PaperSource[] = {7, 1, 2, 258, 4};

constexpr Text tblPrmItem_Resolution[] = {"Draft", "Normal", "Fine"};
constexpr Text tblCmdItem_Resolution[] = {"Draft", "Normal", "Fine"};
constexpr std::int16_t tblInnerVal_Resolution[] = {0, 1, 2};

// The OFF/ON rows share one shape; rows 6, 9, 10, 11 and 20 use one list for
// both the display names and the keywords.
constexpr Text tblPrmItem_Collate[] = {"OFF", "ON"};
constexpr Text tblCmdItem_Collate[] = {"OFF", "ON"};
constexpr std::int16_t tblInnerVal_Collate[] = {0, 1};
constexpr Text tblPrmItem_ReversePrinting[] = {"OFF", "ON"};
constexpr std::int16_t tblInnerVal_ReversePrinting[] = {0, 1};
constexpr Text tblPrmItem_Gray[] = {"OFF", "ON"};
constexpr std::int16_t tblInnerVal_Gray[] = {0, 1};
constexpr Text tblPrmItem_ColorEnhance[] = {"OFF", "ON"};
constexpr std::int16_t tblInnerVal_ColorEnhance[] = {0, 1};
constexpr Text tblPrmItem_TonerSaveMode[] = {"OFF", "ON"};
constexpr std::int16_t tblInnerVal_TonerSaveMode[] = {0, 1};
constexpr Text tblPrmItem_SKIP_BLANK[] = {"OFF", "ON"};
constexpr std::int16_t tblInnerVal_SKIP_BLANK[] = {0, 1};

constexpr Text tblPrmItem_ColorOrMono[] = {"Auto", "FullColor", "Mono"};
constexpr Text tblCmdItem_ColorOrMono[] = {"Auto", "FullColor", "Mono"};
constexpr std::int16_t tblInnerVal_ColorOrMono[] = {2, 1, 0};

constexpr Text tblPrmItem_ColorMatch[] = {"Auto", "Normal", "Vivid", "None"};
constexpr Text tblCmdItem_ColorMatch[] = {"Auto", "Normal", "Vivid", "None"};
constexpr std::int16_t tblInnerVal_ColorMatch[] = {3, 1, 2, 0};

constexpr Text tblPrmItem_ImproveOutput[] = {"off", "Reduce Paper Curl", "Improve Toner Fixing"};
constexpr Text tblCmdItem_ImproveOutput[] = {"OFF", "QXLessPaperCurl", "QXFixIntensity"};
constexpr std::int16_t tblInnerVal_ImproveOutput[] = {0, 1, 2};

constexpr Text tblPrmItem_Duplex[] = {"Off", "Shot-edged binding", "Long-edged binding"};
constexpr Text tblCmdItem_Duplex[] = {"None", "DuplexTumble", "DuplexNoTumble"};
constexpr std::int16_t tblInnerVal_Duplex[] = {0, 1, 2};

constexpr Text tblPrmItem_Language[] = {"LANG_USA", "LANG_CANADA", "LANG_OTHER"};
constexpr Text tblCmdItem_Language[] = {"us", "canada", "other"};
constexpr std::int16_t tblInnerVal_Language[] = {1, 2, 0};

template <std::size_t N>
constexpr ParamItem Selection(Text name, Text command, const Text (&display)[N],
                              const Text (&keywords)[N],
                              const std::int16_t (&inner)[N], std::int16_t initial,
                              bool allAvailable = false) {
  static_assert(N <= kMaxChoices);
  ParamItem row{name, command, static_cast<std::int16_t>(N), display, keywords,
                inner, {}, 0, 0, 0, initial};
  for (std::size_t i = 0; i < N; ++i) row.bAvailable[i] = allAvailable ? 1 : 0;
  return row;
}

constexpr ParamItem Number(Text name, Text command, std::int16_t initial) {
  return ParamItem{name, command, 0, nullptr, nullptr, nullptr, {}, 0, 0, initial, -1};
}

constexpr ParamTable kInitialParams = {
    Selection("MediaType", "-md", tblPrmItem_Media, tblCmdItem_Media, tblInnerVal_Media, 0),
    Selection("PageSize", "-pt", tblPrmItem_PaperType, tblCmdItem_PaperType, tblInnerVal_PaperType, 0),
    Selection("InputSlot", "-inslot", tblPrmItem_PaperSource, tblCmdItem_PaperSource, tblInnerVal_PaperSource, 0),
    Selection("QXResolution", "-reso", tblPrmItem_Resolution, tblCmdItem_Resolution, tblInnerVal_Resolution, 1),
    Number("Copies", "-copies", 1),
    Selection("Collate", "-collate", tblPrmItem_Collate, tblCmdItem_Collate, tblInnerVal_Collate, 0),
    Selection("QXReverse", "-rev", tblPrmItem_ReversePrinting, tblPrmItem_ReversePrinting, tblInnerVal_ReversePrinting, 0),
    Selection("QXMonoColor", "-corm", tblPrmItem_ColorOrMono, tblCmdItem_ColorOrMono, tblInnerVal_ColorOrMono, 0),
    Selection("QXColorMatching", "-cm", tblPrmItem_ColorMatch, tblCmdItem_ColorMatch, tblInnerVal_ColorMatch, 0),
    Selection("QXGray", "-gray", tblPrmItem_Gray, tblPrmItem_Gray, tblInnerVal_Gray, 0),
    Selection("QXEnhanceBlkPrt", "-bp", tblPrmItem_ColorEnhance, tblPrmItem_ColorEnhance, tblInnerVal_ColorEnhance, 0),
    Selection("TonerSaveMode", "-ts", tblPrmItem_TonerSaveMode, tblPrmItem_TonerSaveMode, tblInnerVal_TonerSaveMode, 0),
    Selection("QXImproveOutput", "-improve", tblPrmItem_ImproveOutput, tblCmdItem_ImproveOutput, tblInnerVal_ImproveOutput, 0),
    Number("Brightness", "-brit", 0),
    Number("Contrast", "-cont", 0),
    Number("RedKey", "-red", 0),
    Number("GreenKey", "-green", 0),
    Number("BlueKey", "-blue", 0),
    Number("Saturation", "-satu", 0),
    Selection("QXDuplex", "-duplex", tblPrmItem_Duplex, tblCmdItem_Duplex, tblInnerVal_Duplex, 0),
    Selection("QXSkipBlank", "-sb", tblPrmItem_SKIP_BLANK, tblPrmItem_SKIP_BLANK, tblInnerVal_SKIP_BLANK, 0, true),
    Selection("Language", nullptr, tblPrmItem_Language, tblCmdItem_Language, tblInnerVal_Language, 0, true),
};

}  // namespace

const ParamTable& BuiltInParams() { return kInitialParams; }

RcInfo InitialSettings() { return RcInfo{{}, kParamCount, kInitialParams}; }

bool IsOffered(const ParamItem& row, int choice) {
  return choice >= 0 && choice < row.nItemCount && choice < kMaxChoices && row.bAvailable[choice] == 1;
}

std::vector<int> OfferedChoices(const ParamItem& row) {
  std::vector<int> choices;
  for (int choice = 0; choice < row.nItemCount; ++choice) {
    if (!IsOffered(row, choice)) continue;
    const bool again = std::any_of(choices.begin(), choices.end(), [&](int earlier) {
      return std::strcmp(row.ppValue[earlier], row.ppValue[choice]) == 0;
    });
    if (!again) choices.push_back(choice);
  }
  return choices;
}

}  // namespace qx::settings
