// The exit status of a job, from how its renderer and filter ended.
#include "lprstatus.h"

#include <sys/wait.h>

namespace {

bool Succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace

int LprStatusFor(const JobEnd& end) {
  if (end.cancelled) return kLprRetry;
  if (!WIFEXITED(end.filterStatus)) return kLprRetry;
  int filterCode = WEXITSTATUS(end.filterStatus);
  if (filterCode != 0 && filterCode != 1) return kLprHold;
  if (end.rendered && end.rendererEndedFirst && !Succeeded(end.rendererStatus)) {
    return WIFEXITED(end.rendererStatus) ? kLprAbort : kLprRetry;
  }
  return filterCode == 0 ? kLprDone : kLprRetry;
}
