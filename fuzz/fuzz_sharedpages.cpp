// SPDX-License-Identifier: Apache-2.0
// The page channel's reading end on arbitrary records: each record's header
// bytes, and the memory attached to it or none, sealed or not, are read as
// the filter reads them onto a small raster.
//
// Input: records of [flags][header length][header][pixel length][pixels],
// flags bit 0 attaching memory, bit 1 sealing it, bit 2 attaching it twice.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <span>

#include "base/uniquefd.h"
#include "pages/pagechannel.h"
#include "pages/sharedpages.h"

using namespace qx::base;
using namespace qx::pages;

namespace {

// Each run cuts the input into records, queues them all on one end of a socket pair, shuts that
// end for writing and only then drains the other end through SharedPages, so a single thread plays
// both sides. Reader hands out the input bytes, Memory builds an attachment, and SendFuzzedRecord
// joins the two into one message. Header results and the size of a whole page are checked with
// traps.
constexpr int kMaxRecords = 16;
constexpr ImageSize kRaster{2, 2};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
  bool Empty() const { return data_.empty(); }
  // Past the end this yields 0, so a record cut short still gets defined flags and lengths.
  std::uint8_t Byte() {
    if (data_.empty()) return 0;
    std::uint8_t byte = data_[0];
    data_ = data_.subspan(1);
    return byte;
  }
  // Clamps to what is left: asking for 5 bytes with 3 remaining returns those 3 and empties the
  // reader.
  std::span<const std::uint8_t> Take(std::size_t size) {
    size = size < data_.size() ? size : data_.size();
    std::span<const std::uint8_t> part = data_.first(size);
    data_ = data_.subspan(size);
    return part;
  }

 private:
  std::span<const std::uint8_t> data_;
};

UniqueFd Memory(std::span<const std::uint8_t> pixels, bool sealed) {
  UniqueFd memory(::memfd_create("fuzz-page", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!memory.valid()) __builtin_trap();
  if (!pixels.empty() && ::write(memory.get(), pixels.data(), pixels.size()) != static_cast<ssize_t>(pixels.size())) {
    __builtin_trap();
  }
  // Sealing comes after the write because F_SEAL_GROW would refuse to let the file grow; it works
  // at all only because of MFD_ALLOW_SEALING above.
  if (sealed) ::fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
  return memory;
}

void SendFuzzedRecord(int channel, Reader& input) {
  const std::uint8_t flags = input.Byte();
  std::span<const std::uint8_t> header = input.Take(input.Byte());
  const std::size_t pixelLength = input.Byte() * 256u + input.Byte();
  std::span<const std::uint8_t> pixels = input.Take(pixelLength);
  UniqueFd memory = flags & 1 ? Memory(pixels, flags & 2) : UniqueFd();
  const int fds[] = {memory.get(), memory.get()};
  // Flags 5 attach the same descriptor twice; flags 4 attach nothing, since bit 2 counts only when
  // bit 0 made a memory file.
  const std::size_t count = !memory.valid() ? 0 : flags & 4 ? 2 : 1;
  SendRecord(channel, {reinterpret_cast<const char*>(header.data()), header.size()}, std::span(fds, count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int channel[2];
  // SOCK_SEQPACKET keeps message boundaries, so one send stays one record for the reader.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) return 0;
  UniqueFd writer(channel[0]), reading(channel[1]);
  Reader input({data, size});
  for (int record = 0; record < kMaxRecords && !input.Empty(); ++record) SendFuzzedRecord(writer.get(), input);
  ::shutdown(writer.get(), SHUT_WR);

  SharedPages pages(reading.get());
  unsigned char page[kRaster.width * kRaster.height * 3];
  unsigned char copy[sizeof page];
  // One pass more than the records sent, so that the end of the channel can still be read after 16
  // of them.
  for (int record = 0; record <= kMaxRecords; ++record) {
    PpmFields fields;
    const int header = pages.NextHeader(&fields);
    if (header == kHeaderEnd) break;
    if (header != kHeaderPage) {
      if (header != kHeaderBad) __builtin_trap();
      continue;
    }
    const ImageSize image = fields.width && fields.height ? ImageSize{*fields.width, *fields.height} : kRaster;
    const PagePixels pixels = pages.Take(page, kRaster, image);
    if (pixels.read == PixelRead::kWhole) {
      // A whole page must fill the raster exactly: 2 x 2 pixels of 3 bytes, 12 in all.
      if (pixels.image.size() != sizeof page) __builtin_trap();
      std::memcpy(copy, pixels.image.data(), sizeof copy);  // every byte readable
    }
    pages.Release();
  }
  return 0;
}
