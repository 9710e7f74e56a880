// Asking a network printer for its supplies and state.
#include "devicestatus.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "modelcaps.h"

namespace {

constexpr int kMostSupplies = 32;

// Bits of the printer's state that a device reports.
constexpr pappl_preason_t kDeviceReasons = PAPPL_PREASON_DEVICE_STATUS;

}  // namespace

bool DeviceStatus::Askable(std::string_view uri) {
  return uri.starts_with("socket://") || uri.starts_with("snmp://");
}

// The model's toners, their levels unknown: all that is true of a printer
// that does not say more.
void DeviceStatus::SetUnknown(pappl_printer_t* printer) const {
  const struct {
    pappl_supply_color_t color;
    const char* name;
  } kToners[] = {{PAPPL_SUPPLY_COLOR_BLACK, "Black Toner"}, {PAPPL_SUPPLY_COLOR_CYAN, "Cyan Toner"},
                 {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta Toner"}, {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow Toner"}};
  pappl_supply_t supplies[4] = {};
  const int count = caps_.color ? 4 : 1;
  for (int i = 0; i < count; ++i) {
    supplies[i].color = kToners[i].color;
    std::strncpy(supplies[i].description, kToners[i].name, sizeof supplies[i].description - 1);
    supplies[i].is_consumed = true;
    supplies[i].level = -1;
    supplies[i].type = PAPPL_SUPPLY_TYPE_TONER;
  }
  papplPrinterSetSupplies(printer, count, supplies);
  papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, kDeviceReasons);
}

bool DeviceStatus::Ask(pappl_printer_t* printer, pappl_device_t* device) {
  pappl_supply_t supplies[kMostSupplies] = {};
  const int count = papplDeviceGetSupplies(device, kMostSupplies, supplies);
  papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "The printer's device gave %d supplies.", count);
  if (count <= 0) return false;
  const pappl_preason_t reasons = papplDeviceGetStatus(device) & kDeviceReasons;
  papplPrinterSetSupplies(printer, std::min(count, kMostSupplies), supplies);
  papplPrinterSetReasons(printer, reasons, kDeviceReasons & ~reasons);
  return true;
}

void DeviceStatus::Update(pappl_printer_t* printer) {
  const char* uri = papplPrinterGetDeviceURI(printer);
  if (!uri || !Askable(uri)) {
    SetUnknown(printer);
    return;
  }
  // One asks at a time; the others show what was last said.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || Clock::now() < nextAsk_) return;
  // A job holds the device: its own answers will do.
  pappl_device_t* device = papplPrinterOpenDevice(printer);
  if (!device) return;
  answers_ = Ask(printer, device);
  papplPrinterCloseDevice(printer);
  if (answers_) {
    pause_ = std::chrono::seconds(0);
    nextAsk_ = Clock::now() + kAskEvery;
  } else {
    SetUnknown(printer);
    pause_ = std::clamp(pause_ * 2, kFirstPause, kLongestPause);
    nextAsk_ = Clock::now() + pause_;
  }
}

bool DeviceStatus::AwaitPaper(pappl_job_t* job, pappl_device_t* device) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  const char* uri = papplPrinterGetDeviceURI(printer);
  {
    std::lock_guard lock(mutex_);
    if (!uri || !Askable(uri) || !answers_) return true;
  }
  bool said = false;
  for (;;) {
    pappl_preason_t reasons = papplDeviceGetStatus(device) & kDeviceReasons;
    papplPrinterSetReasons(printer, reasons, kDeviceReasons & ~reasons);
    if (!(reasons & PAPPL_PREASON_MEDIA_EMPTY)) break;
    if (!said) {
      papplJobSetMessage(job, "The printer is out of paper: the job waits until paper is loaded.");
      papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The printer is out of paper: the job waits until paper is loaded.");
      said = true;
    }
    for (auto waited = std::chrono::milliseconds(0); waited < kPaperPoll; waited += std::chrono::milliseconds(100)) {
      if (papplJobIsCanceled(job)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (said) papplJobSetMessage(job, "Paper is loaded: the job prints.");
  return true;
}
