// The job record from a settings record: what every caller of the print job
// core (the filter, the printer application) makes before a job.
#pragma once

#include "pjpinfo.h"
#include "qxresource.h"

// Copies the settings and the paper geometry of the paper info file at
// `paperInfPath` into the job record. 0, or the error code already reported.
int ConvertRc2Pjp(const RcInfo* pRcInfo, const char* paperInfPath, PjpInfo* pPjp);
