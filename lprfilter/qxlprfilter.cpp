// SPDX-License-Identifier: Apache-2.0
// The LPRng input filter: one job from the spooler to the printer.
#include "qxlprfilter.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string_view>

#include "base/filestream.h"
#include "base/messagesink.h"
#include "base/wholeio.h"
#include "jobinput.h"
#include "lproptions.h"
#include "lprstatus.h"
#include "pages/childprocess.h"
#include "pages/docformat.h"
#include "pages/renderargs.h"
#include "pages/pagechannelformat.h"
#include "printjob/paper.h"
#include "printjob/pjpinfo.h"
#include "printjob/tempfile.h"
#include "settings/functionlist.h"
#include "settings/jobchoices.h"
#include "settings/modelpaths.h"
#include "settings/paramtable.h"
#include "settings/settingsfile.h"
#include "sandbox/imageconverter.h"
#include "sandbox/renderer.h"
#include "settings/settingswriter.h"

using namespace qx::base;
using namespace qx::settings;
using namespace qx::printjob;
using namespace qx::pages;
using namespace qx::sandbox;

namespace {

constexpr char kFilterName[] = "rastertoquorvex";

// A status line for the spooler, which shows it in the queue's status; it
// quotes the job's own words, so it goes out as the sinks' lines do.
void Message(Level level, const std::string& text) { StderrSink().Put(level, text, Label::kShown); }

bool IsModelChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

// The settings are read once, through a descriptor that both this program and
// the filter read: a settings change that lands during the job (the tool
// replaces the file) cannot give the filter another page size than the one
// the pages were rendered at.
struct Settings {
  UniqueFd file;
  std::string snapshotPath;  // "/dev/fd/<n>"
  std::string paperInfoPath;
  PjpInfo job{};
  RcInfo record = InitialSettings();
};

// The job's own choices go into a private copy of the settings, which the
// filter then reads instead: the model's file is never changed. 0, or the
// job's status.
int ApplyChoices(const JobChoiceList& choices, Settings* settings) {
  if (Status applied = choices.ApplyTo(&settings->record); !applied) {
    Message(Level::kError, applied.message() + "; the job is aborted");
    return kLprAbort;
  }
  Result<UniqueFd> file = UnnamedTempFile();
  UniqueFd copy = file ? std::move(*file) : UniqueFd();
  const std::string text = FormatRcFile(settings->record);
  // The filter inherits the copy and reads it through /dev/fd.
  if (!copy.valid() || ::fcntl(copy.get(), F_SETFD, 0) != 0 || !WriteWhole(copy.get(), text.data(), text.size())) {
    Message(Level::kError, std::string("cannot write the job's own settings: ") + std::strerror(errno));
    return kLprRetry;
  }
  settings->file = std::move(copy);
  settings->snapshotPath = "/dev/fd/" + std::to_string(settings->file.get());
  return kLprDone;
}

int LoadSettings(const std::string& model, const JobChoiceList& choices, Settings* settings) {
  std::string path = RcFilePath(model);
  // Left open for the filter, which reads it through /dev/fd.
  settings->file = OpenRegularFile(path.c_str(), O_RDONLY);
  if (!settings->file.valid()) {
    Message(Level::kError, "cannot open the settings file " + path + ": " + OpenFailureReason(errno) +
                         "; the job is held");
    return kLprHold;
  }
  settings->snapshotPath = "/dev/fd/" + std::to_string(settings->file.get());
  settings->paperInfoPath = ModelInfPath(model, "paperinf");
  // The job's choices are checked against what the model offers.
  model.copy(settings->record.szModel, kModelNameMax);
  int status = choices.empty() ? 0 : LoadFunctionList(&settings->record);
  if (status == 0) status = LoadRcFile(settings->snapshotPath.c_str(), &settings->record);
  if (status == 0 && !choices.empty()) {
    if (int lprStatus = ApplyChoices(choices, settings)) return lprStatus;
  }
  if (status == 0) {
    status = GetPaperGeometry(settings->paperInfoPath.c_str(), &settings->record, &settings->job);
  }
  if (status != 0) {
    Message(Level::kError, "the settings or paper files of model " + model + " (" + path +
                         ") cannot be used (status " + std::to_string(status) +
                         "); the job is held");
    return kLprHold;
  }
  return kLprDone;
}

void ReportCancel(int sig) {
  Message(Level::kInfo, std::string("cancelling the job (") + strsignal(sig) + ")");
}

// Waits for both children, turning the spooler's cancel signals into one
// SIGTERM for the filter, and ending the renderer once the filter is gone.
JobEnd Supervise(JobSignals& signals, ChildProcess& filter, Renderer& renderer) {
  JobEnd end;
  end.rendered = renderer.started();
  while (filter.running() || renderer.running()) {
    int sig = signals.Next();
    if (sig == SIGCHLD) {
      filter.Reap();
      renderer.Reap();
    } else if (!end.cancelled) {
      end.cancelled = true;
      ReportCancel(sig);
      filter.Signal(SIGTERM);
    }
    if (!filter.running() && renderer.running() && !end.rendererStopped) {
      end.rendererStopped = true;
      renderer.Signal(SIGKILL);
    }
  }
  end.filterStatus = filter.status();
  end.rendererStatus = renderer.status();
  return end;
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// One line for each child that failed, saying why the job ends as it does;
// the spooler shows these lines as the queue's status.
void ReportEnd(const JobEnd& end, int lprStatus, const RenderLimits& limits) {
  if (end.cancelled) {
    Message(Level::kInfo, "the job was cancelled");
    return;
  }
  if (PassedALimit(end)) {
    const RenderEnd renderEnd = RenderEndOf(end.rendererStatus);
    const std::string reason = IsLimit(renderEnd) ? LimitReason(renderEnd, limits) : PageTimeLimitReason(limits);
    Message(Level::kError, reason + (end.noPage ? "" : "; the pages before it were printed") + "; the job is aborted");
    return;
  }
  bool rendererFailed = RendererFailed(end);
  if (RendererNotRun(end)) {
    Message(Level::kError, "Ghostscript could not be run (" + Describe(end.rendererStatus) +
                         "): it or a library it needs is missing; the job is retried");
  } else if (rendererFailed && lprStatus != kLprHold) {
    Message(Level::kError, "Ghostscript could not render the document (" + Describe(end.rendererStatus) +
                         "); the pages before the failure were printed");
  } else if (end.noPage) {
    Message(Level::kError, "Ghostscript cannot read the document: it rendered no page; the job is aborted");
  }
  if (end.noPage) return;  // the filter never ran
  if (DocumentDamaged(end) && !rendererFailed) {
    Message(Level::kError, std::string("the document is damaged (") + kFilterName + " " + Describe(end.filterStatus) +
                         "); the job is aborted");
  } else if (!WIFEXITED(end.filterStatus) || WEXITSTATUS(end.filterStatus) != 0) {
    Message(Level::kError, std::string(kFilterName) + " failed (" + Describe(end.filterStatus) + ")");
  }
}

int EndJob(const JobEnd& end, const RenderLimits& limits) {
  int status = LprStatusFor(end);
  ReportEnd(end, status, limits);
  return status;
}

struct Job {
  std::string model;
  LprJobOptions options;
  Settings settings;
  JobInput input;
  DocFormat format = DocFormat::kUnknown;
};

int CheckFormat(const Job& job) {
  switch (job.format) {
    case DocFormat::kEmpty:
      Message(Level::kError, "the job is empty: there is nothing to print");
      return kLprAbort;
    case DocFormat::kUnknown:
    case DocFormat::kGzip:  // compressed twice
      Message(Level::kError, "the job is neither PDF, PostScript, text, a JPEG or PNG image nor PPM page images "
                       "(compressed with gzip or not): it cannot be printed");
      return kLprAbort;
    default: return kLprDone;
  }
}

// A program that turns the document into one Ghostscript reads (a PNG into
// a PNM, a gzip-compressed document into its content), and the words of the
// job's status line when the document is at fault.
struct Converter {
  std::string path;
  std::vector<std::string> args;
  const char* output;      // what it makes: "the converted image", "the unpacked job"
  std::string tooLarge;    // its output passed the queue's render-file-size-mb
  std::string unreadable;  // it exited with an error: it cannot read the document
};

// How the converter ended, as the job's status. A document it cannot read,
// or one on which it passed a limit, is the document's fault; a converter
// that cannot be run or is killed is the machine's.
int ConverterStatus(const Converter& converter, int status, const RenderLimits& limits) {
  const std::string name = converter.path.substr(converter.path.rfind('/') + 1);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kExitCannotRun) {
    Message(Level::kError, name + " could not be run (" + Describe(status) +
                         "): it or a library it needs is missing; the job is retried");
    return kLprRetry;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    Message(Level::kError, converter.unreadable + " (" + Describe(status) + "); the job is aborted");
    return kLprAbort;
  }
  if (std::string reason = ConverterLimitReason(status, limits); !reason.empty()) {
    Message(Level::kError, reason + "; the job is aborted");
    return kLprAbort;
  }
  if (status != 0) {
    Message(Level::kError, name + " failed (" + Describe(status) + "); the job is retried");
    return kLprRetry;
  }
  return kLprDone;
}

// Runs the converter, confined, on the document, which its output then
// replaces (`form`: "converted", "unpacked"). A converter that makes no
// output for as long as a page may take, or more than a file may hold, is
// the document's fault; this program's own failing steps the machine's.
int Convert(JobSignals& signals, const Converter& converter, const char* form, Job* job) {
  const RenderLimits& limits = job->options.limits;
  const int waitMs = static_cast<int>(std::chrono::milliseconds(std::chrono::seconds(limits.pageSeconds)).count());
  StderrSink messages;
  ConvertEnd end = ConvertImage(converter.path, converter.args, job->input.fd, limits, messages,
                                [&](int fd) { return signals.NextOrReadable(fd, waitMs); }, converter.output);
  if (end.stopSignal == JobSignals::kWaitedTooLong || end.tooLarge) {
    Message(Level::kError, (end.tooLarge ? converter.tooLarge : PageTimeLimitReason(limits)) + "; the job is aborted");
    return kLprAbort;
  }
  if (end.stopSignal != 0) {
    ReportCancel(end.stopSignal);
    JobEnd cancelled;
    cancelled.cancelled = true;
    return EndJob(cancelled, limits);
  }
  if (int status = ConverterStatus(converter, end.converterStatus, limits)) return status;
  if (end.error == 0) end.error = ReplaceJobInput(&job->input, std::move(end.converted), form, &end.what);
  if (end.error != 0) {
    Message(Level::kError, end.what + ": " + std::strerror(end.error));
    return kLprRetry;
  }
  return kLprDone;
}

// A PNG image is converted into a PNM first, which then replaces the
// document. An image too large for the memory limit is the document's
// fault, told before the converter runs: pngtopnm ends the same way for a
// failed allocation as for a damaged file.
int ConvertPng(JobSignals& signals, Job* job) {
  if (std::string refusal = PngMemoryRefusal(job->input.fd, job->options.limits); !refusal.empty()) {
    Message(Level::kError, refusal + "; the job is aborted");
    return kLprAbort;
  }
  std::string path = FindInPath(kPngConverterName);
  if (path.empty()) {
    Message(Level::kError, std::string(kPngConverterName) +
                         " (netpbm) is not installed: it converts PNG images for Ghostscript; the job is retried");
    return kLprRetry;
  }
  const Converter converter{path, PngConverterArgs(), "the converted image", FileSizeLimitReason(job->options.limits),
                            std::string(kPngConverterName) + " cannot read the PNG image"};
  return Convert(signals, converter, "converted", job);
}

// A gzip-compressed document is unpacked, confined as the PNG converter is,
// and told again. Unpacked, it may be no larger than a file the renderer may
// make, counted as it comes out of gzip: a small file that unpacks to
// gigabytes (a gzip bomb) is stopped there, in the printer application's
// words for a document too large, and the unnamed file goes with the job.
int Unpack(JobSignals& signals, Job* job) {
  std::string path = FindInPath("gzip");
  if (path.empty()) {
    Message(Level::kError, "gzip is not installed: it unpacks compressed jobs; the job is held");
    return kLprHold;
  }
  const std::string step = "unpacking the gzip-compressed job: ";
  const Converter gzip{path, {"-dc"}, "the unpacked job", step + DocumentSizeReason(job->options.limits.fileSizeMb),
                       step + "the data is damaged"};
  if (int status = Convert(signals, gzip, "unpacked", job)) return status;
  job->format = SniffFormat(job->input.head);
  return kLprDone;
}

// Starts the renderer on the document, handing its pages over through the
// page channel. 0, or the job's status.
int StartRenderer(const Job& job, Renderer& renderer) {
  if (!renderer.Found()) {
    Message(Level::kError, "the renderer " + renderer.path() + " is missing: it renders PDF, PostScript, text, JPEG and PNG "
                     "with Ghostscript; the job is retried");
    return kLprRetry;
  }
  if (Status channel = renderer.OpenChannel(); !channel) {
    Message(Level::kError, "cannot make the page channel: " + channel.message());
    return kLprRetry;
  }
  const PjpInfo& geometry = job.settings.job;
  Message(Level::kInfo, std::string("rendering the ") + FormatName(job.format) + " job at " +
                      std::to_string(kRenderDpi) + " dpi, " + std::to_string(geometry.nRasterWidth) +
                      " x " + std::to_string(geometry.nRasterHeight) + " pixels a page");
  StderrSink messages;
  if (Status started = renderer.Start(RendererArgs(geometry, job.format, job.options.title), job.input.fd,
                                      job.options.limits, messages);
      !started) {
    Message(Level::kError, "cannot start the renderer: " + started.message());
    return kLprRetry;
  }
  return kLprDone;
}

// The filter is started with the renderer's first page. A renderer that
// ends without any has found no page in the document (Ghostscript takes a
// PDF it cannot read for one without pages, says so on standard error only,
// and exits 0), or failed, or was not run; the job ends then, with `end`
// saying how. Also ends the job when the spooler cancels it meanwhile, or
// when the first page does not come within the page wait. The renderer is
// killed then: it holds nothing that needs a clean end.
bool AwaitPages(JobSignals& signals, Renderer& renderer, std::chrono::seconds pageWait, JobEnd* end) {
  const int waitMs = static_cast<int>(std::chrono::milliseconds(pageWait).count());
  for (int sig; (sig = signals.NextOrReadable(renderer.pages(), waitMs)) != 0;) {
    if (sig == SIGCHLD) {
      renderer.Reap();
      continue;
    }
    if (sig == JobSignals::kWaitedTooLong) {
      end->pageLate = true;
    } else {
      end->cancelled = true;
      ReportCancel(sig);
    }
    break;
  }
  if (!end->cancelled && !end->pageLate && HasRecord(renderer.pages())) return true;
  end->rendered = true;
  end->noPage = true;
  if ((end->cancelled || end->pageLate) && renderer.running()) {
    renderer.Signal(SIGKILL);
    end->rendererStopped = true;
  }
  while (renderer.running()) {
    int sig = signals.Next();
    if (sig == SIGCHLD) {
      renderer.Reap();
    } else if (!end->cancelled) {
      end->cancelled = true;
      ReportCancel(sig);
      renderer.Signal(SIGKILL);
      end->rendererStopped = true;
    }
  }
  end->rendererStatus = renderer.status();
  return false;
}

int RunJob(JobSignals& signals, const Job& job) {
  ChildCommand filter{BesideThisProgram(kFilterName), {"-rc", job.settings.snapshotPath, "-pi", job.settings.paperInfoPath},
                      EnvironmentWith(EnvironmentWith(CurrentEnvironment(), "OWNER", job.options.user),
                                      "TITLE", job.options.title),
                      job.input.fd, STDOUT_FILENO};
  Renderer renderer;
  UniqueFd pagesIn;
  if (job.format != DocFormat::kPpm) {
    if (int status = StartRenderer(job, renderer)) return status;
    JobEnd end;
    if (!AwaitPages(signals, renderer, std::chrono::seconds(job.options.limits.pageSeconds), &end)) {
      return EndJob(end, job.options.limits);
    }
    pagesIn = renderer.TakePages();
    filter.stdinFd = pagesIn.get();
    filter.args.insert(filter.args.end(),
                       {"-shared-pages", "-page-seconds", std::to_string(job.options.limits.pageSeconds)});
  }
  Result<pid_t> started = StartChild(filter);
  pagesIn.reset();  // the filter's alone, so that it sees the end of the pages
  if (!started) {
    Message(Level::kError, std::string("cannot start ") + kFilterName + ": " + started.message());
    renderer.Signal(SIGKILL);
    renderer.Wait();
    return kLprRetry;
  }
  ChildProcess filterChild(*started, SIGTERM);
  return EndJob(Supervise(signals, filterChild, renderer), job.options.limits);
}

int RunLprJob(int argc, char** argv) {
  JobSignals signals;  // first, so that no cancel is lost while the job starts
  if (!signals.ready()) {
    Message(Level::kError, std::string("cannot watch the spooler's signals: ") + std::strerror(errno));
    return kLprRetry;
  }
  Job job;
  job.model = LprFilterModel(argc > 0 ? argv[0] : nullptr);
  if (job.model.empty()) return kLprHold;
  job.options = ParseLprOptions(std::span<char* const>(argv, static_cast<std::size_t>(argc)).subspan(argc > 0 ? 1 : 0));
  if (!job.options.queueError.empty()) {
    Message(Level::kError, job.options.queueError + "; the job is held");
    return kLprHold;
  }
  if (int status = LoadSettings(job.model, job.options.choices, &job.settings)) return status;
  std::string what;
  if (int error = OpenJobInput(&job.input, &what)) {
    Message(Level::kError, what + ": " + std::strerror(error));
    return kLprRetry;
  }
  job.format = SniffFormat(job.input.head);
  if (job.format == DocFormat::kGzip) {
    if (int status = Unpack(signals, &job)) return status;
  }
  if (int status = CheckFormat(job)) return status;
  if (job.format == DocFormat::kPng) {
    if (int status = ConvertPng(signals, &job)) return status;
  }
  return RunJob(signals, job);
}

}  // namespace

