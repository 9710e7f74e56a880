// Job messages into PAPPL's job log and state message.
#include "joblog.h"

#include <string>

using namespace qx::base;

void JobLogSink::Put(Level level, std::string_view text, Label) {
  const std::string line(text);
  if (level == Level::kError) {
    papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", line.c_str());
    papplJobSetMessage(job_, "%s", line.c_str());
  } else {
    papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "%s", line.c_str());
  }
}
