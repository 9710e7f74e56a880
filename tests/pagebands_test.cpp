// SPDX-License-Identifier: Apache-2.0
// The lines of a page, encoded in bands on two threads, are the bytes of one
// pass over the page: compared with the tests' own encoder on pages made to
// tempt a band's ends into a run of identical lines, in colour and gray,
// turned and not; and a page stopped half-way ends after a whole record.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "jobref.h"
#include "printjob/output.h"
#include "printjob/pwgpage.h"

using namespace qx::printjob;

namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 700;
// Bands of 16 lines (the fewest a band holds) on pages this wide.
constexpr std::size_t kSmallBands = 1;

class KeptBytes : public OutputDevice {
 public:
  bool WriteAll(const char* data, std::size_t size) override {
    bytes.append(data, size);
    return true;
  }
  std::string bytes;
};

PjpInfo JobFor(const qxref::Image& image, bool gray) {
  PjpInfo job{};
  job.nColorMode = gray ? 0 : 1;
  job.nRasterWidth = static_cast<std::int16_t>(image.width);
  job.nRasterHeight = static_cast<std::int16_t>(image.height);
  job.nBytesPerLine = image.width * 3;
  return job;
}

std::vector<std::string> Reference(const qxref::Image& image, bool gray, bool turned) {
  qxref::Job job;
  job.colorMode = gray ? 0 : 1;
  return qxref::PageRecords(job, image, turned);
}

std::string Joined(const std::vector<std::string>& records, std::size_t count) {
  std::string all;
  for (std::size_t i = 0; i < count; ++i) all += records[i];
  return all;
}

// Where two byte strings first differ, for a failure that says where.
std::string FirstDifference(const std::string& got, const std::string& expected) {
  std::size_t i = 0;
  while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
  return "got " + std::to_string(got.size()) + " bytes, expected " + std::to_string(expected.size()) +
         ", first difference at byte " + std::to_string(i);
}

std::string Sent(PageLineSender& sender, const qxref::Image& image, bool gray, bool turned,
                 const std::function<bool()>& cancelled = [] { return false; }) {
  KeptBytes device;
  Output out(device);
  const PjpInfo job = JobFor(image, gray);
  EXPECT_EQ(sender.Send(out, job, image.rgb.data(), turned, cancelled), PageLineSender::Result::kOk);
  EXPECT_TRUE(out.Flush());
  return device.bytes;
}

void Paint(qxref::Image& image, int fromLine, int toLine, unsigned char r, unsigned char g, unsigned char b) {
  for (int y = fromLine; y < toLine && y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      unsigned char* pixel = image.Pixel(x, y);
      pixel[0] = r, pixel[1] = g, pixel[2] = b;
    }
  }
}

// Two colours that differ but give the same gray.
struct SameGray {
  unsigned char a[3], b[3];
};
SameGray ColoursOfOneGray() {
  for (int r = 0; r < 256; ++r) {
    for (int g = 1; g < 256; ++g) {
      if (qxref::GrayOf(r, g, 0) == qxref::GrayOf(r, g - 1, 1)) {
        return {{static_cast<unsigned char>(r), static_cast<unsigned char>(g), 0},
                {static_cast<unsigned char>(r), static_cast<unsigned char>(g - 1), 1}};
      }
    }
  }
  ADD_FAILURE() << "no two colours of one gray";
  return {};
}

struct Tempting {
  const char* name;
  qxref::Image image;
};

