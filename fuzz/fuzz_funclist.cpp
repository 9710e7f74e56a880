// SPDX-License-Identifier: Apache-2.0
// The function list reader on arbitrary files: it reads any file, and leaves
// every availability flag 0 or 1 and every range ordered.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzutil.h"
#include "settings/functionlist.h"
#include "settings/modelpaths.h"
#include "settings/paramtable.h"

using namespace qx::base;
using namespace qx::settings;

namespace {
constexpr char kModel[] = "fuzzfunc";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    InstallModel(kModel);
    return FunctionListPath(kModel);
  }();
  WriteFileOrDie(path, std::string_view(reinterpret_cast<const char*>(data), size));
  RcInfo settings = InitialSettings();
  std::strcpy(settings.szModel, kModel);
  if (LoadFunctionList(&settings) != 0) __builtin_trap();
  for (const ParamItem& param : settings.pParams) {
    if (param.nMin > param.nMax) __builtin_trap();
    for (std::int16_t flag : param.bAvailable) {
      if (flag != 0 && flag != 1) __builtin_trap();
    }
  }
  return 0;
}
