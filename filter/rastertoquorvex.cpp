// SPDX-License-Identifier: Apache-2.0
// The filter's entry: command line, job record, and the page pump that feeds
// the page images of the input to the print job, with its messages on
// standard error.
//
// SIGTERM keeps its default effect until the first sheet begins; from then on
// it cancels the job, between sheets as well as during one; once the input has
// ended and the job is being closed it is ignored.
#include "rastertoquorvex.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/filestream.h"
#include "base/messagesink.h"
#include "cancel.h"
#include "pages/pagechannelformat.h"
#include "pages/pagepump.h"
#include "pages/pagesource.h"
#include "pages/sharedpages.h"
#include "printjob/jobrecord.h"
#include "printjob/jobstatus.h"
#include "printjob/output.h"
#include "printjob/printjob.h"
#include "settings/settingsfile.h"
#include "settings/status.h"

using namespace qx::base;
using namespace qx::settings;
using namespace qx::printjob;
using namespace qx::pages;

namespace {

// How long a cancelled job may take to hand its last bytes to a printer that
// has stopped reading.
constexpr std::chrono::seconds kCancelPatience{5};

// OWNER or TITLE when set; an empty one is none.
std::string JobName(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? value : "";
}

int Cancel(PrintJob& job, FdOutputDevice& device) {
  IgnoreCancel();
  device.FinishInTime();
  return job.Cancel();
}

// SIGTERM cancels the job from the first sheet on; a header that cannot be
// read is reported with the settings library's code, as always.
class FilterEvents : public PumpEvents {
 public:
  explicit FilterEvents(int inputFd) : inputFd_(inputFd) {}
  void PageBegins() override { CatchCancel(inputFd_); }
  void HeaderUnreadable() override { QxError(kStatusPrintPhase); }

 private:
  int inputFd_;
};

// 0 once a page was found (1 if that job's output failed or lost a copy,
// 15 when the document is damaged, kStatusPageLate when a page did not come
// in time), 1 when the input holds no page.
int SendRasterDoc(PageSource& pages, int inputFd, const PjpInfo& record, MessageSink& messages) {
  FdOutputDevice device(STDOUT_FILENO, [] { return CancelRequested(); }, kCancelPatience);
  Output out(device);
  PrintJob job(record, {JobName("OWNER"), JobName("TITLE")}, out, CancelRequested, messages);
  FilterEvents events(inputFd);
  const PumpEnd end = PagePump(job, pages, CancelRequested, messages, events).Run();
  if (end == PumpEnd::kCancelled) return Cancel(job, device);
  if (end == PumpEnd::kNoPage) return kStatusRetry;
  if (!job.Begun()) return end == PumpEnd::kLate ? kStatusPageLate : kStatusDamagedDocument;
  job.FinishSets();
  if (CancelRequested()) return Cancel(job, device);
  IgnoreCancel();
  if (CancelRequested()) return Cancel(job, device);
  int status = job.End();
  if (status != kStatusPrinted) return status;
  if (end == PumpEnd::kLate) return kStatusPageLate;
  return end == PumpEnd::kDamaged ? kStatusDamagedDocument : status;
}

// A whole number of seconds, from 1 to a day.
bool ParseSeconds(const char* text, long* seconds) {
  const std::string_view word(text);
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *seconds);
  return error == std::errc() && end == word.data() + word.size() && *seconds >= 1 && *seconds <= 86400;
}

}  // namespace

int InterpretParameters(int argc, char** argv, FilterArgs* args) {
  args->fpInput = stdin;
  args->pszPaperInf = nullptr;
  args->pszRcFile = nullptr;
  args->sharedPages = false;
  if (argc < 2) return QxError(kStatusBadOption);

  bool haveInput = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    // The word after a switch is its path, whatever it looks like.
    if (std::strcmp(word, "-pi") == 0) {
      if (i + 1 < argc) args->pszPaperInf = argv[++i];
    } else if (std::strcmp(word, "-rc") == 0) {
      if (i + 1 < argc) args->pszRcFile = argv[++i];
    } else if (std::strcmp(word, "-shared-pages") == 0) {
      if (haveInput) return QxError(kStatusBadOption, word);
      args->sharedPages = true;
    } else if (std::strcmp(word, "-page-seconds") == 0) {
      if (i + 1 >= argc || !ParseSeconds(argv[i + 1], &args->pageSeconds)) return QxError(kStatusBadOption, word);
      ++i;
    } else {
      if (haveInput || args->sharedPages) return QxError(kStatusBadOption, word);
      args->fpInput = OpenForReading(word).release();
      if (!args->fpInput) return QxError(kStatusCannotOpen, word);
      haveInput = true;
    }
  }
  if (!args->pszPaperInf || !args->pszRcFile) return QxError(kStatusBadOption);
  if (args->pageSeconds != 0 && !args->sharedPages) return QxError(kStatusBadOption, "-page-seconds");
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
  StderrSink messages;
  if (args.sharedPages) {
    SharedPages pages(STDIN_FILENO, CancelRequested, std::chrono::seconds(args.pageSeconds));
    return SendRasterDoc(pages, STDIN_FILENO, record, messages);
  }
  PpmStreamPages pages(args.fpInput, CancelRequested);
  return SendRasterDoc(pages, ::fileno(args.fpInput), record, messages);
}
