// The filter's entry and the job record.
#include "rastertoquorvex.h"

#include <csignal>
#include <cstdio>

#include "option.h"
#include "pagepump.h"
#include "paper.h"
#include "qxfile.h"
#include "qxfiletool.h"

int ConvertRc2Pjp(const RcInfo* pRcInfo, PjpInfo* pPjp) {
  pPjp->nMediaType = GetPjpInnerValue(kRowMediaType, pRcInfo);
  pPjp->nResolution = GetPjpInnerValue(kRowResolution, pRcInfo);
  pPjp->nDuplex = GetPjpInnerValue(kRowDuplex, pRcInfo);
  pPjp->nPaperType = GetPjpInnerValue(kRowPageSize, pRcInfo);
  pPjp->nPaperSource = GetPjpInnerValue(kRowInputSlot, pRcInfo);
  pPjp->nColorMode = GetPjpInnerValue(kRowMonoColor, pRcInfo);
  pPjp->nCollate = GetPjpInnerValue(kRowCollate, pRcInfo);
  pPjp->nNumCopies = pRcInfo->pParams[kRowCopies].nValue;
  pPjp->pszPageSize = GetKeyValue("PageSize", pRcInfo);
  pPjp->pszSkipBlank = GetKeyValue("QXSkipBlank", pRcInfo);
  if (int status = GetPaperInf(pPjp->pszPaperInf, pPjp)) return status;
  if (int status = GetImagingArea(pPjp, pRcInfo)) return status;
  pPjp->nBytesPerLine = std::int64_t{pPjp->nRasterWidth} * 3;
  return 0;
}

int PrepareLPRngPrint(PjpInfo* pPjp, RcInfo* pRcInfo) {
  if (int status = LoadRcFile(pPjp->pszRcFile, pRcInfo)) return status;
  return ConvertRc2Pjp(pRcInfo, pPjp);
}

int FilterMain(int argc, char** argv) {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // A printer connection that closes must show as a failed write, not end the
  // filter silently.
  std::signal(SIGPIPE, SIG_IGN);
  PjpInfo pjp{};
  int status = InterpretParameters(argc, argv, &pjp);
  // A named input file is closed with the run, whatever its outcome.
  FilePtr input(pjp.fpInput != stdin ? pjp.fpInput : nullptr);
  if (status) return status;
  RcInfo settings = InitialSettings();
  if ((status = PrepareLPRngPrint(&pjp, &settings))) return status;
  return SendRasterDoc(&pjp);
}
