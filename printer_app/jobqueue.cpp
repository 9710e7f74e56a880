// SPDX-License-Identifier: Apache-2.0
// The queue's order and its starts, through the calls PAPPL makes of its own
// exported functions and of libcups (through the PLT, so that the program's
// definitions take their place), and the one it offers for a start.
#include "jobqueue.h"

#include <cups/array.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "librarycall.h"
#include "shutdownsignal.h"
#include "statesave.h"

extern "C" void _papplPrinterCheckJobs(pappl_printer_t* printer);
extern "C" void _papplJobReleaseNoLock(pappl_job_t* job, const char* username);

namespace {

// PAPPL's and libcups' own functions behind the ones defined here.
struct LibraryCalls {
  void (*const checkJobs)(pappl_printer_t*) = LibraryCall<void (*)(pappl_printer_t*)>("_papplPrinterCheckJobs");
  void (*const removeFile)(pappl_job_t*) = LibraryCall<void (*)(pappl_job_t*)>("_papplJobRemoveFile");
  void (*const releaseNoLock)(pappl_job_t*, const char*) =
      LibraryCall<void (*)(pappl_job_t*, const char*)>("_papplJobReleaseNoLock");
  pappl_printer_t* (*const printerCreate)(pappl_system_t*, int, const char*, const char*, const char*,
                                          const char*) =
      LibraryCall<pappl_printer_t* (*)(pappl_system_t*, int, const char*, const char*, const char*, const char*)>(
          "papplPrinterCreate");
  cups_array_t* (*const arrayNew3)(cups_array_func_t, void*, cups_ahash_func_t, int, cups_acopy_func_t,
                                   cups_afree_func_t) =
      LibraryCall<cups_array_t* (*)(cups_array_func_t, void*, cups_ahash_func_t, int, cups_acopy_func_t,
                             cups_afree_func_t)>("cupsArrayNew3");
  int (*const arrayCount)(cups_array_t*) = LibraryCall<int (*)(cups_array_t*)>("cupsArrayCount");
};

// Each printer's array of active jobs, to be told among the arrays PAPPL
// counts.
class ActiveJobArrays {
 public:
  void Add(cups_array_t* jobs, pappl_printer_t* printer) {
    std::lock_guard lock(mutex_);
    arrays_.emplace_back(jobs, printer);
  }
  // A printer deleted, or an array made where one of them was: that one is
  // gone.
  void Remove(const void* what) {
    std::lock_guard lock(mutex_);
    std::erase_if(arrays_, [what](const auto& entry) { return entry.first == what || entry.second == what; });
  }
  pappl_printer_t* PrinterOf(const cups_array_t* jobs) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(arrays_.begin(), arrays_.end(), [jobs](const auto& e) { return e.first == jobs; });
    return found == arrays_.end() ? nullptr : found->second;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<const cups_array_t*, pappl_printer_t*>> arrays_;
};

// The calls' own state: they are the libraries', with no data of their own,
// and PAPPL calls them on every thread. Made at the first call, whenever that
// comes, and never destroyed: PAPPL's job threads may still call them while
// the program's statics are destroyed at its exit.
struct QueueState {
  const LibraryCalls library{};
  ActiveJobArrays activeJobs;
};
QueueState& Queue() {
  static QueueState* const g_queue = new QueueState;
  return *g_queue;
}
const LibraryCalls& Library() { return Queue().library; }
ActiveJobArrays& ActiveJobs() { return Queue().activeJobs; }

// papplPrinterCreate makes a printer's job arrays first of all the arrays it
// makes, in this order: all jobs, active jobs, completed jobs (PAPPL 1.3.1,
// printer.c). What the current thread's calls are inside of, since PAPPL
// makes printers and checks queues on whichever thread reads a request or
// ends a job.
struct ThreadCalls {
  int printerArrays = -1;  // arrays papplPrinterCreate made so far; -1 outside it
  cups_array_t* activeJobs = nullptr;
  bool checkingJobs = false;  // inside PAPPL's _papplPrinterCheckJobs
};
thread_local ThreadCalls t_threadCalls;
constexpr int kActiveJobsArray = 2;

// The periods of job-hold-until, in hours of the day (the server's local
// time) from `from` up to `to`, past midnight when `to` is smaller.
struct HoldPeriod {
  std::string_view word;
  int from, to;
};
constexpr HoldPeriod kHoldPeriods[] = {{"day-time", 6, 18},     {"evening", 18, 6},    {"night", 18, 6},
                                       {"second-shift", 16, 24}, {"third-shift", 0, 8}};

bool InPeriod(const HoldPeriod& period, int hour) {
  return period.from < period.to ? hour >= period.from && hour < period.to : hour >= period.from || hour < period.to;
}

// Whether the time a held job waits for has come: its job-hold-until-time,
// or the period its job-hold-until names; never for "indefinite".
bool HoldEnds(pappl_job_t* job, std::time_t now) {
  if (ipp_attribute_t* time = papplJobGetAttribute(job, "job-hold-until-time")) {
    return ippDateToTime(ippGetDate(time, 0)) <= now;
  }
  ipp_attribute_t* until = papplJobGetAttribute(job, "job-hold-until");
  const char* word = until ? ippGetString(until, 0, nullptr) : nullptr;
  if (!word) return false;
  std::tm local{};
  ::localtime_r(&now, &local);
  if (std::string_view(word) == "weekend") return local.tm_wday == 0 || local.tm_wday == 6;
  for (const HoldPeriod& period : kHoldPeriods) {
    if (period.word == word) return InPeriod(period, local.tm_hour);
  }
  return false;
}

// Whether it released one: each release checks the queue.
bool ReleaseHeldJobsDue(pappl_printer_t* printer) {
  std::vector<pappl_job_t*> due;
  papplPrinterIterateActiveJobs(
      printer,
      [](pappl_job_t* job, void* data) {
        if (papplJobGetState(job) == IPP_JSTATE_HELD && HoldEnds(job, std::time(nullptr))) {
          static_cast<std::vector<pappl_job_t*>*>(data)->push_back(job);
        }
      },
      &due, 1, 0);
  bool released = false;
  for (pappl_job_t* job : due) released = papplJobRelease(job, nullptr) || released;
  return released;
}

// Active jobs in the order they were accepted: a job's id is the order.
int AcceptedFirst(void* first, void* second, void*) {
  const int a = papplJobGetID(static_cast<pappl_job_t*>(first));
  const int b = papplJobGetID(static_cast<pappl_job_t*>(second));
  return (a > b) - (a < b);
}

// SIGTERM came, or the server was told to shut down, or it does not run (yet
// or any more: PAPPL's last save of the state comes after its main loop).
// A job that ends now because the server stops, kept to be printed again.
bool KeptForReprint(pappl_job_t* job) {
  return papplJobGetState(job) == IPP_JSTATE_ABORTED &&
         (papplJobGetReasons(job) & kReprintReasons) == kReprintReasons &&
         SystemStopping(papplPrinterGetSystem(papplJobGetPrinter(job)));
}

}  // namespace

