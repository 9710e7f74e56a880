// SPDX-License-Identifier: Apache-2.0
// JPEG and PNG images through the renderer, a PNG through its converter first.
#include "imagefilter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "appcontext.h"
#include "base/uniquefd.h"
#include "docfilter.h"
#include "driver.h"
#include "interruptedjobs.h"
#include "joblog.h"
#include "jobstop.h"
#include "pages/childprocess.h"
#include "pages/docformat.h"
#include "pages/jpegframe.h"
#include "sandbox/imageconverter.h"

using namespace qx::base;
using namespace qx::pages;
using namespace qx::sandbox;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kCancelPoll{50};

// Far beyond a photograph (16384 x 16384): an image that claims more is
// damaged, or made to keep the renderer busy with pages of nothing.
constexpr std::uint64_t kLargestImagePixels = std::uint64_t{1} << 28;

// The conversion's wait in the job's thread: the converter's output, PAPPL's
// cancel or the server's shutdown (the print path's cancel signals are the LPRng wrapper's, not a
// server's), and no output for as long as a page may take to render.
ConvertWait JobWait(pappl_job_t* job, std::chrono::seconds pageWait) {
  return [job, pageWait, last = Clock::now()](int fd) mutable {
    pollfd output{fd, POLLIN, 0};
    if (::poll(&output, fd < 0 ? 0 : 1, static_cast<int>(kCancelPoll.count())) > 0) {
      last = Clock::now();
      return 0;
    }
    if (JobMustStop(job)) return SIGTERM;
    if (Clock::now() - last >= pageWait) return JobSignals::kWaitedTooLong;
    return SIGCHLD;  // the converter may have ended meanwhile
  };
}

std::string Capitalized(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::string Described(int status) {
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// Why the conversion gave no image: the document's fault (a damaged PNG, a
// limit passed), or the machine's.
std::string ConvertFailure(const ConvertEnd& end, const RenderLimits& limits) {
  const std::string name = kPngConverterName;
  if (end.tooLarge) return Capitalized(FileSizeLimitReason(limits)) + ": the job is aborted.";
  if (end.stopSignal == JobSignals::kWaitedTooLong) {
    return Capitalized(PageTimeLimitReason(limits)) + ": the job is aborted.";
  }
  if (end.error != 0) return end.what + ": " + std::strerror(end.error);
  const int status = end.converterStatus;
  if (std::string reason = ConverterLimitReason(status, limits); !reason.empty()) {
    return Capitalized(reason) + ": the job is aborted.";
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kExitCannotRun) {
    return name + " could not be run: it, a library it needs or its confinement failed (the server's log says which).";
  }
  if (WIFEXITED(status)) {
    return "The PNG image is damaged or not PNG: " + name + " cannot read it (" + Described(status) + ").";
  }
  return name + " was killed before it had converted the image (" + Described(status) + ").";
}

// The PNG as the PNM that pngtopnm makes of it; none after the job's message
// has been set, or when the job was cancelled.
UniqueFd ConvertPng(pappl_job_t* job, int document, const RenderLimits& limits, JobLogSink& messages) {
  if (std::string refusal = PngMemoryRefusal(document, limits); !refusal.empty()) {
    messages.Error("%s: the job is aborted.", Capitalized(refusal).c_str());
    return {};
  }
  const std::string converter = FindInPath(kPngConverterName);
  if (converter.empty()) {
    messages.Error("%s (netpbm) is not installed: it converts PNG images for Ghostscript.", kPngConverterName);
    return {};
  }
  ConvertEnd end = ConvertImage(converter, PngConverterArgs(), document, limits, messages,
                                JobWait(job, std::chrono::seconds(limits.pageSeconds)));
  if (end.converted.valid()) return std::move(end.converted);
  if (end.stopSignal != 0 && end.stopSignal != JobSignals::kWaitedTooLong) return {};  // cancelled
  messages.Error("%s", ConvertFailure(end, limits).c_str());
  return {};
}

// Why the JPEG cannot be rendered, told from its markers; empty when it may
// be.
std::string JpegRefusal(int document) {
  if (!JpegHasEnd(document)) return "The JPEG image is cut short: it has no end marker after its data.";
  const std::optional<ImageSize> size = JpegFrameSize(document);
  if (!size || std::uint64_t{size->width} * size->height <= kLargestImagePixels) return {};
  return "The JPEG image claims " + std::to_string(size->width) + " x " + std::to_string(size->height) +
         " pixels, more than the " + std::to_string(kLargestImagePixels) + " an image may have: it is damaged "
         "or too large to print.";
}

}  // namespace

bool RenderImage(pappl_job_t* job, pappl_device_t* device, void* data) {
  const PrintingMark printing(job);
  const AppContext& context = *static_cast<const AppContext*>(data);
  const RenderLimits& limits = context.renderLimits;
  JobLogSink messages(job, JobLogBytes(job));
  UniqueFd document(::open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC));
  if (!document.valid()) {
    messages.Error("cannot read the job's document: %s", std::strerror(errno));
    return false;
  }
  if (std::strcmp(papplJobGetFormat(job), "image/png") != 0) {
    if (std::string refusal = JpegRefusal(document.get()); !refusal.empty()) {
      messages.Error("%s", refusal.c_str());
      return false;
    }
    return RenderJobDocument(job, device, context, document.get(), DocFormat::kJpeg);
  }
  UniqueFd converted = ConvertPng(job, document.get(), limits, messages);
  if (!converted.valid()) {
    KeptAtServerStop(job, false);
    return papplJobIsCanceled(job);
  }
  return RenderJobDocument(job, device, context, converted.get(), DocFormat::kPng);
}
