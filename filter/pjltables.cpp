// PJL value tables.
#include "pjltables.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

using Entry = std::pair<std::int16_t, const char*>;

// Turns the job's numeric paper, media and tray codes into the value text of PJL SET lines, by
// linear search in constant tables with a fallback text for codes that are absent. Every text
// carries its own line feed, so a new entry needs one too. The texts are string literals, so the
// returned pointers stay valid for the whole run and must not be freed.
constexpr std::array<Entry, 30> kPapers = {{
    {5, "LEGAL\n"},       {7, "EXECUTIVE\n"},        {9, "A4\n"},
    {11, "A5\n"},         {13, "B5\n"},              {14, "FOLIO\n"},
    {20, "COM10\n"},      {27, "DL\n"},              {28, "C5\n"},
    {34, "JISB5\n"},      {37, "MONARCH\n"},         {43, "POSTCARD\n"},
    {69, "B6\n"},         {70, "A6\n"},              {73, "JENVCHOU3\n"},
    {74, "A4LONG\n"},     {75, "ROC16K\n"},          {76, "SIXTEENK184X260\n"},
    {77, "SIXTEENK195X270\n"}, {78, "MEXICANLEGAL\n"}, {79, "INDIALEGAL\n"},
    {80, "CHOU4\n"},      {82, "WPOSTCARD\n"},       {91, "ENVCHOU4\n"},
    {265, "P4X6\n"},      {266, "P5X8\n"},           {272, "LBAN\n"},
    {273, "2LBAN\n"},     {295, "P3X5\n"},           {306, "YOU2\n"},
}};

constexpr std::array<Entry, 12> kMedia = {{
    {1, "THIN\n"},      {2, "THICK\n"},     {3, "THICK2\n"},   {5, "RECYCLED\n"},
    {6, "BOND\n"},      {7, "ENVELOPES\n"}, {8, "ENVTHIN\n"},  {9, "ENVTHICK\n"},
    {10, "POSTCARD\n"}, {11, "LABEL\n"},    {12, "GLOSSY\n"},  {13, "INKJET\n"},
}};

constexpr std::array<Entry, 3> kTrays = {{{1, "TRAY1\n"}, {2, "TRAY2\n"}, {258, "MPTRAY\n"}}};

// Kept apart from kPapers, so a paper added there gets the normal margins until its id is added
// here too.
constexpr std::array<std::int16_t, 10> kWideMarginPapers = {20, 27, 28, 34, 37, 69, 73, 80, 91, 306};

constexpr std::int16_t kManualTray = 4;

template <std::size_t N>
const char* Lookup(const std::array<Entry, N>& table, std::int16_t code, const char* fallback) {
  // The first match wins, so a second entry with the same code would never be reached.
  auto it = std::find_if(table.begin(), table.end(),
                         [code](const Entry& entry) { return entry.first == code; });
  return it == table.end() ? fallback : it->second;
}

}  // namespace

const char* PaperText(std::int16_t paperType) { return Lookup(kPapers, paperType, "LETTER\n"); }

const char* MediaText(std::int16_t mediaType) { return Lookup(kMedia, mediaType, "REGULAR\n"); }

const char* TrayText(std::int16_t paperSource) {
  // Code 4 has to be caught before the lookup: it is not in kTrays and would come back as AUTO.
  if (paperSource == kManualTray) return nullptr;
  return Lookup(kTrays, paperSource, "AUTO\n");
}

bool HasWideMargins(std::int16_t paperType) {
  return std::find(kWideMarginPapers.begin(), kWideMarginPapers.end(), paperType) !=
         kWideMarginPapers.end();
}
