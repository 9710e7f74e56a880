// SPDX-License-Identifier: Apache-2.0
// Where a job's page images come from, page after page: a header, then the
// page's pixels. The stream of PPM pages (below) and the renderer's page
// channel (sharedpages.h) are the two sources.
#pragma once

#include <cstdio>
#include <span>
#include <utility>

#include "base/cancelcheck.h"
#include "pages/ppmstream.h"

namespace qx::pages {

// The page did not come within the time a source waits for one.
inline constexpr int kHeaderLate = 2;

// A page's pixels as the job takes them: `image`, the raster's RGB bytes,
// and how reading them went.
struct PagePixels {
  std::span<const unsigned char> image;
  PixelRead read;
};

class PageSource {
 public:
  virtual ~PageSource() = default;

  // The next page's header, as ReadPpmFileHeader gives it: kHeaderPage with
  // its fields, kHeaderEnd after the last page, kHeaderBad for a damaged one;
  // or kHeaderLate when a source that waits for its pages waited too long.
  virtual int NextHeader(PpmFields* fields) = 0;

  // The page's pixels for `page`, the job's page buffer of `raster` size: in
  // `page`, or where they lie until Release, read with the rules of
  // ReadPageImage (the image at the top left corner, the rest white).
  virtual PagePixels Take(std::span<unsigned char> page, ImageSize raster, ImageSize image) = 0;

  // Done with the page. False when the source can give no more.
  virtual bool Release() = 0;
};

// The stream of PPM page images (ppmstream.h), read with `cancelled` asked
// whenever a read is interrupted.
class PpmStreamPages : public PageSource {
 public:
  PpmStreamPages(std::FILE* stream, base::CancelCheck cancelled)
      : stream_(stream), cancelled_(std::move(cancelled)) {}

  int NextHeader(PpmFields* fields) override { return ReadPpmFileHeader(stream_, fields, cancelled_); }
  PagePixels Take(std::span<unsigned char> page, ImageSize raster, ImageSize image) override {
    return {page, ReadPageImage(stream_, page.data(), raster, image, cancelled_)};
  }
  bool Release() override { return true; }

 private:
  std::FILE* stream_;
  base::CancelCheck cancelled_;
};

}  // namespace qx::pages
