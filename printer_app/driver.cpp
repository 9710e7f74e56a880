// SPDX-License-Identifier: Apache-2.0
// Capabilities, defaults and raster callbacks of the models' drivers.
#include "driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "appcontext.h"
#include "appjob.h"
#include "devicestatus.h"
#include "icons.h"
#include "interruptedjobs.h"
#include "base/messagetext.h"
#include "base/uniquefd.h"
#include "ippwords.h"
#include "jobstop.h"
#include "settings/jobchoices.h"

using qx::base::UniqueFd;
using namespace qx::settings;
using namespace qx::printjob;

namespace {

constexpr int kDpi = 300;

void CopyText(char* to, std::size_t size, std::string_view text) {
  const std::size_t count = std::min(size - 1, text.size());
  std::memcpy(to, text.data(), count);
  to[count] = '\0';
}

// The IPP word of a row's current choice in the model's settings.
std::string_view DefaultWord(const ModelCaps& caps, int row, std::string_view attribute) {
  return IppWordOf(attribute, caps.settings.pParams[row].nIndex);
}

pappl_media_col_t DefaultMedia(const ModelCaps& caps) {
  pappl_media_col_t media{};
  const int current = caps.settings.pParams[kRowPageSize].nIndex;
  const PaperSize* paper = &caps.papers.front();
  for (const PaperSize& candidate : caps.papers) {
    if (candidate.bordered.choice == current || candidate.borderless.choice == current) paper = &candidate;
  }
  CopyText(media.size_name, sizeof media.size_name, paper->pwg);
  media.size_width = paper->width;
  media.size_length = paper->length;
  if (paper->bordered.choice == current || paper->borderless.choice < 0) {
    media.left_margin = paper->left;
    media.right_margin = paper->right;
    media.top_margin = paper->top;
    media.bottom_margin = paper->bottom;
  }
  CopyText(media.source, sizeof media.source, DefaultWord(caps, kRowInputSlot, "media-source"));
  CopyText(media.type, sizeof media.type, DefaultWord(caps, kRowMediaType, "media-type"));
  return media;
}

void SetMedia(const ModelCaps& caps, pappl_pr_driver_data_t* data) {
  data->num_media = 0;
  int leftRight = 0, bottomTop = 0;
  for (const PaperSize& paper : caps.papers) {
    if (data->num_media == PAPPL_MAX_MEDIA) break;
    data->media[data->num_media++] = paper.pwg.c_str();
    if (paper.borderless.choice >= 0) data->borderless = true;
    if (paper.bordered.choice >= 0 && leftRight == 0) {
      // PAPPL lists one set of margins for every size: the common one.
      leftRight = std::max(paper.left, paper.right);
      bottomTop = std::max(paper.bottom, paper.top);
    }
  }
  data->left_right = leftRight;
  data->bottom_top = bottomTop;
  data->num_source = 0;
  for (const std::string& source : caps.sources) {
    if (data->num_source == PAPPL_MAX_SOURCE) break;
    if (source == "auto") continue;  // PAPPL lists it itself
    data->source[data->num_source++] = source.c_str();
  }
  data->num_type = 0;
  for (const std::string& type : caps.types) {
    if (data->num_type == PAPPL_MAX_TYPE) break;
    data->type[data->num_type++] = type.c_str();
  }
  data->media_default = DefaultMedia(caps);
  for (int i = 0; i < data->num_source; ++i) {
    data->media_ready[i] = data->media_default;
    CopyText(data->media_ready[i].source, sizeof data->media_ready[i].source, data->source[i]);
  }
}

void SetModes(const ModelCaps& caps, pappl_pr_driver_data_t* data) {
  data->num_resolution = 1;
  data->x_resolution[0] = data->y_resolution[0] = kDpi;
  data->x_default = data->y_default = kDpi;
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
  data->color_supported = PAPPL_COLOR_MODE_AUTO;
  if (caps.color) data->color_supported |= PAPPL_COLOR_MODE_COLOR;
  if (caps.monochrome) data->color_supported |= PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default =
      ValueOf(kColorWords, DefaultWord(caps, kRowMonoColor, "print-color-mode"), PAPPL_COLOR_MODE_AUTO);
  data->quality_default = ValueOf(kQualityWords, DefaultWord(caps, kRowResolution, "print-quality"), IPP_QUALITY_NORMAL);
  // The print job core turns the back sides itself.
  data->duplex = caps.duplex ? PAPPL_DUPLEX_NORMAL : PAPPL_DUPLEX_NONE;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  if (caps.duplex) data->sides_supported |= PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
  data->sides_default = ValueOf(kSidesWords, DefaultWord(caps, kRowDuplex, "sides"), PAPPL_SIDES_ONE_SIDED);
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_ENVELOPE | PAPPL_KIND_POSTCARD;
}

// What PAPPL's driver data has no field for: the vendor option of blank page
// skipping, and attributes IPP Everywhere asks for.
ipp_t* DriverAttributes(const ModelCaps& caps) {
  ipp_t* attrs = ippNew();
  ippAddBoolean(attrs, IPP_TAG_PRINTER, "skip-blank-pages-supported", 1);
  ippAddBoolean(attrs, IPP_TAG_PRINTER, "skip-blank-pages-default",
                CurrentKeyword(caps.settings, kRowSkipBlank) == "ON");
  // No colour management: the page images print as they are.
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
  ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  return attrs;
}

// A raster document's job, and the lines its page has had: a document cut
// short ends its last page early, which PAPPL passes on as a whole page.
struct RasterJob {
  std::unique_ptr<PrintingMark> printing;
  std::unique_ptr<AppJob> job;
  unsigned lines = 0;
};

RasterJob* RasterJobOf(pappl_job_t* job) { return static_cast<RasterJob*>(papplJobGetData(job)); }

// What the driver keeps for each printer: its model and what its device last
// said, and the server's limits (its patience with the device, a job's
// share of the log).
struct PrinterData {
  PrinterData(const ModelCaps& caps, const ServerLimits& serverLimits) : status(caps), limits(serverLimits) {}
  DeviceStatus status;
  const ServerLimits& limits;
};

PrinterData* DataOf(pappl_printer_t* printer) {
  pappl_pr_driver_data_t data;
  if (!papplPrinterGetDriverData(printer, &data)) return nullptr;
  return static_cast<PrinterData*>(data.extension);
}

DeviceStatus* StatusOf(pappl_printer_t* printer) {
  PrinterData* data = DataOf(printer);
  return data ? &data->status : nullptr;
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  auto printing = std::make_unique<PrintingMark>(job);
  const ModelCaps* caps = JobModel(job);
  if (!caps || !AwaitPaper(job, device)) return false;
  std::unique_ptr<AppJob> appJob = AppJob::Start(job, *options, device, *caps, JobLogBytes(job));
  if (!appJob) return false;
  // The core makes the copies, collated or not; PAPPL's image path would
  // repeat the pages as well.
  options->copies = 1;
  papplJobSetData(job, new RasterJob{std::move(printing), std::move(appJob)});
  return true;
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
  const auto& header = options->header;
  if (header.cupsBitsPerColor != 8 || (header.cupsBitsPerPixel != 8 && header.cupsBitsPerPixel != 24)) {
    papplJobSetMessage(job, "The page is neither 8-bit gray nor 8-bit RGB.");
    return false;
  }
  RasterJob* raster = RasterJobOf(job);
  if (!raster) return false;
  raster->lines = 0;
  return raster->job->BeginPage();
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned y, const unsigned char* line) {
  RasterJob* raster = RasterJobOf(job);
  if (!raster) return false;
  ++raster->lines;
  raster->job->PutLine(y, line, options->header.cupsWidth, static_cast<int>(options->header.cupsBitsPerPixel / 8));
  return true;
}

// A page that ends before its last line is a damaged document: the job ends
// there rather than print a page that is not the document's.
bool EndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
  RasterJob* raster = RasterJobOf(job);
  if (!raster) return false;
  if (raster->lines < options->header.cupsHeight && !papplJobIsCanceled(job)) {
    raster->job->messages().Error("The raster document is damaged: page %u ends after %u of its %u lines.", page,
                                  raster->lines, options->header.cupsHeight);
    return false;
  }
  return raster->job->EndPage();
}

