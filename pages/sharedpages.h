// SPDX-License-Identifier: Apache-2.0
// Page images handed over in shared memory instead of through a pipe: the
// reading end of the renderer's page channel (pagechannelformat.h), for the
// filter and the printer application.
//
// The pixels are read where they lie only from memory sealed against
// shrinking, so that mapping it is safe; from any other regular file, and for
// a page of another size than the raster or one whose memory holds fewer
// bytes than the image, they are copied with the rules of the page image
// stream: the image at the top left, the rest white, a short one cut short.
// A page whose descriptor is no regular file has no pixels.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <span>
#include <utility>

#include "base/cancelcheck.h"
#include "base/uniquefd.h"
#include "pages/pagesource.h"
#include "pages/ppmstream.h"

namespace qx::pages {

class SharedPages : public PageSource {
 public:
  // Waits on the channel end early once `cancelled` says so, and gives up
  // after `pageWait` for one page (none: waits as long as it takes).
  explicit SharedPages(int channelFd, base::CancelCheck cancelled = {},
                       std::chrono::milliseconds pageWait = std::chrono::milliseconds::zero())
      : channel_(channelFd), cancelled_(std::move(cancelled)), pageWait_(pageWait) {}
  ~SharedPages() override;
  SharedPages(const SharedPages&) = delete;
  SharedPages& operator=(const SharedPages&) = delete;

  // The next page's header, as ReadPpmFileHeader gives it: kHeaderPage with
  // its fields, kHeaderEnd at the end of the channel, kHeaderBad for a record
  // that is not exactly one page header (or a channel that fails),
  // kHeaderLate when no record came within the page wait.
  int NextHeader(PpmFields* fields) override;

  // The page's pixels as the job takes them: in place when they can be read
  // there (valid until Release), else copied into `page`, the job's page
  // buffer of the raster's size, with `read` telling how that went; the
  // renderer's memory is then released at once, so that it draws on
  // meanwhile.
  PagePixels Take(std::span<unsigned char> page, ImageSize raster, ImageSize image) override;

  // Done with the page: the renderer may draw the next one. False when the
  // renderer is gone.
  bool Release() override;

 private:
  // A mapping of one of the renderer's page memories.
  struct Mapping {
    void* start = nullptr;
    std::size_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    void Unmap();
  };

  std::span<const unsigned char> InPlace(ImageSize raster, ImageSize image);
  PixelRead CopyInto(unsigned char* page, ImageSize raster, ImageSize image);

  int channel_;
  base::CancelCheck cancelled_;
  std::chrono::milliseconds pageWait_;
  base::UniqueFd pixels_;  // attached to the current page's record
  // The mappings of the renderer's page memories, kept from page to page
  // while the same memories come back: the renderer's two take turns.
  Mapping maps_[2];
  bool owed_ = false;  // a page was received and not yet released
};

}  // namespace qx::pages
