// SPDX-License-Identifier: Apache-2.0
// The whole filter on an arbitrary input stream, with settings chosen by the
// first two bytes and tiny page sizes so that every input runs fast. Whatever
// the input, the filter ends with 0, 1 (no page, a lost copy) or 15 (a damaged
// document), and whatever it writes is a well-formed job whose every page has
// the paper's raster size.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "filter/rastertoquorvex.h"
#include "fuzzutil.h"
#include "jobref.h"
#include "settings/paramtable.h"

using namespace qx::base;
using namespace qx::settings;
using namespace qx::printjob;

namespace {

constexpr char kModel[] = "fuzzfilter";

struct Paper {
  const char* keyword;
  std::uint32_t width;
  std::uint32_t height;
};
// Sizes that cross the encoder's 128-pixel run limit and the 256-line record
// limit, and a single pixel.
constexpr std::array<Paper, 4> kPapers{{
    {"A4", 7, 5}, {"Letter", 1, 1}, {"A5", 130, 2}, {"QxA4_B", 3, 300}}};
constexpr std::array<const char*, 4> kColorModes{"Auto", "FullColor", "Mono", "Auto"};
constexpr std::array<const char*, 4> kDuplexModes{"None", "DuplexTumble", "DuplexNoTumble",
                                                  "None"};
constexpr std::array<const char*, 2> kSwitch{"OFF", "ON"};

std::string PaperInfo() {
  std::string text = "QVFUZZ paperinf 300dpi RGB24\n";
  for (const Paper& paper : kPapers) {
    text += std::string(paper.keyword) + ": " + std::to_string(paper.width) + " " +
            std::to_string(paper.height) + "\n";
  }
  return text;
}

struct Files {
  MemFile rc{"rc"};
  MemFile paperInfo{"paperinf"};
  MemFile input{"input"};
  MemFile output{"output"};
  std::string baseRc;
  Files() {
    InstallModel(kModel);
    paperInfo.Fill(PaperInfo());
    baseRc = BundledFile("qxqv7400rc");
    baseRc.replace(1, 6, kModel);
    // The job goes to standard output: keep it.
    if (::dup2(output.fd(), STDOUT_FILENO) < 0) __builtin_trap();
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Files& files = TheFiles();
  const unsigned options = data[0];
  const Paper& paper = kPapers[options >> 6];
  const int copies = data[1] % 3 + 1;
  files.rc.Fill(files.baseRc + "PageSize=" + paper.keyword + "\nCopies=" +
                std::to_string(copies) + "\nCollate=" + kSwitch[(options >> 2) & 1] +
                "\nQXMonoColor=" + kColorModes[options & 3] + "\nQXDuplex=" +
                kDuplexModes[(options >> 3) & 3] + "\nQXSkipBlank=" +
                kSwitch[(options >> 5) & 1] + "\n");
  files.input.Fill(data + 2, size - 2);
  files.output.Fill(std::string_view());
  if (::lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) __builtin_trap();

  std::string args[] = {"rastertoquorvex", "-rc",  files.rc.path(), "-pi",
                        files.paperInfo.path(), files.input.path()};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(),
                  args[3].data(), args[4].data(), args[5].data()};
  const int status = FilterMain(6, argv);

  const std::string job = files.output.Contents();
  if (status != 0 && status != 1 && status != 15) __builtin_trap();
  if (job.empty()) {
    if (status == 0) __builtin_trap();
    return 0;
  }
  qxref::DecodedJob decoded = qxref::DecodeJob(job);
  if (!decoded.error.empty()) __builtin_trap();
  for (const qxref::Page& page : decoded.pages) {
    if (page.Width() != paper.width || page.Height() != paper.height) __builtin_trap();
  }
  return 0;
}
