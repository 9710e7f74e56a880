// The filter's entry: command line, job record, and the page pump that feeds
// the page images of the input to the print job.
//
// SIGTERM keeps its default effect until the first sheet begins; from then on
// it cancels the job, between sheets as well as during one; once the input has
// ended and the job is being closed it is ignored.
#include "rastertoquorvex.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <span>

#include "cancel.h"
#include "output.h"
#include "paper.h"
#include "pbmproc.h"
#include "printjob.h"
#include "qxerror.h"
#include "qxfile.h"
#include "qxfiletool.h"

namespace {

// OWNER or TITLE when set; an empty one is none.
std::string JobName(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? value : "";
}

int Cancel(PrintJob& job) {
  IgnoreCancel();
  job.Cancel();
  return kStatusOk;
}

// One page image of the input through the job. False ends the job.
bool PrintPage(PrintJob& job, std::FILE* input) {
  CatchCancel(::fileno(input));  // the first sheet begins
  if (!job.BeginPage()) return false;
  std::span<unsigned char> page = job.Page();
  if (page.empty()) return job.SendPage(false);
  std::size_t got = ReadBlock(input, page.data(), page.size());
  if (CancelRequested()) return false;  // the page is not sent anyway
  if (got == 0) {
    std::fputs("ERROR:   Reading pixels failed\n", stderr);
    return job.SendPage(false);
  }
  // A page cut short has zeros where its data is missing.
  if (got < page.size()) std::memset(page.data() + got, 0, page.size() - got);
  return job.SendPage(true);
}

// 0 once a page was found (1 if that job's output failed or lost a copy),
// 1 when the input holds no page.
int SendRasterDoc(std::FILE* input, const PjpInfo& record) {
  FdOutputDevice device(STDOUT_FILENO);
  Output out(device);
  PrintJob job(record, {JobName("OWNER"), JobName("TITLE")}, out, [] { return CancelRequested(); });
  int pagesDone = 0;
  int header = ReadPpmFileHeader(input);
  while (true) {
    if (CancelRequested()) return Cancel(job);
    if (header == kHeaderBad) header = QxError(kStatusPrintPhase);
    if (header != kHeaderPage) {
      if (pagesDone > 0) break;
      std::fputs("ERROR: No pages found!\n", stderr);
      return kStatusRetry;
    }
    if (!PrintPage(job, input)) break;
    ++pagesDone;
    header = ReadPpmFileHeader(input);
  }
  IgnoreCancel();
  if (CancelRequested()) return Cancel(job);
  return job.End();
}

}  // namespace

int InterpretParameters(int argc, char** argv, FilterArgs* args) {
  args->fpInput = stdin;
  args->pszPaperInf = nullptr;
  args->pszRcFile = nullptr;
  if (argc < 2) return QxError(kStatusBadOption);

  bool haveInput = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    // The word after a switch is its path, whatever it looks like.
    if (std::strcmp(word, "-pi") == 0) {
      if (i + 1 < argc) args->pszPaperInf = argv[++i];
    } else if (std::strcmp(word, "-rc") == 0) {
      if (i + 1 < argc) args->pszRcFile = argv[++i];
    } else {
      if (haveInput) return QxError(kStatusBadOption, word);
      args->fpInput = std::fopen(word, "rb");
      if (!args->fpInput) return QxError(kStatusCannotOpen, word);
      haveInput = true;
    }
  }
  if (!args->pszPaperInf || !args->pszRcFile) return QxError(kStatusBadOption);
  return 0;
}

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

int PrepareLPRngPrint(const FilterArgs& args, RcInfo* pRcInfo, PjpInfo* pPjp) {
  if (int status = LoadRcFile(args.pszRcFile, pRcInfo)) return status;
  return ConvertRc2Pjp(pRcInfo, args.pszPaperInf, pPjp);
}

int FilterMain(int argc, char** argv) {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // A printer connection that closes must show as a failed write, not end the
  // filter silently.
  std::signal(SIGPIPE, SIG_IGN);
  FilterArgs args{};
  int status = InterpretParameters(argc, argv, &args);
  // A named input file is closed with the run, whatever its outcome.
  FilePtr input(args.fpInput != stdin ? args.fpInput : nullptr);
  if (status) return status;
  RcInfo settings = InitialSettings();
  PjpInfo record{};
  if ((status = PrepareLPRngPrint(args, &settings, &record))) return status;
  return SendRasterDoc(args.fpInput, record);
}