std::string LprFilterModel(const char* programName) {
  std::string_view name(programName ? programName : "");
  name = name.substr(name.rfind('/') + 1);
  std::string_view prefix(kLprFilterPrefix);
  std::optional<std::string_view> found = ModelInProgramName(name, prefix);
  // The link's own name, not a folder above it, names the model.
  if (!found || found->empty() || !name.starts_with(prefix)) {
    Message(Level::kError, "run as " + std::string(prefix) + "<model>, a link named for the printer model");
    return {};
  }
  std::string_view model = *found;
  if (model.size() > static_cast<std::size_t>(kModelNameMax)) {
    Message(Level::kError, "the model name in the program name is longer than " +
                         std::to_string(kModelNameMax) + " characters");
    return {};
  }
  if (model[0] == '.' ||
      !std::all_of(model.begin(), model.end(), IsModelChar)) {
    Message(Level::kError, "the model name in the program name may hold only letters, digits, '_', '-' and '.'");
    return {};
  }
  return std::string(model);
}

int QxLprFilterMain(int argc, char** argv) {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  try {
    return RunLprJob(argc, argv);
  } catch (const std::bad_alloc&) {
    // Lack of memory is the machine's fault. Left to std::terminate, the
    // wrapper would die of SIGABRT, and LPRng aborts a job whose filter died
    // of a signal. No message that needs memory.
    std::fputs("ERROR: out of memory; the job is retried\n", stderr);
    return kLprRetry;
  }
}
