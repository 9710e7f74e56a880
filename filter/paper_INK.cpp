// The borderless decision.
#include "paper_INK.h"

void checkSendCUPSPaper(const char* keyword, std::int16_t* borderless) {
  *borderless = 0;
  if (!keyword) return;
  for (std::string_view name : paperName) {
    // The whole keyword must match: "QxA3_B_S" gives 1, an unlisted name containing "_B" gives 0.
    if (name == keyword) {
      *borderless = name.find("_B") != std::string_view::npos ? 1 : 0;
      return;
    }
  }
}
