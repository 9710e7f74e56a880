// SPDX-License-Identifier: Apache-2.0
// The page loop of every print path.
#include "pages/pagepump.h"

#include <span>

namespace qx::pages {

using namespace qx::base;
using namespace qx::printjob;

namespace {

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

}  // namespace

void PagePump::ReportDamage(int number, const char* what) {
  messages_.Error("The document is damaged: page %d %s", number, what);
}

PumpEnd PagePump::Run() {
  const ImageSize raster = RasterOf(job_.record());
  for (int number = 1;; ++number) {
    PpmFields fields;
    const int header = source_.NextHeader(&fields);
    if (Cancelled(cancelled_)) return PumpEnd::kCancelled;
    if (header == kHeaderLate) return PumpEnd::kLate;
    if (header == kHeaderBad) events_.HeaderUnreadable();
    if (header != kHeaderPage && number == 1) {
      messages_.Error("No pages found!");
      return PumpEnd::kNoPage;
    }
    if (header == kHeaderEnd) return PumpEnd::kInputEnded;
    const char* damage = header == kHeaderBad ? "has a damaged header" : HeaderDamage(fields);
    if (damage) {
      ReportDamage(number, damage);
      return PumpEnd::kDamaged;
    }
    switch (PrintPage(raster, SizeOf(fields, raster), number)) {
      case PageEnd::kSent: events_.PageSent(); break;
      case PageEnd::kStop: return PumpEnd::kStopped;
      case PageEnd::kDamaged: return PumpEnd::kDamaged;
    }
  }
}

// One page image of the source through the job.
PagePump::PageEnd PagePump::PrintPage(ImageSize raster, ImageSize image, int number) {
  events_.PageBegins();
  if (!job_.BeginPage()) return PageEnd::kStop;
  const std::span<unsigned char> page = job_.Page();
  if (page.empty()) raster = {};
  if (image != raster) {
    messages_.Info("Page %d is %llux%llu pixels, the paper %llux%llu: it is printed from the top left corner",
                   number, static_cast<unsigned long long>(image.width),
                   static_cast<unsigned long long>(image.height), static_cast<unsigned long long>(raster.width),
                   static_cast<unsigned long long>(raster.height));
  }
  const PageEnd end = Send(source_.Take(page, raster, image), number);
  source_.Release();
  return end;
}

// How the pixels of a page were read, as the page's end: a whole image is
// sent, a page cut short is sent with the rest white.
PagePump::PageEnd PagePump::Send(const PagePixels& pixels, int number) {
  switch (pixels.read) {
    case PixelRead::kStopped: return PageEnd::kStop;  // the page is not sent anyway
    case PixelRead::kNoPixels:
      messages_.Error("  Reading pixels failed");
      ReportDamage(number, "has no pixel data");
      job_.SendPage(false);
      return PageEnd::kDamaged;
    case PixelRead::kCutShort:
      ReportDamage(number, "is cut short: the rest of it is white");
      job_.SendPage(true);
      return PageEnd::kDamaged;
    case PixelRead::kWhole: break;
  }
  if (Cancelled(cancelled_)) return PageEnd::kStop;
  return job_.SendImage(pixels.image) ? PageEnd::kSent : PageEnd::kStop;
}

}  // namespace qx::pages
