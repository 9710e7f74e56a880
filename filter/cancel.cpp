// SPDX-License-Identifier: Apache-2.0
// The SIGTERM flag.
#include "cancel.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

// Atomic, as the page encoder's helper thread asks it too; lock-free, so
// the handler may set it.
std::atomic<int> g_cancelRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);
volatile std::sig_atomic_t g_inputFd = -1;
volatile std::sig_atomic_t g_nullFd = -1;

extern "C" void OnSigterm(int) {
  int savedErrno = errno;
  g_cancelRequested.store(1, std::memory_order_relaxed);
  if (g_inputFd >= 0 && g_nullFd >= 0) ::dup2(g_nullFd, g_inputFd);
  errno = savedErrno;
}

void SetSigterm(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocking reads end with EINTR
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void CatchCancel(int inputFd) {
  if (g_nullFd < 0) g_nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  g_inputFd = inputFd;
  SetSigterm(OnSigterm);
}

void IgnoreCancel() { SetSigterm(SIG_IGN); }

bool CancelRequested() { return g_cancelRequested.load(std::memory_order_relaxed) != 0; }
