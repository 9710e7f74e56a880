// SPDX-License-Identifier: Apache-2.0
// Confining the renderer's process.
#include "sandbox/confinement.h"

#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace qx::sandbox {

namespace {

// The sanitizers reserve terabytes of address space for their shadow memory
// at start, so their builds leave the address space unbounded.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kBoundAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kBoundAddressSpace = false;
#else
constexpr bool kBoundAddressSpace = true;
#endif
#else
constexpr bool kBoundAddressSpace = true;
#endif

constexpr rlim_t kMegabyte = 1024 * 1024;

// Every capability the kernel knows (PR_CAPBSET_READ fails past the last)
// out of the bounding set. Without CAP_SETPCAP the set stays: it only
// bounds what an exec of a program with file capabilities could gain, which
// no_new_privs forbids.
bool DropBoundingSet() {
  for (int cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) {
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return errno == EPERM;
  }
  return true;
}

bool SwitchUser(const RenderUser& user) {
  return DropBoundingSet() && ::setgroups(0, nullptr) == 0 && ::setresgid(user.gid, user.gid, user.gid) == 0 &&
         ::setresuid(user.uid, user.uid, user.uid) == 0;
}

bool DropCapabilities() {
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  return ::syscall(SYS_capset, &header, none) == 0;
}

bool Limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit limit{soft, hard};
  return ::setrlimit(resource, &limit) == 0;
}

bool SetLimits(const RenderLimits& limits) {
  const auto cpu = static_cast<rlim_t>(limits.cpuSeconds);
  // SIGXCPU at the limit ends it; the hard limit a second later is the
  // kernel's SIGKILL should it be caught.
  return Limit(RLIMIT_CPU, cpu, cpu + 1) &&
         (!kBoundAddressSpace || Limit(RLIMIT_AS, static_cast<rlim_t>(limits.memoryMb) * kMegabyte,
                                       static_cast<rlim_t>(limits.memoryMb) * kMegabyte)) &&
         Limit(RLIMIT_FSIZE, static_cast<rlim_t>(limits.fileSizeMb) * kMegabyte,
               static_cast<rlim_t>(limits.fileSizeMb) * kMegabyte) &&
         Limit(RLIMIT_NPROC, static_cast<rlim_t>(limits.processes), static_cast<rlim_t>(limits.processes)) &&
         Limit(RLIMIT_CORE, 0, 0);
}

}  // namespace

const char* Confine(const Confinement& confinement) {
  if (confinement.user && !SwitchUser(*confinement.user)) return "switching to the renderer's user";
  // It ends with the thread that started it, even one killed with SIGKILL,
  // rather than render on for nobody. Set after the user switch, which
  // clears it; a parent gone before it was set is seen by getppid.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) return "tying it to its parent";
  if (::getppid() != confinement.parent) return "tying it to its parent";
  // Not every machine lets a user make namespaces; the filter refuses
  // sockets anyway.
  (void)::unshare(CLONE_NEWUSER | CLONE_NEWNET);
  // A new user namespace gives a full bounding set in it again: emptied
  // while its CAP_SETPCAP lasts, before the capabilities go.
  if (!DropBoundingSet()) return "emptying the bounding set";
  if (!DropCapabilities()) return "dropping capabilities";
  if (!SetLimits(confinement.limits)) return "setting resource limits";
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return "setting no_new_privs";
  if (!RestrictFiles(confinement.files)) return "restricting files";
  if (confinement.filter && !confinement.filter->Install()) return "installing the system call filter";
  return nullptr;
}

}  // namespace qx::sandbox
