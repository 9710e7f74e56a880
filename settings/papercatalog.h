// SPDX-License-Identifier: Apache-2.0
// The papers the print path knows, one row each with every name and number
// the programs use for it: the PageSize keyword and display name of the
// settings, the paper id of the job record, the PJL paper name, the margins,
// whether the printer turns its pages, whether it is printed to the edges and
// the PWG name a job may ask for it by.
//
// The rows of the PageSize choices come first, in the row's choice order (the
// keyword "Postcard" stands twice there: every lookup by keyword stops at its
// first row). Several keywords can name one sheet, with and without margins:
// what belongs to the paper id (PJL name, wide margins, turned pages, PWG
// name) is given on the first row of the id only, and lookups by id find that
// row. Papers that the printer knows but the PageSize row does not offer
// follow: ids with a PJL name only, and borderless keywords without an id.
#pragma once

#include <cstdint>
#include <string_view>

namespace qx::settings {

inline constexpr std::int16_t kNoPaperId = 0;  // a keyword known without a paper id

// Flags of a row.
inline constexpr unsigned kBorderless = 1;    // printed to the edges (keyword)
inline constexpr unsigned kWideMargins = 2;   // 1200 top and bottom margins, not 300 (id)
inline constexpr unsigned kTurnedPages = 4;   // every page turned by 180 degrees (id)

struct Paper {
  const char* keyword;  // PageSize keyword; null for a paper known by its id only
  const char* display;  // in the configuration tool's listing; null: no choice of the PageSize row
  std::int16_t id;      // paper id: the choice's inner value, the job's nPaperType
  const char* pjl;      // after "@PJL SET PAPER="; null on a later row of its id
  const char* pwg;      // PWG self-describing name; null: asked for by its keyword only
  unsigned flags;

