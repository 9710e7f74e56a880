// SPDX-License-Identifier: Apache-2.0
// The configuration tool's run: list the options, or apply option pairs to the
// model's settings file.
#pragma once

#include <string>

#include "settings/paramtable.h"

// Writes the option listing of every row with a switch to standard output.
void PrintUsage(const char* programName, const qx::settings::RcInfo& rcInfo);

// "--help": how to run the tool, and which settings the print path applies.
void PrintHelp(const char* programName);

// "--show": every setting's current value, what the model offers, and
// whether the print path applies it; `path` is the settings file shown.
void PrintSettings(const qx::settings::RcInfo& rcInfo, const std::string& path);

// Applies the pairs of argv[1..argc-1] to the record, left to right. Returns
// 0, or the error code (2, 11, 12) already reported.
int ApplyCommandParameters(int argc, char** argv, qx::settings::RcInfo* pRcInfo);

// The whole run; the result is the exit status.
int QxPrintConfMain(int argc, char** argv);
