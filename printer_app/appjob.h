// SPDX-License-Identifier: Apache-2.0
// One job of the printer application: the job's settings, made of the
// model's settings and the job's IPP attributes as typed choices, and the
// print job core writing to the printer's device. Pages come in lines (PAPPL's raster path)
// or as whole page images (the PDF and PostScript renderer).
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "devicewatch.h"
#include "joblog.h"
#include "modelcaps.h"
#include "printjob/output.h"
#include "printjob/pjpinfo.h"
#include "printjob/printjob.h"
#include "settings/jobchoices.h"

// The job's device, in whole runs of bytes. A network printer's waits are
// bounded (devicewatch.h): a write cut short fails with ETIMEDOUT.
class PapplDeviceOutput : public qx::printjob::OutputDevice {
 public:
  // `stall`: how long a write waits while the printer takes no byte.
  PapplDeviceOutput(pappl_job_t* job, pappl_device_t* device, std::chrono::seconds stall);
  bool WriteAll(const char* data, std::size_t size) override;
  // Sends what PAPPL keeps in its own buffer, as bounded as the writes.
  void Flush();
  // The job's state message for a write that failed with `error`.
  std::string FailureMessage(int error) const;

 private:
  pappl_device_t* device_;
  DeviceWatch watch_;
};

// The job's choices, typed, from its options and attributes; fails with the
// reason when it asks for a paper the model does not offer.
qx::base::Result<qx::settings::JobChoiceList> JobChoicesOf(pappl_job_t* job, const pappl_pr_options_t& options,
                                                           const ModelCaps& caps);

// The job record for those choices over the model's settings, on the paper
// geometry the model's capabilities hold; fails with the reason.
qx::base::Result<qx::printjob::PjpInfo> JobRecordOf(const ModelCaps& caps,
                                                    const qx::settings::JobChoiceList& choices);

class AppJob {
 public:
  AppJob(pappl_job_t* job, const qx::printjob::PjpInfo& record, pappl_device_t* device, std::size_t logBytes);
  AppJob(const AppJob&) = delete;
  AppJob& operator=(const AppJob&) = delete;

  // The job as the printer's model and the job's options make it, writing
  // at most `logBytes` into the log; null after the job's message has been
  // set.
  static std::unique_ptr<AppJob> Start(pappl_job_t* job, const pappl_pr_options_t& options,
                                       pappl_device_t* device, const ModelCaps& caps, std::size_t logBytes);

  const qx::printjob::PjpInfo& record() const { return record_; }
  // The raster the paper gives, in pixels and lines.
  std::uint64_t width() const;
  std::uint64_t height() const;

  // A new page, to be filled in lines, white where no line reaches. False
  // when the job cannot go on.
  bool BeginPage();
  // Line `y` of the page, `pixels` pixels of 1 (gray) or 3 (RGB) bytes,
  // placed from the left edge; what lies beyond the raster is cut.
  void PutLine(std::uint64_t y, const unsigned char* line, std::uint64_t pixels, int bytesPerPixel);
  // Sends the page. False when the job cannot go on.
  bool EndPage();
  // Whether anything was sent to the printer.
  bool Begun() const { return job_.Begun(); }

  // The print job, for the page pump of whole page images.
  qx::printjob::PrintJob& printJob() { return job_; }
  // The job's messages: its log, and its state message for an error.
  qx::base::MessageSink& messages() { return messages_; }

  // After the last page, or once the job is cancelled or has failed: ends
  // the job on the printer (its trailer, or the cancel sequence when PAPPL
  // cancelled it or the server is shutting down) and reports the outcome on
  // the job. True when printed (or cleanly cancelled).
  bool Finish();

 private:
  // Ends a job that must stop (jobstop.h) with the cancel sequence.
  bool Stop();

  pappl_job_t* pappl_;
  qx::printjob::PjpInfo record_;
  PapplDeviceOutput device_;
  qx::printjob::Output out_;
  JobLogSink messages_;
  qx::printjob::PrintJob job_;
};
