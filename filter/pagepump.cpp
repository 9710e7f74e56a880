// The page pump with copies and cancellation.
//
// Uncollated copies (Collate OFF, more than one copy) replay each page from a
// private temporary file that its first copy fills. When that file cannot be
// made, written or read back, the copies are printed from the page still in
// the band buffer: nothing is lost.
//
// SIGTERM keeps its default effect until the first sheet begins; from then on
// it cancels the job, between sheets as well as during one; once the input has
// ended and the job is being closed it is ignored.
#include "pagepump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Mfunc.h"
#include "cancel.h"
#include "compress.h"
#include "output.h"
#include "pbmproc.h"
#include "qxDriverModel.h"
#include "qxerror.h"
#include "qxfile.h"
#include "tempfile.h"

namespace {

constexpr std::size_t kTempNameSize = 1024;

int nCopies = 1;
int iCopy = 0;
int fdPageData = -1;
char tempFilename[kTempNameSize] = {};
bool pageDropped = false;  // the current page's input held no pixel byte

void Error(const char* text) {
  std::fputs("ERROR: ", stderr);
  std::fputs(text, stderr);
}

bool Uncollated(const PjpInfo& job) { return job.nCollate == 0 && nCopies > 1; }

void RemovePageFile() {
  if (fdPageData < 0) return;
  ::close(fdPageData);
  ::unlink(tempFilename);
  fdPageData = -1;
}

bool ReadWhole(int fd, unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The first copy: the page from the input, kept in the page file if there is
// one. False when the input held no pixel byte.
bool ReadPageFromInput(const PjpInfo& job, unsigned char* page, std::size_t size) {
  std::size_t got = ReadBlock(job.fpInput, page, size);
  if (CancelRequested()) return true;  // the page is not sent anyway
  if (got == 0) {
    std::fputs("ERROR:   Reading pixels failed\n", stderr);
    return false;
  }
  // A page cut short has zeros where its data is missing.
  if (got < size) std::memset(page + got, 0, size - got);
  if (fdPageData >= 0 && !WriteWhole(fdPageData, page, size)) {
    Error("Writing raster data to temporary file failed,just ONE copy will be printed!\n");
    RemovePageFile();
  }
  return true;
}

// A later copy: the page from its file. When that fails, the band buffer
// still holds the page, since the file holds exactly its bytes.
void ReplayPage(unsigned char* page, std::size_t size) {
  if (fdPageData < 0) return;
  if (!ReadWhole(fdPageData, page, size)) {
    Error("Reading raster data from temporary file failed!\n");
    RemovePageFile();
  }
}

void PreparePageFile(const PjpInfo& job) {
  if (!Uncollated(job)) return;
  if (iCopy == 0) {
    fdPageData = myTempFd(tempFilename, sizeof tempFilename);
    if (fdPageData < 0) std::fputs("ERROR: Unable to create a temporay file\n", stderr);
  } else if (fdPageData >= 0) {
    ::lseek(fdPageData, 0, SEEK_SET);
  }
}

// Sends every copy of the current page. False ends the job.
bool SendPageCopies(PjpInfo* pPjp, int pageIndex, SendInfo* pSendInfo) {
  for (iCopy = 0; iCopy < nCopies; ++iCopy) {
    // The cancel handler goes in first: a SIGTERM with its default effect
    // would leave the page file behind.
    if (BeginPageData(pPjp, pageIndex * nCopies + iCopy + 1, pSendInfo) != 0) return false;
    PreparePageFile(*pPjp);
    std::int16_t status = SendPageData(pPjp, pSendInfo);
    EndPageData(pPjp, pSendInfo);
    if (Uncollated(*pPjp) && iCopy == nCopies - 1) RemovePageFile();
    if (CancelRequested()) CancelJob();
    if (status != 0 || OutputFailed()) return false;
  }
  return true;
}

void FixCopies(const PjpInfo& job) {
  nCopies = job.nNumCopies;
  if (job.nCollate == 1 || nCopies < 2) nCopies = 1;
}

std::int16_t EndJob() {
  IgnoreCancel();
  if (CancelRequested()) CancelJob();
  const bool pagesFailed = OutputFailed();
  RetryOutput();  // the trailer is still tried
  MEndJob();
  // A trailer that cannot be written fails the job as much as a lost page.
  const bool outputFailed = !FlushOutput() || pagesFailed;
  const int failure = OutputErrno();
  RemovePageFile();
  DestroySendBuf();
  ResetFunctionTable();
  DestroyBandBuf();
  if (outputFailed) {
    std::fprintf(stderr, "ERROR: Writing the job to the printer failed (%s)\n",
                 std::strerror(failure));
  }
  std::fputs("INFO: ", stderr);
  std::fputs("The printer is ready to print.\n", stderr);
  return outputFailed || CopyLost() ? 1 : 0;
}

}  // namespace

std::int16_t SendRasterDoc(PjpInfo* pPjp) {
  SendInfo sendInfo{};
  if (int status = SetFunctionTable()) {
    Error("Setting function table failed!\n");
    return static_cast<std::int16_t>(status);
  }
  if (int status = CreateSendBuf(&sendInfo)) {
    std::fputs("molloc fasle\n", stderr);
    return static_cast<std::int16_t>(status);
  }

  int pagesDone = 0;
  int header = ReadPpmFileHeader(pPjp->fpInput);
  while (true) {
    if (CancelRequested()) CancelJob();
    if (header == kHeaderBad) header = QxError(10);
    if (header != kHeaderPage) {
      if (pagesDone > 0) break;
      DestroySendBuf();
      ResetFunctionTable();
      Error("No pages found!\n");
      return 1;
    }
    if (pagesDone == 0) FixCopies(*pPjp);
    if (!SendPageCopies(pPjp, pagesDone, &sendInfo)) break;
    ++pagesDone;
    header = ReadPpmFileHeader(pPjp->fpInput);
  }
  return EndJob();
}

std::int16_t BeginPageData(PjpInfo* pPjp, int sheet, SendInfo* pSendInfo) {
  CatchCancel(::fileno(pPjp->fpInput));
  if (sheet == 1) {
    if (std::int16_t status = MBeginJob(pPjp, pSendInfo)) {
      Error("Initializing printer for new job failed.\n");
      return status;
    }
  }
  return 0;
}

std::int16_t SendPageData(PjpInfo* pPjp, SendInfo* pSendInfo) {
  if (pPjp->nRasterHeight <= 0) return 0;
  if (CreateBandBuf(static_cast<std::uint64_t>(pPjp->nBytesPerLine), pSendInfo->nBandHeight)) {
    return 1;
  }
  unsigned char* page = Planes[0];
  const std::size_t size = gOnePageByte;
  if (iCopy == 0) {
    pageDropped = !ReadPageFromInput(*pPjp, page, size);
  } else if (!pageDropped) {
    ReplayPage(page, size);
  }
  if (pageDropped || CancelRequested()) return 0;

  if (std::int16_t status = fun_table.pfnBeginPage(pPjp, pSendInfo)) {
    Error("Initializing the printer for new page failed.\n");
    return status;
  }
  return fun_table.pfnSendBandData(pPjp, pSendInfo);
}

std::int16_t EndPageData(PjpInfo* pPjp, SendInfo* pSendInfo) {
  std::int16_t status = fun_table.pfnEndPage(pPjp, pSendInfo);
  if (status == 0) FlushOutput();
  return status;
}

void CancelJob() {
  IgnoreCancel();
  sendNULLData();
  fun_table.pfnEndJob();
  FlushOutput();
  RemovePageFile();
  DestroySendBuf();
  DestroyBandBuf();
  DisposGrayMemory();
  std::exit(0);
}
