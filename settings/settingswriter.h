// SPDX-License-Identifier: Apache-2.0
// Rewrites the settings file from the settings record.
#pragma once

#include <string>

#include "settings/paramtable.h"

namespace qx::settings {

// The file's text: "[<model>]\n", then one "Key=Value\n" line per row in table
// order (the current keyword of a selection row, the number of a number row).
std::string FormatRcFile(const RcInfo& rcInfo);

// Replaces the settings file at `path` with FormatRcFile(rcInfo), atomically:
// the text goes to a new file in the same folder, unnamed while it is written,
// which is flushed to disk and renamed over the settings file. Where `path` is
// a symbolic link, its target is replaced, from the target's folder, and the
// link stays. The new file keeps the old file's owner, group and mode, less
// any write permission for others and any set-id or sticky bit; a file made
// anew gets mode 0644. Lines end in a line feed alone, whatever the old file
// used.
// Readers see the whole old or the whole new file, never none. A run killed
// on the way leaves no file behind, but for the instant between naming the
// new file "<target>.qxnew" and renaming it; the next run replaces that file,
// so callers that may run at once take turns (SettingsLock). Returns 0, or 1
// after reporting "Error: <path> :cannot open file !!" and the reason, with
// the old file untouched; that includes a run not allowed to give the new
// file the old file's owner or group.
int SaveRcFile(const char* path, const RcInfo& rcInfo);

}  // namespace qx::settings
