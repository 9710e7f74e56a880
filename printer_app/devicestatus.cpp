// SPDX-License-Identifier: Apache-2.0
// Asking a network printer for its supplies and state.
#include "devicestatus.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "jobstop.h"
#include "modelcaps.h"
#include "printermib.h"

namespace {

// Bits of the printer's state that a device reports.
constexpr pappl_preason_t kDeviceReasons = PAPPL_PREASON_DEVICE_STATUS;

}  // namespace

// The model's toners, their levels unknown: all that is true of a printer
// that does not say more.
void DeviceStatus::SetUnknown(pappl_printer_t* printer) {
  const struct {
    pappl_supply_color_t color;
    const char* name;
  } kToners[] = {{PAPPL_SUPPLY_COLOR_BLACK, "Black Toner"}, {PAPPL_SUPPLY_COLOR_CYAN, "Cyan Toner"},
                 {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta Toner"}, {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow Toner"}};
  pappl_supply_t supplies[4] = {};
  // Black stands first in kToners, so a count of 1 gives a model without color its black toner
  // alone.
  const int count = caps_.color ? 4 : 1;
  for (int i = 0; i < count; ++i) {
    supplies[i].color = kToners[i].color;
    // Copies at most one byte less than the field holds; as the array starts zeroed, the name
    // stays terminated.
    std::strncpy(supplies[i].description, kToners[i].name, sizeof supplies[i].description - 1);
    supplies[i].is_consumed = true;
    supplies[i].level = -1;
    supplies[i].type = PAPPL_SUPPLY_TYPE_TONER;
  }
  papplPrinterSetSupplies(printer, count, supplies);
  ShowReasons(printer, PAPPL_PREASON_NONE);
}

void DeviceStatus::ShowReasons(pappl_printer_t* printer, pappl_preason_t reasons) {
  std::lock_guard lock(reasonsMutex_);
  // An answer from the device does not clear offline: the flag changes only in SetReachable().
  if (unreachable_) reasons = static_cast<pappl_preason_t>(reasons | PAPPL_PREASON_OFFLINE);
  // The device bits missing from `reasons` are cleared in the same call. When a jam is gone but
  // the paper is still out, the jam disappears and paper-out stays; bits outside kDeviceReasons
  // are not cleared.
  papplPrinterSetReasons(printer, reasons, static_cast<pappl_preason_t>(kDeviceReasons & ~reasons));
}

void DeviceStatus::SetReachable(pappl_printer_t* printer, bool reachable) {
  std::lock_guard lock(reasonsMutex_);
  // Without a change nothing is set or logged, so repeated checks with the same result leave one
  // line in the log.
  if (unreachable_ == !reachable) return;
  unreachable_ = !reachable;
  if (reachable) {
    papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "The printer is reached again.");
  } else {
    papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "The printer cannot be reached: it is shown offline.");
  }
}

void DeviceStatus::CheckReachable(pappl_printer_t* printer) {
  // PAPPL stops the printer, while its job is processing, only when the
  // job's device cannot be opened; a printer paused by its administrator
  // stops once its job is done.
  bool processing = false;
  if (papplPrinterGetState(printer) == IPP_PSTATE_STOPPED) {
    papplPrinterIterateActiveJobs(
        printer,
        [](pappl_job_t* job, void* data) {
          if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) *static_cast<bool*>(data) = true;
        },
        &processing, 1, 0);
  }
  // A printer that is not stopped counts as reached, and so does a stopped one with no job
  // processing.
  SetReachable(printer, !processing);
}

bool DeviceStatus::Ask(pappl_printer_t* printer, const std::string& host) {
  std::optional<PrinterAnswer> answer = AskPrinter(host, kAskTimeout);
  papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "The printer at %s gave %d supplies.", host.c_str(),
                  answer ? static_cast<int>(answer->supplies.size()) : -1);
  // Supplies and reasons are left untouched here; Update() then sets the unknown ones.
  if (!answer || answer->supplies.empty()) return false;
  const pappl_preason_t reasons = static_cast<pappl_preason_t>(answer->reasons & kDeviceReasons);
  papplPrinterSetSupplies(printer, static_cast<int>(answer->supplies.size()), answer->supplies.data());
  ShowReasons(printer, reasons);
  return true;
}

void DeviceStatus::Update(pappl_printer_t* printer) {
  const char* uri = papplPrinterGetDeviceURI(printer);
  const std::string host = DeviceHost(uri ? uri : "");
  if (host.empty()) {
    SetUnknown(printer);
    return;
  }
  // One asks at a time; the others show what was last said.
  std::unique_lock lock(mutex_, std::try_to_lock);
  // Ownership is tested first, so nextAsk_ is read only under the lock.
  if (!lock.owns_lock() || Clock::now() < nextAsk_) return;
  // While a job prints, the job's own questions will do.
  if (papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING) return;
  // Kept for AwaitPaper(), which questions the printer only if it answered last time.
  answers_ = Ask(printer, host);
  if (answers_) {
    // An answer clears the pause, so a later silence starts again from the shortest one.
    pause_ = std::chrono::seconds(0);
    nextAsk_ = Clock::now() + kAskEvery;
  } else {
    SetUnknown(printer);
    // From 0 the doubled pause is raised to 30 s; further silences give 60, 120, 240 and 480 s,
    // and then 960 is held to 600.
    pause_ = std::clamp(pause_ * 2, kFirstPause, kLongestPause);
    nextAsk_ = Clock::now() + pause_;
  }
}

bool DeviceStatus::AwaitPaper(pappl_job_t* job, pappl_device_t*) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  const char* uri = papplPrinterGetDeviceURI(printer);
  const std::string host = DeviceHost(uri ? uri : "");
  {
    // Held only to read answers_. The wait below can last until someone loads paper, and holding
    // the lock through it would keep Update() from asking.
    std::lock_guard lock(mutex_);
    // A job is not held up for a printer that has no host to ask or whose last question brought no
    // answer.
    if (host.empty() || !answers_) return true;
  }
  bool said = false;
  for (;;) {
    std::optional<PrinterAnswer> answer = AskPrinter(host, kAskTimeout, false);
    if (!answer) break;  // it says nothing now: the job goes on
    const pappl_preason_t reasons = static_cast<pappl_preason_t>(answer->reasons & kDeviceReasons);
    ShowReasons(printer, reasons);
    // Only missing paper holds the job; other reasons are shown and the job goes on.
    if (!(reasons & PAPPL_PREASON_MEDIA_EMPTY)) break;
    // The message is set and logged once, however many rounds the wait takes.
    if (!said) {
      papplJobSetMessage(job, "The printer is out of paper: the job waits until paper is loaded.");
      papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The printer is out of paper: the job waits until paper is loaded.");
      said = true;
    }
    // The 2 s between questions are slept in 20 steps of 100 ms, so that a cancel or a server stop
    // is noticed soon and not only at the next question.
    for (auto waited = std::chrono::milliseconds(0); waited < kPaperPoll; waited += std::chrono::milliseconds(100)) {
      if (JobMustStop(job)) {
        // False because this runs before the job's first byte; AppJob::Stop() passes Begun() in
        // the same place.
        KeptAtServerStop(job, false);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (said) papplJobSetMessage(job, "Paper is loaded: the job prints.");
  return true;
}
