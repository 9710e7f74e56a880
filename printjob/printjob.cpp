// SPDX-License-Identifier: Apache-2.0
// The print job: pages in every copy between the PJL header and trailer.
//
// Uncollated copies (Collate OFF, more than one copy) replay each page from a
// private temporary file that its first copy fills. When that file cannot be
// made, written or read back, the copies are printed from the page still in
// the page buffer: nothing is lost.
//
// Collated copies (Collate ON) print the document's sheets once, keeping
// them as written in the set file, and then write that file again for every
// further set. Blank pages left out of the first set are thus left out of
// all. When the file fails, the sets it cannot give are lost, and the job
// says so and asks to be tried again.
#include "printjob/printjob.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/wholeio.h"
#include "printjob/jobstatus.h"
#include "printjob/pjlenvelope.h"
#include "printjob/tempfile.h"
#include "settings/status.h"

namespace qx::printjob {

using namespace qx::base;
using namespace qx::settings;

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kSmallPage = 4096;

constexpr char kNoMemory[] = "Insufficient memory!";

// Huge pages where the kernel offers them: one fault per 2 MiB instead of
// one per 4 KiB on first touch. Only whole huge pages are asked for, so the
// resident size stays that of the page image.
unsigned char* Allocate(std::size_t size) {
  std::size_t rounded = (size + kSmallPage - 1) / kSmallPage * kSmallPage;
  // posix_memalign, unlike aligned_alloc, takes a size that is not a whole
  // number of alignments.
  void* memory = nullptr;
  if (::posix_memalign(&memory, kHugePage, rounded) != 0) return nullptr;
  std::size_t huge = size / kHugePage * kHugePage;
  if (huge > 0) ::madvise(memory, huge, MADV_HUGEPAGE);
  return static_cast<unsigned char*>(memory);
}

int SheetsPerPage(const PjpInfo& job) {
  return job.nCollate == 1 || job.nNumCopies < 2 ? 1 : job.nNumCopies;
}

int Sets(const PjpInfo& job) { return job.nCollate == 1 && job.nNumCopies > 1 ? job.nNumCopies : 1; }

bool IsDuplex(const PjpInfo& job) { return job.nDuplex == 1 || job.nDuplex == 2; }

}  // namespace

// ------------------------------------------------------------ PageBuffer

PageBuffer::~PageBuffer() { Release(); }

void PageBuffer::Release() {
  std::free(data_);
  data_ = nullptr;
  allocated_ = 0;
}

PageBuffer::Outcome PageBuffer::Size(std::uint64_t bytesPerLine, std::int16_t lines) {
  if (bytesPerLine == 0) return Outcome::kInvalid;
  size_ = bytesPerLine * static_cast<std::uint64_t>(std::int64_t{lines});
  if (data_ && allocated_ == size_) return Outcome::kOk;
  Release();
  if (size_ > SIZE_MAX - kHugePage || !(data_ = Allocate(size_))) return Outcome::kNoMemory;
  allocated_ = size_;
  return Outcome::kOk;
}

// ------------------------------------------------------------ ReplayFile

bool ReplayFile::Create() {
  base::Result<base::UniqueFd> file = UnnamedTempFile();
  fd_ = file ? std::move(*file) : base::UniqueFd();
  return open();
}

bool ReplayFile::Write(const unsigned char* page, std::size_t size) { return WriteWhole(fd_.get(), page, size); }

bool ReplayFile::Rewind() { return ::lseek(fd_.get(), 0, SEEK_SET) == 0; }

bool ReplayFile::Read(unsigned char* page, std::size_t size) { return ReadWhole(fd_.get(), page, size); }

// ------------------------------------------------------------ PrintJob

PrintJob::PrintJob(const PjpInfo& record, JobNames names, Output& output, CancelCheck cancelled,
                   MessageSink& messages)
    : job_(record),
      names_(std::move(names)),
      out_(output),
      cancelled_(std::move(cancelled)),
      messages_(messages),
      copies_(SheetsPerPage(record)),
      uncollated_(record.nCollate == 0 && copies_ > 1),
      sets_(Sets(record)) {}

void PrintJob::LoseCopies(const char* why) {
  messages_.Error("%s: only one set of the %d collated copies is printed", why, sets_);
  copyLost_ = true;
}

void PrintJob::ReportOutputFailure(int reason) {
  if (reason == ENOMEM) {
    messages_.Error("%s", kNoMemory);
  } else {
    messages_.Error("Writing the job to the printer failed (%s)", std::strerror(reason));
  }
}

bool PrintJob::BeginPage() {
  if (!headerWritten_) {
    headerWritten_ = true;
    try {
      WriteJobHeader(out_, job_, names_);
    } catch (const std::bad_alloc&) {
      messages_.Error("%s", kNoMemory);
      copyLost_ = true;
      return false;
    }
    if (sets_ > 1 && setFile_.Create()) {
      out_.Tap(&setFile_);
    } else if (sets_ > 1) {
      LoseCopies("Unable to create a temporay file");
    }
  }
  if (uncollated_ && !replay_.Create()) messages_.Error("Unable to create a temporay file");
  if (job_.nRasterHeight <= 0) return true;
  switch (page_.Size(static_cast<std::uint64_t>(job_.nBytesPerLine), job_.nRasterHeight)) {
    case PageBuffer::Outcome::kOk: return true;
    case PageBuffer::Outcome::kNoMemory:
      messages_.Error("%s", kNoMemory);
      copyLost_ = true;
      return false;
    case PageBuffer::Outcome::kInvalid:
      // A fixed line of old, without a label.
      messages_.Put(Level::kError, "Invalid Parameter(s).", Label::kNone);
      return false;
  }
  return false;
}

