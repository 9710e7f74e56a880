// SPDX-License-Identifier: Apache-2.0
// The print filter's page channel input (-shared-pages), from outside: pages
// handed over in memory files on a socket of records must print exactly as
// the same pages in the PPM stream do, with the same checks for sizes, short
// and damaged pages, and each page acknowledged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/uniquefd.h"
#include "filter_fixture.h"
#include "jobref.h"
#include "pages/pagechannel.h"

using namespace qx::base;
using namespace qx::pages;

namespace {

namespace fs = std::filesystem;
using filtertest::FilterSetup;
using filtertest::Input;
using filtertest::SameBytes;
using qxref::Image;
using qxtest::ReadFile;
using qxtest::RunResult;

// The page size is also written out as "8 4" in the headers and streams spelled out in the tests
// below, so a change here needs those changed too. A page holds 8 * 4 * 3 = 96 bytes of pixels.
constexpr int kWidth = 8, kHeight = 4;

// One record of the channel: its bytes and the memory attached to it.
struct PageRecord {
  std::string header;
  std::optional<std::string> pixels;  // none: no memory attached
  bool sealed = true;                 // against shrinking, as the renderer's
  // Counts only while `pipe` is false and `pixels` is set; each descriptor is then a memory file
  // of its own with a full copy of the pixels.
  int memoryFiles = 1;                // how many descriptors carry the pixels
  // Goes before `sealed` and `memoryFiles`, which then have no effect. `pixels` must be set, as
  // Send() reads it unchecked.
  bool pipe = false;                  // a pipe holding the pixels instead
};

// Splits the PPM text of a page by rebuilding its header, which must match the one from Ppm() byte
// for byte. For 8 by 4 the header "P6\n8 4\n255\n" takes 11 bytes and the pixels start at offset
// 11. The other fields keep their defaults: one sealed memory file.
PageRecord RecordOf(const Image& page) {
  const std::string ppm = qxref::Ppm(page);
  const std::string header = "P6\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n255\n";
  return {header, ppm.substr(header.size())};
}

// Writing leaves the file offset behind the last byte, so the pixels have to be mapped or read
// from an explicit offset. MFD_ALLOW_SEALING is needed even for one sealed file, since without it
// the kernel refuses to add seals.
UniqueFd MemoryWith(const std::string& bytes, bool sealed) {
  UniqueFd memory(::memfd_create("test-page", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  EXPECT_TRUE(memory.valid());
  EXPECT_EQ(::write(memory.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Sealed only after the write: F_SEAL_GROW on the still empty file would make the write fail.
  if (sealed) ::fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
  return memory;
}

// `memories` owns the descriptors and `fds` only borrows their numbers, so `memories` has to live
// until SendRecord() has returned. A failed ASSERT leaves this function only; the caller goes on
// with its next record.
void Send(int channel, const PageRecord& record) {
  std::vector<UniqueFd> memories;
  std::vector<int> fds;
  if (record.pipe) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    memories.emplace_back(ends[0]);
    UniqueFd writeEnd(ends[1]);
    // Nobody reads the pipe yet, so the pixels must fit into its buffer or this write blocks for
    // ever; 96 bytes do. The write end closes with this block, so a reader would find the end of
    // the data after the pixels.
    ASSERT_EQ(::write(writeEnd.get(), record.pixels->data(), record.pixels->size()),
              static_cast<ssize_t>(record.pixels->size()));
    fds.push_back(memories.back().get());
  } else if (record.pixels) {
    for (int i = 0; i < record.memoryFiles; ++i) {
      memories.push_back(MemoryWith(*record.pixels, record.sealed));
      fds.push_back(memories.back().get());
    }
  }
  // A record without pixels gets here with `fds` empty and sends its header alone.
  ASSERT_TRUE(SendRecord(channel, record.header, fds));
}

struct ChannelRun {
  RunResult result;
  int acknowledged = 0;  // bytes the filter sent back
};

// The filter on a page channel that carries `records`, then ends.
ChannelRun RunOnChannel(const FilterSetup& setup, const std::vector<PageRecord>& records) {
  int channel[2];
  // SOCK_SEQPACKET keeps the bounds of each record, so one header can't run into the next.
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel), 0);
  UniqueFd ours(channel[0]), theirs(channel[1]);
  // Output goes to files, not pipes: this process reads nothing until the filter has ended, and a
  // full pipe would then stop both.
  const fs::path out = setup.scratch() / "out", err = setup.scratch() / "err";
  UniqueFd outFd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  UniqueFd errFd(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  std::vector<std::string> argv = setup.Args();
  argv.push_back("-shared-pages");
  pid_t pid = ::fork();
  if (pid == 0) {
    qxtest::SetUpChild(theirs.get(), outFd.get(), errFd.get(), setup.Environment());
    qxtest::ExecChild(argv);
  }
  theirs.reset();
  // All records are queued without waiting for an acknowledgement, which suits the few short
  // records of these tests. Shutting down only the sending side tells the filter that no page
  // follows, yet leaves the way back open for what it acknowledges.
  for (const PageRecord& record : records) Send(ours.get(), record);
  ::shutdown(ours.get(), SHUT_WR);
  ChannelRun run;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The filter has ended by now, so whatever it sent is already queued and MSG_DONTWAIT loses
  // nothing. The loop stops when the queue is empty or the other end is closed.
  char byte;
  while (::recv(ours.get(), &byte, 1, MSG_DONTWAIT) == 1) ++run.acknowledged;
  // Death by a signal is told as a shell does: SIGSEGV, number 11, gives 139.
  run.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.result.out = ReadFile(out);
  run.result.err = ReadFile(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

TEST(FilterSharedPages, PagesPrintAsTheSamePagesInTheStream) {
  const Image first = qxref::Gradient(kWidth, kHeight), second = qxref::Noise(kWidth, kHeight, 3);
  const Image small = qxref::Noise(5, 3, 9);
  PageRecord unsealed = RecordOf(second);
  unsealed.sealed = false;
  PageRecord cutShort = RecordOf(second);
  // Half of 96 bytes leaves 48; the stream of this case drops the same kWidth * kHeight * 3 / 2 =
  // 48 bytes from its end.
  cutShort.pixels->resize(cutShort.pixels->size() / 2);
  PageRecord noMemory = RecordOf(second);
  noMemory.pixels.reset();
  PageRecord inPipe = RecordOf(second);
  inPipe.pipe = true;
  PageRecord deep = RecordOf(second);
  // Only the header changes; the 96 bytes of pixels stay as they are, and the stream of the case
  // carries the same bytes after the same header.
  deep.header = "P6\n8 4\n65535\n";
  PageRecord otherMagic = RecordOf(second);
  otherMagic.header = "P7\n8 4\n255\n";
  const std::string firstPpm = qxref::Ppm(first), secondPpm = qxref::Ppm(second);
  struct Case {
    const char* name;
    std::vector<PageRecord> records;
    std::string stream;  // the same pages as a PPM stream
    int acknowledged;
  } cases[] = {
      {"two pages, printed where they lie", {RecordOf(first), RecordOf(second)}, firstPpm + secondPpm, 2},
      {"memory that may shrink: copied", {RecordOf(first), unsealed}, firstPpm + secondPpm, 2},
      {"an image of another size: placed at the top left", {RecordOf(first), RecordOf(small)},
       firstPpm + qxref::Ppm(small), 2},
      {"memory shorter than the image: cut short", {RecordOf(first), cutShort},
       firstPpm + secondPpm.substr(0, secondPpm.size() - kWidth * kHeight * 3 / 2), 2},
      {"a page without memory: no pixel data", {RecordOf(first), noMemory}, firstPpm + "P6\n8 4\n255\n", 2},
      {"pixels in a pipe, not in memory: no pixel data", {RecordOf(first), inPipe}, firstPpm + "P6\n8 4\n255\n",
       2},
      // A damaged header ends the job before its page is taken.
      {"16-bit samples", {RecordOf(first), deep}, firstPpm + "P6\n8 4\n65535\n" + *deep.pixels, 1},
      {"not a PPM page header", {RecordOf(first), otherMagic}, firstPpm + "P7\n8 4\n255\n" + *otherMagic.pixels,
       1},
      {"no page at all", {}, "", 0},
  };
  // The filter reading the stream is the yardstick: status, output and messages must agree between
  // the two runs, whatever they are. Only the acknowledgements have an expected number of their
  // own, since a stream has none.
  for (const Case& c : cases) {
    FilterSetup setup;
    RunResult fromStream = setup.Run(c.stream);
    ChannelRun fromChannel = RunOnChannel(setup, c.records);
    EXPECT_EQ(fromChannel.result.status, fromStream.status) << c.name << "\n" << fromChannel.result.err;
    EXPECT_TRUE(SameBytes(fromChannel.result.out, fromStream.out)) << c.name;
    EXPECT_EQ(fromChannel.result.err, fromStream.err) << c.name;
    EXPECT_EQ(fromChannel.acknowledged, c.acknowledged) << c.name;
    EXPECT_TRUE(fs::is_empty(setup.tmpdir())) << c.name;
  }
}

// What only a record can be wrong in: the page's header is then damaged.
TEST(FilterSharedPages, RecordThatIsNotExactlyOnePageIsADamagedHeader) {
  const Image page = qxref::Gradient(kWidth, kHeight);
  PageRecord trailing = RecordOf(page);
  trailing.header += "more";
  PageRecord twoMemories = RecordOf(page);
  twoMemories.memoryFiles = 2;
  PageRecord overLong = RecordOf(page);
  // PPM allows comment lines in a header, so this one is well formed and only its length is wrong:
  // 3 + 303 + 4 + 4 = 314 bytes.
  overLong.header = "P6\n# " + std::string(300, 'c') + "\n8 4\n255\n";
  struct Case {
    const char* name;
    PageRecord second;
  } cases[] = {
      {"bytes after the header", trailing},
      {"two memory files", twoMemories},
      {"a record longer than any header", overLong},
  };
  for (const Case& c : cases) {
    FilterSetup setup;
    ChannelRun run = RunOnChannel(setup, {RecordOf(page), c.second});
    // 15 is the filter's own exit status; an end by SIGTERM would show as 143.
    EXPECT_EQ(run.result.status, 15) << c.name << "\n" << run.result.err;
    EXPECT_NE(run.result.err.find("ERROR: The document is damaged: page 2 has a damaged header\n"), std::string::npos)
        << c.name << "\n" << run.result.err;
    // The first page, then the trailer.
    EXPECT_TRUE(SameBytes(run.result.out, qxref::ExpectedJob(filtertest::JobOf(kWidth, kHeight), {page})))
        << c.name;
  }
}

}  // namespace
