// SPDX-License-Identifier: Apache-2.0
// PAPPL 1.3 notes SIGTERM (and SIGINT) for its main loop alone, which then
// waits up to a minute for the jobs that print before it stops, and tells
// them nothing. The program adds its own note to PAPPL's handler, so that
// those jobs stop at once (jobstop.h).
#pragma once

#include <pappl/pappl.h>

// Chains onto the handlers PAPPL has set: to be called once the server
// runs (from a timer callback), never before.
void NoteShutdownSignals();

// Whether SIGTERM or SIGINT has come.
bool ShutdownSignalled();

// Whether `system` is stopping: a signal came, or a shutdown request.
inline bool SystemStopping(pappl_system_t* system) { return ShutdownSignalled() || papplSystemIsShutdown(system); }
