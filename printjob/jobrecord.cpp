// The job record from the settings and the paper files.
#include "printjob/jobrecord.h"

#include <cstdint>

#include "printjob/paper.h"
#include "settings/settingsfile.h"

namespace qx::printjob {

using namespace qx::settings;

int ConvertRc2Pjp(const RcInfo* pRcInfo, const char* paperInfPath, PjpInfo* pPjp) {
  pPjp->nMediaType = GetPjpInnerValue(kRowMediaType, pRcInfo);
  pPjp->nResolution = GetPjpInnerValue(kRowResolution, pRcInfo);
  pPjp->nDuplex = GetPjpInnerValue(kRowDuplex, pRcInfo);
  pPjp->nPaperType = GetPjpInnerValue(kRowPageSize, pRcInfo);
  pPjp->nPaperSource = GetPjpInnerValue(kRowInputSlot, pRcInfo);
  pPjp->nColorMode = GetPjpInnerValue(kRowMonoColor, pRcInfo);
  pPjp->nCollate = GetPjpInnerValue(kRowCollate, pRcInfo);
  pPjp->nNumCopies = pRcInfo->pParams[kRowCopies].nValue;
  pPjp->pszSkipBlank = GetKeyValue("QXSkipBlank", pRcInfo);
  if (int status = GetPaperGeometry(paperInfPath, pRcInfo, pPjp)) return status;
  pPjp->nBytesPerLine = std::int64_t{pPjp->nRasterWidth} * 3;
  return 0;
}

}  // namespace qx::printjob
