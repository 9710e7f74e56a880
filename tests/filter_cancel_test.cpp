// Cancelling a job with SIGTERM, from outside: the filter is fed through a
// pipe held open, watched until it waits for input or sends lines, and then
// signalled. A cancelled job ends with what was completed (whole records),
// 5768 zero bytes and the trailer, with status 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "filter_fixture.h"
#include "jobref.h"

namespace {

using filtertest::Child;
using filtertest::FilesIn;
using filtertest::FilterSetup;
using filtertest::JobOf;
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
  std::string expected;
  for (const std::string& piece : pieces) {
    if (expected.size() >= sent.size()) break;
    expected += piece;
  }
  EXPECT_GT(sent.size(), begun);
  EXPECT_TRUE(SameBytes(sent, expected));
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
           FilesIn(setup.tmpdir()).size() == 1;
  }));
  child.Signal(SIGTERM);
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ(child.status(), 0);
  EXPECT_TRUE(SameBytes(child.out(), done + CancelTail(job)));
  EXPECT_TRUE(FilesIn(setup.tmpdir()).empty());
}

}  // namespace
