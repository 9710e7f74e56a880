// The filter's entry: command line, job record, and the page pump that feeds
// the page images of the input to the print job.
//
// SIGTERM keeps its default effect until the first sheet begins; from then on
// it cancels the job, between sheets as well as during one; once the input has
// ended and the job is being closed it is ignored.
#include "rastertoquorvex.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "base/messagesink.h"
#include "cancel.h"
#include "printjob/jobrecord.h"
#include "printjob/output.h"
#include "printjob/paper.h"
#include "pages/ppmstream.h"
#include "printjob/printjob.h"
#include "pages/sharedpages.h"
#include "settings/status.h"
#include "base/filestream.h"
#include "settings/settingsfile.h"

using namespace qx::base;
using namespace qx::settings;
using namespace qx::printjob;
using namespace qx::pages;

namespace {

// How long a cancelled job may take to hand its last bytes to a printer that
// has stopped reading.
constexpr std::chrono::seconds kCancelPatience{5};

// The largest width or height a page image may claim.
constexpr std::uint64_t kMaxImageSide = 2147483647;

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

void ReportDamage(int page, const char* what) {
  std::fprintf(stderr, "ERROR: The document is damaged: page %d %s\n", page, what);
}

// Why a page header cannot be used, or null.
const char* HeaderDamage(const PpmFields& fields) {
  if (fields.maxValue && *fields.maxValue != 255) return "has a maximum value other than 255";
  for (const auto& side : {fields.width, fields.height}) {
    if (side && (*side == 0 || *side > kMaxImageSide)) return "has a damaged header";
  }
  return nullptr;
}

// The image size a page header gives; the raster's when its width or height
// is not a number.
ImageSize SizeOf(const PpmFields& fields, ImageSize raster) {
  if (!fields.width || !fields.height) return raster;
  return {*fields.width, *fields.height};
}

ImageSize RasterOf(const PjpInfo& record) {
  auto side = [](std::int16_t value) { return static_cast<std::uint64_t>(value > 0 ? value : 0); };
  return {side(record.nRasterWidth), side(record.nRasterHeight)};
}

enum class PageEnd { kSent, kStop, kDamaged };

// How the pixels of a page were read, as the page's end: a whole `image`
// is sent.
PageEnd Outcome(PrintJob& job, PixelRead read, std::span<const unsigned char> image, int number) {
  switch (read) {
    case PixelRead::kStopped: return PageEnd::kStop;  // the page is not sent anyway
    case PixelRead::kNoPixels:
      std::fputs("ERROR:   Reading pixels failed\n", stderr);
      ReportDamage(number, "has no pixel data");
      job.SendPage(false);
      return PageEnd::kDamaged;
    case PixelRead::kCutShort:
      ReportDamage(number, "is cut short: the rest of it is white");
      job.SendPage(true);
      return PageEnd::kDamaged;
    case PixelRead::kWhole: break;
  }
  if (CancelRequested()) return PageEnd::kStop;
  return job.SendImage(image) ? PageEnd::kSent : PageEnd::kStop;
}

// The page images: the stream of PPM pages, or the renderer's page channel.
class PageInput {
 public:
  explicit PageInput(std::FILE* stream) : stream_(stream), shared_(nullptr) {}
  explicit PageInput(SharedPages* shared) : stream_(nullptr), shared_(shared) {}

  int fd() const { return stream_ ? ::fileno(stream_) : STDIN_FILENO; }
  int NextHeader(PpmFields* fields) {
    return stream_ ? ReadPpmFileHeader(stream_, fields, CancelRequested) : shared_->NextHeader(fields);
  }

  // The pixels through the job; a shared page is sent where it lies when it
  // can be.
  PageEnd Print(PrintJob& job, std::span<unsigned char> page, ImageSize raster, ImageSize image, int number) {
    if (stream_) return Outcome(job, ReadPageImage(stream_, page.data(), raster, image, CancelRequested), page, number);
    SharedPages::Pixels pixels = shared_->Take(page, raster, image);
    PageEnd end = Outcome(job, pixels.read, pixels.image, number);
    shared_->Release();
    return end;
  }

 private:
  std::FILE* stream_;
  SharedPages* shared_;
};

// One page image of the input through the job.
PageEnd PrintPage(PrintJob& job, PageInput& input, ImageSize raster, ImageSize image, int number) {
  CatchCancel(input.fd());  // the first sheet begins
  if (!job.BeginPage()) return PageEnd::kStop;
  std::span<unsigned char> page = job.Page();
  if (page.empty()) raster = {};
  if (image != raster) {
    std::fprintf(stderr, "INFO: Page %d is %llux%llu pixels, the paper %llux%llu: "
                 "it is printed from the top left corner\n", number,
                 static_cast<unsigned long long>(image.width), static_cast<unsigned long long>(image.height),
                 static_cast<unsigned long long>(raster.width), static_cast<unsigned long long>(raster.height));
  }
  return input.Print(job, page, raster, image, number);
}

// 0 once a page was found (1 if that job's output failed or lost a copy,
// 15 when the document is damaged), 1 when the input holds no page.
int SendRasterDoc(PageInput& input, const PjpInfo& record) {
  FdOutputDevice device(STDOUT_FILENO, [] { return CancelRequested(); }, kCancelPatience);
  Output out(device);
  StderrSink messages;
  PrintJob job(record, {JobName("OWNER"), JobName("TITLE")}, out, [] { return CancelRequested(); }, messages);
  const ImageSize raster = RasterOf(record);
  bool damaged = false;
  for (int number = 1;; ++number) {
    PpmFields fields;
    int header = input.NextHeader(&fields);
    if (CancelRequested()) return Cancel(job, device);
    if (header == kHeaderBad) QxError(kStatusPrintPhase);
    if (header != kHeaderPage && number == 1) {
      std::fputs("ERROR: No pages found!\n", stderr);
      return kStatusRetry;
    }
    if (header == kHeaderEnd) break;
    const char* damage = header == kHeaderBad ? "has a damaged header" : HeaderDamage(fields);
    if (damage) {
      ReportDamage(number, damage);
      damaged = true;
      break;
    }
    PageEnd end = PrintPage(job, input, raster, SizeOf(fields, raster), number);
    damaged = end == PageEnd::kDamaged;
    if (end != PageEnd::kSent) break;
  }
  if (!job.Begun()) return kStatusDamagedDocument;  // the first page could not be read
  job.FinishSets();
  if (CancelRequested()) return Cancel(job, device);
  IgnoreCancel();
  if (CancelRequested()) return Cancel(job, device);
  int status = job.End();
  return status == kStatusOk && damaged ? kStatusDamagedDocument : status;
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
    } else {
      if (haveInput || args->sharedPages) return QxError(kStatusBadOption, word);
      args->fpInput = OpenForReading(word).release();
      if (!args->fpInput) return QxError(kStatusCannotOpen, word);
      haveInput = true;
    }
  }
  if (!args->pszPaperInf || !args->pszRcFile) return QxError(kStatusBadOption);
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
  if (args.sharedPages) {
    SharedPages shared(STDIN_FILENO, CancelRequested);
    PageInput pages(&shared);
    return SendRasterDoc(pages, record);
  }
  PageInput pages(args.fpInput);
  return SendRasterDoc(pages, record);
}
