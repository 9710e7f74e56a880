// SPDX-License-Identifier: Apache-2.0
// PAPPL's values of sides, colour mode and quality and the IPP keywords that
// name them: one table each, read both ways (a job's options into the words
// of the job choices; a model's defaults, in those words, into PAPPL's
// values).
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <string_view>
#include <type_traits>

template <typename Value>
struct IppWord {
  Value value;
  std::string_view word;
};

inline constexpr IppWord<pappl_sides_t> kSidesWords[] = {
    {PAPPL_SIDES_ONE_SIDED, "one-sided"},
    {PAPPL_SIDES_TWO_SIDED_LONG_EDGE, "two-sided-long-edge"},
    {PAPPL_SIDES_TWO_SIDED_SHORT_EDGE, "two-sided-short-edge"},
};

inline constexpr IppWord<pappl_color_mode_t> kColorWords[] = {
    {PAPPL_COLOR_MODE_AUTO, "auto"},
    {PAPPL_COLOR_MODE_COLOR, "color"},
    {PAPPL_COLOR_MODE_MONOCHROME, "monochrome"},
};

inline constexpr IppWord<ipp_quality_t> kQualityWords[] = {
    {IPP_QUALITY_DRAFT, "draft"},
    {IPP_QUALITY_NORMAL, "normal"},
    {IPP_QUALITY_HIGH, "high"},
};

// The word of `value`, or `otherwise` for a value the table leaves out.
template <typename Value, std::size_t N>
std::string_view WordOf(const IppWord<Value> (&table)[N], std::type_identity_t<Value> value,
                        std::string_view otherwise) {
  for (const auto& entry : table) {
    if (entry.value == value) return entry.word;
  }
  return otherwise;
}

// The value of `word`, or `otherwise` for a word the table leaves out.
template <typename Value, std::size_t N>
Value ValueOf(const IppWord<Value> (&table)[N], std::string_view word, std::type_identity_t<Value> otherwise) {
  for (const auto& entry : table) {
    if (entry.word == word) return entry.value;
  }
  return otherwise;
}
