// SPDX-License-Identifier: Apache-2.0
// The configuration tool's argument handling on arbitrary words (the input
// split at NUL bytes), over the bundled model's function list and settings.
// Whatever it accepts must survive the writer and the reader unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "config_tool/qxprintconf.h"
#include "fuzzutil.h"
#include "settings/functionlist.h"
#include "settings/modelpaths.h"
#include "settings/paramtable.h"
#include "settings/settingsfile.h"

using namespace qx::base;
using namespace qx::settings;

namespace {
constexpr char kProgram[] = "qxprintconf_fuzzconf";
constexpr std::size_t kMaxWords = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string rcPath = [] {
    InstallModel("fuzzconf");
    return RcFilePath("fuzzconf");
  }();
  static MemFile scratch("written");

  std::vector<std::string> words{kProgram};
  std::string text(reinterpret_cast<const char*>(data), size);
  for (std::size_t start = 0; start <= text.size() && words.size() < kMaxWords;) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  RcInfo settings = InitialSettings();
  if (SetModelFromProgramName(kProgram, &settings) != 0 || LoadFunctionList(&settings) != 0 ||
      LoadRcFile(rcPath.c_str(), &settings) != 0) {
    __builtin_trap();
  }
  const int status = ApplyCommandParameters(argc, argv.data(), &settings);
  if (status == 0) {
    CheckSettingsRoundTrip(settings, scratch);
  } else if (status != 2 && status != 11 && status != 12) {
    __builtin_trap();
  }
  return 0;
}
