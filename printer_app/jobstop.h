// SPDX-License-Identifier: Apache-2.0
// When a job must stop before its end: it was cancelled, or the server is
// shutting down. PAPPL 1.3 waits for the jobs that print before it stops,
// however long they take (a document that renders for ten minutes), so a
// job ends at once on SIGTERM: the printer gets the cancel sequence, and the
// job prints again, whole, when the server starts again (jobqueue.h).
#pragma once

#include <pappl/pappl.h>

#include "jobqueue.h"
#include "shutdownsignal.h"

inline bool ServerStopping(pappl_job_t* job) { return SystemStopping(papplPrinterGetSystem(papplJobGetPrinter(job))); }

inline bool JobMustStop(pappl_job_t* job) { return papplJobIsCanceled(job) || ServerStopping(job); }

// The messages of a job stopped by the server's shutdown, after and before
// its first byte reached the printer.
inline constexpr char kStoppedByShutdown[] =
    "The server was stopped while this job was printing: the printer got part of it. The job prints again, "
    "whole, when the server starts.";
inline constexpr char kStoppedBeforePrinting[] =
    "The server was stopped before this job printed: it prints when the server starts.";

// For a job that ends early: when the server's stop, not a cancel, ended it,
// it is kept to be printed again; `begun` says whether the printer got a
// part of it. Whether it was.
inline bool KeptAtServerStop(pappl_job_t* job, bool begun) {
  if (papplJobIsCanceled(job) || !ServerStopping(job)) return false;
  KeepForReprint(job, begun ? kStoppedByShutdown : kStoppedBeforePrinting);
  return true;
}
