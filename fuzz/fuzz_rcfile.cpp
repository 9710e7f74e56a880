// SPDX-License-Identifier: Apache-2.0
// The settings file reader on arbitrary files. A file it accepts must come
// back unchanged through the configuration tool's writer and the reader.
#include <cstdint>
#include <cstring>

#include "fuzzutil.h"
#include "settings/paramtable.h"
#include "settings/settingsfile.h"

using namespace qx::base;
using namespace qx::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemFile file("rc");
  static MemFile scratch("written");
  RcInfo settings = InitialSettings();
  // The tool names the model before it reads the file, as here.
  std::strcpy(settings.szModel, "fuzzrc");
  file.Fill(data, size);
  const int status = LoadRcFile(file.path(), &settings);
  if (status == 0) {
    CheckSettingsRoundTrip(settings, scratch);
  } else if (status != 5) {
    __builtin_trap();  // the only refusal of a readable file is a bad header
  }
  return 0;
}
