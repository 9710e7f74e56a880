// SPDX-License-Identifier: Apache-2.0
// The configuration tool's run.
#include "qxprintconf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "settings/functionlist.h"
#include "settings/modelpaths.h"
#include "settings/paramtable.h"
#include "settings/settingsfile.h"
#include "settings/settingslock.h"
#include "settings/settingswriter.h"
#include "settings/status.h"

using namespace qx::base;
using namespace qx::settings;

namespace {

// Runs the configuration tool on one settings record, which it fills, then prints or changes. The
// model comes first, from the program's name, because the function list and the default settings
// path depend on it; the settings file is loaded last. Option pairs change the record in memory,
// and the file is rewritten only after all of them have passed. Such a run takes the file's lock
// before loading and keeps it through the save, so that two runs that both take the lock cannot
// overwrite each other's changes.
constexpr char kRcFileSwitch[] = "-rcfile";
constexpr char kHelpSwitch[] = "--help";
constexpr char kShowSwitch[] = "--show";
// Counts the space between the two words as well: a 2-character option leaves room for a setting
// of 1021.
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
    // Any other setter result counts as an unknown keyword and shares its code with an unknown
    // switch.
    default: return kStatusBadOption;
  }
}

// The settings file named by the last "-rcfile" pair, or the model's default.
// Pairs start at argv[first].
std::string SettingsPath(int argc, char** argv, int first, const RcInfo& rcInfo) {
  std::string path = RcFilePath(rcInfo.szModel);
  for (int i = first; i + 1 < argc; i += 2) {
    if (IsRcFileSwitch(argv[i])) path = argv[i + 1];
  }
  return path;
}

// One line per switch of the rows the print path applies, or of those it
// stores only.
void PrintSwitches(bool applied) {
  for (int row = 0; row < kParamCount; ++row) {
    // Reads the built-in table, not a model's record, because the help text is printed before any
    // model is loaded.
    const ParamItem& param = BuiltInParams()[row];
    if (param.pszCommand && IsAppliedRow(row) == applied) std::printf("  %-9s %s\n", param.pszCommand, param.pszName);
  }
}

// What the model offers: a number row's range, or a selection row's offered
// keywords.
std::string Offered(int row, const ParamItem& param) {
  if (IsNumberRow(row)) return std::to_string(param.nMin) + " to " + std::to_string(param.nMax);
  std::string text;
  for (int choice : OfferedChoices(param)) {
    if (!text.empty()) text += ' ';
    text += param.ppValue[choice];
  }
  // A selection row can end up with no offered choice; the column then still shows something.
  return text.empty() ? "(none)" : text;
}

std::string CurrentValue(int row, const ParamItem& param) {
  if (IsNumberRow(row)) return std::to_string(param.nValue);
  // A negative index means that no choice is set, and it must not reach the keyword table.
  return param.nIndex >= 0 ? param.ppValue[param.nIndex] : "-";
}

// "--show" takes no other words but "-rcfile" pairs.
bool OnlySettingsFilePairs(int argc, char** argv, int from) {
  // "--show" alone leaves zero words, which passes; "--show -rcfile" leaves one and is refused.
  if ((argc - from) % 2 != 0) return false;
  for (int i = from; i < argc; i += 2) {
    if (!IsRcFileSwitch(argv[i])) return false;
  }
  return true;
}

}  // namespace

void PrintHelp(const char* programName) {
  const char* slash = std::strrchr(programName, '/');
  std::printf("Usage: %s [-rcfile FILE] [OPTION SETTING]...\n"
              "  without arguments   list the options and their choices\n"
              "  OPTION SETTING...   change settings, each checked against the model\n"
              "  -rcfile FILE        work on another settings file (also with --show)\n"
              "  --show              every setting: its value, what the model offers, and\n"
              "                      whether this print path applies it\n"
              "  --help              this text\n"
              "The model is the part of the program's name after \"%s\".\n\n",
              slash ? slash + 1 : programName, kProgramPrefix);
  std::printf("Settings this print path applies to every job:\n");
  PrintSwitches(true);
  std::printf("Settings stored for programs that render the pages (they change nothing here):\n");
  PrintSwitches(false);
  std::printf("\nExit status: 0 done; 1 a file cannot be opened or written; 2 an unknown option\n"
              "or keyword; 5 a damaged settings file; 11 a choice the model does not offer;\n"
              "12 a number outside the model's range. See qxprintconf(8).\n");
}

