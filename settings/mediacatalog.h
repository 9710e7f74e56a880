// SPDX-License-Identifier: Apache-2.0
// The media types and trays the print path knows, one row each with every
// name and number the programs use for it: the keyword and display name of
// the MediaType or InputSlot choice, the inner value the job record carries,
// its name in the PJL job header and its word in IPP. The rows stand in the
// settings row's choice order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qx::settings {

struct MediaChoice {
  const char* keyword;  // in the settings file and on the tool's command line
  const char* display;  // in the configuration tool's listing
  std::int16_t inner;   // the job's nMediaType or nPaperSource
  const char* pjl;      // after "@PJL SET MEDIATYPE=" or "SOURCETRAY="; null: the line is left out
  const char* ipp;      // the value of IPP's media-type or media-source
};

// clang-format off
inline constexpr MediaChoice kMediaTypes[] = {
  // keyword    display           inner  PJL          IPP
  {"Plain",    "Plain Paper",        0, "REGULAR",   "stationery"},
  {"Thin",     "Thin Paper",         1, "THIN",      "stationery-lightweight"},
  {"Thick",    "Thick Paper",        2, "THICK",     "stationery-heavyweight"},
  {"Thicker",  "Thicker Paper",      3, "THICK2",    "stationery-extra-heavyweight"},
  {"BOND",     "Bond Paper",         6, "BOND",      "bond"},
  {"Recycled", "Recycled Paper",     5, "RECYCLED",  "stationery-recycled"},
  {"Env",      "Envelopes",          7, "ENVELOPES", "envelope"},
  {"EnvThin",  "Env.Thin",           8, "ENVTHIN",   "envelope-lightweight"},
  {"EnvThick", "Env.Thick",          9, "ENVTHICK",  "envelope-heavyweight"},
  {"PostCard", "PostCard",          10, "POSTCARD",  "cardstock"},
  {"Label",    "Label",             11, "LABEL",     "labels"},
  {"Glossy",   "Glossy Paper",      12, "GLOSSY",    "photographic-glossy"},
  {"Inkjet",   "Inkjet Paper",      13, "INKJET",    "stationery-inkjet"},
};

// The manual tray has no PJL name: the printer is told no tray for it.
inline constexpr MediaChoice kTrays[] = {
  // keyword      display       inner  PJL       IPP
  {"AutoSelect", "Auto Select",    7, "AUTO",   "auto"},
  {"Tray1",      "Tray 1",         1, "TRAY1",  "tray-1"},
  {"Tray2",      "Tray 2",         2, "TRAY2",  "tray-2"},
  {"MPTray",     "MP Tray",      258, "MPTRAY", "by-pass-tray"},
  {"Manual",     "Manual",         4, nullptr,  "manual"},
};
// clang-format on

// The row whose inner value is `inner`; null for none.
constexpr const MediaChoice* ChoiceOfInner(std::span<const MediaChoice> rows, std::int16_t inner) {
  for (const MediaChoice& row : rows) {
    if (row.inner == inner) return &row;
  }
  return nullptr;
}

}  // namespace qx::settings
