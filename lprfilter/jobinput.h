// SPDX-License-Identifier: Apache-2.0
// The job's document as a regular file read from its start. LPRng hands an
// input filter its spool file on standard input, and a renderer needs to seek
// in a PDF; anything else on standard input (a pipe, a file not at its start)
// is first copied into a private file that has no name, so that nothing can
// be left behind, whatever ends the job.
#pragma once

#include <string>

#include "base/uniquefd.h"

struct JobInput {
  qx::base::UniqueFd copy;     // the private copy, when one was needed
  int fd = -1;       // the document: standard input itself or the copy
  std::string head;  // its first bytes, up to kFormatHeadSize
};

// Returns 0, or an errno value with `what` saying which step failed.
int OpenJobInput(JobInput* input, std::string* what);

// Makes `file` (another form of the document, such as "unpacked", made by a
// converter) the job's document, read from its start: 0, or an errno value
// with `what` saying which step failed.
int ReplaceJobInput(JobInput* input, qx::base::UniqueFd file, const char* form, std::string* what);
