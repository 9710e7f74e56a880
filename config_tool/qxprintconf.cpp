// The configuration tool's run.
#include "qxprintconf.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "funclist.h"
#include "qxerror.h"
#include "qxfiletool.h"
#include "qxpaths.h"
#include "qxresource.h"
#include "rcwriter.h"

namespace {

constexpr char kRcFileSwitch[] = "-rcfile";
constexpr std::size_t kMaxErrorText = 1024;  // "<option> <setting>"

bool IsRcFileSwitch(const char* word) { return std::strcmp(word, kRcFileSwitch) == 0; }

// The setter result of one pair, as an error code: 0, 2, 11 or 12.
int ApplyPair(const char* option, const char* setting, RcInfo* pRcInfo) {
  int row = CommandSearch(option);
  if (row < 0) return kStatusBadOption;
  int result = IsNumberRow(row) ? SetNumericalParam(row, setting, pRcInfo, 1)
                                : SetIndicatedCmdParam(row, setting, pRcInfo);
  switch (result) {
    case kSetOk: return kStatusOk;
    case kSetOutOfRange: return kStatusOutOfRange;
    case kSetNotAvailable: return kStatusProhibited;
    default: return kStatusBadOption;
  }
}

// The settings file named by the last "-rcfile" pair, or the model's default.
std::string SettingsPath(int argc, char** argv, const RcInfo& rcInfo) {
  std::string path = RcFilePath(rcInfo.szModel);
  for (int i = 1; i + 1 < argc; i += 2) {
    if (IsRcFileSwitch(argv[i])) path = argv[i + 1];
  }
  return path;
}

}  // namespace

void PrintUsage(const char* programName, const RcInfo& rcInfo) {
  std::printf("function list : %s\n", FunctionListPath(rcInfo.szModel).c_str());
  std::printf("resource file : %s\n", RcFilePath(rcInfo.szModel).c_str());
  std::printf("\n");
  std::printf("Usage on %s:\n", rcInfo.szModel);
  std::printf("%s <[option command] [setting]>...\n", programName);
  for (int row = 0; row < rcInfo.nParamCount; ++row) {
    const ParamItem& param = rcInfo.pParams[row];
    if (!param.pszCommand) continue;
    std::printf(" %-6s : %s\n", param.pszCommand, param.pszName);
    if (param.nItemCount == 0) std::printf("   numerical value\n");
    for (int choice = 0; choice < param.nItemCount; ++choice) {
      std::printf("   %-9s : %s\n", param.ppValue[choice], param.ppDisplay[choice]);
    }
  }
  std::printf(" %-6s \n", kRcFileSwitch);
  std::printf(" %-9s\n", "The rc file full path");
}

int ApplyCommandParameters(int argc, char** argv, RcInfo* pRcInfo) {
  for (int i = 1; i + 1 < argc; i += 2) {
    // A "-rcfile" pair was taken by the caller; the pair after it is always
    // an option pair, even if it is "-rcfile" again.
    if (IsRcFileSwitch(argv[i])) {
      if (i + 3 >= argc) return 0;  // no whole pair after it
      i += 2;
    }
    const char* option = argv[i];
    const char* setting = argv[i + 1];
    if (std::strlen(option) + 1 + std::strlen(setting) > kMaxErrorText) {
      return QxTooLong("an option with its setting", kMaxErrorText, kStatusBadOption);
    }
    if (int code = ApplyPair(option, setting, pRcInfo)) {
      std::string text = std::string(option) + " " + setting;
      return QxError(code, text.c_str());
    }
  }
  return 0;
}

int QxPrintConfMain(int argc, char** argv) {
  if (argc < 1 || !argv[0]) return QxError(kStatusBadOption);
  RcInfo settings = InitialSettings();
  if (SetModelFromProgramName(argv[0], &settings) != 0) return 1;
  if (LoadFunctionList(&settings) != 0) return 1;

  std::string rcPath = SettingsPath(argc, argv, settings);
  if (rcPath.size() > kMaxPathLength) {
    return QxTooLong("the settings file path", kMaxPathLength, 1);
  }
  if (int status = LoadRcFile(rcPath.c_str(), &settings)) return status;

  int pairWords = argc - 1;
  if (pairWords == 0) {
    PrintUsage(argv[0], settings);
    return 0;
  }
  if (pairWords % 2 != 0) return QxError(kStatusBadOption);
  if (int status = ApplyCommandParameters(argc, argv, &settings)) return status;
  return SaveRcFile(rcPath.c_str(), settings);
}
