// The SIGTERM flag.
#include "cancel.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_cancelRequested = 0;

extern "C" void OnSigterm(int) { g_cancelRequested = 1; }

void SetSigterm(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocking reads end with EINTR
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void CatchCancel() { SetSigterm(OnSigterm); }

void IgnoreCancel() { SetSigterm(SIG_IGN); }

bool CancelRequested() { return g_cancelRequested != 0; }
