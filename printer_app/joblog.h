// A job's messages in that job's own log (PAPPL's log, marked with the job)
// rather than on the server's standard error, where the lines of all jobs
// would mix; an error line is also the job's state message
// (job-state-message), which IPP clients show beside the job. Both show the
// text's control characters as escapes, so that a line stays one line.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <string_view>

#include "base/messagesink.h"

class JobLogSink : public qx::base::MessageSink {
 public:
  explicit JobLogSink(pappl_job_t* job) : job_(job) {}
  void Put(qx::base::Level level, std::string_view text, qx::base::Label label) override;

 private:
  pappl_job_t* job_;
  // The state message set last. PAPPL 1.3 reads a job's state message for
  // IPP clients without the job's lock (ThreadSanitizer shows it), while
  // setting it frees the old one: the same error again (one for every page)
  // leaves it as it is, so that it is replaced as seldom as can be.
  std::string stateMessage_;
};

// Sets the job's state message alone, shown as the sink shows it.
void SetJobMessage(pappl_job_t* job, std::string_view text);
