// SPDX-License-Identifier: Apache-2.0
// What a network printer says of itself: its supplies (toner levels) and its
// state (paper out, jam, door open, toner low or empty, offline), asked over
// SNMP (printermib.h) for socket:// and snmp:// printers. Nothing is made up:
// a printer that cannot be asked, or does not answer, shows its model's
// toners with their levels unknown, and no state but its own.
//
// A printer is asked at most every kAskEvery, never while a job holds its
// device, for kAskTimeout at the most, and after one that did not answer at
// growing intervals (kFirstPause doubling up to kLongestPause), so that a
// printer without SNMP slows no one.
//
// A printer whose device cannot be opened (a network printer that does not
// answer, a closed port) is one PAPPL stops, while the job waits and PAPPL
// tries again every 5 s, and of which it says nothing more; it shows
// "offline" then, until a job reaches it again.
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <mutex>
#include <string>

struct ModelCaps;

class DeviceStatus {
 public:
  static constexpr std::chrono::seconds kAskEvery{5};
  static constexpr std::chrono::milliseconds kAskTimeout{2000};
  static constexpr std::chrono::seconds kFirstPause{30};
  static constexpr std::chrono::seconds kLongestPause{600};
  // How often a job that waits for paper asks again.
  static constexpr std::chrono::seconds kPaperPoll{2};

  explicit DeviceStatus(const ModelCaps& caps) : caps_(caps) {}
  DeviceStatus(const DeviceStatus&) = delete;
  DeviceStatus& operator=(const DeviceStatus&) = delete;

  const ModelCaps& caps() const { return caps_; }

  // The driver's status callback: the printer's supplies and state as its
  // device last said them.
  void Update(pappl_printer_t* printer);

  // Before the job's first byte: while a printer that answers says its
  // paper is out, the job waits, saying so. False when the job was cancelled
  // meanwhile.
  bool AwaitPaper(pappl_job_t* job, pappl_device_t* device);

  // Looks whether a job waits for the printer's device to open, and shows
  // the printer offline while one does (PAPPL's status callback is not
  // called then: a timer's).
  void CheckReachable(pappl_printer_t* printer);
  // A job's device opened: the printer is reached.
  void NoteReached(pappl_printer_t* printer) { SetReachable(printer, true); }

 private:
  using Clock = std::chrono::steady_clock;
  // Sets the printer's supplies and state from its answer; false when it
  // gave no supplies (no answer).
  bool Ask(pappl_printer_t* printer, const std::string& host);
  void SetUnknown(pappl_printer_t* printer);
  // The printer's reasons from its device: `reasons` of them, and offline
  // while it cannot be reached.
  void ShowReasons(pappl_printer_t* printer, pappl_preason_t reasons);
  void SetReachable(pappl_printer_t* printer, bool reachable);

  const ModelCaps& caps_;
  std::mutex mutex_;
  Clock::time_point nextAsk_{};
  std::chrono::seconds pause_{0};
  bool answers_ = false;
  // Held while the reasons are set, apart from mutex_, which a question
  // holds for seconds.
  std::mutex reasonsMutex_;
  bool unreachable_ = false;
};
