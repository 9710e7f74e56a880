// Waiting for a renderer slot.
#include "renderslots.h"

#include <chrono>

#include "jobstop.h"

RenderSlots::Slot RenderSlots::Take(pappl_job_t* job) {
  if (free_.try_acquire()) return Slot(this);
  papplJobSetMessage(job, "Waiting for another document to be rendered first.");
  while (!JobMustStop(job)) {
    if (free_.try_acquire_for(std::chrono::milliseconds(100))) {
      papplJobSetMessage(job, "The document is being rendered.");
      return Slot(this);
    }
  }
  return Slot(nullptr);
}
