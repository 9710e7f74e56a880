// SPDX-License-Identifier: Apache-2.0
// Jobs that an earlier run of the server left printing: it was killed or
// crashed mid-job. PAPPL 1.3 would load them as still processing, with no
// thread to finish them, so that they could never end, be cancelled or be
// printed again, and the server could not shut down.
//
// They are ended as aborted, not sent again: the printer has had part of
// each, cut inside a page, and a document that took the server down would
// take it down again at every start. The user is told to print it again.
//
// A clean stop is no such fault: the jobs it cut short or stopped before
// they printed ended aborted with kReprintReasons and their documents
// (jobqueue.h). They are pending again, to be printed whole.
#pragma once

#include <pappl/pappl.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

struct InterruptedJob {
  int printer = 0;
  int job = 0;
};

// While a job prints, a file beside its document (its name and ".printing"),
// which a crash leaves behind: PAPPL saves the state a moment after a job
// begins, and a job killed before that is pending in it, though its document
// may be what took the server down.
class PrintingMark {
 public:
  explicit PrintingMark(pappl_job_t* job);
  ~PrintingMark();
  PrintingMark(const PrintingMark&) = delete;
  PrintingMark& operator=(const PrintingMark&) = delete;

 private:
  std::string path_;
};
inline constexpr std::string_view kPrintingSuffix = ".printing";

// The state file's text with every job still processing or stopped ended as
// aborted at `now`, its document named no more, and so every pending job
// whose document's name is among `printing` (those with a PrintingMark
// left); `ended` gets those jobs.
// Every job a clean stop kept to be printed again is pending again, with its
// document, when `requeued` is given, which gets those.
std::string EndInterruptedJobs(std::string_view state, long now, std::vector<InterruptedJob>* ended,
                               std::vector<InterruptedJob>* requeued = nullptr,
                               const std::set<std::string, std::less<>>& printing = {});

// Ends them, and queues those again, in the state file at `stateFile`
// (rewritten whole, atomically) before PAPPL reads it, and removes the ended
// jobs' files and every PrintingMark from `spoolDir`. Returns the ended jobs, `requeued` gets the
// others; a state file that cannot be read or rewritten is said on standard
// error and left as it is.
std::vector<InterruptedJob> EndInterruptedJobsAtStart(const std::string& stateFile, const std::string& spoolDir,
                                                      std::vector<InterruptedJob>* requeued);

// Once the state is loaded: gives each of them its reason.
void ExplainInterruptedJobs(pappl_system_t* system, const std::vector<InterruptedJob>& jobs);
void ExplainRequeuedJobs(pappl_system_t* system, const std::vector<InterruptedJob>& jobs);
