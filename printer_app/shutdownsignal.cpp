// Noting the shutdown signals beside PAPPL.
#include "shutdownsignal.h"

#include <atomic>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// A signal handler has no other place for them.
std::atomic<bool> signalled{false};
struct sigaction papplActions[2];

void Note(int signal) {
  signalled.store(true);
  for (std::size_t i = 0; i < 2; ++i) {
    if (kSignals[i] != signal) continue;
    const auto handler = papplActions[i].sa_handler;
    if (handler != SIG_DFL && handler != SIG_IGN && handler) handler(signal);
  }
}

}  // namespace

void NoteShutdownSignals() {
  for (std::size_t i = 0; i < 2; ++i) {
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    ::sigaction(kSignals[i], &action, &papplActions[i]);
  }
}

bool ShutdownSignalled() { return signalled.load(); }
