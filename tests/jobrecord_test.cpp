// SPDX-License-Identifier: Apache-2.0
// Tests of the job record: made from the paper files for each job
// (ConvertRc2Pjp) or from a paper geometry read once before (JobRecordFor),
// the record is the same, field by field, on every paper of the bundled model.
#include "printjob/jobrecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "printjob/paper.h"
#include "settings/functionlist.h"
#include "settings/settingsfile.h"
#include "testutil.h"

using namespace qx::settings;
using namespace qx::printjob;

namespace {

// Makes the job record twice for each paper the bundled model offers and expects equal fields.
// ConvertRc2Pjp reads the paper files itself; JobRecordFor gets a geometry read beforehand. Both
// work from the same settings, loaded once and changed only in the page size from round to round.
// Text turns a null pointer into "(null)", as a std::string must not be made from null.
std::string Text(const char* text) { return text ? text : "(null)"; }

// The two texts are compared by content, not by pointer. A field added to PjpInfo is compared only
// once it is listed here too.
auto Fields(const PjpInfo& job) {
  return std::make_tuple(Text(job.pszPageSize), Text(job.pszSkipBlank), job.nMediaType, job.nResolution,
                         job.nPaperType, job.nPaperWidth, job.nPaperHeight, job.nRasterWidth, job.nRasterHeight,
                         job.nBytesPerLine, job.nPaperSource, job.nNumCopies, job.nColorMode, job.nCollate,
                         job.nDuplex);
}

TEST(JobRecord, GeometryReadOnceGivesTheRecordOfThePaperFiles) {
  qxtest::ScopedModel model;
  model.CopyBundledModel();
  RcInfo settings = InitialSettings();
  std::strcpy(settings.szModel, model.name().c_str());
  ASSERT_EQ(LoadFunctionList(&settings), 0);
  ASSERT_EQ(LoadRcFile(model.RcFile().c_str(), &settings), 0);
  // Set once and kept for all papers, so that the fields not tied to the paper are compared with
  // chosen values as well.
  for (auto [row, keyword] : {std::pair{kRowMediaType, "Thick"}, std::pair{kRowMonoColor, "Mono"},
                              std::pair{kRowDuplex, "DuplexNoTumble"}, std::pair{kRowSkipBlank, "ON"},
                              std::pair{kRowInputSlot, "MPTray"}}) {
    ASSERT_EQ(SetIndicatedCmdParam(row, keyword, &settings), kSetOk) << keyword;
  }
  ASSERT_EQ(SetNumericalParam(kRowCopies, "3", &settings, 1), kSetOk);
  const std::string paperInfo = model.File("paperinf").string();

  const std::vector<int> offered = OfferedChoices(settings.pParams[kRowPageSize]);
  // Keeps the loop from passing with few or no papers; the number changes with the bundled model's
  // list.
  ASSERT_EQ(offered.size(), 37u);
  for (int choice : offered) {
    const char* keyword = settings.pParams[kRowPageSize].ppValue[choice];
    ASSERT_EQ(SetChoiceParam(kRowPageSize, choice, &settings, 1), kSetOk) << keyword;
    PjpInfo fromFiles{};
    ASSERT_EQ(ConvertRc2Pjp(&settings, paperInfo.c_str(), &fromFiles), 0) << keyword;

    // The geometry has two sources: the raster size comes from the paperinf file, the sheet size
    // is looked up by model name. Both must use the keyword set above, or the records would
    // describe different papers.
    PaperGeometry geometry{};
    ASSERT_EQ(ReadRasterSize(paperInfo.c_str(), keyword, &geometry.raster), 0) << keyword;
    auto sheet = ReadSheetSize(model.name(), keyword);
    ASSERT_TRUE(sheet.has_value()) << keyword;
    geometry.sheet = *sheet;
    EXPECT_EQ(Fields(JobRecordFor(settings, geometry)), Fields(fromFiles)) << keyword;
  }
}

}  // namespace
