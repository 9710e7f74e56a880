// SPDX-License-Identifier: Apache-2.0
// Job messages into PAPPL's job log and state message.
#include "joblog.h"

using namespace qx::base;

bool JobLogSink::Room(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (full_) return false;
  // Strictly less, as a line costs one byte more than its text: with 10 left, 9 characters use up
  // the share and 10 are refused.
  if (line.size() < left_) {
    left_ -= line.size() + 1;
    return true;
  }
  full_ = true;
  papplLogJob(job_, PAPPL_LOGLEVEL_WARN, "The job's further messages are left out of the log (max-job-log-kb).");
  return false;
}

void JobLogSink::Put(Level level, std::string_view text, Label) {
  const std::string line = ShownText(text);
  if (level == Level::kInfo) {
    if (Room(line)) papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "%s", line.c_str());
    return;
  }
  if (Room(line)) papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", line.c_str());
  // Reached even when the log is full. Info lines have returned by now, so stateMessage_ is not
  // touched by them and goes without the lock.
  if (line == stateMessage_) return;
  papplJobSetMessage(job_, "%s", line.c_str());
  stateMessage_ = line;
}

void SetJobMessage(pappl_job_t* job, std::string_view text) {
  papplJobSetMessage(job, "%s", ShownText(text).c_str());
}
