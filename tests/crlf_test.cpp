// SPDX-License-Identifier: Apache-2.0
// Files saved with CR LF line ends, from outside: the print filter reads the
// settings file and the paper files as it reads them with line feeds alone.
// (The configuration tool's side is in qxprintconf_test.)
#include <gtest/gtest.h>

#include <string>

#include "filter_fixture.h"
#include "jobref.h"

namespace {

using filtertest::FilterSetup;
using filtertest::kReady;

std::string WithCrLf(std::string text) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
    text.insert(at, "\r");
  }
  return text;
}

// The job of the settings comes out, byte for byte, whether the model's
// files end their lines in CR LF or in LF alone.
TEST(CrLf, FilterReadsSettingsAndPaperFilesSavedWithCrLf) {
  const std::string settings =
      "PageSize=Letter\nMediaType=Thick\nInputSlot=Tray2\nQXMonoColor=Mono\nQXDuplex=DuplexTumble\n"
      "Collate=ON\nCopies=2\n";
  const std::string records = "A4: 8 4\nLetter: 6 4\n";
  const qxref::Image a = qxref::Gradient(6, 4), b = qxref::Strokes(6, 4);
  const std::string pages = qxref::Ppm(a) + qxref::Ppm(b);
  qxref::Job job;
  job.pageSize = "Letter";
  job.paperWidth = 612;  // the bundled PaperDimension's Letter
  job.paperHeight = 792;
  job.rasterWidth = 6;
  job.rasterHeight = 4;
  job.mediaType = 2;
  job.tray = 2;
  job.colorMode = 0;
  job.duplex = 1;
  const std::string expected = qxref::ExpectedJob(job, {a, b, a, b});  // two collated sets

  FilterSetup setup(settings, records);
  auto lf = setup.Run(pages);
  EXPECT_EQ(lf.status, 0);
  EXPECT_EQ(lf.err, kReady);
  EXPECT_TRUE(filtertest::SameBytes(lf.out, expected));

  const auto& model = setup.model();
  qxtest::WriteFile(model.RcFile(), WithCrLf("[" + model.name() + "]\n" + settings));
  qxtest::WriteFile(setup.paperInf(), WithCrLf("QV7400 paperinf 300dpi RGB24\n" + records));
  for (const char* file : {"ImagingArea", "PaperDimension"}) {
    qxtest::WriteFile(model.File(file), WithCrLf(qxtest::ReadFile(model.File(file))));
  }
  auto crlf = setup.Run(pages);
  EXPECT_EQ(crlf.status, 0);
  EXPECT_EQ(crlf.err, kReady);
  EXPECT_TRUE(filtertest::SameBytes(crlf.out, expected));
}

}  // namespace
