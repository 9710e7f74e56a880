// The print job: pages in every copy between the PJL header and trailer.
//
// Uncollated copies (Collate OFF, more than one copy) replay each page from a
// private temporary file that its first copy fills. When that file cannot be
// made, written or read back, the copies are printed from the page still in
// the page buffer: nothing is lost.
#include "printjob.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "pjlenvelope.h"
#include "qxerror.h"
#include "qxfile.h"
#include "tempfile.h"

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kSmallPage = 4096;

void Error(const char* text) {
  std::fputs("ERROR: ", stderr);
  std::fputs(text, stderr);
}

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

}  // namespace

// ------------------------------------------------------------ PageBuffer

PageBuffer::~PageBuffer() { Release(); }

void PageBuffer::Release() {
  std::free(data_);
  data_ = nullptr;
  allocated_ = 0;
}

PageBuffer::Outcome PageBuffer::Size(std::uint64_t bytesPerLine, std::int16_t lines) {
  if (bytesPerLine == 0) {
    std::fputs("Invalid Parameter(s).\n", stderr);
    return Outcome::kInvalid;
  }
  size_ = bytesPerLine * static_cast<std::uint64_t>(std::int64_t{lines});
  if (data_ && allocated_ == size_) return Outcome::kOk;
  Release();
  if (size_ > SIZE_MAX - kHugePage || !(data_ = Allocate(size_))) {
    Error("Insufficient memory!\n");
    return Outcome::kNoMemory;
  }
  allocated_ = size_;
  return Outcome::kOk;
}

// ------------------------------------------------------------ ReplayFile

bool ReplayFile::Create() {
  Close();
  fd_ = myTempFd(name_, sizeof name_);
  return fd_ >= 0;
}

bool ReplayFile::Write(const unsigned char* page, std::size_t size) { return WriteWhole(fd_, page, size); }

bool ReplayFile::Rewind() { return ::lseek(fd_, 0, SEEK_SET) == 0; }

bool ReplayFile::Read(unsigned char* page, std::size_t size) { return ReadWhole(fd_, page, size); }

void ReplayFile::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(name_);
  fd_ = -1;
}

// ------------------------------------------------------------ PrintJob

PrintJob::PrintJob(const PjpInfo& record, JobNames names, Output& output, CancelCheck cancelled)
    : job_(record),
      names_(std::move(names)),
      out_(output),
      cancelled_(std::move(cancelled)),
      copies_(SheetsPerPage(record)),
      uncollated_(record.nCollate == 0 && copies_ > 1) {}

bool PrintJob::BeginPage() {
  if (!headerWritten_) {
    WriteJobHeader(out_, job_, names_);
    headerWritten_ = true;
  }
  if (uncollated_ && !replay_.Create()) std::fputs("ERROR: Unable to create a temporay file\n", stderr);
  if (job_.nRasterHeight <= 0) return true;
  switch (page_.Size(static_cast<std::uint64_t>(job_.nBytesPerLine), job_.nRasterHeight)) {
    case PageBuffer::Outcome::kOk: return true;
    case PageBuffer::Outcome::kNoMemory: copyLost_ = true; return false;
    case PageBuffer::Outcome::kInvalid: return false;
  }
  return false;
}

std::span<unsigned char> PrintJob::Page() const {
  if (job_.nRasterHeight <= 0) return {};
  return {page_.data(), static_cast<std::size_t>(page_.size())};
}

bool PrintJob::SendPage(bool filled) {
  const std::span<unsigned char> page = Page();
  const bool hasPixels = filled && !page.empty();
  for (int copy = 0; copy < copies_; ++copy) {
    if (copy == 0) {
      if (hasPixels && replay_.open() && !replay_.Write(page.data(), page.size())) {
        Error("Writing raster data to temporary file failed,just ONE copy will be printed!\n");
        replay_.Close();
      }
    } else {
      if (replay_.open()) replay_.Rewind();
      // When the file fails, the page buffer still holds the page, since the
      // file holds exactly its bytes.
      if (hasPixels && replay_.open() && !replay_.Read(page.data(), page.size())) {
        Error("Reading raster data from temporary file failed!\n");
        replay_.Close();
      }
    }
    bool sent = !hasPixels || cancelled_() || SendSheet();
    out_.Flush();
    if (uncollated_ && copy == copies_ - 1) replay_.Close();
    if (cancelled_() || !sent || out_.Failed()) return false;
  }
  return true;
}

// One sheet of the page: its header, unless the page is a skipped blank
// one, and its lines.
bool PrintJob::SendSheet() {
  const unsigned char* image = page_.data();
  if (SkipsBlankPage(job_, image)) return true;
  PwgHeader header = BuildPwgHeader(job_);
  if (out_.Write(header.data(), header.size())) ++pageHeaders_;
  if (lines_.Send(out_, job_, image, IsTurnedPage(job_, pageHeaders_), cancelled_) ==
      PageLineSender::Result::kNoMemory) {
    Error("Insufficient memory!\n");
    copyLost_ = true;
    return false;
  }
  return true;
}

int PrintJob::End() {
  const bool pagesFailed = out_.Failed();
  out_.Retry();  // the trailer is still tried
  WriteJobTrailer(out_, names_);
  // A trailer that cannot be written fails the job as much as a lost page.
  const bool outputFailed = !out_.Flush() || pagesFailed;
  const int failure = out_.Errno();
  replay_.Close();
  if (outputFailed) {
    std::fprintf(stderr, "ERROR: Writing the job to the printer failed (%s)\n",
                 std::strerror(failure));
  }
  std::fputs("INFO: ", stderr);
  std::fputs("The printer is ready to print.\n", stderr);
  return outputFailed || copyLost_ ? kStatusRetry : kStatusOk;
}

void PrintJob::Cancel() {
  static constexpr char kZeros[kCancelZeros] = {};
  out_.Write(kZeros, sizeof kZeros);
  WriteJobTrailer(out_, names_);
  out_.Flush();
  replay_.Close();
}
