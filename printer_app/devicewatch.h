// SPDX-License-Identifier: Apache-2.0
// The patience of a job's writes to a network printer. PAPPL's device
// writes have no deadline (devicesocket.h), so a thread of the job's own
// watches them and cuts the printer's connection when
//   - the job was cancelled and its writes (the cancel sequence) still wait
//     kCancelPatience after that, as rastertoquorvex does: the job ends
//     cancelled and the queue goes on;
//   - a write waits while the printer takes no byte at all for the stall
//     limit (the server's device-stall-seconds): the job fails, saying so.
// A printer that takes its bytes slowly is never cut. Devices that are no
// network socket (file://, usb://) are not watched.
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "devicesocket.h"

class DeviceWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kCancelPatience{5};
  // How often a waiting write is looked at.
  static constexpr std::chrono::milliseconds kTick{250};

  enum class Cut { kNone, kStalled, kCancelled };

  // Watches nothing when `socket` is invalid.
  DeviceWatch(pappl_job_t* job, DeviceSocket socket, std::chrono::seconds stall);
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  // Around every write to the device. False once the connection was cut:
  // the write is not to be made.
  bool WriteBegins();
  void WriteEnds();

  // Why the connection was cut, if it was.
  Cut cut() const;
  std::chrono::seconds stall() const { return stall_; }

 private:
  void Run(std::stop_token stop);
  void Check(Clock::time_point now);
  void CutConnection(Cut why);

  pappl_job_t* job_;
  DeviceSocket socket_;
  std::chrono::seconds stall_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  bool writing_ = false;
  Cut cut_ = Cut::kNone;
  Clock::time_point progress_{};           // when the waiting write began, or the printer last took bytes
  std::optional<std::uint64_t> taken_;     // the bytes it had taken then
  std::optional<Clock::time_point> cancelDeadline_;
  std::jthread thread_;  // last: stopped before the rest goes
};
