// SPDX-License-Identifier: Apache-2.0
// A printer's queue through a stop, a crash and a busy printer. PAPPL 1.3:
// - keeps a printer's active jobs sorted by descending job id and starts the
//   first pending one, so that jobs queued behind a busy printer start
//   newest first;
// - goes on starting pending jobs while it shuts down (SIGTERM, the shutdown
//   sub-command), each opening the printer's device, only for the job to be
//   stopped at once (jobstop.h);
// - starts none of the jobs it loads from its state until another job comes;
// - releases a job held until a time (job-hold-until, job-hold-until-time)
//   as soon as it checks the queue before that time, and never after it;
// - removes a job's document as soon as the job ends (no job is preserved),
//   also that of a job the server's stop cut short.
// Here the queue keeps the order jobs were accepted in, no job starts while
// the server stops, the jobs the state holds start once the server runs, a
// held job is released when its time comes (within kHoldCheckSeconds), and
// a job the stop cut short keeps its document to be printed again, whole, at
// the next start (interruptedjobs.h). The library calls that this takes are
// all in jobqueue.cpp.
#pragma once

#include <pappl/pappl.h>

// The reasons of a job the server's stop cut short, or that it stopped before
// it printed: aborted by the system and queued to be printed again.
inline constexpr pappl_jreason_t kReprintReasons =
    static_cast<pappl_jreason_t>(PAPPL_JREASON_ABORTED_BY_SYSTEM | PAPPL_JREASON_JOB_QUEUED);

// Marks `job`, which ends because the server stops, to be printed again from
// its start when the server starts again; `message` says so to its user.
void KeepForReprint(pappl_job_t* job, const char* message);

// Starts a pending job on every printer that can print: to be called once the
// server runs, after the state is loaded.
void StartQueuedJobs(pappl_system_t* system);

// Releases the held jobs whose job-hold-until time has come (each release
// starts the queue): to be called every kHoldCheckSeconds. A check of a queue
// that has just started a job would start it again (PAPPL marks it as
// processing only once its thread runs): only a release checks.
void ReleaseHeldJobs(pappl_system_t* system);
inline constexpr int kHoldCheckSeconds = 10;
