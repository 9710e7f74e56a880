// SPDX-License-Identifier: Apache-2.0
// The job record from a settings record: what every caller of the print job
// core (the filter, the printer application) makes before a job.
#pragma once

#include "printjob/paper.h"
#include "printjob/pjpinfo.h"
#include "settings/paramtable.h"

namespace qx::printjob {

// Copies the settings and the paper geometry of the paper info file at
// `paperInfPath` into the job record. 0, or the error code already reported.
int ConvertRc2Pjp(const settings::RcInfo* pRcInfo, const char* paperInfPath, PjpInfo* pPjp);

// The job record of the settings on a paper whose geometry was read before:
// what ConvertRc2Pjp makes when the paper files give that geometry.
PjpInfo JobRecordFor(const settings::RcInfo& settings, const PaperGeometry& geometry);

}  // namespace qx::printjob
