// SPDX-License-Identifier: Apache-2.0
// A print job of the filter core, for any caller (the filter's command line,
// a printer application): PWG Raster pages in a PJL envelope, written to the
// caller's output.
//
//   PrintJob job(record, names, output, cancelled, messages);
//   for each page:
//     if (!job.BeginPage()) stop;          // the first page writes the header
//     fill job.Page(), line by line if need be;
//     if (!job.SendPage(filled)) stop;     // every copy of the page
//     (or, for an image held elsewhere: if (!job.SendImage(image)) stop;)
//   job.FinishSets();                      // the further sets of collated copies
//   status = cancelled() ? job.Cancel() : job.End();
//
// The job owns everything it needs: its record, the page buffer, the replay
// file of uncollated copies, the set file of collated ones, the line buffers
// and the encoder. It touches no
// process-wide state, so jobs of several printers may run in threads of one
// process, each with its own output. Nothing here ends the process: a
// cancelled job stops where it is and returns, and the caller then cancels it.
//
// Messages, "ERROR" and "INFO" lines, go to the caller's sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/cancelcheck.h"
#include "base/messagesink.h"
#include "base/uniquefd.h"
#include "printjob/output.h"
#include "printjob/pjpinfo.h"
#include "printjob/pwgpage.h"
#include "printjob/setfile.h"

namespace qx::printjob {

// The page buffer: one whole page image, reused for every page and copy of
// the job, because touching a fresh 26 MB buffer for every page costs more
// than the page.
class PageBuffer {
 public:
  PageBuffer() = default;
  ~PageBuffer();
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  enum class Outcome { kOk, kInvalid, kNoMemory };

  // Makes the buffer hold `lines` lines of `bytesPerLine`. Its contents are
  // whatever the previous page left. kInvalid for 0 bytes per line,
  // kNoMemory when the memory cannot be had.
  Outcome Size(std::uint64_t bytesPerLine, std::int16_t lines);
  unsigned char* data() const { return data_; }
  std::uint64_t size() const { return size_; }

 private:
  void Release();

  unsigned char* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t allocated_ = 0;
};

// The page file of uncollated copies: the first copy writes the page, every
// later copy reads it back. Private and unnamed, in $TMPDIR.
class ReplayFile {
 public:
  bool Create();  // false: none could be made
  bool open() const { return fd_.valid(); }
  bool Write(const unsigned char* page, std::size_t size);
  bool Rewind();
  bool Read(unsigned char* page, std::size_t size);
  void Close() { fd_.reset(); }

 private:
  base::UniqueFd fd_;
};

class PrintJob {
 public:
  using CancelCheck = base::CancelCheck;

  // `cancelled` is asked at safe points (between lines, copies and pages):
  // once it says yes, the job stops sending and its calls return false.
  // `messages` takes the job's lines; it must outlive the job.
  PrintJob(const PjpInfo& record, JobNames names, Output& output, CancelCheck cancelled,
           base::MessageSink& messages);
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  // Begins the next page's first sheet: the first page writes the job header.
  // False when the job cannot go on (no page buffer).
  bool BeginPage();
  // The page buffer to fill: the job's raster size, RGB; empty for a raster
  // of no lines.
  std::span<unsigned char> Page() const;
  // Sends every copy of the page. `filled` false: the input held no pixel of
  // it, and nothing is sent. False when the job cannot go on (a failed
  // write, lack of memory, or a cancel).
  bool SendPage(bool filled);
  // Sends every copy of a page whose image lies elsewhere, read-only: the
  // raster's RGB bytes, as many as Page() has. It is read during the call
  // only.
  bool SendImage(std::span<const unsigned char> image);

  // Whether the job header has been written.
  bool Begun() const { return headerWritten_; }
  // The job record it prints with.
  const PjpInfo& record() const { return job_; }

  // After the last page: every further set of collated copies, each
  // beginning on a new sheet in duplex. False when the job cannot go on (a
  // failed write, a cancel, a set file that cannot be read back).
  bool FinishSets();

  // The trailer, then the outcome: 0 printed, 1 when the output failed or a
  // copy was lost (the spooler should retry).
  int End();
  // The cancel sequence instead: 5768 zero bytes and the trailer. 0 when
  // they were written and the output had not failed before; else 1, with
  // an ERROR line.
  int Cancel();

 private:
  bool SendCopies(const unsigned char* image, bool hasPixels);
  bool SendSheet(const unsigned char* image, bool mayBeSkipped);
  bool SendWhiteBackSide();
  bool CanGoOn() const;  // no failed write and no cancel
  void LoseCopies(const char* why);
  void ReportOutputFailure(int reason);

  const PjpInfo job_;
  const JobNames names_;
  Output& out_;
  const CancelCheck cancelled_;
  base::MessageSink& messages_;
  const int copies_;  // sheets per page: 1 unless uncollated copies
  const bool uncollated_;
  const int sets_;    // sets of the document: 1 unless collated copies
  PageBuffer page_;
  ReplayFile replay_;
  SetFile setFile_;
  PageLineSender lines_;
  bool headerWritten_ = false;
  std::int64_t pageHeaders_ = 0;  // page headers written in the job
  bool copyLost_ = false;
};

}  // namespace qx::printjob
