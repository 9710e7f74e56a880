// SPDX-License-Identifier: Apache-2.0
// The statuses the system defines, and its fixed error messages, printed on
// standard error by code.
#pragma once

#include <cstddef>

namespace qx::settings {

// The settings library's statuses, and the exit statuses of the programs
// that stop on them; 1 to 12 are also the codes of QxError. A print job's
// own outcomes are printjob/jobstatus.h's.
enum QxStatus : int {
  kStatusOk = 0,
  kStatusCannotOpen = 1,        // a file cannot be opened
  kStatusBadOption = 2,         // bad arguments, unknown option or keyword
  kStatusException = 3,
  kStatusNoSection = 4,
  kStatusBadRcHeader = 5,       // the settings file's section header
  kStatusPaperInfoFormat = 6,
  kStatusPaperNotFound = 7,
  kStatusModelNotSupported = 8,
  kStatusNoMemory = 9,
  kStatusPrintPhase = 10,       // a damaged page header after the first page
  kStatusProhibited = 11,       // a choice the model does not offer
  kStatusOutOfRange = 12,       // a number outside the model's range
  kStatusImagingAreaFormat = 13,
  kStatusPaperDimensionFormat = 14,
};

// Prints the message of `code` (1-12) with `text` where the message has one,
// and returns the code unchanged. Other codes print nothing. Control
// characters in `text` are shown as escapes (base/messagetext.h), so that a
// message stays one line.
//
// Code 1 with a path is reported right after the call that failed on the
// file: when errno holds a reason, a second line names the file and the
// reason, "Error: <path>: <strerror(errno)>\n" (or "not a regular file",
// base/filestream.h), so that a missing file, a refused permission, a folder
// and a FIFO tell themselves apart.
int QxError(int code, const char* text = nullptr);

// Refuses an input that does not fit one of the formats' fixed buffers:
// "Error: <what> is longer than <limit> characters !!\n", and returns `status`.
int QxTooLong(const char* what, std::size_t limit, int status);

}  // namespace qx::settings
