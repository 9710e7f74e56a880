// SPDX-License-Identifier: Apache-2.0
// The exit status of a job, from how its renderer and filter ended.
#include "lprstatus.h"

#include <sys/wait.h>

#include <csignal>

#include "pages/childprocess.h"
#include "pages/pagechannelformat.h"
#include "sandbox/renderend.h"
#include "printjob/jobstatus.h"
#include "settings/status.h"

using namespace qx::base;
using namespace qx::printjob;
using namespace qx::pages;
using namespace qx::sandbox;

namespace {

bool FollowedTheFilter(const JobEnd& end) {
  if (!WIFSIGNALED(end.rendererStatus)) return false;
  int sig = WTERMSIG(end.rendererStatus);
  // A SIGKILL counts as following only when the wrapper sent it; one from elsewhere, such as a
  // kernel short of memory, stays the renderer's own failure.
  return sig == SIGPIPE || (sig == SIGKILL && end.rendererStopped);
}

// The filter's statuses that say nothing about the queue's set-up.
bool JobsOwnFilterStatus(int code) {
  return code == kStatusPrinted || code == kStatusRetry || code == kStatusDamagedDocument || code == kStatusPageLate;
}

}  // namespace

// The first match wins: a cancel hides whatever it did to the children, and a passed limit aborts
// the job even if the filter was killed.
int LprStatusFor(const JobEnd& end) {
  if (end.cancelled) return kLprRetry;
  if (PassedALimit(end)) return kLprAbort;
  // With noPage set, filterStatus is still its initial 0, which would read as a clean exit.
  if (!end.noPage) {
    if (!WIFEXITED(end.filterStatus)) return kLprRetry;
    if (!JobsOwnFilterStatus(WEXITSTATUS(end.filterStatus))) return kLprHold;
  }
  if (RendererFailed(end)) {
    // Exit status 1 gives abort; 127 or death by a signal gives retry.
    return WIFEXITED(end.rendererStatus) && !RendererNotRun(end) ? kLprAbort : kLprRetry;
  }
  if (end.noPage || DocumentDamaged(end)) return kLprAbort;
  // Only a filter that exited gets here, so WEXITSTATUS is valid, and its code can only be printed
  // or retry by now.
  return WEXITSTATUS(end.filterStatus) == kStatusPrinted ? kLprDone : kLprRetry;
}

bool RendererFailed(const JobEnd& end) {
  return end.rendered && end.rendererStatus != 0 && !FollowedTheFilter(end);
}

bool RendererNotRun(const JobEnd& end) {
  return end.rendered && WIFEXITED(end.rendererStatus) && WEXITSTATUS(end.rendererStatus) == kExitCannotRun;
}

bool PassedALimit(const JobEnd& end) {
  if (end.pageLate) return true;
  if (!end.noPage && WIFEXITED(end.filterStatus) && WEXITSTATUS(end.filterStatus) == kStatusPageLate) return true;
  return end.rendered && IsLimit(RenderEndOf(end.rendererStatus));
}

bool DocumentDamaged(const JobEnd& end) {
  return !end.noPage && WIFEXITED(end.filterStatus) && WEXITSTATUS(end.filterStatus) == kStatusDamagedDocument;
}
