// SPDX-License-Identifier: Apache-2.0
// The printer end of the filter, from outside: a standard output that the
// caller made non-blocking, a printer that stops reading, a connection that
// fails during a cancel, and memory that runs out anywhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "filter_fixture.h"
#include "jobref.h"

namespace {

using filtertest::Child;
using filtertest::FilterSetup;
using filtertest::JobOf;
using filtertest::kReady;
using filtertest::SameBytes;
using qxref::Image;
using qxref::Job;

// A pipe standing in for the printer connection; the child gets the write end.
class PrinterPipe {
 public:
  PrinterPipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~PrinterPipe() {
    CloseReader();
    CloseWriter();
  }
  int writer() const { return fds_[1]; }
  void CloseWriter() { Close(fds_[1]); }
  void CloseReader() { Close(fds_[0]); }

  // Reads until the writer has gone.
  std::string ReadToEnd() {
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0) all.append(buffer, static_cast<std::size_t>(n));
      if (n < 0 && errno != EINTR && errno != EAGAIN) break;
      if (n < 0 && errno == EAGAIN) {
        pollfd ready{fds_[0], POLLIN, 0};
        ::poll(&ready, 1, 100);
      }
    }
    return all;
  }

  // Reads what is there now, without waiting.
  std::string ReadAvailable() {
    std::string all;
    char buffer[65536];
    pollfd ready{fds_[0], POLLIN, 0};
    while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
      ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

// A page whose lines are some 3 MB, far more than a pipe holds.
constexpr int kSide = 1000;

std::string CancelTail(const Job& job) { return std::string(qxref::kCancelZeros, '\0') + qxref::JobTrailer(job); }

// Runs the filter on one large page with standard output into `printer`,
// and waits until it is stuck writing: the input read, the pipe full.
void StartStuck(Child& child, const Image& page) {
  ASSERT_TRUE(child.Feed(qxref::Ppm(page)));
  ASSERT_TRUE(child.WaitUntil([&] { return child.UnreadInput() == 0 && child.Sleeping(); }));
}

TEST(FilterOutput, NonBlockingOutputIsWaitedFor) {
  FilterSetup setup("", "A4: 1000 1000\n");
  const Image page = qxref::Noise(kSide, kSide, 3);
  PrinterPipe printer;
  ::fcntl(printer.writer(), F_SETFL, O_NONBLOCK);
  Child child(setup.Args(), {setup.Environment(), printer.writer()});
  printer.CloseWriter();
  StartStuck(child, page);  // the printer is slow: the filter waits, not fails
  child.CloseInput();
  std::string out = printer.ReadToEnd();
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ(child.status(), 0);
  EXPECT_EQ(child.err(), kReady);
  EXPECT_TRUE(SameBytes(out, qxref::ExpectedJob(JobOf(kSide, kSide), {page})));
}

// SIGTERM while the printer does not read: the filter stops sending lines.
// A printer that reads again gets whole records, the zeros and the trailer;
// one that never does costs the filter a few seconds, then an ERROR line and
// status 1 instead of a filter that waits for ever.
TEST(FilterOutput, TermWhileThePrinterDoesNotReadEndsInBoundedTime) {
  const Job job = JobOf(kSide, kSide);
  const Image page = qxref::Noise(kSide, kSide, 4);
  std::vector<std::string> pieces = qxref::JobPieces(job, {page});
  pieces.pop_back();  // the trailer
  for (bool readsAgain : {true, false}) {
    SCOPED_TRACE(readsAgain ? "the printer reads again" : "the printer never reads again");
    FilterSetup setup("", "A4: 1000 1000\n");
    PrinterPipe printer;
    Child child(setup.Args(), {setup.Environment(), printer.writer()});
    printer.CloseWriter();
    StartStuck(child, page);
    child.Signal(SIGTERM);
    if (!readsAgain) {
      ASSERT_TRUE(child.Finish());
      EXPECT_EQ(child.status(), 1);
      EXPECT_EQ(child.err(), "ERROR: Writing the job to the printer failed (Connection timed out)\n");
      continue;
    }
    std::string out = printer.ReadToEnd();
    ASSERT_TRUE(child.Finish());
    EXPECT_EQ(child.status(), 0);
    EXPECT_EQ(child.err(), "");
    const std::string tail = CancelTail(job);
    ASSERT_GE(out.size(), tail.size());
    EXPECT_TRUE(SameBytes(out.substr(out.size() - tail.size()), tail));
    const std::string sent = out.substr(0, out.size() - tail.size());
    EXPECT_LT(sent.size(), qxref::ExpectedJob(job, {page}).size() - qxref::JobTrailer(job).size());
    EXPECT_TRUE(filtertest::WholePieces(sent, pieces).has_value());
  }
}

// The printer connection closes while the filter waits for the next page;
// SIGTERM then cannot send the cancel sequence, and says so.
TEST(FilterOutput, CancelThatCannotBeSentIsAFailure) {
  FilterSetup setup("", "A4: 8 4\n");
  const Job job = JobOf(8, 4);
  const Image page = qxref::Gradient(8, 4);
  PrinterPipe printer;
  Child child(setup.Args(), {setup.Environment(), printer.writer()});
  printer.CloseWriter();
  ASSERT_TRUE(child.Feed(qxref::Ppm(page)));
  const std::string done = qxref::ExpectedJob(job, {page});
  const std::size_t sheetEnd = done.size() - qxref::JobTrailer(job).size();
  std::string got;
  ASSERT_TRUE(child.WaitUntil([&] {
    got += printer.ReadAvailable();
    return got.size() >= sheetEnd && child.Sleeping();
  }));
  EXPECT_TRUE(SameBytes(got, done.substr(0, sheetEnd)));
  printer.CloseReader();
  child.Signal(SIGTERM);
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ(child.status(), 1);
  EXPECT_EQ(child.err(), "ERROR: Writing the job to the printer failed (Broken pipe)\n");
}

// Under any address space limit the filter either prints the job or ends
// with "Insufficient memory!" (or the system's "Cannot allocate memory" for
// a file it could not open) and status 1; it is never killed by a signal and
// never ends with another status. Below some limit the loader cannot map the
// program's libraries: the filter never ran.
TEST(FilterOutput, LackOfMemoryAnywhereEndsTheJobCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer cannot run under an address space limit";
#endif
  FilterSetup setup("", "A4: 8 4\n");
  const Image page = qxref::Noise(8, 4, 2);
  const std::string input = qxref::Ppm(page);
  const std::string printed = qxref::ExpectedJob(JobOf(8, 4), {page});
  enum Outcome { kPrinted, kOutOfMemory, kNotStarted, kUnclean };
  auto run = [&](rlim_t limit) {
    Child child(setup.Args(), {setup.Environment(), -1, limit, 0});
    child.Feed(input);
    child.CloseInput();
    EXPECT_TRUE(child.Finish());  // and what it wrote, the job inspector accepts
    const std::string& err = child.err();
    if (child.status() == 0 && err == kReady && child.out() == printed) return kPrinted;
    if (child.status() == 1 && (err.find("ERROR: Insufficient memory!\n") != std::string::npos ||
                                err.find(": Cannot allocate memory\n") != std::string::npos)) {
      return kOutOfMemory;
    }
    if (child.status() == 127 && child.out().empty() &&
        err.find("error while loading shared libraries") != std::string::npos) {
      return kNotStarted;
    }
    ADD_FAILURE() << "address space limit " << limit << ": status " << child.status() << ", "
                  << child.out().size() << " bytes out, standard error:\n" << err;
    return kUnclean;
  };
  // The least limit, to 64 KiB, under which the job prints.
  rlim_t low = rlim_t{1} << 20, high = rlim_t{1} << 30;
  ASSERT_EQ(run(high), kPrinted);
  while (high - low > (rlim_t{64} << 10)) {
    rlim_t middle = low + (high - low) / 2;
    (run(middle) == kPrinted ? high : low) = middle;
  }
  int outOfMemory = 0;
  constexpr rlim_t kStep = 32 << 10;
  for (rlim_t limit = high > (rlim_t{4} << 20) ? high - (rlim_t{4} << 20) : kStep; limit <= high; limit += kStep) {
    if (run(limit) == kOutOfMemory) ++outOfMemory;
  }
  EXPECT_GT(outOfMemory, 0) << "no limit reached a buffer of the job";
}

}  // namespace