void PrintSettings(const RcInfo& rcInfo, const std::string& path) {
  std::printf("Settings of %s in %s:\n", rcInfo.szModel, path.c_str());
  std::printf("%-9s %-16s %-15s %-12s %s\n", "switch", "setting", "value", "this path", "the model offers");
  for (int row = 0; row < rcInfo.nParamCount && row < kParamCount; ++row) {
    const ParamItem& param = rcInfo.pParams[row];
    std::printf("%-9s %-16s %-15s %-12s %s\n", param.pszCommand ? param.pszCommand : "-", param.pszName,
                CurrentValue(row, param).c_str(), IsAppliedRow(row) ? "applies" : "stores only",
                Offered(row, param).c_str());
  }
  std::printf("\"stores only\": kept for programs that render the pages; the print filter\n"
              "does not change the job for it.\n");
}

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
    // Lists every keyword of the row, while "--show" lists only those that OfferedChoices returns.
    // A number row has no items, so the loop does nothing for it.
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
      // With "-rcfile f" alone, argc is 3 and i is 1, so 4 >= 3 ends the run of pairs. With
      // "-rcfile f -x 1", argc is 5 and i moves on to 3, the option pair.
      if (i + 3 >= argc) return 0;  // no whole pair after it
      i += 2;
    }
    const char* option = argv[i];
    const char* setting = argv[i + 1];
    if (std::strlen(option) + 1 + std::strlen(setting) > kMaxErrorText) {
      return QxTooLong("an option with its setting", kMaxErrorText, kStatusBadOption);
    }
    // Stops at the first bad pair. Earlier pairs have already changed the record, so the caller
    // must not save it after an error.
    if (int code = ApplyPair(option, setting, pRcInfo)) {
      std::string text = std::string(option) + " " + setting;
      return QxError(code, text.c_str());
    }
  }
  return 0;
}

int QxPrintConfMain(int argc, char** argv) {
  if (argc < 1 || !argv[0]) return QxError(kStatusBadOption);
  // Answered before the model is looked up, so the help works under any program name and without
  // the model's files.
  if (argc == 2 && std::strcmp(argv[1], kHelpSwitch) == 0) {
    PrintHelp(argv[0]);
    return kStatusOk;
  }
  const bool show = argc >= 2 && std::strcmp(argv[1], kShowSwitch) == 0;
  // Refused before any file is read.
  if (show && !OnlySettingsFilePairs(argc, argv, 2)) return QxError(kStatusBadOption);
  RcInfo settings = InitialSettings();
  if (SetModelFromProgramName(argv[0], &settings) != 0) return 1;
  if (LoadFunctionList(&settings) != 0) return 1;

  // Pairs start after "--show" when it is given; starting at 1 would pair it with "-rcfile" and
  // miss the path.
  std::string rcPath = SettingsPath(argc, argv, show ? 2 : 1, settings);
  if (rcPath.size() > kMaxPathLength) {
    return QxTooLong("the settings file path", kMaxPathLength, 1);
  }
  // A run that may rewrite the file holds the lock from before the read on.
  const int pairWords = argc - 1;
  // Declared at function scope so that it outlives the load, the changes and the save below.
  std::optional<SettingsLock> lock;
  // The same condition under which the code below reaches SaveRcFile. A lone "-rcfile" pair counts
  // too: it changes no setting, but the file is still rewritten. Listing, showing and a run with
  // an odd word count write nothing and take no lock.
  if (!show && pairWords > 0 && pairWords % 2 == 0) {
    Result<SettingsLock> taken = SettingsLock::Take(rcPath);
    if (!taken) {
      errno = taken.failure().code;  // the reason QxError names
      return QxError(kStatusCannotOpen, rcPath.c_str());
    }
    lock.emplace(std::move(*taken));
  }
  if (int status = LoadRcFile(rcPath.c_str(), &settings)) return status;
  if (show) {
    PrintSettings(settings, rcPath);
    return kStatusOk;
  }

  if (pairWords == 0) {
    PrintUsage(argv[0], settings);
    return 0;
  }
  // Checked after the load, so a settings file that fails to load is reported ahead of an odd word
  // count.
  if (pairWords % 2 != 0) return QxError(kStatusBadOption);
  // Returning here skips the save, so one bad pair leaves the file as it was, even if pairs before
  // it were accepted.
  if (int status = ApplyCommandParameters(argc, argv, &settings)) return status;
  return SaveRcFile(rcPath.c_str(), settings);
}
