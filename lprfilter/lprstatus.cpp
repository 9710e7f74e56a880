// The exit status of a job, from how its renderer and filter ended.
#include "lprstatus.h"

#include <sys/wait.h>

#include <csignal>

namespace {

bool FollowedTheFilter(const JobEnd& end) {
  if (!WIFSIGNALED(end.rendererStatus)) return false;
  int sig = WTERMSIG(end.rendererStatus);
  return sig == SIGPIPE || (sig == SIGTERM && end.rendererStopped);
}

}  // namespace

int LprStatusFor(const JobEnd& end) {
  if (end.cancelled) return kLprRetry;
  if (!WIFEXITED(end.filterStatus)) return kLprRetry;
  int filterCode = WEXITSTATUS(end.filterStatus);
  if (filterCode != 0 && filterCode != 1) return kLprHold;
  if (RendererFailed(end)) {
    return WIFEXITED(end.rendererStatus) ? kLprAbort : kLprRetry;
  }
  return filterCode == 0 ? kLprDone : kLprRetry;
}

bool RendererFailed(const JobEnd& end) {
  return end.rendered && end.rendererStatus != 0 && !FollowedTheFilter(end);
}
