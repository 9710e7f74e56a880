// The filter's entry: command line, settings and paper geometry into the job
// record, then the page pump.
#pragma once

#include "pjpinfo.h"
#include "qxresource.h"

// Loads the settings file into the settings record and fills the job record.
// 0 or an error code.
int PrepareLPRngPrint(PjpInfo* pPjp, RcInfo* pRcInfo);

// Copies the settings and the paper geometry into the job record.
int ConvertRc2Pjp(const RcInfo* pRcInfo, PjpInfo* pPjp);

// The whole run; the result is the exit status.
int FilterMain(int argc, char** argv);
