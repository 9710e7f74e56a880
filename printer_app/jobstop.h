// SPDX-License-Identifier: Apache-2.0
// When a job must stop before its end: it was cancelled, or the server is
// shutting down. PAPPL 1.3 waits for the jobs that print before it stops,
// however long they take (a document that renders for ten minutes), so a
// job ends at once on SIGTERM: the printer gets the cancel sequence and the
// job is aborted, to be printed again.
#pragma once

#include <pappl/pappl.h>

#include "shutdownsignal.h"

inline bool ServerStopping(pappl_job_t* job) {
  return ShutdownSignalled() || papplSystemIsShutdown(papplPrinterGetSystem(papplJobGetPrinter(job)));
}

inline bool JobMustStop(pappl_job_t* job) { return papplJobIsCanceled(job) || ServerStopping(job); }

// The messages of a job stopped by the server's shutdown, after and before
// its first byte reached the printer.
inline constexpr char kStoppedByShutdown[] =
    "The server was stopped while this job was printing: the printer got part of it. Print it again.";
inline constexpr char kStoppedBeforePrinting[] = "The server was stopped before this job printed. Print it again.";
