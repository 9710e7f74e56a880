// SPDX-License-Identifier: Apache-2.0
// The document as the renderer's user can read it. Ghostscript opens the
// document by name (/dev/stdin, which names the descriptor it was handed),
// and the kernel checks the file's owner and mode again at that open: a
// renderer switched to its own user cannot open a spool file of mode 0600.
// Such a document is copied into an unnamed file that others may read,
// which no one can reach by name and which goes with its last descriptor (in
// memory when the folder for temporary files cannot take it).
#pragma once

#include <sys/types.h>

#include "base/result.h"
#include "base/uniquefd.h"

namespace qx::sandbox {

// Whether the user `uid` of group `gid` (without other groups) may read the
// open file `fd` by name. A descriptor that is no regular file is read
// through itself only, and needs no copy.
bool ReadableBy(int fd, uid_t uid, gid_t gid);

// A copy of the whole file `fd`, from its first byte, readable by everyone
// who holds it. Fails with the system's reason.
base::Result<base::UniqueFd> ReadableCopy(int fd);

}  // namespace qx::sandbox