std::span<unsigned char> PrintJob::Page() const {
  if (job_.nRasterHeight <= 0) return {};
  return {page_.data(), static_cast<std::size_t>(page_.size())};
}

bool PrintJob::SendPage(bool filled) {
  const std::span<unsigned char> page = Page();
  return SendCopies(page.data(), filled && !page.empty());
}

bool PrintJob::SendImage(std::span<const unsigned char> image) {
  const std::span<unsigned char> page = Page();
  assert(image.size() == page.size());
  return SendCopies(image.data(), !page.empty());
}

bool PrintJob::SendCopies(const unsigned char* image, bool hasPixels) {
  const std::span<unsigned char> page = Page();
  for (int copy = 0; copy < copies_; ++copy) {
    const unsigned char* sheet = image;
    if (copy == 0) {
      if (hasPixels && replay_.open() && !replay_.Write(image, page.size())) {
        messages_.Error("Writing raster data to temporary file failed, the copies are printed from memory!");
        replay_.Close();
      }
    } else {
      if (replay_.open()) replay_.Rewind();
      // When the file fails, the image is still where it was, since the
      // file holds exactly its bytes.
      if (hasPixels && replay_.open()) {
        if (replay_.Read(page.data(), page.size())) {
          sheet = page.data();
        } else {
          messages_.Error("Reading raster data from temporary file failed!");
          replay_.Close();
        }
      }
    }
    bool sent = !hasPixels || cancelled_() || SendSheet(sheet, true);
    out_.Flush();
    setFile_.EndSheet();
    if (uncollated_ && copy == copies_ - 1) replay_.Close();
    if (cancelled_() || !sent || out_.Failed()) return false;
  }
  return true;
}

// One sheet of the page: its header, unless the page is a skipped blank
// one, and its lines.
bool PrintJob::SendSheet(const unsigned char* image, bool mayBeSkipped) {
  if (mayBeSkipped && SkipsBlankPage(job_, image)) return true;
  // No page header goes out without the means to send its lines.
  if (lines_.Prepare(job_) == PageLineSender::Result::kNoMemory) {
    messages_.Error("%s", kNoMemory);
    copyLost_ = true;
    return false;
  }
  PwgHeader header = BuildPwgHeader(job_);
  if (out_.Write(header.data(), header.size())) ++pageHeaders_;
  lines_.Send(out_, job_, image, IsTurnedPage(job_, pageHeaders_), cancelled_);
  return true;
}

// The back side that ends a set of an odd number of sheets in duplex, so
// that the next set begins on a sheet of its own. Never left out as blank.
bool PrintJob::SendWhiteBackSide() {
  std::span<unsigned char> page = Page();
  if (page.empty()) return true;
  std::memset(page.data(), 255, page.size());
  bool sent = SendSheet(page.data(), false);
  return out_.Flush() && sent && CanGoOn();
}

bool PrintJob::CanGoOn() const { return !out_.Failed() && !cancelled_(); }

bool PrintJob::FinishSets() {
  out_.Tap(nullptr);
  if (cancelled_()) return false;
  if (sets_ < 2 || !setFile_.open()) return CanGoOn();
  if (setFile_.failed()) {
    setFile_.Close();
    LoseCopies("Writing the pages to the temporary file failed");
    return CanGoOn();
  }
  // Every set has the first set's sheets, so one parity holds for all.
  const bool backSide = IsDuplex(job_) && pageHeaders_ % 2 == 1;
  for (int set = 1; set < sets_; ++set) {
    if (backSide && !SendWhiteBackSide()) return false;
    switch (setFile_.WriteTo(out_, cancelled_)) {
      case SetFile::Replay::kDone: break;
      case SetFile::Replay::kReadFailed:
        messages_.Error("Reading the pages back from the temporary file failed: "
                        "%d of the %d collated copies are printed", set, sets_);
        copyLost_ = true;
        setFile_.Close();
        return CanGoOn();
      case SetFile::Replay::kStopped:
      case SetFile::Replay::kOutputFailed: return false;
    }
  }
  setFile_.Close();
  return true;
}

int PrintJob::End() {
  out_.Tap(nullptr);
  const bool pagesFailed = out_.Failed();
  out_.Retry();  // the trailer is still tried
  WriteJobTrailer(out_, names_);
  // A trailer that cannot be written fails the job as much as a lost page.
  const bool outputFailed = !out_.Flush() || pagesFailed;
  const int failure = out_.Errno();
  replay_.Close();
  setFile_.Close();
  if (outputFailed) ReportOutputFailure(failure);
  messages_.Info("The printer is ready to print.");
  return outputFailed || copyLost_ ? kStatusRetry : kStatusPrinted;
}

int PrintJob::Cancel() {
  static constexpr char kZeros[kCancelZeros] = {};
  out_.Tap(nullptr);
  replay_.Close();
  setFile_.Close();
  const int before = out_.Failed() ? out_.Errno() : 0;
  out_.Reset();
  out_.Write(kZeros, sizeof kZeros);
  WriteJobTrailer(out_, names_);
  out_.Flush();
  const int during = out_.Failed() ? out_.Errno() : 0;
  if (before == 0 && during == 0) return kStatusPrinted;
  ReportOutputFailure(before != 0 ? before : during);
  return kStatusRetry;
}

}  // namespace qx::printjob