  constexpr bool IsChoice() const { return display != nullptr; }
  constexpr bool Borderless() const { return (flags & kBorderless) != 0; }
  constexpr bool WideMargins() const { return (flags & kWideMargins) != 0; }
  constexpr bool TurnedPages() const { return (flags & kTurnedPages) != 0; }
};

// clang-format off
inline constexpr Paper kPapers[] = {
  // keyword                 display                    id   PJL                PWG
  {"A4",                    "A4",                        9, "A4",              "iso_a4_210x297mm",         0},
  {"QxA4_B",                "A4 (Borderless)",           9, nullptr,           nullptr,                    kBorderless},
  {"Letter",                "Letter",                    1, "LETTER",          "na_letter_8.5x11in",       0},
  {"QxLetter_B",            "US Letter (Borderless)",    1, nullptr,           nullptr,                    kBorderless},
  {"Legal",                 "Legal",                     5, "LEGAL",           "na_legal_8.5x14in",        0},
  {"Executive",             "Executive",                 7, "EXECUTIVE",       "na_executive_7.25x10.5in", 0},
  {"A5",                    "A5",                       11, "A5",              "iso_a5_148x210mm",         0},
  {"A6",                    "A6",                       70, "A6",              "iso_a6_105x148mm",         0},
  {"QxA6_B",                "A6 (Borderless)",          70, nullptr,           nullptr,                    kBorderless},
  {"ISOB5",                 "ISO B5",                   13, "B5",              "iso_b5_176x250mm",         0},
  {"JISB5",                 "JIS B5",                   34, "JISB5",           "jis_b5_182x257mm",         kWideMargins},
  {"JISB6",                 "JIS B6",                   69, "B6",              "jis_b6_128x182mm",         kWideMargins},
  {"QxPostC4x6_S",          "4 x 6 in",                265, "P4X6",            nullptr,                    0},
  {"QxPostC4x6_B",          "4 x 6 (Borderless)",      265, nullptr,           nullptr,                    kBorderless},
  {"QxIndexC5x8_S",         "5 x 8 in",                266, "P5X8",            nullptr,                    0},
  {"QxIndexC5x8_B",         "5 x 8 in (Borderless)",   266, nullptr,           nullptr,                    kBorderless},
  {"QxPhotoL_S",            "3.5 x 5 in",              272, "LBAN",            nullptr,                    0},
  {"QxPhotoL_B",            "3.5 x 5 in (Borderless)", 272, nullptr,           nullptr,                    kBorderless},
  {"QxPhoto2L_S",           "5 x 7 in",                273, "2LBAN",           nullptr,                    0},
  {"QxPhoto2L_B",           "5 x 7 in (Borderless)",   273, nullptr,           nullptr,                    kBorderless},
  {"Postcard",              "Postcard 1",               43, "POSTCARD",        "jpn_hagaki_100x148mm",     0},
  {"QxHagaki_B",            "Postcard 1 (Borderless)",  43, nullptr,           nullptr,                    kBorderless},
  {"DoublePostcardRotated", "Postcard 2 (Double)",      82, "WPOSTCARD",       nullptr,                    0},
  {"EnvDL",                 "DL",                       27, "DL",              "iso_dl_110x220mm",         kWideMargins},
  {"EnvC5",                 "C5",                       28, "C5",              "iso_c5_162x229mm",         kWideMargins},
  {"Env10",                 "Com-10",                   20, "COM10",           "na_number-10_4.125x9.5in", kWideMargins},
  {"EnvMonarch",            "Monarch",                  37, "MONARCH",         "na_monarch_3.875x7.5in",   kWideMargins},
  {"Qx3x5",                 "3 x 5",                   295, "P3X5",            nullptr,                    0},
  {"FanFoldGermanLegal",    "Folio",                    14, "FOLIO",           nullptr,                    0},
  {"Postcard",              "Hagaki",                   43, nullptr,           nullptr,                    0},
  {"EnvYou4",               "Envelope #4",              91, "ENVCHOU4",        nullptr,                    kWideMargins},
  {"EnvChou3",              "Envelope MAX",             73, "JENVCHOU3",       nullptr,                    kWideMargins | kTurnedPages},
  {"EnvChou4",              "N4 Envelope",              80, "CHOU4",           nullptr,                    kWideMargins | kTurnedPages},
  {"EnvYou2",               "Y2 Envelope",             306, "YOU2",            nullptr,                    kWideMargins},
  {"210x270mm",             "270mm Paper",              74, "A4LONG",          nullptr,                    0},
  {"195x270mm",             "16K(195x270mm)",           77, "SIXTEENK195X270", nullptr,                    0},
  {"MexicanLegal",          "Mexico Legal",             78, "MEXICANLEGAL",    nullptr,                    0},
  {"IndianLegal",           "India Legal",              79, "INDIALEGAL",      nullptr,                    0},
  // Known to the printer, not offered by the PageSize row.
  {nullptr,                 nullptr,                    75, "ROC16K",          nullptr,                    0},
  {nullptr,                 nullptr,                    76, "SIXTEENK184X260", nullptr,                    0},
  {"QxA3_B_S",              nullptr,            kNoPaperId, nullptr,           nullptr,                    kBorderless},
  {"QxLedger_B_B",          nullptr,            kNoPaperId, nullptr,           nullptr,                    kBorderless},
  {"QxB4_B_B",              nullptr,            kNoPaperId, nullptr,           nullptr,                    kBorderless},
  {"Qx12cmDisc_B",          nullptr,            kNoPaperId, nullptr,           nullptr,                    kBorderless},
};
// clang-format on

// The first row of a paper id, which carries the id's facts; null for an
// unknown id.
constexpr const Paper* PaperOfId(std::int16_t id) {
  if (id == kNoPaperId) return nullptr;
  for (const Paper& paper : kPapers) {
    if (paper.id == id) return &paper;
  }
  return nullptr;
}

// The first row of a PageSize keyword; null for an unknown one.
constexpr const Paper* PaperOfKeyword(std::string_view keyword) {
  for (const Paper& paper : kPapers) {
    if (paper.keyword && keyword == paper.keyword) return &paper;
  }
  return nullptr;
}

namespace paper_rules {

constexpr bool Contains(const char* text, std::string_view part) {
  return text && std::string_view(text).find(part) != std::string_view::npos;
}

// Every choice has a keyword and a paper id; only a keyword is borderless,
// and a keyword is borderless exactly when it says "_B".
constexpr bool ChoicesAndBorderlessAreWellFormed() {
  for (const Paper& paper : kPapers) {
    if (paper.IsChoice() && (!paper.keyword || paper.id == kNoPaperId)) return false;
    if (paper.Borderless() != Contains(paper.keyword, "_B")) return false;
  }
  return true;
}

// The first row of every id names it in PJL; later rows repeat nothing of it.
// A PWG name stands on a choice, so that asking by it gives that choice.
constexpr bool IdFactsStandOnceOnTheFirstRow() {
  for (const Paper& paper : kPapers) {
    if (paper.id == kNoPaperId) {
      if (paper.pjl || paper.pwg || paper.WideMargins() || paper.TurnedPages()) return false;
      continue;
    }
    const bool first = PaperOfId(paper.id) == &paper;
    if (first != (paper.pjl != nullptr)) return false;
    if (!first && (paper.pwg || paper.WideMargins() || paper.TurnedPages())) return false;
    if (paper.pwg && !paper.IsChoice()) return false;
  }
  return true;
}

static_assert(ChoicesAndBorderlessAreWellFormed());
static_assert(IdFactsStandOnceOnTheFirstRow());

}  // namespace paper_rules

}  // namespace qx::settings
