// The borderless decision: a job is borderless when its PageSize keyword is
// one of the known page sizes whose keyword contains "_B".
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr std::array<std::string_view, 45> paperName = {
    "A3", "QxA3_B_S", "Tabloid_S", "QxLedger_B_B", "B4_S", "QxB4_B_B", "A4", "QxA4_B",
    "Letter", "QxLetter_B", "Legal", "Folio", "Executive", "B5", "A5", "A6", "QxA6_B",
    "QxPostC4x6_S", "QxPostC4x6_B", "QxIndexC5x8_S", "QxIndexC5x8_B", "QxPhotoL_S",
    "QxPhotoL_B", "QxPhoto2L_S", "QxPhoto2L_B", "Postcard", "QxHagaki_B",
    "DoublePostcardRotated", "EnvC5", "EnvDL", "Env10", "EnvMonarch", "EnvYou4",
    "EnvChou3", "EnvChou4", "EnvKaku2", "Qx12cmDisc_B", "ISOB5", "TabloidExtra", "SuperB",
    "B6", "EnvC6", "195x270mm", "IndiaLegal", "MexicanLegal"};

// Stores 1 (borderless) or 0 through `borderless`; `keyword` may be null.
void checkSendCUPSPaper(const char* keyword, std::int16_t* borderless);
