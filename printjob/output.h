// SPDX-License-Identifier: Apache-2.0
// Where a job's bytes go: one large buffer in front of a device (standard
// output, a file, a printer connection), so that records cost no system call
// each. A failed write is remembered, so that the job can be ended and
// reported instead of silently cut short.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace qx::printjob {

// Takes whole runs of bytes.
class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  // Writes all of `data`; false on failure, with errno telling why.
  virtual bool WriteAll(const char* data, std::size_t size) = 0;
};

// A file descriptor, standard output for the filter. A descriptor that the
// caller made non-blocking is waited for, as long as it takes. Once
// `cancelled` says yes while a write waits (the reader stopped reading),
// the writes that are left have `patience` in all, so that a cancel never
// waits for a printer that is gone.
class FdOutputDevice : public OutputDevice {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FdOutputDevice(int fd, std::function<bool()> cancelled = [] { return false; },
                          Clock::duration patience = std::chrono::seconds(5))
      : fd_(fd), cancelled_(std::move(cancelled)), patience_(patience) {}
  ~FdOutputDevice() override;
  FdOutputDevice(const FdOutputDevice&) = delete;
  FdOutputDevice& operator=(const FdOutputDevice&) = delete;

  // False with ETIMEDOUT when the patience ran out.
  bool WriteAll(const char* data, std::size_t size) override;

  // From now on the writes end within the patience (unless they already
  // do): the last bytes of a cancelled job. The descriptor's own mode is
  // restored when the device ends.
  void FinishInTime();

 private:
  void NoteCancel();
  bool WaitUntilWritable();

  int fd_;
  std::function<bool()> cancelled_;
  Clock::duration patience_;
  bool bounded_ = false;
  Clock::time_point deadline_{};
  int savedFlags_ = -1;  // the descriptor's flags before FinishInTime
};

// Receives a copy of every run of bytes an Output is given.
class WriteTap {
 public:
  virtual ~WriteTap() = default;
  virtual void Copy(const char* data, std::size_t size) = 0;
};

class Output {
 public:
  explicit Output(OutputDevice& device) : device_(device) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Appends `size` bytes. True when written (or buffered), false once the
  // output has failed. Nothing to write is true.
  bool Write(const char* data, std::size_t size);
  bool Write(const unsigned char* data, std::size_t size) {
    return Write(reinterpret_cast<const char*>(data), size);
  }

  // Writes out the buffer. False when the output has failed.
  bool Flush();

  // True once any write has failed.
  bool Failed() const { return failed_; }
  // The reason of the first failure (an errno value; ENOMEM when the buffer
  // could not be had), 0 if none.
  int Errno() const { return failure_; }
  // Forgets a failure so that a last attempt (the trailer) can be made.
  void Retry() { failed_ = false; }
  // Forgets a failure and its reason: a new start (a cancel sequence).
  void Reset() {
    failed_ = false;
    failure_ = 0;
  }

  // Every run of bytes written from now on is also given to `tap`; null
  // stops that.
  void Tap(WriteTap* tap) { tap_ = tap; }

 private:
  bool WriteThrough(const char* data, std::size_t size);
  void Fail(int reason);

  static constexpr std::size_t kBufferSize = 256 * 1024;

  OutputDevice& device_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
  int failure_ = 0;
  WriteTap* tap_ = nullptr;
};

}  // namespace qx::printjob
