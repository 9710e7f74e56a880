// SPDX-License-Identifier: Apache-2.0
// A job's messages in that job's own log (PAPPL's log, marked with the job)
// rather than on the server's standard error, where the lines of all jobs
// would mix; an error line is also the job's state message
// (job-state-message), which IPP clients show beside the job. Both show the
// text's control characters as escapes, so that a line stays one line. An
// info line touches nothing but PAPPL's log, which takes its own lock, and
// the job's share of it, under the sink's: another thread may put info lines
// while the job's thread puts its own (rendererlog.h).
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "base/messagesink.h"

// A job writes at most `limit` bytes into the log (max-job-log-kb), so that
// a document that says much cannot flood it: then one line says that the
// rest is left out. Its state message still follows its errors.
class JobLogSink : public qx::base::MessageSink {
 public:
  JobLogSink(pappl_job_t* job, std::size_t limit) : job_(job), left_(limit) {}
  void Put(qx::base::Level level, std::string_view text, qx::base::Label label) override;

 private:
  // Whether `line` may still go into the log.
  bool Room(const std::string& line);

  pappl_job_t* job_;
  std::mutex mutex_;  // over the share left
  std::size_t left_;
  bool full_ = false;
  // The state message set last. PAPPL 1.3 reads a job's state message for
  // IPP clients without the job's lock (ThreadSanitizer shows it), while
  // setting it frees the old one: the same error again (one for every page)
  // leaves it as it is, so that it is replaced as seldom as can be.
  std::string stateMessage_;
};

// Sets the job's state message alone, shown as the sink shows it.
void SetJobMessage(pappl_job_t* job, std::string_view text);
