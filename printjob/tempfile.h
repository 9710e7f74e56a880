// Private temporary files for the pages of copies.
//
// Folder: $TMPDIR, or "/tmp" when it is not set or empty.
// Name: "<folder>/%08lx%05lx" with the current time's seconds and
// microseconds in lower-case hex. Created exclusively with mode 0600.
#pragma once

#include <cstddef>

namespace qx::printjob {

// Creates the file, writes its path into `name` and returns the open
// read-write descriptor, or -1 (the buffer then holds the last path tried).
// A path that does not fit the buffer is refused rather than cut short.
int myTempFd(char* name, std::size_t size);

// A private read-write file in the same folder that has no name while it is
// used: an unnamed file where the file system offers one, otherwise a file
// made by myTempFd and removed at once. Nothing is left behind, even when the
// process is killed. -1 when none can be made.
int UnnamedTempFd();

}  // namespace qx::printjob
