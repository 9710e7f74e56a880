// SPDX-License-Identifier: Apache-2.0
// qxjobinfo's command line, summary and messages.
#include "qxjobinfo.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/filestream.h"
#include "bytesource.h"
#include "jobcheck.h"
#include "pageimage.h"

using namespace qx::base;
using namespace qx::printjob;

namespace {

constexpr char kUsage[] =
    "usage: qxjobinfo [--pages DIR] [JOB]\n"
    "Checks a print job made by rastertoquorvex (standard input when JOB is \"-\" or\n"
    "left out) and describes its PJL settings and pages. With --pages, writes each\n"
    "page as DIR/page-NNNN.ppm (colour) or .pgm (gray).\n";

struct Options {
  const char* job = nullptr;  // null: standard input
  const char* pagesFolder = nullptr;
};

// Returns false after reporting a usage error; `help` is set for --help.
bool ParseOptions(int argc, char** argv, Options& options, bool& help) {
  // A repeated --pages replaces the earlier folder, and parsing goes on after --help, so a bad
  // word later in the line still ends in the usage error. "--pages" as the last word has no folder
  // to take; it falls through to the final branch and is refused because it starts with a dash.
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--help" || word == "-h") {
      help = true;
    } else if (word == "--pages" && i + 1 < argc) {
      // Advancing i here keeps the folder from being read again as a job, so even a folder that
      // starts with a dash is accepted.
      options.pagesFolder = argv[++i];
    } else if (word == "-" || word.empty() || word[0] != '-') {
      // "-" is stored as a non-null job too, so "- other.job" is refused just like two file names.
      if (options.job) return false;
      options.job = argv[i];
    } else {
      return false;
    }
  }
  return true;
}

const char* ColorSpaceName(const PageInfo& page) {
  return page.colorSpace == kColorSpaceGray ? "sGray" : "sRGB";
}

// Prints the job as it is read, and hands the pages on to the image writer.
class Summary : public JobObserver {
 public:
  explicit Summary(PageImageWriter* images) : images_(images) {}

  void PjlLine(std::string_view line) override {
    if (!headerShown_) std::puts("PJL header:");
    headerShown_ = true;
    // The precision bounds the print to the view's length, since a string_view need not end in a
    // zero byte.
    std::printf("  %.*s\n", static_cast<int>(line.size()), line.data());
  }
  // Without an image writer, this and the other page callbacks return true. QxJobInfoMain depends
  // on that when it reads images->failure() for a stopped job.
  bool BeginPage(const PageInfo& page) override { return !images_ || images_->BeginPage(page); }
  bool Lines(const unsigned char* pixels, std::uint32_t count) override {
    return !images_ || images_->Lines(pixels, count);
  }
  bool EndPage(const PageInfo& page) override {
    // Multiplying as double keeps a large page from overflowing an integer. 1000 bytes per line
    // over 500 lines is 500000 raw bytes, so 50000 compressed bytes print as 10.0:1; a compressed
    // count of zero prints 0.0 instead of dividing.
    const double raw = double(page.bytesPerLine) * page.height;
    std::printf("Page %d: %" PRIu32 " x %" PRIu32 " pixels, %" PRIu32 " x %" PRIu32
                " points, %s %" PRIu32 "-bit, %" PRIu32 " x %" PRIu32 " dpi, %" PRIu64
                " bytes compressed (%.1f:1)\n",
                page.number, page.width, page.height, page.paperWidth, page.paperHeight,
                ColorSpaceName(page), page.bitsPerPixel, page.resolutionX, page.resolutionY,
                page.compressedBytes, page.compressedBytes ? raw / page.compressedBytes : 0.0);
    return !images_ || images_->EndPage(page);
  }

 private:
  // Borrowed, and null without --pages; the writer must outlive this object.
  PageImageWriter* images_;
  bool headerShown_ = false;
};

void PrintEnding(const JobCheck& check) {
  if (check.eojName) {
    std::printf("Trailer: EOJ NAME=\"%s\"\n", check.eojName->c_str());
  } else {
    std::puts("Trailer: no job name");
  }
  std::printf("%d page%s, %" PRIu64 " bytes: ", check.pages, check.pages == 1 ? "" : "s",
              check.size);
  if (check.outcome == JobCheck::Outcome::kWhole) {
    std::puts("a whole job.");
  } else if (check.cancelledInPage) {
    std::printf("cancelled in page %d after %" PRIu32 " lines (5768 zero bytes at byte %" PRIu64
                ").\n", check.pages, check.cancelledAtLine, check.offset);
  } else {
    std::printf("cancelled after %d page%s (5768 zero bytes at byte %" PRIu64 ").\n",
                check.pages, check.pages == 1 ? "" : "s", check.offset);
  }
}

}  // namespace

int QxJobInfoMain(int argc, char** argv) {
  Options options;
  bool help = false;
  if (!ParseOptions(argc, argv, options, help)) {
    std::fputs(kUsage, stderr);
    return kJobUnreadable;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return kJobWhole;
  }
  const std::string name = options.job ? options.job : "-";
  FilePtr file;
  // stdin is only borrowed, while a file opened below is owned by `file`, declared at this level
  // so that it stays open until the check is done.
  std::FILE* stream = stdin;
  if (options.job && name != "-") {
    file = OpenFile(options.job, "rb");
    if (!file) {
      std::fprintf(stderr, "qxjobinfo: %s: %s\n", options.job, std::strerror(errno));
      return kJobUnreadable;
    }
    stream = file.get();
  }
  std::unique_ptr<PageImageWriter> images;
  if (options.pagesFolder) {
    std::error_code error;
    // An existing directory is not an error, but a missing parent is, because only the last path
    // component is created.
    std::filesystem::create_directory(options.pagesFolder, error);
    if (error) {
      std::fprintf(stderr, "qxjobinfo: %s: %s\n", options.pagesFolder, error.message().c_str());
      return kJobUnreadable;
    }
    images = std::make_unique<PageImageWriter>(options.pagesFolder);
  }

  ByteSource source(stream);
  Summary summary(images.get());
  const JobCheck check = CheckJob(source, summary);
  // Flushing first puts the summary ahead of the error messages when both streams go to the same
  // place.
  std::fflush(stdout);
  // Tested before the outcome, so that a failed read is reported as unreadable input and not as a
  // damaged job.
  if (source.ReadFailed()) {
    std::fprintf(stderr, "qxjobinfo: %s: reading failed at byte %" PRIu64 "\n", name.c_str(),
                 check.size);
    return kJobUnreadable;
  }
  switch (check.outcome) {
    case JobCheck::Outcome::kStopped:
      std::fprintf(stderr, "qxjobinfo: %s\n", images->failure().c_str());
      return kJobUnreadable;
    case JobCheck::Outcome::kDamaged:
      std::fprintf(stderr, "qxjobinfo: %s: byte %" PRIu64 ": %s\n", name.c_str(), check.offset,
                   check.problem.c_str());
      return kJobDamaged;
    // Whole and cancelled jobs both land here and exit with 0; only the printed ending tells them
    // apart.
    default:
      PrintEnding(check);
      return kJobWhole;
  }
}
