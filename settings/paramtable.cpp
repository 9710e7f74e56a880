// SPDX-License-Identifier: Apache-2.0
// The static parameter table: keywords, display names and inner values of every
// choice (those of the papers, media types and trays as their catalogues give
// them), and the built-in current choices the programs start with.
#include "settings/paramtable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "settings/mediacatalog.h"
#include "settings/papercatalog.h"

namespace qx::settings {

namespace {

using Text = const char*;

// The lists of a selection row whose choices a catalogue gives.
template <std::size_t N>
struct ChoiceLists {
  // The three arrays run in parallel: one index stands for the same choice in each, and nIndex and
  // bAvailable of a table row count by that index too.
  std::array<Text, N> display{};
  std::array<Text, N> keyword{};
  std::array<std::int16_t, N> inner{};
};

template <std::size_t N>
constexpr ChoiceLists<N> ListsOf(const MediaChoice (&rows)[N]) {
  ChoiceLists<N> lists;
  for (std::size_t i = 0; i < N; ++i) {
    lists.display[i] = rows[i].display;
    lists.keyword[i] = rows[i].keyword;
    lists.inner[i] = rows[i].inner;
  }
  return lists;
}

// The number is needed before the lists exist, because it is their template argument. The
// catalogue gives 38 choices, within the limit of 50 that Selection enforces.
constexpr std::size_t CountPaperChoices() {
  std::size_t count = 0;
  for (const Paper& paper : kPapers) count += paper.IsChoice() ? 1 : 0;
  return count;
}

// N has to equal CountPaperChoices(): a smaller N makes the constant evaluation fail on a write
// past the arrays, a larger one leaves null names at the end.
template <std::size_t N>
constexpr ChoiceLists<N> PaperChoiceLists() {
  ChoiceLists<N> lists;
  // Counts choices instead of catalogue rows, so that a skipped paper leaves no gap in the lists.
  std::size_t i = 0;
  for (const Paper& paper : kPapers) {
    if (!paper.IsChoice()) continue;
    lists.display[i] = paper.display;
    lists.keyword[i] = paper.keyword;
    lists.inner[i] = paper.id;
    ++i;
  }
  return lists;
}

// Table rows keep bare pointers into these lists, so the lists need static storage. The names
// below are references to the members, not copies.
constexpr auto kMediaLists = ListsOf(kMediaTypes);
constexpr const auto& tblPrmItem_Media = kMediaLists.display;
constexpr const auto& tblCmdItem_Media = kMediaLists.keyword;
constexpr const auto& tblInnerVal_Media = kMediaLists.inner;

constexpr auto kPaperTypeLists = PaperChoiceLists<CountPaperChoices()>();
constexpr const auto& tblPrmItem_PaperType = kPaperTypeLists.display;
constexpr const auto& tblCmdItem_PaperType = kPaperTypeLists.keyword;
constexpr const auto& tblInnerVal_PaperType = kPaperTypeLists.inner;

constexpr auto kPaperSourceLists = ListsOf(kTrays);
constexpr const auto& tblPrmItem_PaperSource = kPaperSourceLists.display;
constexpr const auto& tblCmdItem_PaperSource = kPaperSourceLists.keyword;
constexpr const auto& tblInnerVal_PaperSource = kPaperSourceLists.inner;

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
// Inner values differ from choice positions here: "Auto" at position 0 has 2, and "Mono" at
// position 2 has 0.
constexpr std::int16_t tblInnerVal_ColorOrMono[] = {2, 1, 0};

constexpr Text tblPrmItem_ColorMatch[] = {"Auto", "Normal", "Vivid", "None"};
constexpr Text tblCmdItem_ColorMatch[] = {"Auto", "Normal", "Vivid", "None"};
constexpr std::int16_t tblInnerVal_ColorMatch[] = {3, 1, 2, 0};

constexpr Text tblPrmItem_ImproveOutput[] = {"off", "Reduce Paper Curl", "Improve Toner Fixing"};
// Setters compare with these keywords, case included, so a settings file has to say "OFF"; the
// display spelling "off" does not match.
constexpr Text tblCmdItem_ImproveOutput[] = {"OFF", "QXLessPaperCurl", "QXFixIntensity"};
constexpr std::int16_t tblInnerVal_ImproveOutput[] = {0, 1, 2};

constexpr Text tblPrmItem_Duplex[] = {"Off", "Shot-edged binding", "Long-edged binding"};
constexpr Text tblCmdItem_Duplex[] = {"None", "DuplexTumble", "DuplexNoTumble"};
constexpr std::int16_t tblInnerVal_Duplex[] = {0, 1, 2};

constexpr Text tblPrmItem_Language[] = {"LANG_USA", "LANG_CANADA", "LANG_OTHER"};
constexpr Text tblCmdItem_Language[] = {"us", "canada", "other"};
constexpr std::int16_t tblInnerVal_Language[] = {1, 2, 0};

// Builds a row that points at the given lists without copying them. The display list sets the
// count, and the other two must have the same length because one index is used for all three.
constexpr ParamItem Selection(Text name, Text command, std::span<const Text> display,
                              std::span<const Text> keywords, std::span<const std::int16_t> inner,
                              std::int16_t initial, bool allAvailable = false) {
  const std::size_t count = display.size();
  // Evaluated at compile time: a mismatch fails the build.
  if (keywords.size() != count || inner.size() != count || count > kMaxChoices) throw "bad choice lists";
  ParamItem row{name, command, static_cast<std::int16_t>(count), display.data(), keywords.data(),
                inner.data(), {}, 0, 0, 0, initial};
  // Slots past the count keep the 0 of the empty initializer. Without allAvailable each choice
  // starts as not offered, and a checked setter refuses it until its flag is 1.
  for (std::size_t i = 0; i < count; ++i) row.bAvailable[i] = allAvailable ? 1 : 0;
  return row;
}

// With no choices and index -1, loops over choices end at once and GetKeyValue returns null. The
// range starts as 0 to 0, so a checked SetNumberParam accepts just 0 until a range is stored.
constexpr ParamItem Number(Text name, Text command, std::int16_t initial) {
  return ParamItem{name, command, 0, nullptr, nullptr, nullptr, {}, 0, 0, initial, -1};
}

// An entry's position is its row index, so the order has to agree with ParamRow and both row
// masks: kNumberRowMask has bits 4 and 13 to 18, which are Copies and Brightness to Saturation. An
// entry too many does not compile, but one too few leaves a last row with a null name.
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

// The rows are copied into the record while their list pointers still lead to the constant lists
// above, so setting flags or current values changes that one record.
RcInfo InitialSettings() { return RcInfo{{}, kParamCount, kInitialParams}; }

// The limits are tested before the flag is read, so -1 (no current choice) or an index past the
// slots gives false instead of an outside read.
bool IsOffered(const ParamItem& row, int choice) {
  return choice >= 0 && choice < row.nItemCount && choice < kMaxChoices && row.bAvailable[choice] == 1;
}

std::vector<int> OfferedChoices(const ParamItem& row) {
  std::vector<int> choices;
  for (int choice = 0; choice < row.nItemCount; ++choice) {
    if (!IsOffered(row, choice)) continue;
    // Compares only with choices already taken. "Postcard" stands at choices 20 and 29: if both
    // are offered the result holds 20, if only the later one is, it holds 29.
    const bool again = std::any_of(choices.begin(), choices.end(), [&](int earlier) {
      return std::strcmp(row.ppValue[earlier], row.ppValue[choice]) == 0;
    });
    if (!again) choices.push_back(choice);
  }
  return choices;
}

}  // namespace qx::settings