void KeepForReprint(pappl_job_t* job, const char* message) {
  papplJobSetReasons(job, kReprintReasons, PAPPL_JREASON_NONE);
  papplJobSetMessage(job, "%s", message);
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s", message);
}

void StartQueuedJobs(pappl_system_t* system) {
  papplSystemIteratePrinters(
      system, [](pappl_printer_t* printer, void*) { _papplPrinterCheckJobs(printer); }, nullptr);
}

void ReleaseHeldJobs(pappl_system_t* system) {
  papplSystemIteratePrinters(
      system, [](pappl_printer_t* printer, void*) { ReleaseHeldJobsDue(printer); }, nullptr);
}

extern "C" {

// PAPPL calls it whenever a job may start: a job came, ended or was released,
// a printer was resumed. It starts the first pending job of the printer's
// active jobs unless the printer prints, is stopped or being deleted, and it
// starts them also while the server shuts down. Also "private" to PAPPL and
// without a header of its own, it is exported. It releases a held job whose
// job-hold-until time lies ahead (its comparison is the wrong way round) and
// none whose time has come, and nothing else in PAPPL releases one then:
// here the jobs due are released first, and a timer looks too
// (ReleaseHeldJobs).
void _papplPrinterCheckJobs(pappl_printer_t* printer) {
  if (SystemStopping(papplPrinterGetSystem(printer))) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "The server stops: no job starts.");
    return;
  }
  // A second check right after one that started a job would start it again,
  // as that job is pending until its thread runs.
  if (ReleaseHeldJobsDue(printer)) return;
  t_threadCalls.checkingJobs = true;
  Library().checkJobs(printer);
  t_threadCalls.checkingJobs = false;
}

