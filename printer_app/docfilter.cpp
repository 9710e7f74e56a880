// SPDX-License-Identifier: Apache-2.0
// PDF and PostScript through Ghostscript's library in qxrender, whose pages
// come over the page channel in shared memory.
#include "docfilter.h"

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appcontext.h"
#include "appjob.h"
#include "base/uniquefd.h"
#include "driver.h"
#include "interruptedjobs.h"
#include "joblog.h"
#include "jobstop.h"
#include "pages/pagepump.h"
#include "pages/renderargs.h"
#include "pages/sharedpages.h"
#include "rendererlog.h"
#include "sandbox/renderer.h"

using namespace qx::base;
using namespace qx::settings;
using namespace qx::printjob;
using namespace qx::pages;
using namespace qx::sandbox;

namespace {

constexpr std::chrono::milliseconds kCancelPoll{50};

struct OptionsDeleter {
  void operator()(pappl_pr_options_t* options) const { papplJobDeletePrintOptions(options); }
};

// Every page sent counts as one impression done.
class ImpressionCount : public PumpEvents {
 public:
  explicit ImpressionCount(pappl_job_t* job) : job_(job) {}
  void PageSent() override { papplJobSetImpressionsCompleted(job_, 1); }

 private:
  pappl_job_t* job_;
};

// How the pages of the renderer went into the job.
enum class PagesEnd { kWhole, kDamaged, kLate };

PagesEnd PrintPages(pappl_job_t* job, AppJob& appJob, int channel, std::chrono::seconds pageWait) {
  SharedPages pages(channel, {}, pageWait);
  ImpressionCount impressions(job);
  const PumpEnd end = PagePump(appJob.printJob(), pages, [job] { return JobMustStop(job); },
                               appJob.messages(), impressions)
                          .Run();
  if (end == PumpEnd::kLate) return PagesEnd::kLate;
  return end == PumpEnd::kDamaged ? PagesEnd::kDamaged : PagesEnd::kWhole;
}

// Starts the renderer on the document `documentFd`; fails with the reason.
Status StartRenderer(Renderer& renderer, int documentFd, const std::vector<std::string>& args,
                     const RenderLimits& limits, MessageSink& messages) {
  if (!renderer.Found()) {
    return Failure{"The renderer " + renderer.path() + " is missing: it renders PDF and PostScript with Ghostscript."};
  }
  Status started = renderer.OpenChannel();
  if (started) started = renderer.Start(args, documentFd, limits, messages);
  if (!started) return Failure{"cannot start the renderer: " + started.message(), started.failure().code};
  return Ok();
}

// The job's message when it ended early: a limit the document passed, the
// renderer that could not run or was killed (the machine's fault), or a
// document Ghostscript could not read. Empty when it did not end early.
std::string EarlyEndReason(RenderEnd end, PagesEnd pages, bool begun, DocFormat format, const RenderLimits& limits) {
  const char* kind = FormatName(format);
  std::string reason = pages == PagesEnd::kLate ? PageTimeLimitReason(limits) : LimitReason(end, limits);
  if (!reason.empty()) {
    reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    return reason + ": the job is aborted.";
  }
  if (end == RenderEnd::kNotRun) {
    return "Ghostscript could not be run: the renderer, a library it needs or its confinement failed "
           "(the server's log says which).";
  }
  if (end == RenderEnd::kKilled) return "Ghostscript was killed before it had rendered the document.";
  if (!begun) {
    return std::string("Ghostscript found no page to print: the document is damaged, empty or not ") + kind + ".";
  }
  if (end != RenderEnd::kWhole || pages == PagesEnd::kDamaged) {
    return std::string("Ghostscript could not render the whole document: it is damaged or not ") + kind + ".";
  }
  return {};
}

}  // namespace

bool RenderDocument(pappl_job_t* job, pappl_device_t* device, void* data) {
  const PrintingMark printing(job);
  const auto& context = *static_cast<const AppContext*>(data);
  const DocFormat format =
      std::strcmp(papplJobGetFormat(job), "application/pdf") == 0 ? DocFormat::kPdf : DocFormat::kPostScript;
  UniqueFd document(::open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC));
  if (!document.valid()) {
    papplJobSetMessage(job, "cannot start the renderer: %s", std::strerror(errno));
    return false;
  }
  return RenderJobDocument(job, device, context, document.get(), format);
}

bool RenderJobDocument(pappl_job_t* job, pappl_device_t* device, const AppContext& context, int documentFd,
                       DocFormat format) {
  const RenderLimits& limits = context.renderLimits;
  const ModelCaps* caps = JobModel(job);
  if (!caps) return false;
  std::unique_ptr<pappl_pr_options_t, OptionsDeleter> options(papplJobCreatePrintOptions(job, 0, true));
  if (!options) return false;
  if (!AwaitPaper(job, device)) return false;
  std::unique_ptr<AppJob> appJob = AppJob::Start(job, *options, device, *caps, JobLogBytes(job));
  if (!appJob) return false;
  const RenderSlots::Slot slot = context.renderSlots->Take(job);
  if (!slot) return appJob->Finish();  // cancelled while it waited
  RendererLog rendererLog(appJob->messages());  // before the renderer, whose end it waits for
  Renderer renderer;
  renderer.SetErrors(rendererLog.TakeWriter());
  if (Status started = StartRenderer(renderer, documentFd, RendererArgs(appJob->record(), format, ""), limits,
                                     appJob->messages());
      !started) {
    SetJobMessage(job, started.message());
    return false;
  }
  PagesEnd pages = PagesEnd::kDamaged;
  {
    // A cancel stops Ghostscript at once, also while a page is rendered.
    std::jthread watcher([&](std::stop_token stop) {
      while (!stop.stop_requested() && !JobMustStop(job)) std::this_thread::sleep_for(kCancelPoll);
      if (!stop.stop_requested()) renderer.Signal(SIGKILL);
    });
    pages = PrintPages(job, *appJob, renderer.pages(), std::chrono::seconds(limits.pageSeconds));
  }
  // A renderer that stopped sending pages is ended.
  if (pages == PagesEnd::kLate) renderer.Signal(SIGKILL);
  // So is one whose job must stop, now or while it is waited for: the
  // watcher ended with the pages, which the pump may have left on a cancel
  // of its own seeing, or at a damaged page record while the renderer
  // renders on.
  const bool rendered = renderer.Wait([job] { return JobMustStop(job); }) && pages == PagesEnd::kWhole;
  rendererLog.Finish();
  if (JobMustStop(job)) return appJob->Finish();
  const bool begun = appJob->Begun();
  const bool printed = appJob->Finish();
  // Unless the printer failed first, the document is why.
  const std::string reason = EarlyEndReason(renderer.End(), pages, begun, format, limits);
  if ((printed || !begun) && !reason.empty()) {
    appJob->messages().Error("%s", reason.c_str());  // the job log and its state message
  }
  return printed && rendered;
}
