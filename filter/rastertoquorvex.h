// SPDX-License-Identifier: Apache-2.0
// The filter's entry: the command line, the settings and the paper files
// into the job record, then the page images of the input through a print job.
//
// Command line: "-rc <settings file> -pi <paper info file> [input file]", in
// any order; without an input file the page images come from standard input.
// With "-shared-pages" instead of an input file, standard input is the
// renderer's page channel (sharedpages.h).
#pragma once

#include <cstdio>

#include "printjob/jobrecord.h"
#include "printjob/pjpinfo.h"
#include "settings/paramtable.h"

struct FilterArgs {
  std::FILE* fpInput;       // page images: the input file, or standard input
  const char* pszPaperInf;  // paper info file path (-pi)
  const char* pszRcFile;    // settings file path (-rc)
  bool sharedPages = false; // standard input is the page channel (-shared-pages)
  long pageSeconds = 0;     // the longest wait for one page there (-page-seconds); 0: no limit
};

// Fills the arguments. Returns 0, or the error code (1 or 2) already reported.
int InterpretParameters(int argc, char** argv, FilterArgs* args);

// Loads the settings file into the settings record and fills the job record.
// 0 or an error code.
int PrepareLPRngPrint(const FilterArgs& args, qx::settings::RcInfo* pRcInfo, qx::printjob::PjpInfo* pPjp);

// The whole run; the result is the exit status.
int FilterMain(int argc, char** argv);
