// SPDX-License-Identifier: Apache-2.0
// Settings file reader, row lookups and setters.
#include "settings/settingsfile.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/filestream.h"
#include "settings/status.h"

namespace qx::settings {

using namespace qx::base;

namespace {

// Stores the section name of a header line ("[name]..." without blanks) as the
// model name. Fails on a line holding only '[', an empty name or one too long.
bool StoreSectionName(const char* line, RcInfo* pRcInfo) {
  std::string_view rest(line + 1);
  if (rest.empty()) return false;
  // Without a ']' find gives npos and the whole rest becomes the name, so "[abc" and "[abc]x" both
  // store "abc".
  std::string_view name = rest.substr(0, rest.find(']'));
  if (name.empty() || name.size() > static_cast<std::size_t>(kModelNameMax)) return false;
  // copy() adds no terminator. Clearing all 32 bytes first supplies it, since a name has at most
  // 31 characters.
  std::memset(pRcInfo->szModel, 0, sizeof pRcInfo->szModel);
  name.copy(pRcInfo->szModel, name.size());
  return true;
}

// Reads the next character when it is a line feed; leaves any other.
bool TakeLineFeed(std::FILE* fp) {
  int next = std::getc(fp);
  if (next == '\n') return true;
  if (next != EOF) std::ungetc(next, fp);
  return false;
}

// The value buffer is as large as the line buffer, so no value is cut. Results -1 and -2 of
// ParamSearch fail both row tests, which is how unknown keys are ignored. Check 0 lets a file
// select a choice that is not offered.
void ApplySettingLine(const char* line, RcInfo* pRcInfo) {
  char value[kLineBufferSize];
  int row = ParamSearch(line, value);
  if (IsSelectionRow(row)) {
    SetSelectionParam(row, value, pRcInfo, 0);
  } else if (IsNumberRow(row)) {
    SetNumericalParam(row, value, pRcInfo, 0);
  }
}

}  // namespace

int GetParamType(int index, const RcInfo* pRcInfo) {
  assert(pRcInfo);
  if (index < 0 || index >= pRcInfo->nParamCount || index > 21) return 3;
  // Rows 20 and 21 are selection rows too, so they are answered before the last line, which would
  // give 0 for them.
  if (index == kRowSkipBlank) return 3;
  if (index == kRowLanguage) return 2;
  return IsNumberRow(index) ? 1 : 0;
}

char* ReadLine(char* buffer, int size, std::FILE* fp) {
  if (!std::fgets(buffer, size, fp)) return nullptr;
  char* end = std::strchr(buffer, '\n');
  if (!end) {
    // A part that stops between a carriage return and its line feed still
    // ends the line there.
    end = buffer + std::strlen(buffer);
    // Also reached by a last line without a line feed and by a part that filled the buffer; both
    // are returned as they are. Taking the line feed here keeps the next call from returning it as
    // an empty line.
    if (end == buffer || end[-1] != '\r' || !TakeLineFeed(fp)) return buffer;
  }
  if (end > buffer && end[-1] == '\r') --end;
  *end = '\0';
  return buffer;
}

// Works in place, as the write position never passes the read position. Blanks inside a value go
// too.
char* EraseSpace(char* text) {
  char* out = text;
  for (const char* in = text; *in; ++in) {
    if (*in != ' ' && *in != '\t') *out++ = *in;
  }
  *out = '\0';
  return text;
}

// Lines take effect as they are read, so a failure further down leaves the earlier settings in the
// record. A file with neither header nor settings returns 0 and keeps the model name.
int LoadRcFile(const char* path, RcInfo* pRcInfo) {
  FilePtr file = OpenRegularForReading(path);
  if (!file) return QxError(kStatusCannotOpen, path);

  bool headerSeen = false;
  char line[kLineBufferSize];
  while (ReadLine(line, sizeof line, file.get())) {
    EraseSpace(line);
    if (line[0] == '\0' || line[0] == '#') continue;
    if (line[0] == '[') {
      if (headerSeen || !StoreSectionName(line, pRcInfo)) return QxError(kStatusBadRcHeader);
      headerSeen = true;
      continue;
    }
    if (!headerSeen) return QxError(kStatusBadRcHeader);
    ApplySettingLine(line, pRcInfo);
  }
  return 0;
}

int ParamSearch(const char* line, std::span<char> value) {
  const char* equals = std::strchr(line, '=');
  if (!equals) return -2;
  // An empty span asks for the row only; without this test size() - 1 would wrap around.
  if (!value.empty()) {
    std::size_t length = std::min(std::strlen(equals + 1), value.size() - 1);
    std::memcpy(value.data(), equals + 1, length);
    value[length] = '\0';
  }
  std::string_view key(line, static_cast<std::size_t>(equals - line));
  for (int row = 0; row < kParamCount; ++row) {
    if (key == BuiltInParams()[row].pszName) return row;
  }
  return -1;
}

int CommandSearch(const char* command) {
  for (int row = 0; row < kParamCount; ++row) {
    const char* switchText = BuiltInParams()[row].pszCommand;
    if (switchText && std::strcmp(switchText, command) == 0) return row;
  }
  return -1;
}

// The first match wins, so "Postcard" selects choice 20, never 29. A number row has no choices and
// gives kSetNoKeyword.
int SetSelectionParam(int row, const char* text, RcInfo* pRcInfo, int check) {
  const ParamItem& param = pRcInfo->pParams[row];
  for (int choice = 0; choice < param.nItemCount; ++choice) {
    if (std::strcmp(param.ppValue[choice], text) == 0) return SetChoiceParam(row, choice, pRcInfo, check);
  }
  return kSetNoKeyword;
}

int SetIndicatedCmdParam(int row, const char* text, RcInfo* pRcInfo) {
  return SetSelectionParam(row, text, pRcInfo, 1);
}

int SetChoiceParam(int row, int choice, RcInfo* pRcInfo, int check) {
  ParamItem& param = pRcInfo->pParams[row];
  if (choice < 0 || choice >= param.nItemCount) return kSetNoKeyword;
  // A refused choice clears the current one, whereas an index outside the row leaves it.
  // GetPjpInnerValue must not follow until a choice is set again.
  if (check && !IsOffered(param, choice)) {
    param.nIndex = -1;
    return kSetNotAvailable;
  }
  param.nIndex = static_cast<std::int16_t>(choice);
  return kSetOk;
}

std::int32_t ReadDecimal(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  // long can be wider than 32 bits, so the clamp comes before the cast to keep large input from
  // wrapping.
  return static_cast<std::int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

int SetNumericalParam(int row, const char* text, RcInfo* pRcInfo, int check) {
  return SetNumberParam(row, ReadDecimal(text), pRcInfo, check);
}

int SetNumberParam(int row, std::int32_t value, RcInfo* pRcInfo, int check) {
  ParamItem& param = pRcInfo->pParams[row];
  // Tests the full 32-bit number before it is narrowed. Unchecked, only the low 16 bits are kept:
  // 70000 is stored as 4464.
  if (check && (value < param.nMin || value > param.nMax)) return kSetOutOfRange;
  param.nValue = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  return kSetOk;
}

// Needs a selection row with a current choice: QXMonoColor at choice 2 gives 0.
std::int16_t GetPjpInnerValue(int row, const RcInfo* pRcInfo) {
  const ParamItem* pParam = &pRcInfo->pParams[row];
  assert(pParam->nIndex >= 0);
  return pParam->pInnerValue[pParam->nIndex];
}

// The result points into the constant keyword lists, so the caller must not free it. Null stands
// for an unknown key, a number row or no current choice.
const char* GetKeyValue(const char* key, const RcInfo* pRcInfo) {
  for (int row = 0; row < kParamCount; ++row) {
    const ParamItem& param = pRcInfo->pParams[row];
    if (std::strcmp(param.pszName, key) != 0) continue;
    if (param.nItemCount <= 0 || param.nIndex < 0) return nullptr;
    return param.ppValue[param.nIndex];
  }
  return nullptr;
}

}  // namespace qx::settings
