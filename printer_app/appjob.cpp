// SPDX-License-Identifier: Apache-2.0
// A job of the printer application through the print job core.
#include "appjob.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "driver.h"
#include "ippwords.h"
#include "jobstop.h"
#include "printjob/jobrecord.h"
#include "printjob/jobstatus.h"
#include "printjob/paper.h"
#include "settings/modelpaths.h"
#include "settings/settingsfile.h"
#include "settings/status.h"

using namespace qx::base;
using namespace qx::settings;
using namespace qx::printjob;

namespace {

// Carries one PAPPL job from its options to the printer. The request becomes a list of typed
// choices, the choices laid over the model's settings become a job record, and AppJob runs the
// print job core on that record, its bytes going out through PapplDeviceOutput under the eye of
// DeviceWatch. A caller takes the job from Start(), which may give null, then uses BeginPage(),
// PutLine() and EndPage() for a page sent in lines, and Finish() last. A failed write comes back
// as an errno, from which Finish() words the job's message.
bool NoMargins(const pappl_media_col_t& media) {
  return media.left_margin == 0 && media.right_margin == 0 && media.top_margin == 0 && media.bottom_margin == 0;
}

std::string Text(const char* text) { return text ? text : ""; }

// The tray the job asks for. A job that names a size but no tray is the
// printer's to place: PAPPL would pick the first tray said to hold that size,
// the printer picks itself when told its default (automatic) tray.
std::string SourceOf(pappl_job_t* job, const pappl_pr_options_t& options) {
  ipp_attribute_t* media = papplJobGetAttribute(job, "media-col");
  ipp_t* collection = media ? ippGetCollection(media, 0) : nullptr;
  // options.media does not tell whether the client named the tray, so the request's own media-col
  // is looked at.
  if (collection && ippFindAttribute(collection, "media-source", IPP_TAG_ZERO)) return options.media.source;
  pappl_pr_driver_data_t data;
  if (papplPrinterGetDriverData(papplJobGetPrinter(job), &data) && data.media_default.source[0]) {
    return data.media_default.source;
  }
  return options.media.source;
}

// The connection of a network printer, to be watched; none for any other
// device, or when it cannot be told among the process's descriptors.
DeviceSocket JobDeviceSocket(pappl_job_t* job) {
  const char* uri = papplPrinterGetDeviceURI(papplJobGetPrinter(job));
  const std::optional<DeviceAddress> address = DeviceAddressOf(uri ? uri : "");
  // An empty socket is invalid: DeviceWatch then starts no thread, and its WriteBegins() lets the
  // writes through.
  if (!address) return {};
  std::string why;
  DeviceSocket socket = DeviceSocket::Find(*address, &why);
  if (!socket.valid()) {
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The printer's connection is not watched, its waits are not bounded: %s.",
                why.c_str());
  }
  return socket;
}

}  // namespace

PapplDeviceOutput::PapplDeviceOutput(pappl_job_t* job, pappl_device_t* device, std::chrono::seconds stall)
    : device_(device), watch_(job, JobDeviceSocket(job), stall) {}

bool PapplDeviceOutput::WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    // False once the watch has cut the connection, so a later write fails here without reaching
    // the device.
    if (!watch_.WriteBegins()) {
      errno = ETIMEDOUT;
      return false;
    }
    const ssize_t written = papplDeviceWrite(device_, data, size);
    // Kept now, because the calls below may change errno. A failure that left errno at 0 becomes
    // EIO, so that it is not passed on as no error.
    const int error = written > 0 ? 0 : errno != 0 ? errno : EIO;
    // This takes the watch's lock, so a cut in progress is complete before cut() is read.
    watch_.WriteEnds();
    // PAPPL tells no error when its own buffer takes the bytes.
    if (watch_.cut() != DeviceWatch::Cut::kNone) {
      errno = ETIMEDOUT;
      return false;
    }
    if (written <= 0) {
      errno = error;
      return false;
    }
    // A short write is no failure: if 400 of 1000 bytes are taken, the next turn offers the other
    // 600, with the stall time counted afresh.
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void PapplDeviceOutput::Flush() {
  if (!watch_.WriteBegins()) return;
  papplDeviceFlush(device_);
  watch_.WriteEnds();
}

