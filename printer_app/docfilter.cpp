// PDF and PostScript through Ghostscript's library in qxrender, whose pages
// come over the page channel in shared memory.
#include "docfilter.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appjob.h"
#include "base/uniquefd.h"
#include "driver.h"
#include "pages/pagepump.h"
#include "pages/renderargs.h"
#include "pages/renderer.h"
#include "pages/sharedpages.h"

using namespace qx::base;
using namespace qx::settings;
using namespace qx::printjob;
using namespace qx::pages;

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

// The pages of the renderer into the job; false when they are damaged.
bool PrintPages(pappl_job_t* job, AppJob& appJob, int channel) {
  SharedPages pages(channel);
  ImpressionCount impressions(job);
  const PumpEnd end = PagePump(appJob.printJob(), pages, [job] { return papplJobIsCanceled(job); },
                               appJob.messages(), impressions)
                          .Run();
  return end != PumpEnd::kDamaged;
}

// Starts the renderer on the document at `path`; fails with the reason.
Status StartRenderer(Renderer& renderer, const std::string& path, const std::vector<std::string>& args) {
  if (!renderer.Found()) {
    return Failure{"The renderer " + renderer.path() + " is missing: it renders PDF and PostScript with Ghostscript."};
  }
  UniqueFd document(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  Status started = document.valid() ? renderer.OpenChannel() : Failure{std::strerror(errno), errno};
  if (started) started = renderer.Start(args, document.get());
  if (!started) return Failure{"cannot start the renderer: " + started.message(), started.failure().code};
  return Ok();
}

}  // namespace

bool RenderDocument(pappl_job_t* job, pappl_device_t* device, void*) {
  const ModelCaps* caps = JobModel(job);
  if (!caps) return false;
  std::unique_ptr<pappl_pr_options_t, OptionsDeleter> options(papplJobCreatePrintOptions(job, 0, true));
  if (!options) return false;
  std::unique_ptr<AppJob> appJob = AppJob::Start(job, *options, device, *caps);
  if (!appJob) return false;
  Renderer renderer;
  const DocFormat format =
      std::strcmp(papplJobGetFormat(job), "application/pdf") == 0 ? DocFormat::kPdf : DocFormat::kPostScript;
  if (Status started = StartRenderer(renderer, papplJobGetFilename(job), RendererArgs(appJob->record(), format, ""));
      !started) {
    papplJobSetMessage(job, "%s", started.message().c_str());
    return false;
  }
  bool pagesWhole = false;
  {
    // A cancel stops Ghostscript at once, also while a page is rendered.
    std::jthread watcher([&](std::stop_token stop) {
      while (!stop.stop_requested() && !papplJobIsCanceled(job)) std::this_thread::sleep_for(kCancelPoll);
      if (!stop.stop_requested()) renderer.Signal(SIGKILL);
    });
    pagesWhole = PrintPages(job, *appJob, renderer.pages());
  }
  const bool rendered = renderer.Wait() && pagesWhole;
  if (papplJobIsCanceled(job)) return appJob->Finish();
  const bool begun = appJob->Begun();
  const bool printed = appJob->Finish();
  // Unless the printer failed first, the document is why.
  if (!begun) {
    papplJobSetMessage(job, "Ghostscript found no page to print: the document is damaged, empty or not %s.",
                       format == DocFormat::kPdf ? "PDF" : "PostScript");
  } else if (printed && !rendered) {
    papplJobSetMessage(job, "Ghostscript could not render the whole document: it is damaged or not %s.",
                       format == DocFormat::kPdf ? "PDF" : "PostScript");
  }
  return printed && rendered;
}
