// SPDX-License-Identifier: Apache-2.0
// The thread that bounds a job's waits on its printer.
#include "devicewatch.h"

#include "jobstop.h"

DeviceWatch::DeviceWatch(pappl_job_t* job, DeviceSocket socket, std::chrono::seconds stall)
    : job_(job), socket_(socket), stall_(stall) {
  if (socket_.valid()) thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

bool DeviceWatch::WriteBegins() {
  std::lock_guard lock(mutex_);
  if (cut_ != Cut::kNone) return false;
  if (!thread_.joinable()) return true;
  writing_ = true;
  progress_ = Clock::now();
  taken_ = socket_.BytesTaken();
  wake_.notify_one();
  return true;
}

void DeviceWatch::WriteEnds() {
  std::lock_guard lock(mutex_);
  writing_ = false;
}

DeviceWatch::Cut DeviceWatch::cut() const {
  std::lock_guard lock(mutex_);
  return cut_;
}

void DeviceWatch::Run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested() && cut_ == Cut::kNone) {
    // Idle while no write waits; then a look every tick.
    if (!wake_.wait(lock, stop, [this] { return writing_; })) break;
    wake_.wait_for(lock, stop, kTick, [] { return false; });
    // The write that began the wait may have ended, and the job's thread
    // gone on to close the device: only a write still waiting, under the
    // lock, holds the descriptor open.
    if (writing_) Check(Clock::now());
  }
}

void DeviceWatch::Check(Clock::time_point now) {
  if (!cancelDeadline_ && JobMustStop(job_)) cancelDeadline_ = now + kCancelPatience;
  if (std::optional<std::uint64_t> taken = socket_.BytesTaken(); taken && taken != taken_) {
    taken_ = taken;
    progress_ = now;
  }
  if (cancelDeadline_ && now >= *cancelDeadline_) {
    CutConnection(Cut::kCancelled);
  } else if (now - progress_ >= stall_) {
    CutConnection(Cut::kStalled);
  }
}

void DeviceWatch::CutConnection(Cut why) {
  cut_ = why;
  const bool done = socket_.Shutdown();
  if (why == Cut::kCancelled) {
    papplLogJob(job_, PAPPL_LOGLEVEL_WARN,
                "The printer took no data for %d s after the job was cancelled: its connection is closed%s.",
                static_cast<int>(kCancelPatience.count()), done ? "" : " (it was already gone)");
  } else {
    papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "The printer took no data for %d s: its connection is closed%s.",
                static_cast<int>(stall_.count()), done ? "" : " (it was already gone)");
  }
}
