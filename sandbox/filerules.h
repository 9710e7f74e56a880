// SPDX-License-Identifier: Apache-2.0
// What the renderer may do with files by name, where the kernel offers
// Landlock: read the system's programs, libraries, Ghostscript's resources
// and fonts, and the document; run itself and its dynamic loader; read,
// write, make and remove files in its own folder for temporary files
// (tempfolder.h) and nowhere else. Another user's or another job's files,
// the spool and the printer application's state are out of its reach even
// when it runs as their owner.
#pragma once

namespace qx::sandbox {

// Whether this kernel offers Landlock.
bool FileRulesAvailable();

// The descriptors the rules name, all open before the child is started.
struct FileRuleFds {
  int document = -1;     // read
  int program = -1;      // read and run
  int interpreter = -1;  // the program's dynamic loader: read and run
  int tempFolder = -1;   // its own folder: read, write, make and remove files
};

// Restricts this thread (and what it starts) as above. Needs
// PR_SET_NO_NEW_PRIVS. Only system calls: safe between fork and exec. True
// when the rules are in place or the kernel has none to offer.
bool RestrictFiles(const FileRuleFds& fds);

}  // namespace qx::sandbox
