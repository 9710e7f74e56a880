// The filter's standard output: one large buffer in front of file descriptor
// 1, so that records cost no system call each. A failed write is remembered,
// so that the job can be ended and reported instead of silently cut short.
#pragma once

#include <cstddef>

// Appends `length` bytes (a 32-bit count) to standard output. Returns 1 when
// written (or buffered), 0 when the output has failed. A length of 0 writes
// nothing and returns 1.
int pswrite(const char* data, unsigned long length);

// Writes out the buffer. Returns false when the output has failed.
bool FlushOutput();

// True once any write to standard output has failed.
bool OutputFailed();

// The reason of the first failure (an errno value), 0 if none.
int OutputErrno();

// Forgets a failure so that a last attempt (the trailer) can be made.
void RetryOutput();
