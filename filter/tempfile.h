// Private temporary files for the pages of uncollated copies.
//
// Name: "<dir>/%08lx%05lx" with the current time's seconds and microseconds in
// lower-case hex, where <dir> is $TMPDIR taken verbatim (even empty), or
// "/tmp" when it is not set. Created exclusively with mode 0600.
#pragma once

#include <cstddef>

// Creates the file, writes its path into `name` and returns the open
// read-write descriptor, or -1 (the buffer then holds the last path tried).
// A path that does not fit the buffer is refused rather than cut short.
int myTempFd(char* name, std::size_t size);
