// SPDX-License-Identifier: Apache-2.0
// The settings record and its 22-row parameter table, shared by the filter and
// the configuration tool. A row's index (0-21) is its identity everywhere.
// The record is a value: each job or run holds its own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qx::settings {

inline constexpr int kModelNameMax = 31;   // characters of a model name
inline constexpr int kParamCount = 22;     // rows of the parameter table
inline constexpr int kMaxChoices = 50;     // availability slots per row

// Bit n stands for row n.
inline constexpr std::uint32_t kSelectionRowMask = 0x381FEF;
inline constexpr std::uint32_t kNumberRowMask = 0x7E010;

// Fixed row indexes that callers address by number.
enum ParamRow : int {
  kRowMediaType = 0,
  kRowPageSize = 1,
  kRowInputSlot = 2,
  kRowResolution = 3,
  kRowCopies = 4,
  kRowCollate = 5,
  kRowMonoColor = 7,
  kRowDuplex = 19,
  kRowSkipBlank = 20,
  kRowLanguage = 21,
};

struct ParamItem {
  const char* pszName;             // key in the settings and function list files
  const char* pszCommand;          // configuration tool switch, or null
  std::int16_t nItemCount;         // choices of a selection row; 0 for a number row
  const char* const* ppDisplay;    // display name per choice
  const char* const* ppValue;      // keyword per choice
  const std::int16_t* pInnerValue; // inner value per choice
  std::int16_t bAvailable[kMaxChoices];  // 1 = the model offers the choice
  std::int16_t nMax;
  std::int16_t nMin;
  std::int16_t nValue;             // current number of a number row
  std::int16_t nIndex;             // current choice, -1 = none
};

using ParamTable = std::array<ParamItem, kParamCount>;

struct RcInfo {
  char szModel[kModelNameMax + 1];
  std::int32_t nParamCount;
  ParamTable pParams;  // the rows, owned by the record
};

// The rows as the programs start with them: built-in current choices, and
// only the always-offered choices available.
const ParamTable& BuiltInParams();

// A record with no model name and the built-in rows.
RcInfo InitialSettings();

// The rows the print filter applies to the job it sends; the others are
// stored for programs that render the pages and change nothing in the filter.
inline constexpr std::uint32_t kAppliedRowMask =
    (1u << kRowMediaType) | (1u << kRowPageSize) | (1u << kRowInputSlot) | (1u << kRowResolution) |
    (1u << kRowCopies) | (1u << kRowCollate) | (1u << kRowMonoColor) | (1u << kRowDuplex) |
    (1u << kRowSkipBlank);

inline bool IsAppliedRow(int row) {
  return row >= 0 && row < kParamCount && ((kAppliedRowMask >> row) & 1u);
}

// Whether the model offers choice `choice` of a row: the choice exists and
// its availability flag is exactly 1.
bool IsOffered(const ParamItem& row, int choice);

// The choices of a selection row that the model offers, in table order; a
// keyword that stands at two choices is offered once, at the first.
std::vector<int> OfferedChoices(const ParamItem& row);

inline bool IsSelectionRow(int row) {
  return row >= 0 && row < kParamCount && ((kSelectionRowMask >> row) & 1u);
}
inline bool IsNumberRow(int row) {
  return row >= 0 && row < kParamCount && ((kNumberRowMask >> row) & 1u);
}

}  // namespace qx::settings
