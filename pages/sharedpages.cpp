// SPDX-License-Identifier: Apache-2.0
// The reading end of the renderer's page channel.
#include "pages/sharedpages.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/filestream.h"
#include "pages/pagechannelformat.h"

namespace qx::pages {

using namespace qx::base;

namespace {

struct Record {
  std::size_t size = 0;
  bool truncated = false;
  int fdCount = 0;
};

// Receives one record, keeping its first descriptor in `fd` and closing the
// others. -1 when the channel failed (or a cancel ended the wait), else the
// record's size (0: the end of the channel).
ssize_t Receive(int channel, char* buffer, Record* record, UniqueFd* fd, const CancelCheck& cancelled) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kPageRecordFdsMax)];
  iovec data{buffer, kPageRecordMax};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  while ((got = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC)) < 0) {
    if (errno != EINTR || Cancelled(cancelled)) return -1;
  }
  record->size = static_cast<std::size_t>(got);
  record->truncated = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
  for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
    if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(part) + i * sizeof(int), sizeof received);
      if (record->fdCount++ == 0) {
        fd->reset(received);
      } else {
        ::close(received);
      }
    }
  }
  return got;
}

// Waits until a record (or the channel's end) can be received, at most
// `wait`. False when it did not come in time; true also when a cancel
// interrupted the wait or the channel failed, which the receive then tells.
bool AwaitRecord(int channel, std::chrono::milliseconds wait, const CancelCheck& cancelled) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{channel, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left.count(), 1000 * 60 * 60)));
    if (ready > 0 || (ready < 0 && (errno != EINTR || Cancelled(cancelled)))) return true;
  }
}

// The header of a record: exactly one page header and nothing after it.
int ParseHeader(char* text, std::size_t size, PpmFields* fields) {
  FilePtr header(::fmemopen(text, size, "r"));
  if (!header) return kHeaderBad;
  const int result = ReadPpmFileHeader(header.get(), fields);
  if (result != kHeaderPage || std::fgetc(header.get()) != EOF) return kHeaderBad;
  return kHeaderPage;
}

bool SealedAgainstShrinking(int fd) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  return seals >= 0 && (seals & F_SEAL_SHRINK) != 0;
}

std::uint64_t ImageBytes(ImageSize image) {
  if (image.width != 0 && image.height > UINT64_MAX / 3 / image.width) return UINT64_MAX;
  return image.width * image.height * 3;
}

}  // namespace

SharedPages::~SharedPages() {
  for (Mapping& map : maps_) map.Unmap();
}

void SharedPages::Mapping::Unmap() {
  if (start) ::munmap(start, size);
  *this = {};
}

int SharedPages::NextHeader(PpmFields* fields) {
  *fields = {};
  pixels_.reset();
  if (pageWait_.count() > 0 && !AwaitRecord(channel_, pageWait_, cancelled_)) return kHeaderLate;
  char text[kPageRecordMax];
  Record record;
  const ssize_t got = Receive(channel_, text, &record, &pixels_, cancelled_);
  if (got == 0 && record.fdCount == 0) return kHeaderEnd;
  owed_ = got > 0;
  if (got <= 0 || record.truncated || record.fdCount > 1) return kHeaderBad;
  return ParseHeader(text, record.size, fields);
}

std::span<const unsigned char> SharedPages::InPlace(ImageSize raster, ImageSize image) {
  struct stat about;
  if (image != raster || !pixels_.valid() || ::fstat(pixels_.get(), &about) != 0 || !S_ISREG(about.st_mode) ||
      !SealedAgainstShrinking(pixels_.get())) {
    return {};
  }
  const std::uint64_t bytes = ImageBytes(image);
  if (bytes == 0 || static_cast<std::uint64_t>(about.st_size) < bytes || bytes > SIZE_MAX) return {};
  const std::size_t size = static_cast<std::size_t>(about.st_size);
  auto same = [&](const Mapping& map) {
    return map.start && map.device == about.st_dev && map.inode == about.st_ino && map.size == size;
  };
  if (same(maps_[1])) std::swap(maps_[0], maps_[1]);
  if (!same(maps_[0])) {
    // The one used longer ago makes room.
    maps_[1].Unmap();
    std::swap(maps_[0], maps_[1]);
    void* start = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, pixels_.get(), 0);
    if (start == MAP_FAILED) return {};
    maps_[0] = {start, size, about.st_dev, about.st_ino};
  }
  return {static_cast<const unsigned char*>(maps_[0].start), static_cast<std::size_t>(bytes)};
}

PixelRead SharedPages::CopyInto(unsigned char* page, ImageSize raster, ImageSize image) {
  // A stream of its own from the memory's first byte. A page without memory,
  // or with one that is no file of bytes (a device or a pipe could be read
  // without end), has no pixels, as an input that ends after the header.
  UniqueFd own;
  struct stat about;
  if (pixels_.valid() && ::fstat(pixels_.get(), &about) == 0 && S_ISREG(about.st_mode)) {
    own.reset(::fcntl(pixels_.get(), F_DUPFD_CLOEXEC, 0));
  }
  if (own.valid() && ::lseek(own.get(), 0, SEEK_SET) != 0) own.reset();
  if (!own.valid()) own.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  FilePtr stream(own.valid() ? ::fdopen(own.get(), "rb") : nullptr);
  if (!stream) {
    if (page) std::memset(page, 255, static_cast<std::size_t>(raster.width * 3 * raster.height));
    return PixelRead::kNoPixels;
  }
  own.release();  // the stream's now
  return ReadPageImage(stream.get(), page, raster, image, cancelled_);
}

PagePixels SharedPages::Take(std::span<unsigned char> page, ImageSize raster, ImageSize image) {
  if (!page.empty()) {
    if (std::span<const unsigned char> inPlace = InPlace(raster, image); !inPlace.empty()) {
      return {inPlace, PixelRead::kWhole};
    }
  }
  const PixelRead read = CopyInto(page.data(), raster, image);
  Release();
  return {page, read};
}

bool SharedPages::Release() {
  pixels_.reset();
  if (!owed_) return true;
  owed_ = false;
  const char done = 1;
  while (::send(channel_, &done, 1, MSG_NOSIGNAL) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace qx::pages
