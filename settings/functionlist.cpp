// SPDX-License-Identifier: Apache-2.0
// Model name and function list file of the configuration tool.
#include "settings/functionlist.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "base/filestream.h"
#include "settings/modelpaths.h"
#include "settings/paramtable.h"
#include "settings/settingsfile.h"
#include "settings/status.h"

namespace qx::settings {

using namespace qx::base;

namespace {

constexpr std::string_view kSectionHeader = "[SelectionItem]";

// Marks the offered choices of `list`, the text after '{' of "{a,b,c}". An
// item is ended by ',' or, for the last one, by '}'; text after the last ','
// without a closing '}' is not an item.
void ApplySelectionList(ParamItem& param, std::string_view list) {
  while (true) {
    std::size_t end = list.find(',');
    bool last = end == std::string_view::npos;
    if (last) end = list.find('}');
    if (end == std::string_view::npos) return;
    std::string_view item = list.substr(0, end);
    for (int choice = 0; choice < param.nItemCount; ++choice) {
      if (item == param.ppValue[choice]) {
        param.bAvailable[choice] = 1;
        break;
      }
    }
    if (last) return;
    list.remove_prefix(end + 1);
  }
}

bool FitsInt16(std::int32_t value) {
  return value >= std::numeric_limits<std::int16_t>::min() &&
         value <= std::numeric_limits<std::int16_t>::max();
}

// Sets the range from "{\"a~b\"}". Malformed values, and numbers that do not
// fit the 16-bit limits, leave the range as it was.
void ApplyRange(ParamItem& param, const char* value) {
  const char* tilde = std::strchr(value, '~');
  if (!tilde || value[1] != '"') return;
  const char* closingQuote = std::strchr(tilde, '"');
  if (!closingQuote) return;
  std::string first(value + 2, tilde);
  std::string second(tilde + 1, closingQuote);
  std::int32_t a = ReadDecimal(first.c_str());
  std::int32_t b = ReadDecimal(second.c_str());
  if (!FitsInt16(a) || !FitsInt16(b)) return;
  param.nMin = static_cast<std::int16_t>(a < b ? a : b);
  param.nMax = static_cast<std::int16_t>(a < b ? b : a);
}

void ApplyEntry(const char* line, RcInfo& rcInfo) {
  char value[kLineBufferSize];
  int row = ParamSearch(line, value);
  if (row < 0 || row >= kParamCount || value[0] != '{') return;
  ParamItem& param = rcInfo.pParams[row];
  switch (GetParamType(row, &rcInfo)) {
    case 0: ApplySelectionList(param, value + 1); break;
    case 1: ApplyRange(param, value); break;
    default: break;
  }
}

}  // namespace

int SetModelFromProgramName(const char* programName, RcInfo* pRcInfo) {
  std::optional<std::string_view> model = ModelInProgramName(programName, kProgramPrefix);
  if (!model) {
    std::fputs("No printer!\n", stdout);
    return 1;
  }
  if (model->size() > static_cast<std::size_t>(kModelNameMax)) {
    return QxTooLong("the model name in the program name", kModelNameMax, 1);
  }
  std::memset(pRcInfo->szModel, 0, sizeof pRcInfo->szModel);
  model->copy(pRcInfo->szModel, model->size());
  return 0;
}

int LoadFunctionList(RcInfo* pRcInfo) {
  std::string path = FunctionListPath(pRcInfo->szModel);
  if (path.size() > kMaxPathLength) return QxTooLong("the function list path", kMaxPathLength, 1);
  FilePtr file = OpenRegularForReading(path.c_str());
  if (!file) return QxError(kStatusCannotOpen, path.c_str());

  bool inSection = false;
  char line[kLineBufferSize];
  while (ReadLine(line, sizeof line, file.get())) {
    EraseSpace(line);
    if (line[0] == '\0' || line[0] == '#') continue;
    if (line[0] == '[') {
      inSection = kSectionHeader == line;
    } else if (inSection) {
      ApplyEntry(line, *pRcInfo);
    }
  }
  return 0;
}

}  // namespace qx::settings
