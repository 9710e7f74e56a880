// SPDX-License-Identifier: Apache-2.0
// Waiting for a renderer slot.
#include "renderslots.h"

#include <chrono>

#include "jobstop.h"

RenderSlots::Slot RenderSlots::Take(pappl_job_t* job) {
  std::unique_lock lock(mutex_);
  if (free_ > 0) {
    --free_;
    return Slot(this);
  }
  // Not held during the PAPPL call, so that other jobs can take and give slots meanwhile.
  lock.unlock();
  papplJobSetMessage(job, "Waiting for another document to be rendered first.");
  lock.lock();
  while (!JobMustStop(job)) {
    // Tests free_ before sleeping, so a slot given while unlocked is not missed; the time-out lets
    // the loop ask JobMustStop again.
    if (freed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return free_ > 0; })) {
      --free_;
      lock.unlock();
      papplJobSetMessage(job, "The document is being rendered.");
      return Slot(this);
    }
  }
  return Slot(nullptr);
}

void RenderSlots::Give() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  freed_.notify_one();
}
