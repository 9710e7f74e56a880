// SPDX-License-Identifier: Apache-2.0
// Cancelling a job with SIGTERM, from outside: the filter is fed through a
// pipe held open, watched until it waits for input or sends lines, and then
// signalled. A cancelled job ends with what was completed (whole records),
// 5768 zero bytes and the trailer, with status 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filter_fixture.h"
#include "jobref.h"

namespace {

using filtertest::Child;
using filtertest::FilesIn;
using filtertest::FilterSetup;
using filtertest::Input;
using filtertest::JobOf;
using filtertest::WholePieces;
using filtertest::SameBytes;
using qxref::Image;
using qxref::Job;

std::string CancelTail(const Job& job) { return std::string(qxref::kCancelZeros, '\0') + qxref::JobTrailer(job); }

// The expected job without its trailer.
std::string Sent(const Job& job, const std::vector<Image>& sheets) {
  std::string all = qxref::ExpectedJob(job, sheets);
  return all.substr(0, all.size() - qxref::JobTrailer(job).size());
}

TEST(FilterCancel, TermBeforeTheFirstSheetKillsTheFilterWithoutOutput) {
  FilterSetup setup;
  Child child(setup.Args(), {setup.Environment()});
  // Waiting for the first page header: nothing has begun.
  ASSERT_TRUE(child.WaitUntil([&] { return child.Sleeping(); }));
  child.Signal(SIGTERM);
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ(child.status(), 128 + SIGTERM);
  EXPECT_EQ(child.out(), "");
}

TEST(FilterCancel, TermWhileWaitingForTheNextPageEndsTheJobAtOnce) {
  FilterSetup setup("", "A4: 8 4\n");
  const Job job = JobOf(8, 4);
  const Image a = qxref::Strokes(8, 4);
  const std::string done = Sent(job, {a});
  Child child(setup.Args(), {setup.Environment()});
  ASSERT_TRUE(child.Feed(qxref::Ppm(a)));
  ASSERT_TRUE(child.WaitUntil([&] { return child.out().size() >= done.size() && child.Sleeping(); }));
  child.Signal(SIGTERM);
  // The input stays open: the cancel must not wait for it.
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ(child.status(), 0);
  EXPECT_EQ(child.err(), "");
  EXPECT_TRUE(SameBytes(child.out(), done + CancelTail(job)));
}

TEST(FilterCancel, TermWhileAPageIsReadDropsThatPage) {
  FilterSetup setup("", "A4: 8 4\n");
  const Job job = JobOf(8, 4);
  const Image a = qxref::Gradient(8, 4), b = qxref::Noise(8, 4, 2);
  const std::string done = Sent(job, {a});
  const std::string second = qxref::Ppm(b);
  Child child(setup.Args(), {setup.Environment()});
  ASSERT_TRUE(child.Feed(qxref::Ppm(a) + second.substr(0, second.size() - 50)));
  ASSERT_TRUE(child.WaitUntil([&] {
    return child.out().size() >= done.size() && child.UnreadInput() == 0 && child.Sleeping();
  }));
  child.Signal(SIGTERM);
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ(child.status(), 0);
  EXPECT_EQ(child.err(), "");
  EXPECT_TRUE(SameBytes(child.out(), done + CancelTail(job)));
}

TEST(FilterCancel, TermWhileLinesAreSentKeepsOnlyWholeRecords) {
  FilterSetup setup("", "A4: 1000 1000\n");
  const Job job = JobOf(1000, 1000);
  const Image page = qxref::Noise(1000, 1000, 8);  // some 3 MB of lines, written in many flushes
  std::vector<std::string> pieces = qxref::JobPieces(job, {page});
  pieces.pop_back();  // the trailer
  Child child(setup.Args(), {setup.Environment()});
  ASSERT_TRUE(child.Feed(qxref::Ppm(page)));
  const std::size_t begun = pieces[0].size() + pieces[1].size();  // job and page header
  ASSERT_TRUE(child.WaitUntil([&] { return child.out().size() > begun; }));
  child.Signal(SIGTERM);
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ(child.status(), 0);

  const std::string tail = CancelTail(job);
  const std::string& out = child.out();
  ASSERT_GE(out.size(), tail.size());
  EXPECT_TRUE(SameBytes(out.substr(out.size() - tail.size()), tail));
  // Before the tail: the job header, the page header and some whole records.
  const std::string sent = out.substr(0, out.size() - tail.size());
  EXPECT_GT(sent.size(), begun);
  EXPECT_TRUE(filtertest::WholePieces(sent, pieces).has_value());
}

TEST(FilterCancel, CancelDuringUncollatedCopiesLeavesNoTemporaryFile) {
  FilterSetup setup("Copies=3\n", "A4: 8 4\n");
  const Job job = JobOf(8, 4);
  const Image a = qxref::Strokes(8, 4), b = qxref::Noise(8, 4, 6);
  const std::string done = Sent(job, {a, a, a});
  const std::string second = qxref::Ppm(b);
  Child child(setup.Args(), {setup.Environment()});
  ASSERT_TRUE(child.Feed(qxref::Ppm(a) + second.substr(0, second.size() - 50)));
  // The second page's file is made and its first copy is being read.
  ASSERT_TRUE(child.WaitUntil([&] {
    return child.out().size() >= done.size() && child.UnreadInput() == 0 && child.Sleeping() &&
           child.OpenFilesIn(setup.tmpdir()).size() == 1;
  }));
  child.Signal(SIGTERM);
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ(child.status(), 0);
  EXPECT_TRUE(SameBytes(child.out(), done + CancelTail(job)));
  EXPECT_TRUE(FilesIn(setup.tmpdir()).empty());
}

// SIGTERM at random moments of a job of three pages in three uncollated
// copies, fed through a pipe: the signal lands before the first sheet, while
// a page is read, while lines are sent, between sheets, or after the input
// has ended. Each run ends in one of three ways only: killed before anything
// was sent; whole pieces of the job, 5768 zero bytes and the trailer, status
// 0; or the whole job. No page file is ever left behind.
TEST(FilterCancel, TermAtRandomMomentsLeavesWholePiecesAndNoPageFile) {
  constexpr int kTrials = 200;
  FilterSetup setup("Copies=3\nCollate=OFF\n", "A4: 240 160\n");
  const Job job = JobOf(240, 160);
  const Image a = qxref::Strokes(240, 160), b = qxref::Noise(240, 160, 3),
              c = qxref::Gradient(240, 160);
  const std::string input = Input({a, b, c});
  const std::vector<std::string> pieces = qxref::JobPieces(job, {a, a, a, b, b, b, c, c, c});
  std::string whole;
  for (const std::string& piece : pieces) whole += piece;
  const std::vector<std::string> sentPieces(pieces.begin(), pieces.end() - 1);
  const std::string tail = CancelTail(job);

  std::mt19937 random(20261215);
  int killed = 0, cancelled = 0, complete = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::size_t cut = std::uniform_int_distribution<std::size_t>(0, input.size())(random);
    const int pauseUs = std::uniform_int_distribution<int>(0, 3000)(random);
    Child child(setup.Args(), {setup.Environment()});
    child.Feed(input.substr(0, cut));
    if (cut == input.size()) child.CloseInput();
    std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
    child.Signal(SIGTERM);
    child.Feed(input.substr(cut));  // fails quietly once the filter has gone
    child.CloseInput();
    ASSERT_TRUE(child.Finish());
    EXPECT_TRUE(FilesIn(setup.tmpdir()).empty());

    const std::string& out = child.out();
    if (child.status() == 128 + SIGTERM) {
      EXPECT_EQ(out, "");
      ++killed;
      continue;
    }
    ASSERT_EQ(child.status(), 0) << child.err();
    if (out == whole) {
      ++complete;
      continue;
    }
    ASSERT_GE(out.size(), tail.size());
    EXPECT_TRUE(SameBytes(out.substr(out.size() - tail.size()), tail));
    auto count = WholePieces(out.substr(0, out.size() - tail.size()), sentPieces);
    ASSERT_TRUE(count.has_value());
    EXPECT_GE(*count, 1u);  // at least the job header
    EXPECT_EQ(child.err(), "");
    ++cancelled;
  }
  std::printf("SIGTERM trials: %d killed before the first sheet, %d cancelled, %d complete\n",
              killed, cancelled, complete);
  EXPECT_GT(cancelled, 0);
}

}  // namespace