std::string PapplDeviceOutput::FailureMessage(int error) const {
  // Told from the watch and not from `error`, since ETIMEDOUT also stands for a connection cut
  // after a cancel.
  if (watch_.cut() == DeviceWatch::Cut::kStalled) {
    return "The printer took no data for " + std::to_string(watch_.stall().count()) + " s: the job is aborted.";
  }
  return std::string("The printer connection failed: ") + std::strerror(error) + ".";
}

Result<JobChoiceList> JobChoicesOf(pappl_job_t* job, const pappl_pr_options_t& options, const ModelCaps& caps) {
  const PaperSize* paper = FindPaper(caps, options.media.size_name, options.media.size_width, options.media.size_length);
  if (!paper) return Failure{std::string("the paper ") + options.media.size_name + " is not offered"};
  JobChoiceList choices;
  // The margins take part in the pick: the flag is true only when all four are zero.
  const int size = PageSizeChoiceOf(*paper, NoMargins(options.media)).choice;
  choices.Add({kRowPageSize, size}, std::string("media=") + caps.settings.pParams[kRowPageSize].ppValue[size]);
  choices.AddWord("sides", WordOf(kSidesWords, options.sides, "one-sided"));
  // PAPPL's other gray modes are monochrome to the printer.
  choices.AddWord("print-color-mode", WordOf(kColorWords, options.print_color_mode, "monochrome"));
  choices.AddWord("print-quality", WordOf(kQualityWords, options.print_quality, "normal"));
  // Without a type no choice is added, and the model's own setting stands; skip-blank-pages below
  // is treated the same way.
  if (options.media.type[0]) choices.AddWord("media-type", options.media.type);
  choices.AddWord("media-source", SourceOf(job, options));
  choices.Add({kRowCopies, options.copies}, "copies=" + std::to_string(options.copies));
  // Without it in the request, the printer's default: collated.
  ipp_attribute_t* handling = papplJobGetAttribute(job, "multiple-document-handling");
  choices.AddWord("multiple-document-handling",
                  handling ? Text(ippGetString(handling, 0, nullptr)) : "separate-documents-collated-copies");
  if (const char* skip = cupsGetOption("skip-blank-pages", options.num_vendor, options.vendor)) {
    choices.AddWord("skip-blank-pages", skip);
  }
  return choices;
}

Result<PjpInfo> JobRecordOf(const ModelCaps& caps, const JobChoiceList& choices) {
  RcInfo settings = caps.settings;
  if (Status applied = choices.ApplyTo(&settings); !applied) return applied.failure();
  // Read back after the choices are applied, so that the geometry is looked up for the size the
  // job will print on.
  const int size = settings.pParams[kRowPageSize].nIndex;
  const PaperChoice* paper = FindPaperChoice(caps, size);
  const int status = paper ? paper->status : kStatusPaperNotFound;
  if (status != kStatusOk) {
    // The paper info file failed this choice when the model was loaded: each
    // job on it is reported as when the file was read for each job, with
    // the reason it could not be opened.
    errno = paper ? paper->reason : 0;
    ReportPaperInfFailure(status, ModelInfPath(caps.model, "paperinf").c_str(), GetKeyValue("PageSize", &settings));
    return Failure{"the paper files of " + caps.model + " cannot be used (status " + std::to_string(status) + ")",
                   status};
  }
  return JobRecordFor(settings, paper->geometry);
}

// The members are built in the order the class declares them, whatever the order here. job_ is
// handed record_, out_ and messages_, and out_ is handed device_, so those must stay declared
// ahead of their users; destruction runs the other way, job_ first.
AppJob::AppJob(pappl_job_t* job, const PjpInfo& record, pappl_device_t* device, std::size_t logBytes)
    : pappl_(job),
      record_(record),
      device_(job, device, DeviceStall(job)),
      out_(device_),
      messages_(job, logBytes),
      job_(record_, {Text(papplJobGetUsername(job)), Text(papplJobGetName(job))}, out_,
           [job] { return JobMustStop(job); }, messages_) {}

