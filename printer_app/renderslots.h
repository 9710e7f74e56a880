// SPDX-License-Identifier: Apache-2.0
// Documents rendered at once: a renderer beyond the machine's processors only
// shares them, so that every job is slower. A job waits for a slot, and a
// cancel or the server's shutdown ends its wait.
#pragma once

#include <pappl/pappl.h>

#include <condition_variable>
#include <mutex>

class RenderSlots {
 public:
  explicit RenderSlots(long count) : free_(count) {}

  // A slot while it lives.
  class Slot {
   public:
    explicit Slot(RenderSlots* slots) : slots_(slots) {}
    Slot(Slot&& other) noexcept : slots_(other.slots_) { other.slots_ = nullptr; }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
      if (slots_) slots_->Give();
    }
    explicit operator bool() const { return slots_ != nullptr; }

   private:
    RenderSlots* slots_;
  };

  // Waits until a slot is free; an empty slot when `job` must stop first
  // (jobstop.h). The job's state message says why it waits.
  Slot Take(pappl_job_t* job);

 private:
  void Give();

  // Not std::counting_semaphore: its timed wait keeps a waiter table in
  // static storage.
  std::mutex mutex_;
  std::condition_variable freed_;
  long free_;
};
