// Job messages into PAPPL's job log and state message.
#include "joblog.h"

using namespace qx::base;

void JobLogSink::Put(Level level, std::string_view text, Label) {
  const std::string line = ShownText(text);
  if (level == Level::kInfo) {
    papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "%s", line.c_str());
    return;
  }
  papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", line.c_str());
  if (line == stateMessage_) return;
  papplJobSetMessage(job_, "%s", line.c_str());
  stateMessage_ = line;
}

void SetJobMessage(pappl_job_t* job, std::string_view text) {
  papplJobSetMessage(job, "%s", ShownText(text).c_str());
}
