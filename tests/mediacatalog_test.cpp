// SPDX-License-Identifier: Apache-2.0
// Tests of the media catalogue: every choice of the MediaType and InputSlot
// rows has its row, found by its inner value.
#include "settings/mediacatalog.h"

#include <gtest/gtest.h>

#include "settings/paramtable.h"

using namespace qx::settings;

namespace {

TEST(MediaCatalog, EveryMediaTypeAndTrayChoiceHasItsRow) {
  struct Case {
    int row;
    std::span<const MediaChoice> rows;
  } cases[] = {{kRowMediaType, kMediaTypes}, {kRowInputSlot, kTrays}};
  for (const Case& c : cases) {
    const ParamItem& row = BuiltInParams()[c.row];
    ASSERT_EQ(static_cast<std::size_t>(row.nItemCount), c.rows.size()) << row.pszName;
    for (int choice = 0; choice < row.nItemCount; ++choice) {
      const MediaChoice* found = ChoiceOfInner(c.rows, row.pInnerValue[choice]);
      ASSERT_NE(found, nullptr) << row.ppValue[choice];
      EXPECT_STREQ(found->keyword, row.ppValue[choice]);
    }
  }
  EXPECT_EQ(ChoiceOfInner(kMediaTypes, 4), nullptr);
  ASSERT_NE(ChoiceOfInner(kTrays, 4), nullptr);
  EXPECT_EQ(ChoiceOfInner(kTrays, 4)->pjl, nullptr);  // the manual tray has no PJL name
}

}  // namespace