// A document already in the printer's language goes to it as it is.
bool PrintRaw(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  const PrintingMark printing(job);
  if (!AwaitPaper(job, device)) return false;
  UniqueFd document(::open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC));
  PapplDeviceOutput out(job, device, DeviceStall(job));
  char buffer[65536];
  ssize_t count = 0;
  bool begun = false;
  while (document.valid() && !JobMustStop(job) && (count = ::read(document.get(), buffer, sizeof buffer)) > 0) {
    if (!out.WriteAll(buffer, static_cast<std::size_t>(count))) {
      // A cancelled job whose printer stopped reading just ends.
      if (!KeptAtServerStop(job, true) && !papplJobIsCanceled(job)) {
        papplJobSetMessage(job, "%s", out.FailureMessage(errno).c_str());
      }
      return false;
    }
    begun = true;
  }
  out.Flush();
  if (KeptAtServerStop(job, begun)) return false;
  if (!document.valid() || count < 0) {
    papplJobSetMessage(job, "The document cannot be read: %s.", std::strerror(errno));
    return false;
  }
  return true;
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  std::unique_ptr<RasterJob> raster(RasterJobOf(job));
  papplJobSetData(job, nullptr);
  return raster && raster->job->Finish();
}

// The printer's supplies and state, as far as its device says them.
bool Status(pappl_printer_t* printer) {
  DeviceStatus* status = StatusOf(printer);
  if (!status) return false;
  status->Update(printer);
  return true;
}

