// Where a job's bytes go: one large buffer in front of a device (standard
// output, a file, a printer connection), so that records cost no system call
// each. A failed write is remembered, so that the job can be ended and
// reported instead of silently cut short.
#pragma once

#include <cstddef>
#include <memory>

// Takes whole runs of bytes.
class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  // Writes all of `data`; false on failure, with errno telling why.
  virtual bool WriteAll(const char* data, std::size_t size) = 0;
};

// A file descriptor, standard output for the filter.
class FdOutputDevice : public OutputDevice {
 public:
  explicit FdOutputDevice(int fd) : fd_(fd) {}
  bool WriteAll(const char* data, std::size_t size) override;

 private:
  int fd_;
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
  // The reason of the first failure (an errno value), 0 if none.
  int Errno() const { return failure_; }
  // Forgets a failure so that a last attempt (the trailer) can be made.
  void Retry() { failed_ = false; }

 private:
  bool WriteThrough(const char* data, std::size_t size);

  static constexpr std::size_t kBufferSize = 256 * 1024;

  OutputDevice& device_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
  int failure_ = 0;
};
