// SPDX-License-Identifier: Apache-2.0
// Jobs that an earlier run of the server left printing: it was killed or
// crashed mid-job. PAPPL 1.3 would load them as still processing, with no
// thread to finish them, so that they could never end, be cancelled or be
// printed again, and the server could not shut down.
//
// They are ended as aborted, not sent again: the printer has had part of
// each, cut inside a page, and a document that took the server down would
// take it down again at every start. The user is told to print it again.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <string_view>
#include <vector>

struct InterruptedJob {
  int printer = 0;
  int job = 0;
};

// The state file's text with every job still processing or stopped ended as
// aborted at `now`, its document named no more; `ended` gets those jobs.
std::string EndInterruptedJobs(std::string_view state, long now, std::vector<InterruptedJob>* ended);

// Ends them in the state file at `stateFile` (rewritten whole, atomically)
// before PAPPL reads it, and removes their files from `spoolDir`. Returns
// them; a state file that cannot be read or rewritten is said on standard
// error and left as it is.
std::vector<InterruptedJob> EndInterruptedJobsAtStart(const std::string& stateFile, const std::string& spoolDir);

// Once the state is loaded: gives each of them its reason.
void ExplainInterruptedJobs(pappl_system_t* system, const std::vector<InterruptedJob>& jobs);
