// The output operation table.
#include "qxDriverModel.h"

#include "Mfunc.h"

// Holds the global operation table, all null until SetFunctionTable first succeeds; pfnSendData
// stays null for languages 4 and 5.
FunTable fun_table{};
std::int32_t model_language = kLanguagePwgRaster;

int SetFunctionTable() {
  if (model_language < 3 || model_language > 5) return 1;
  fun_table = FunTable{MBeginJob, MEndJob, MBeginPage, MEndPage, MSendBandData,
                       model_language == 3 ? MSendData : nullptr};
  return 0;
}

void ResetFunctionTable() { fun_table = FunTable{}; }
