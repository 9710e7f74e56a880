// PDF and PostScript through Ghostscript's library in qxrender, whose pages
// come over the page channel in shared memory.
#include "docfilter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appjob.h"
#include "driver.h"
#include "pages/childprocess.h"
#include "pages/pagepump.h"
#include "pages/sharedpages.h"
#include "base/uniquefd.h"
#include "pages/renderargs.h"

extern char** environ;

using namespace qx::base;
using namespace qx::settings;
using namespace qx::printjob;
using namespace qx::pages;

namespace {

constexpr std::chrono::milliseconds kCancelPoll{50};

// Ghostscript rendering one document; stopped and waited for whatever
// happens to the job.
class Renderer {
 public:
  Renderer() = default;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  ~Renderer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }

  // Starts it on the document at `path`; its pages come through the page
  // channel pages(). False with the reason in `why`.
  bool Start(const std::string& path, const std::vector<std::string>& args, std::string* why);
  int pages() const { return pages_.get(); }
  // Waits for its end; true when it rendered the whole document.
  bool Wait();
  // Safe from another thread while the pages are read.
  void Stop() const {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  UniqueFd pages_;
};

bool Renderer::Start(const std::string& path, const std::vector<std::string>& args, std::string* why) {
  const std::string renderer = BesideThisProgram("qxrender");
  if (::access(renderer.c_str(), X_OK) != 0) {
    *why = "The renderer " + renderer + " is missing: it renders PDF and PostScript with Ghostscript.";
    return false;
  }
  UniqueFd document(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  int channel[2];
  if (!document.valid() || ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
    *why = std::string("cannot start the renderer: ") + std::strerror(errno);
    return false;
  }
  pages_.reset(channel[0]);
  UniqueFd writeEnd(channel[1]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(renderer.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, document.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  int error = posix_spawn(&pid_, renderer.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    *why = std::string("cannot start the renderer: ") + std::strerror(error);
    return false;
  }
  return true;
}

bool Renderer::Wait() {
  pages_.reset();
  while (pid_ > 0 && ::waitpid(pid_, &status_, 0) < 0) {
    if (errno != EINTR) break;
  }
  pid_ = -1;
  return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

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

}  // namespace

bool RenderDocument(pappl_job_t* job, pappl_device_t* device, void*) {
  const ModelCaps* caps = JobModel(job);
  if (!caps) return false;
  std::unique_ptr<pappl_pr_options_t, OptionsDeleter> options(papplJobCreatePrintOptions(job, 0, true));
  if (!options) return false;
  std::unique_ptr<AppJob> appJob = AppJob::Start(job, *options, device, *caps);
  if (!appJob) return false;
  std::string why;
  Renderer renderer;
  const DocFormat format =
      std::strcmp(papplJobGetFormat(job), "application/pdf") == 0 ? DocFormat::kPdf : DocFormat::kPostScript;
  if (!renderer.Start(papplJobGetFilename(job), RendererArgs(appJob->record(), format, ""), &why)) {
    papplJobSetMessage(job, "%s", why.c_str());
    return false;
  }
  bool pagesWhole = false;
  {
    // A cancel stops Ghostscript at once, also while a page is rendered.
    std::jthread watcher([&](std::stop_token stop) {
      while (!stop.stop_requested() && !papplJobIsCanceled(job)) std::this_thread::sleep_for(kCancelPoll);
      if (!stop.stop_requested()) renderer.Stop();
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
