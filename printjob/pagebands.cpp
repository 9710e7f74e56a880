// SPDX-License-Identifier: Apache-2.0
// Bands of a page and the thread that encodes every other one.
#include "printjob/pagebands.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

namespace qx::printjob {

namespace {

// Fewer lines make a band's hand-over cost more than its lines.
constexpr std::size_t kMinBandLines = 16;
// The helper looks for its band's first line among this share of the band's
// lines at most; a longer run of identical lines is the other thread's.
constexpr std::size_t kLookShare = 2;

}  // namespace

PageBands BandsOf(const PageLines& page, std::size_t bandBytes) {
  const std::size_t lineBytes = std::max<std::size_t>(1, page.pixels * (page.gray ? 1 : 3));
  return {page, std::max(kMinBandLines, bandBytes / lineBytes)};
}

namespace {

// The lines a band has to itself: [from, to).
struct BandShare {
  std::size_t from, to;
};

BandShare ShareOf(const PageBands& bands, std::size_t k) {
  const std::size_t from = k * bands.bandLines;
  return {from, std::min(from + bands.bandLines, bands.page.lines)};
}

}  // namespace

RangeSent SendBandAfter(OutputDevice& out, const PageBands& bands, std::size_t k, std::size_t previousEnd,
                        LineBuffers& buffers, const std::function<bool()>& cancelled) {
  const auto [from, to] = ShareOf(bands, k);
  if (previousEnd >= to) return {RangeResult::kOk, from};  // the band before ran through it
  return SendLineRange(out, bands.page, std::max(previousEnd, from), to, buffers, cancelled);
}

std::optional<RangeSent> SendBandLookingForItsStart(OutputDevice& out, const PageBands& bands, std::size_t k,
                                                    std::size_t lookLines, LineBuffers& buffers,
                                                    const std::function<bool()>& cancelled) {
  const auto [from, to] = ShareOf(bands, k);
  const std::size_t looked = std::min(to, from + lookLines);
  const std::size_t begin = FirstRecordStart(bands.page, from, looked, buffers);
  if (begin == to) return RangeSent{RangeResult::kOk, from};
  if (begin == looked) return std::nullopt;
  return SendLineRange(out, bands.page, begin, to, buffers, cancelled);
}

bool MemoryDevice::WriteAll(const char* data, std::size_t size) {
  try {
    bytes_.insert(bytes_.end(), data, data + size);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  return true;
}

void MemoryDevice::Reserve(std::size_t size) {
  try {
    bytes_.reserve(size);
  } catch (const std::bad_alloc&) {
    // It grows as it is written, then.
  } catch (const std::length_error&) {
  }
}

std::unique_ptr<BandHelper> BandHelper::Start() {
  std::unique_ptr<BandHelper> helper(new (std::nothrow) BandHelper);
  if (!helper) return nullptr;
  try {
    helper->thread_ = std::thread([raw = helper.get()] { raw->Run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return helper;
}

BandHelper::~BandHelper() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    leaving_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool BandHelper::BeginPage(const PjpInfo& job, const PageBands& bands, const std::function<bool()>& cancelled) {
  {
    // The helper reads no page now: its buffers are the caller's to size.
    std::lock_guard lock(mutex_);
    if (!buffers_.Size(job)) return false;
    // Every line of a band a record of its own, and the record of a run
    // that goes on past it: a band grows no buffer but its first.
    const std::size_t pixels = bands.page.pixels;
    const std::size_t longestRecord = 1 + pixels * buffers_.encoder.nPixelBytes + (pixels + 127) / 128;
    for (Slot& slot : slots_) {
      slot.bytes.Reserve((bands.bandLines + 1) * longestRecord);
      slot.state = SlotState::kFree;
    }
    bands_ = &bands;
    cancelled_ = &cancelled;
    nextBand_ = 1;
    leaving_ = false;
    pageOpen_ = true;
  }
  changed_.notify_all();
  return true;
}

BandHelper::Band BandHelper::Take(std::size_t k) {
  std::unique_lock lock(mutex_);
  if (nextBand_ <= k) {
    nextBand_ = k + 2;
    return {};
  }
  Slot* slot = SlotOf(k);
  if (!slot) return {};
  changed_.wait(lock, [&] { return slot->state == SlotState::kReady; });
  return {slot->sent, &slot->bytes.bytes()};
}

void BandHelper::Release(std::size_t k) {
  {
    std::lock_guard lock(mutex_);
    if (Slot* slot = SlotOf(k)) slot->state = SlotState::kFree;
  }
  changed_.notify_all();
}

void BandHelper::EndPage() {
  std::unique_lock lock(mutex_);
  pageOpen_ = false;
  leaving_ = true;
  changed_.wait(lock, [&] { return !encoding_; });
}

BandHelper::Slot* BandHelper::FreeSlot() {
  for (Slot& slot : slots_) {
    if (slot.state == SlotState::kFree) return &slot;
  }
  return nullptr;
}

BandHelper::Slot* BandHelper::SlotOf(std::size_t band) {
  for (Slot& slot : slots_) {
    if (slot.state != SlotState::kFree && slot.band == band) return &slot;
  }
  return nullptr;
}

// Takes the next odd band whenever a buffer is free, and encodes it without
// the lock.
void BandHelper::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stop_ || (pageOpen_ && nextBand_ < bands_->count() && FreeSlot()); });
    if (stop_) return;
    Slot& slot = *FreeSlot();
    const std::size_t k = nextBand_;
    nextBand_ += 2;
    slot.band = k;
    slot.state = SlotState::kEncoding;
    encoding_ = true;
    lock.unlock();
    Encode(slot, k);
    lock.lock();
    encoding_ = false;
    if (slot.state == SlotState::kEncoding) slot.state = SlotState::kReady;
    changed_.notify_all();
  }
}

void BandHelper::Encode(Slot& slot, std::size_t k) {
  const std::function<bool()>& cancelled = *cancelled_;
  const std::function<bool()> leaving = [&] { return leaving_.load(std::memory_order_relaxed) || cancelled(); };
  slot.bytes.Clear();
  const std::size_t lookLines = std::max<std::size_t>(1, bands_->bandLines / kLookShare);
  slot.sent = SendBandLookingForItsStart(slot.bytes, *bands_, k, lookLines, buffers_, leaving);
  // A band the helper could not keep is the job's thread's to send.
  if (slot.sent && slot.sent->result == RangeResult::kWriteFailed) slot.sent.reset();
}

}  // namespace qx::printjob
