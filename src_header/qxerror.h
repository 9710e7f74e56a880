// The system's fixed error messages, printed on standard error by code.
#pragma once

#include <cstddef>

// Prints the message of `code` (1-12) with `text` where the message has one,
// and returns the code unchanged. Other codes print nothing.
int QxError(int code, const char* text = nullptr);

// Refuses an input that does not fit one of the formats' fixed buffers:
// "Error: <what> is longer than <limit> characters !!\n", and returns `status`.
int QxTooLong(const char* what, std::size_t limit, int status);
