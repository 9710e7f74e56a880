// SPDX-License-Identifier: Apache-2.0
// How a print job ended once its first page was read: the filter's exit
// status, which the spooler acts on.
#pragma once

namespace qx::printjob {

enum JobStatus : int {
  kStatusPrinted = 0,
  kStatusRetry = 1,             // no page, a failed output or a lost copy; the
                                // spooler should retry the job
  kStatusDamagedDocument = 15,  // the page images are damaged (cut short, a bad
                                // header); trying again cannot help
};

}  // namespace qx::printjob
