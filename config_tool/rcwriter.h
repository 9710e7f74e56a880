// Rewrites the settings file from the settings record.
#pragma once

#include <string>

#include "qxresource.h"

// The file's text: "[<model>]\n", then one "Key=Value\n" line per row in table
// order (the current keyword of a selection row, the number of a number row).
std::string FormatRcFile(const RcInfo& rcInfo);

// Replaces the settings file at `path` with FormatRcFile(rcInfo), atomically:
// the text goes to a new file in the same folder, unnamed while it is written,
// which is flushed to disk, given mode 0644 and renamed over the settings file.
// Readers see the whole old or the whole new file, never none, and a run killed
// on the way leaves no file behind. Returns 0, or 1 after reporting
// "Error: <path> :cannot open file !!", with the old file untouched.
int SaveRcFile(const char* path, const RcInfo& rcInfo);
