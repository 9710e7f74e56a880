// SPDX-License-Identifier: Apache-2.0
// The renderer's system call allow-list, compiled with libseccomp.
#include "sandbox/syscallfilter.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "base/uniquefd.h"
#include "sandbox/filerules.h"

namespace qx::sandbox {

using namespace qx::base;

namespace {

// Allowed with any arguments: reading and mapping files already open or
// opened read-only, memory, time, signals to itself through the C library's
// own means, threads' bookkeeping, the page channel's records.
constexpr const char* kAllowed[] = {
    "read", "write", "readv", "writev", "pread64", "pwrite64", "preadv", "pwritev", "lseek", "close",
    "fstat", "stat", "lstat", "newfstatat", "statx", "statfs", "fstatfs", "access", "faccessat", "faccessat2",
    "getdents64", "getcwd", "readlink", "readlinkat", "fcntl", "dup", "dup2", "dup3", "pipe", "pipe2",
    "mmap", "mprotect", "munmap", "mremap", "madvise", "brk", "msync", "mincore", "memfd_create",
    "ftruncate", "fallocate", "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "rt_sigsuspend",
    "rt_sigtimedwait", "sigaltstack", "getpid", "gettid", "getppid", "getuid", "geteuid", "getgid", "getegid",
    "getresuid", "getresgid", "getgroups", "getpgrp", "getrusage", "times", "getrandom", "clock_gettime",
    "clock_getres", "gettimeofday", "time", "nanosleep", "clock_nanosleep", "sched_yield",
    "sched_getaffinity", "exit", "exit_group", "futex", "set_robust_list", "get_robust_list",
    "set_tid_address", "rseq", "arch_prctl", "prctl", "uname", "sysinfo", "poll", "ppoll", "select",
    "pselect6", "sendmsg", "recvmsg", "sendto", "recvfrom", "getsockopt", "getsockname", "shutdown",
    "membarrier", "restart_syscall", "getrlimit", "setrlimit",
    // Only ever narrows what it may do: the renderer adds its own filter.
    "seccomp",
    // Only asks which file rules the kernel has, which the renderer's own
    // filter follows (FileChangesForThisKernel).
    "landlock_create_ruleset",
};

// Flags of an open that could write, make or truncate a file.
constexpr std::uint64_t kWritingOpen = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND;

// Changes to files by name, allowed only where the file rules refuse them
// but in the renderer's own folder (which takes regular files only).
constexpr const char* kFileChanges[] = {"open", "openat", "unlink", "unlinkat", "rename", "renameat", "renameat2"};

struct ContextDeleter {
  void operator()(void* context) const { seccomp_release(static_cast<scmp_filter_ctx>(context)); }
};
using Context = std::unique_ptr<void, ContextDeleter>;

int Number(const char* name) { return seccomp_syscall_resolve_name(name); }

// Argument `arg` compared with `op`: equal to `a`, or, masked with `a`, equal
// to `b`. (libseccomp's SCMP_A* macros leave `b` unset for the first.)
constexpr scmp_arg_cmp Arg(unsigned arg, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) {
  return {arg, op, a, b};
}

// libseccomp answers with a negative errno value.
Status Check(int result, const char* what) {
  if (result == 0) return Ok();
  return Failure{std::string("cannot make the system call filter (") + what + "): " + std::strerror(-result),
                 -result};
}

Status AllowAll(scmp_filter_ctx context, std::span<const char* const> names) {
  for (const char* name : names) {
    const int number = Number(name);
    if (number == __NR_SCMP_ERROR) continue;  // not a call of this machine
    if (Status added = Check(seccomp_rule_add(context, SCMP_ACT_ALLOW, number, 0), name); !added) return added;
  }
  return Ok();
}

struct Rule {
  const char* name;
  scmp_arg_cmp condition;
};

Status AllowWhen(scmp_filter_ctx context, std::span<const Rule> rules) {
  for (const Rule& rule : rules) {
    const int number = Number(rule.name);
    if (number == __NR_SCMP_ERROR) continue;
    if (Status added = Check(seccomp_rule_add(context, SCMP_ACT_ALLOW, number, 1, rule.condition), rule.name);
        !added) {
      return added;
    }
  }
  return Ok();
}

// Files only read.
constexpr Rule kReadingOpens[] = {
    {"open", Arg(1, SCMP_CMP_MASKED_EQ, kWritingOpen, 0)},
    {"openat", Arg(2, SCMP_CMP_MASKED_EQ, kWritingOpen, 0)},
};

Status AllowCommon(scmp_filter_ctx context, FileChanges changes) {
  if (Status added = AllowAll(context, kAllowed); !added) return added;
  Status files = changes == FileChanges::kLeftToFileRules ? AllowAll(context, kFileChanges)
                                                          : AllowWhen(context, kReadingOpens);
  if (!files) return files;
  const Rule rules[] = {
      // Threads, but no new process.
      {"clone", Arg(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)},
      // Its own limits: lowered (the sanitizers' runtime does at start);
      // raised no further than their hard limits, which equal the soft
      // ones but a second of processor time, and which only
      // CAP_SYS_RESOURCE could raise. Another process's only read.
      {"prlimit64", Arg(0, SCMP_CMP_EQ, 0)},
      {"prlimit64", Arg(2, SCMP_CMP_EQ, 0)},
      // Asking whether a descriptor is a terminal, and its size.
      {"ioctl", Arg(1, SCMP_CMP_EQ, TCGETS)},
      {"ioctl", Arg(1, SCMP_CMP_EQ, TIOCGWINSZ)},
      {"ioctl", Arg(1, SCMP_CMP_EQ, FIONREAD)},
  };
  if (Status added = AllowWhen(context, rules); !added) return added;
  // clone3's flags lie in memory a filter cannot read: "not here" makes the
  // C library use clone instead.
  return Check(seccomp_rule_add(context, SCMP_ACT_ERRNO(ENOSYS), Number("clone3"), 0), "clone3");
}

Result<Context> NewContext(FileChanges changes) {
  Context context(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
  if (!context) return Failure{"cannot make the system call filter: out of memory", ENOMEM};
  // The launcher sets no_new_privs itself, before the filter.
  if (Status set = Check(seccomp_attr_set(context.get(), SCMP_FLTATR_CTL_NNP, 0), "no_new_privs"); !set) {
    return set.failure();
  }
  if (Status common = AllowCommon(context.get(), changes); !common) return common.failure();
  return context;
}

Result<std::vector<sock_filter>> Compile(scmp_filter_ctx context) {
  UniqueFd file(::memfd_create("qxrender-filter", MFD_CLOEXEC));
  if (!file.valid()) return Failure{std::string("cannot make the system call filter: ") + std::strerror(errno), errno};
  if (Status exported = Check(seccomp_export_bpf(context, file.get()), "export"); !exported) {
    return exported.failure();
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || info.st_size <= 0 || info.st_size % sizeof(sock_filter) != 0) {
    return Failure{"cannot make the system call filter: the compiled filter is unreadable", EIO};
  }
  std::vector<sock_filter> program(static_cast<std::size_t>(info.st_size) / sizeof(sock_filter));
  if (::pread(file.get(), program.data(), static_cast<std::size_t>(info.st_size), 0) != info.st_size) {
    return Failure{"cannot make the system call filter: the compiled filter is unreadable", EIO};
  }
  return program;
}

}  // namespace

FileChanges FileChangesForThisKernel() {
  return FileRulesAvailable() ? FileChanges::kLeftToFileRules : FileChanges::kRefused;
}

Result<SyscallFilter> SyscallFilter::ForRenderer(const LaunchCall& launch, FileChanges changes) {
  Result<Context> context = NewContext(changes);
  if (!context) return context.failure();
  const auto address = [](const void* pointer) { return static_cast<scmp_datum_t>(reinterpret_cast<std::uintptr_t>(pointer)); };
  const int added = seccomp_rule_add(
      context->get(), SCMP_ACT_ALLOW, Number("execveat"), 5,
      Arg(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(launch.programFd)), Arg(1, SCMP_CMP_EQ, address(launch.emptyPath)),
      Arg(2, SCMP_CMP_EQ, address(launch.argv)), Arg(3, SCMP_CMP_EQ, address(launch.envp)),
      Arg(4, SCMP_CMP_EQ, AT_EMPTY_PATH));
  if (Status exec = Check(added, "execveat"); !exec) return exec.failure();
  Result<std::vector<sock_filter>> program = Compile(context->get());
  if (!program) return program.failure();
  SyscallFilter filter;
  filter.program_ = std::move(*program);
  return filter;
}

Result<SyscallFilter> SyscallFilter::AfterStart(FileChanges changes) {
  Result<Context> context = NewContext(changes);
  if (!context) return context.failure();
  Result<std::vector<sock_filter>> program = Compile(context->get());
  if (!program) return program.failure();
  SyscallFilter filter;
  filter.program_ = std::move(*program);
  return filter;
}

bool SyscallFilter::Install() const {
  sock_fprog program{static_cast<unsigned short>(program_.size()), const_cast<sock_filter*>(program_.data())};
  return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

}  // namespace qx::sandbox