std::vector<Tempting> TemptingPages() {
  std::vector<Tempting> pages;
  pages.push_back({"every line differs", qxref::Noise(kWidth, kHeight, 5)});
  pages.push_back({"white", qxref::White(kWidth, kHeight)});
  pages.push_back({"text strokes", qxref::Strokes(kWidth, kHeight)});
  {
    // Runs of 1 to 40 identical lines: run ends just before, at and after
    // every band's first line.
    qxref::Image stripes = qxref::White(kWidth, kHeight);
    for (int y = 0, run = 1; y < kHeight; y += run, run = run % 40 + 1) {
      Paint(stripes, y, y + run, static_cast<unsigned char>(y * 7), static_cast<unsigned char>(run * 5), 90);
    }
    pages.push_back({"runs of 1 to 40 lines", stripes});
  }
  {
    // Runs longer than a record, across many bands that then hold no
    // record's first line.
    qxref::Image longRuns = qxref::White(kWidth, kHeight);
    Paint(longRuns, 5, 5 + 300, 200, 10, 10);
    Paint(longRuns, 305, 305 + 257, 10, 200, 10);
    Paint(longRuns, 562, 563, 0, 0, 0);
    pages.push_back({"runs of 300 and 257 lines", longRuns});
  }
  {
    // Lines alike only in gray, on every band's first line and the one before.
    const SameGray colours = ColoursOfOneGray();
    qxref::Image grayAlike = qxref::Gradient(kWidth, kHeight);
    for (int band = 16; band < kHeight; band += 16) {
      Paint(grayAlike, band - 1, band, colours.a[0], colours.a[1], colours.a[2]);
      Paint(grayAlike, band, band + 1, colours.b[0], colours.b[1], colours.b[2]);
    }
    pages.push_back({"lines alike only in gray at the bands' ends", grayAlike});
  }
  {
    // A white page but for one line on a band's first line, and one just
    // before another band's.
    qxref::Image twoLines = qxref::White(kWidth, kHeight);
    Paint(twoLines, 160, 161, 0, 0, 0);
    Paint(twoLines, 399, 400, 0, 0, 0);
    pages.push_back({"two lines at band ends on white", twoLines});
  }
  pages.push_back({"one line", qxref::Noise(kWidth, 1, 6)});
  pages.push_back({"fewer lines than a band", qxref::Noise(kWidth, 10, 7)});
  return pages;
}

TEST(PageLineSender, BandsOnTwoThreadsGiveTheBytesOfOnePass) {
  const struct {
    const char* name;
    std::size_t bandBytes;
  } sizes[] = {{"bands of 16 lines", kSmallBands},
               {"bands of 50 colour or 150 gray lines", kWidth * 3 * 50},
               {"one band", PageLineSender::kBandBytes}};
  for (const auto& size : sizes) {
    PageLineSender sender(size.bandBytes);  // one sender for every page, as a job has
    for (const Tempting& page : TemptingPages()) {
      for (bool gray : {false, true}) {
        for (bool turned : {false, true}) {
          SCOPED_TRACE(std::string(size.name) + ", " + page.name + (gray ? ", gray" : ", colour") +
                       (turned ? ", turned" : ""));
          const std::vector<std::string> records = Reference(page.image, gray, turned);
          const std::string whole = Joined(records, records.size());
          const std::string got = Sent(sender, page.image, gray, turned);
          EXPECT_TRUE(got == whole) << FirstDifference(got, whole);
        }
      }
    }
  }
}

// A page cancelled at any moment ends after a whole record of the page, in
// order: never a record cut, repeated or out of place.
TEST(PageLineSender, CancelledPageEndsAfterAWholeRecord) {
  const qxref::Image image = qxref::Noise(kWidth, kHeight, 8);
  for (bool gray : {false, true}) {
    const std::vector<std::string> records = Reference(image, gray, false);
    for (int asked : {1, 2, 40, 200, 500, 699}) {
      SCOPED_TRACE(std::string(gray ? "gray" : "colour") + ", cancelled once asked " + std::to_string(asked) +
                   " times");
      PageLineSender sender(kSmallBands);
      std::atomic<int> questions{0};
      const std::string got = Sent(sender, image, gray, false, [&] { return ++questions > asked; });
      std::size_t whole = 0, at = 0;
      while (whole < records.size() && got.compare(at, records[whole].size(), records[whole]) == 0 &&
             at + records[whole].size() <= got.size()) {
        at += records[whole++].size();
      }
      EXPECT_EQ(at, got.size()) << "the bytes after record " << whole << " are not the page's next record";
      EXPECT_LT(whole, records.size()) << "the whole page was sent";
    }
  }
}

}  // namespace
