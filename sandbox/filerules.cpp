// SPDX-License-Identifier: Apache-2.0
// Landlock rules for the renderer, through its system calls.
#include "sandbox/filerules.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace qx::sandbox {

namespace {

// Readable hierarchies: programs, libraries and the loader's cache, fonts and
// their configuration, Ghostscript's resources, and the process's own /proc
// entry (the sanitizers read its memory map).
constexpr const char* kReadable[] = {"/usr", "/lib", "/lib64", "/etc", "/var/lib/ghostscript",
                                     "/var/cache/fontconfig", "/proc/self"};

constexpr std::uint64_t kExecute = LANDLOCK_ACCESS_FS_EXECUTE;
constexpr std::uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t kReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
// Version 3's right to truncate (opening with O_TRUNC), which older headers
// do not name.
constexpr std::uint64_t kTruncate = std::uint64_t{1} << 14;
// Regular files only: no folder, link, device, socket or pipe.
constexpr std::uint64_t kTempFiles = kRead | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_MAKE_REG |
                                     LANDLOCK_ACCESS_FS_REMOVE_FILE | kTruncate;

// Every file access the kernel's Landlock version knows: each one not granted
// by a rule is refused. Version 1 knows 13, version 2 adds linking across
// folders, version 3 truncating, version 5 device ioctls.
std::uint64_t HandledAccess(long version) {
  if (version >= 5) return (std::uint64_t{1} << 16) - 1;
  if (version >= 3) return (std::uint64_t{1} << 15) - 1;
  if (version >= 2) return (std::uint64_t{1} << 14) - 1;
  return (std::uint64_t{1} << 13) - 1;
}

long Version() {
  return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

bool AddRule(int ruleset, int fd, std::uint64_t access) {
  landlock_path_beneath_attr rule{};
  rule.allowed_access = access;
  rule.parent_fd = fd;
  return ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
}

// A file's rights are only those a file can have.
bool AddFileRule(int ruleset, int fd, std::uint64_t access) { return fd < 0 || AddRule(ruleset, fd, access); }

bool AddPath(int ruleset, const char* path) {
  const int fd = ::open(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return true;  // not on this machine
  const bool added = AddRule(ruleset, fd, kRead) || (errno == EINVAL && AddRule(ruleset, fd, kReadFile));
  ::close(fd);
  return added;
}

}  // namespace

bool FileRulesAvailable() { return Version() >= 1; }

bool RestrictFiles(const FileRuleFds& fds) {
  const long version = Version();
  if (version < 1) return true;
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = HandledAccess(version);
  const int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
  if (ruleset < 0) return false;
  bool ready = true;
  for (const char* path : kReadable) ready = ready && AddPath(ruleset, path);
  // A document that is no file (a pipe) is read through its descriptor only.
  AddFileRule(ruleset, fds.document, kReadFile);
  ready = ready && AddFileRule(ruleset, fds.program, kReadFile | kExecute) &&
          AddFileRule(ruleset, fds.interpreter, kReadFile | kExecute) &&
          AddFileRule(ruleset, fds.tempFolder, kTempFiles & HandledAccess(version)) &&
          ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  ::close(ruleset);
  return ready;
}

}  // namespace qx::sandbox
