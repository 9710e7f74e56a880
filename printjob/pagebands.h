// SPDX-License-Identifier: Apache-2.0
// A page's lines in bands, every other band encoded on a second thread.
//
// Band k holds the lines from the first line at or after k * bandLines that
// begins a record, up to the first such line at or after (k + 1) *
// bandLines: both ends fall where one pass over the page would begin a
// record, so the bands' bytes in order are that pass's bytes. A band with
// no such line in its own bandLines is empty; the band before it runs on.
//
// The job's thread encodes bands 0, 2, 4... straight to the output and
// sends the helper's bands 1, 3, 5... between them from two band buffers,
// which the helper fills while the job's thread works: two bands' bytes are
// all the memory the second core costs.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "printjob/linerecords.h"
#include "printjob/output.h"
#include "printjob/pjpinfo.h"

namespace qx::printjob {

struct PageBands {
  PageLines page;
  std::size_t bandLines;
  std::size_t count() const { return (page.lines + bandLines - 1) / bandLines; }
};

// The bands of `page` whose lines, printed uncompressed, take `bandBytes`
// (a gray line is a third of a colour one): what a band's buffer holds at
// most, bar the record of a run that goes on past it.
PageBands BandsOf(const PageLines& page, std::size_t bandBytes);

// Sends band `k` once band k - 1 ended at `previousEnd` (0 for band 0): its
// lines begin there, so none is looked at twice. Its end is the line its
// lines stopped at (the next band's first line is there or further on); an
// empty band's end is its first line, which tells nothing more.
RangeSent SendBandAfter(OutputDevice& out, const PageBands& bands, std::size_t k, std::size_t previousEnd,
                       LineBuffers& buffers, const std::function<bool()>& cancelled);

// Sends band `k` (> 0) while band k - 1 is still being sent elsewhere,
// looking for its first line among its first `lookLines`. None when none of
// them begins a record: the band starts in a long run of identical lines,
// which the thread sending band k - 1 compares anyway, and is left to it.
std::optional<RangeSent> SendBandLookingForItsStart(OutputDevice& out, const PageBands& bands, std::size_t k,
                                                   std::size_t lookLines, LineBuffers& buffers,
                                                   const std::function<bool()>& cancelled);

// Keeps what it is given, in memory; clearing it keeps its memory for the
// next band.
class MemoryDevice : public OutputDevice {
 public:
  // False, with errno ENOMEM, when there is no memory for it.
  bool WriteAll(const char* data, std::size_t size) override;
  const std::vector<char>& bytes() const { return bytes_; }
  void Clear() { bytes_.clear(); }
  // Room for `size` bytes without moving them, as far as memory allows:
  // memory not yet written costs nothing.
  void Reserve(std::size_t size);

 private:
  std::vector<char> bytes_;
};

// The second thread of a job's line sender, kept for the whole job. It
// takes the odd bands in turn while one of its two band buffers is free;
// the job's thread takes a band itself that the helper has not begun, so
// that it never waits for a helper that is behind (or gets no processor).
class BandHelper {
 public:
  // An odd band: what the helper sent and its bytes, valid until Release;
  // or none, the caller's to send (the helper had not begun it, it begins
  // in a long run, or the helper had no memory for it).
  struct Band {
    std::optional<RangeSent> sent;
    const std::vector<char>* bytes;
  };

  // None when no thread can be had: the job's thread then sends every line.
  static std::unique_ptr<BandHelper> Start();
  ~BandHelper();
  BandHelper(const BandHelper&) = delete;
  BandHelper& operator=(const BandHelper&) = delete;

  // Starts on the odd bands of a page of `job`; false, starting nothing,
  // when there is no memory for the helper's lines. `bands` and `cancelled`
  // must stay valid until EndPage; `cancelled` is asked from the helper's
  // thread too.
  bool BeginPage(const PjpInfo& job, const PageBands& bands, const std::function<bool()>& cancelled);
  // Odd band `k`, asked for in order: once the helper has encoded it, or at
  // once when the helper has not begun it.
  Band Take(std::size_t k);
  // Band `k` is done with: its buffer, if it had one, may be used again.
  void Release(std::size_t k);
  // Stops the page's work and waits until the helper no longer reads it.
  void EndPage();

 private:
  enum class SlotState { kFree, kEncoding, kReady };
  struct Slot {
    MemoryDevice bytes;
    std::optional<RangeSent> sent;
    std::size_t band = 0;
    SlotState state = SlotState::kFree;
  };

  BandHelper() = default;
  void Run();
  Slot* FreeSlot();
  Slot* SlotOf(std::size_t band);
  void Encode(Slot& slot, std::size_t k);

  std::mutex mutex_;
  std::condition_variable changed_;
  const PageBands* bands_ = nullptr;
  const std::function<bool()>* cancelled_ = nullptr;
  bool pageOpen_ = false;
  std::size_t nextBand_ = 0;  // the next odd band nobody has taken
  bool encoding_ = false;     // the helper is reading the page
  std::atomic<bool> leaving_{false};  // the page's work is to stop, asked at every line
  bool stop_ = false;
  std::array<Slot, 2> slots_;
  LineBuffers buffers_;
  std::thread thread_;
};

}  // namespace qx::printjob
