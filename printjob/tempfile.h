// SPDX-License-Identifier: Apache-2.0
// Private temporary files: the pages of copies, and whatever else a job keeps
// for a while (the LPRng wrapper's copies of a document).
//
// Folder: $TMPDIR, or "/tmp" when it is not set or empty.
// Name: "<folder>/%08lx%05lx" with the current time's seconds and
// microseconds in lower-case hex. Created exclusively with mode 0600.
#pragma once

#include <cstddef>

#include "base/result.h"
#include "base/uniquefd.h"

namespace qx::printjob {

// Creates the file, writes its path into `name` and returns the open
// read-write descriptor, or -1 (the buffer then holds the last path tried).
// A path that does not fit the buffer is refused rather than cut short.
int myTempFd(char* name, std::size_t size);

// The folder of the temporary files.
const char* TempFolder();

// A private read-write file in that folder that has no name while it is
// used: an unnamed file where the file system offers one, otherwise a file
// made by myTempFd and removed at once. Nothing is left behind, even when the
// process is killed. Fails with the system's reason.
base::Result<base::UniqueFd> UnnamedTempFile();

}  // namespace qx::printjob
