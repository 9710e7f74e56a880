// The table of output operations, filled for the output language the filter
// is built for (model_language 5: PJL-wrapped PWG Raster).
#pragma once

#include <cstdint>

#include "pjpinfo.h"
#include "send.h"

using PageOperation = std::int16_t (*)(PjpInfo*, SendInfo*);

struct FunTable {
  PageOperation pfnBeginJob;
  std::int16_t (*pfnEndJob)();
  PageOperation pfnBeginPage;
  PageOperation pfnEndPage;
  PageOperation pfnSendBandData;
  std::int16_t (*pfnSendData)();
};

inline constexpr std::int32_t kLanguagePwgRaster = 5;

extern FunTable fun_table;
extern std::int32_t model_language;

// Fills the table for model_language (3, 4 or 5) and returns 0; returns 1 and
// leaves the table as it was for any other language.
int SetFunctionTable();
void ResetFunctionTable();
