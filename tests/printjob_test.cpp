// SPDX-License-Identifier: Apache-2.0
// The print job as a library: two jobs of different settings running at the
// same time in two threads of one process give, byte for byte, what two runs
// of the filter program give, the job's bytes and its messages, each job's in
// its own sink. Built with ThreadSanitizer by the tsan preset.
#include "printjob/printjob.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filter/rastertoquorvex.h"
#include "filter_fixture.h"
#include "jobref.h"

using namespace qx::base;
using namespace qx::settings;
using namespace qx::printjob;

namespace {

using filtertest::FilterSetup;
using filtertest::SameBytes;
using qxref::Image;

// Keeps what a job writes.
class MemoryDevice : public OutputDevice {
 public:
  bool WriteAll(const char* data, std::size_t size) override {
    bytes_.append(data, size);
    return true;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Keeps a job's lines as standard error would show them.
class MemorySink : public MessageSink {
 public:
  void Put(Level level, std::string_view text, Label label) override { lines_ += StderrLine(level, text, label); }
  const std::string& lines() const { return lines_; }

 private:
  std::string lines_;
};

struct JobCase {
  const char* behaviour;
  std::string settings;
  JobNames names;
  std::vector<Image> pages;
};

struct JobRun {
  std::string out;  // the job's bytes, or what went wrong
  std::string err;  // its messages
};

// One job through the library, as the filter's entry runs it: settings and
// paper files into the record, then every page.
JobRun RunInProcess(const FilterSetup& setup, const JobCase& c) {
  RcInfo settings = InitialSettings();
  PjpInfo record{};
  FilterArgs args{nullptr, setup.paperInf().c_str(), nullptr};
  const std::string rcFile = setup.model().RcFile().string();
  args.pszRcFile = rcFile.c_str();
  if (PrepareLPRngPrint(args, &settings, &record) != 0) return {"(no record)", ""};
  MemoryDevice device;
  Output out(device);
  MemorySink messages;
  PrintJob job(record, c.names, out, [] { return false; }, messages);
  for (const Image& image : c.pages) {
    if (!job.BeginPage()) return {"(page refused)", messages.lines()};
    std::span<unsigned char> page = job.Page();
    if (page.size() != image.rgb.size()) return {"(page of another size)", messages.lines()};
    std::copy(image.rgb.begin(), image.rgb.end(), page.begin());
    if (!job.SendPage(true)) return {"(page not sent)", messages.lines()};
  }
  if (job.End() != 0) return {"(job failed)", messages.lines()};
  return {device.bytes(), messages.lines()};
}

TEST(PrintJobLibrary, TwoJobsInTwoThreadsGiveWhatTwoRunsOfTheFilterGive) {
  const std::vector<JobCase> cases = {
      {"colour, three uncollated copies of every page, under a name",
       "Copies=3\nCollate=OFF\nPageSize=Letter\n", {"alice", "report"},
       {qxref::Gradient(60, 40), qxref::Noise(60, 40, 3), qxref::Strokes(60, 40)}},
      {"gray, long-edge duplex, blank pages skipped",
       "QXMonoColor=Mono\nQXDuplex=DuplexNoTumble\nQXSkipBlank=ON\n", {"", ""},
       {qxref::Strokes(60, 40), qxref::White(60, 40), qxref::Gradient(60, 40),
        qxref::Noise(60, 40, 9), qxref::Strokes(60, 40)}},
  };
  std::vector<std::unique_ptr<FilterSetup>> setups;
  std::vector<JobRun> expected;
  for (const JobCase& c : cases) {
    setups.push_back(std::make_unique<FilterSetup>(c.settings, "A4: 60 40\nLetter: 60 40\n"));
    filtertest::Env names{{"OWNER", c.names.owner}, {"TITLE", c.names.title}};
    auto run = setups.back()->Run(filtertest::Input(c.pages), names);
    ASSERT_EQ(run.status, 0) << c.behaviour << ": " << run.err;
    expected.push_back({run.out, run.err});
  }

  // Many rounds, so that the two jobs' pages interleave in every way.
  for (int round = 0; round < 20; ++round) {
    std::vector<JobRun> got(cases.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      threads.emplace_back([&, i] { got[i] = RunInProcess(*setups[i], cases[i]); });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      ASSERT_TRUE(SameBytes(got[i].out, expected[i].out)) << cases[i].behaviour << ", round " << round;
      ASSERT_EQ(got[i].err, expected[i].err) << cases[i].behaviour << ", round " << round;
    }
  }
}

}  // namespace