std::unique_ptr<AppJob> AppJob::Start(pappl_job_t* job, const pappl_pr_options_t& options, pappl_device_t* device,
                                      const ModelCaps& caps, std::size_t logBytes) {
  Result<JobChoiceList> choices = JobChoicesOf(job, options, caps);
  // A failure of the first step is carried over as the record's, so the one check below covers
  // both steps.
  Result<PjpInfo> record = choices ? JobRecordOf(caps, *choices) : Result<PjpInfo>(choices.failure());
  if (!record) {
    // The message quotes the client's own words.
    JobLogSink(job, logBytes).Put(Level::kError, record.message(), Label::kShown);
    return nullptr;
  }
  return std::make_unique<AppJob>(job, *record, device, logBytes);
}

// A negative size would turn into a huge unsigned number. As 0 it makes PutLine() copy nothing.
std::uint64_t AppJob::width() const { return record_.nRasterWidth > 0 ? record_.nRasterWidth : 0; }
std::uint64_t AppJob::height() const { return record_.nRasterHeight > 0 ? record_.nRasterHeight : 0; }

bool AppJob::BeginPage() {
  if (!job_.BeginPage()) return false;
  std::span<unsigned char> page = job_.Page();
  // Whitened for each page, since PutLine() writes only the pixels it is given.
  std::fill(page.begin(), page.end(), 255);
  return true;
}

void AppJob::PutLine(std::uint64_t y, const unsigned char* line, std::uint64_t pixels, int bytesPerPixel) {
  std::span<unsigned char> page = job_.Page();
  // Lines below the raster are dropped, and without a page buffer there is nowhere to write.
  if (y >= height() || page.empty()) return;
  const std::uint64_t count = std::min(pixels, width());
  unsigned char* to = page.data() + y * width() * 3;
  if (bytesPerPixel == 3) {
    std::memcpy(to, line, count * 3);
    return;
  }
  // Any depth other than 3 is read as gray, one byte a pixel, and repeated in all three channels.
  for (std::uint64_t x = 0; x < count; ++x, to += 3) to[0] = to[1] = to[2] = line[x];
}

bool AppJob::EndPage() { return job_.SendPage(true); }

bool AppJob::Stop() {
  const bool cancelled = papplJobIsCanceled(pappl_);
  // Called ahead of the early return, so that it also hears of a job that has sent nothing.
  KeptAtServerStop(pappl_, job_.Begun());
  if (!job_.Begun()) return cancelled;  // nothing reached the printer
  const int status = job_.Cancel();
  // The cancel sequence may still sit in PAPPL's buffer.
  device_.Flush();
  if (status != kStatusPrinted) papplJobSetMessage(pappl_, "The cancel sequence could not be sent to the printer.");
  // A job stopped by the server's shutdown gives false even when the sequence went out, because
  // PAPPL did not cancel it.
  return cancelled && status == kStatusPrinted;
}

bool AppJob::Finish() {
  const bool begun = job_.Begun();
  if (JobMustStop(pappl_)) return Stop();
  if (begun) job_.FinishSets();
  // Asked again, as a cancel may have come while FinishSets() ran; this is the last point where
  // the cancel sequence can take the place of End().
  if (JobMustStop(pappl_)) return Stop();
  // Tested after the stops, so that a job cancelled before its first page is not reported as an
  // empty document.
  if (!begun) {
    papplJobSetMessage(pappl_, "The document holds no page that can be printed.");
    return false;
  }
  const int status = job_.End();
  device_.Flush();
  if (status == kStatusPrinted) return true;
  // With an errno the device words the cause; without one there is only the failed copy to report.
  if (out_.Errno() != 0) {
    papplJobSetMessage(pappl_, "%s", device_.FailureMessage(out_.Errno()).c_str());
  } else {
    papplJobSetMessage(pappl_, "A copy could not be printed.");
  }
  return false;
}
