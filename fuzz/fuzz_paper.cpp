// SPDX-License-Identifier: Apache-2.0
// The paper readers on arbitrary files: the first byte picks the file that
// gets the rest of the input (paper info, ImagingArea or PaperDimension; the
// other two are the bundled model's), the second the page size.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzutil.h"
#include "printjob/paper.h"
#include "printjob/pjpinfo.h"
#include "settings/modelpaths.h"
#include "settings/paramtable.h"
#include "settings/settingsfile.h"

using namespace qx::base;
using namespace qx::settings;
using namespace qx::printjob;

namespace {

constexpr char kModel[] = "fuzzpaper";
constexpr std::array<const char*, 3> kFiles{"paperinf", "ImagingArea", "PaperDimension"};

struct Files {
  std::array<std::string, 3> bundled;
  int changed = -1;  // the file that holds the last input
  Files() {
    InstallModel(kModel);
    for (std::size_t i = 0; i < kFiles.size(); ++i) bundled[i] = BundledFile(kFiles[i]);
  }
  std::string Path(int file) const { return ModelInfPath(kModel, kFiles[file]); }
  void Put(int file, std::string_view contents) {
    if (changed >= 0 && changed != file) WriteFileOrDie(Path(changed), bundled[changed]);
    WriteFileOrDie(Path(file), contents);
    changed = file;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Files files;
  if (size < 2) return 0;
  const int file = data[0] % 3;
  files.Put(file, std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));

  RcInfo settings = InitialSettings();
  std::strcpy(settings.szModel, kModel);
  ParamItem& pageSize = settings.pParams[kRowPageSize];
  pageSize.nIndex = static_cast<std::int16_t>(data[1] % pageSize.nItemCount);

  PjpInfo pjp{};
  pjp.pszPageSize = GetKeyValue("PageSize", &settings);
  const std::string paperInfo = files.Path(0);
  int status = GetPaperInf(paperInfo.c_str(), &pjp);
  if (status != 0 && status != kStatusPaperInfoFormat && status != kStatusPaperNotFound) {
    __builtin_trap();
  }
  status = GetImagingArea(&pjp, &settings);
  if (status != 0 && status != kStatusPaperNotFound && status != kStatusImagingAreaFormat &&
      status != kStatusPaperDimensionFormat) {
    __builtin_trap();
  }
  return 0;
}
