// SPDX-License-Identifier: Apache-2.0
// Noting the shutdown signals beside PAPPL.
#include "shutdownsignal.h"

#include <atomic>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// A signal handler has no other place for them.
std::atomic<bool> g_shutdownSignalled{false};
struct sigaction g_papplActions[2];

void Note(int signal) {
  g_shutdownSignalled.store(true);
  for (std::size_t i = 0; i < 2; ++i) {
    if (kSignals[i] != signal) continue;
    const auto handler = g_papplActions[i].sa_handler;
    if (handler != SIG_DFL && handler != SIG_IGN && handler) handler(signal);
  }
}

}  // namespace

void NoteShutdownSignals() {
  for (std::size_t i = 0; i < 2; ++i) {
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    ::sigaction(kSignals[i], &action, &g_papplActions[i]);
  }
}

bool ShutdownSignalled() { return g_shutdownSignalled.load(); }
