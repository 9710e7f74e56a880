// SPDX-License-Identifier: Apache-2.0
// The job record from the settings and the paper files.
#include "printjob/jobrecord.h"

#include <cstdint>

#include "printjob/paper.h"
#include "settings/settingsfile.h"

namespace qx::printjob {

using namespace qx::settings;

namespace {

// Shared by both ways of making a record, so that they take the same settings; the paper's
// measurements are left to the callers.
void CopySettings(const RcInfo* pRcInfo, PjpInfo* pPjp) {
  pPjp->nMediaType = GetPjpInnerValue(kRowMediaType, pRcInfo);
  pPjp->nResolution = GetPjpInnerValue(kRowResolution, pRcInfo);
  pPjp->nDuplex = GetPjpInnerValue(kRowDuplex, pRcInfo);
  pPjp->nPaperType = GetPjpInnerValue(kRowPageSize, pRcInfo);
  pPjp->nPaperSource = GetPjpInnerValue(kRowInputSlot, pRcInfo);
  pPjp->nColorMode = GetPjpInnerValue(kRowMonoColor, pRcInfo);
  pPjp->nCollate = GetPjpInnerValue(kRowCollate, pRcInfo);
  // The copy count is the row's own number, not a value looked up with GetPjpInnerValue.
  pPjp->nNumCopies = pRcInfo->pParams[kRowCopies].nValue;
  pPjp->pszSkipBlank = GetKeyValue("QXSkipBlank", pRcInfo);
}

}  // namespace

int ConvertRc2Pjp(const RcInfo* pRcInfo, const char* paperInfPath, PjpInfo* pPjp) {
  CopySettings(pRcInfo, pPjp);
  // On failure the record is left half filled: the settings are in, nBytesPerLine is not set.
  if (int status = GetPaperGeometry(paperInfPath, pRcInfo, pPjp)) return status;
  // Needs the raster width, so it follows the geometry. Three bytes a pixel even for gray jobs, as
  // source lines are RGB: 1000 pixels give 3000. Widened first, so the product is taken in 64
  // bits.
  pPjp->nBytesPerLine = std::int64_t{pPjp->nRasterWidth} * 3;
  return 0;
}

PjpInfo JobRecordFor(const RcInfo& settings, const PaperGeometry& geometry) {
  PjpInfo record{};
  CopySettings(&settings, &record);
  // CopySettings does not set the page size's name.
  record.pszPageSize = GetKeyValue("PageSize", &settings);
  record.nRasterWidth = geometry.raster.width;
  record.nRasterHeight = geometry.raster.height;
  record.nPaperWidth = geometry.sheet.width;
  record.nPaperHeight = geometry.sheet.height;
  record.nBytesPerLine = std::int64_t{record.nRasterWidth} * 3;
  return record;
}

}  // namespace qx::printjob
