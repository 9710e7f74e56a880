// SPDX-License-Identifier: Apache-2.0
// The page pump: the page images of a source through a print job, one page
// after another: the next header, checked; the page begun; its pixels taken
// and sent in every copy; the page released. The filter and the printer
// application print their pages through this one loop.
//
// A header with a maximum value other than 255, or a width or height of 0 or
// beyond kMaxImageSide, is damaged; one whose width or height is no number
// gives the raster's size. An image of another size than the raster is
// printed from the top left corner, which an INFO line says. The pages
// before a damaged one print; a page cut short prints with the rest white.
#pragma once

#include <cstdint>
#include <utility>

#include "base/cancelcheck.h"
#include "base/messagesink.h"
#include "pages/pagesource.h"
#include "printjob/printjob.h"

namespace qx::pages {

// The largest width or height a page image may claim.
inline constexpr std::uint64_t kMaxImageSide = 2147483647;

// How the pages ended.
enum class PumpEnd {
  kInputEnded,  // after the last page
  kNoPage,      // the source held no page at all
  kDamaged,     // at a damaged page; the pages before it were sent
  kStopped,     // the job cannot go on (its output failed), or a cancel came during a page
  kCancelled,   // the cancel check said yes at the next header
  kLate,        // the next page did not come in time; the pages before it were sent
};

// What the caller does at the pump's steps; nothing by default.
class PumpEvents {
 public:
  virtual ~PumpEvents() = default;
  // A page is about to begin its first sheet.
  virtual void PageBegins() {}
  // A page went out in every copy.
  virtual void PageSent() {}
  // A header that is no page header at all, before the pump says what that
  // means for the job.
  virtual void HeaderUnreadable() {}
};

class PagePump {
 public:
  // `cancelled` is asked after every header and before a page is sent;
  // `messages` takes the pump's lines.
  PagePump(printjob::PrintJob& job, PageSource& source, base::CancelCheck cancelled,
           base::MessageSink& messages, PumpEvents& events)
      : job_(job), source_(source), cancelled_(std::move(cancelled)), messages_(messages), events_(events) {}
  PagePump(const PagePump&) = delete;
  PagePump& operator=(const PagePump&) = delete;

  // Every page of the source through the job, up to the end of the pages or
  // the first that stops it. The job is neither ended nor cancelled here:
  // that is the caller's, after the pump.
  PumpEnd Run();

 private:
  enum class PageEnd { kSent, kStop, kDamaged };

  PageEnd PrintPage(ImageSize raster, ImageSize image, int number);
  PageEnd Send(const PagePixels& pixels, int number);
  void ReportDamage(int number, const char* what);

  printjob::PrintJob& job_;
  PageSource& source_;
  const base::CancelCheck cancelled_;
  base::MessageSink& messages_;
  PumpEvents& events_;
};

}  // namespace qx::pages