// The release of a held job: by Release-Job, the web page or the program, and
// the wrong one inside _papplPrinterCheckJobs.
void _papplJobReleaseNoLock(pappl_job_t* job, const char* username) {
  if (!t_threadCalls.checkingJobs) Library().releaseNoLock(job, username);
}

// PAPPL removes a job's document when the job ends (unless the printer
// preserves jobs), whatever ended it.
void _papplJobRemoveFile(pappl_job_t* job) {
  if (!KeptForReprint(job)) Library().removeFile(job);
}

// Each save of the state writes the attributes of every job that has not
// ended into the spool ("ipp" files, mode "w") and removes those of every
// other job (mode "x"). A job without them is loaded as neither active nor
// ended: it would never print.
int papplJobOpenFile(pappl_job_t* job, char* name, std::size_t size, const char* directory, const char* extension,
                     const char* mode) {
  const bool keep = mode && std::strcmp(mode, "x") == 0 && extension && std::strcmp(extension, "ipp") == 0 &&
                    KeptForReprint(job);
  return keep ? 0 : OpenJobFileKeptSaved(job, name, size, directory, extension, mode);
}

pappl_printer_t* papplPrinterCreate(pappl_system_t* system, int id, const char* name, const char* driver,
                                    const char* deviceId, const char* deviceUri) {
  t_threadCalls.printerArrays = 0;
  t_threadCalls.activeJobs = nullptr;
  pappl_printer_t* printer = Library().printerCreate(system, id, name, driver, deviceId, deviceUri);
  if (printer && t_threadCalls.activeJobs) ActiveJobs().Add(t_threadCalls.activeJobs, printer);
  t_threadCalls.printerArrays = -1;
  t_threadCalls.activeJobs = nullptr;
  return printer;
}

void papplPrinterDelete(pappl_printer_t* printer) {
  ActiveJobs().Remove(printer);
  DeletePrinterKeptSaved(printer);
}

// PAPPL sorts a printer's active jobs with a comparator that puts the highest
// job id first.
cups_array_t* cupsArrayNew3(cups_array_func_t compare, void* data, cups_ahash_func_t hash, int hashSize,
                            cups_acopy_func_t copy, cups_afree_func_t free) {
  ThreadCalls& making = t_threadCalls;
  const bool activeJobs = making.printerArrays >= 0 && ++making.printerArrays == kActiveJobsArray;
  cups_array_t* array = Library().arrayNew3(activeJobs ? AcceptedFirst : compare, data, hash, hashSize, copy, free);
  ActiveJobs().Remove(array);
  if (activeJobs) making.activeJobs = array;
  return array;
}

// Once the server is to stop, PAPPL's main loop waits until no printer has an
// active job left (or for a minute), counting them with this: pending and
// held jobs, which would then have to start (or never end). While the server
// stops, a printer that prints no job counts as having none.
int cupsArrayCount(cups_array_t* array) {
  const int count = Library().arrayCount(array);
  if (count == 0) return count;
  pappl_printer_t* printer = ActiveJobs().PrinterOf(array);
  if (!printer || !SystemStopping(papplPrinterGetSystem(printer))) return count;
  return papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING ? count : 0;
}

}  // extern "C"