void DeleteStatus(pappl_printer_t*, pappl_pr_driver_data_t* data) {
  delete static_cast<PrinterData*>(data->extension);
  data->extension = nullptr;
}

}  // namespace

const ModelCaps* JobModel(pappl_job_t* job) {
  const DeviceStatus* status = StatusOf(papplJobGetPrinter(job));
  return status ? &status->caps() : nullptr;
}

std::size_t JobLogBytes(pappl_job_t* job) {
  const PrinterData* data = DataOf(papplJobGetPrinter(job));
  return static_cast<std::size_t>(data ? data->limits.jobLogKb : ServerLimits{}.jobLogKb) * 1024;
}

std::chrono::seconds DeviceStall(pappl_job_t* job) {
  const PrinterData* data = DataOf(papplJobGetPrinter(job));
  return std::chrono::seconds(data ? data->limits.deviceStallSeconds : ServerLimits{}.deviceStallSeconds);
}

bool AwaitPaper(pappl_job_t* job, pappl_device_t* device) {
  DeviceStatus* status = StatusOf(papplJobGetPrinter(job));
  if (!status) return true;
  status->NoteReached(papplJobGetPrinter(job));
  return status->AwaitPaper(job, device);
}

bool CheckPrintersReachable(pappl_system_t* system, void*) {
  papplSystemIteratePrinters(
      system,
      [](pappl_printer_t* printer, void*) {
        if (DeviceStatus* status = StatusOf(printer)) status->CheckReachable(printer);
      },
      nullptr);
  return true;
}

bool DriverCallback(pappl_system_t* system, const char* driverName, const char*, const char*,
                    pappl_pr_driver_data_t* driverData, ipp_t** driverAttrs, void* data) {
  auto* context = static_cast<AppContext*>(data);
  const ModelCaps* caps = context->Find(driverName ? driverName : "");
  if (!caps) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "No model named \"%s\".",
             qx::base::ShownText(driverName ? driverName : "").c_str());
    return false;
  }
  // The printer's own: the model, and what its device last said.
  driverData->extension = new PrinterData(*caps, context->serverLimits);
  driverData->delete_cb = DeleteStatus;
  CopyText(driverData->make_and_model, sizeof driverData->make_and_model, caps->makeAndModel);
  driverData->format = kPrinterFormat;
  driverData->printfile_cb = PrintRaw;
  driverData->rstartjob_cb = StartJob;
  driverData->rstartpage_cb = StartPage;
  driverData->rwriteline_cb = WriteLine;
  driverData->rendpage_cb = EndPage;
  driverData->rendjob_cb = EndJob;
  driverData->status_cb = Status;
  driverData->has_supplies = true;
  SetPrinterIcons(driverData);
  // The model's files do not give the engine's speed, and PAPPL takes no
  // printer without one: the least that is true.
  driverData->ppm = 1;
  driverData->ppm_color = caps->color ? 1 : 0;
  SetMedia(*caps, driverData);
  SetModes(*caps, driverData);
  driverData->num_vendor = 1;
  driverData->vendor[0] = "skip-blank-pages";
  *driverAttrs = DriverAttributes(*caps);
  return true;
}
