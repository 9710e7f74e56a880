// SPDX-License-Identifier: Apache-2.0
// The queue's order and its starts, through the calls PAPPL makes of its own
// exported functions and of libcups (through the PLT, so that the program's
// definitions take their place), and the one it offers for a start.
#include "jobqueue.h"

#include <cups/array.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "shutdownsignal.h"

extern "C" void _papplPrinterCheckJobs(pappl_printer_t* printer);

namespace {

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// PAPPL's and libcups' own functions behind the ones defined here.
struct LibraryCalls {
  void (*const checkJobs)(pappl_printer_t*) = Next<void (*)(pappl_printer_t*)>("_papplPrinterCheckJobs");
  void (*const removeFile)(pappl_job_t*) = Next<void (*)(pappl_job_t*)>("_papplJobRemoveFile");
  int (*const openFile)(pappl_job_t*, char*, std::size_t, const char*, const char*, const char*) =
      Next<int (*)(pappl_job_t*, char*, std::size_t, const char*, const char*, const char*)>("papplJobOpenFile");
  pappl_printer_t* (*const printerCreate)(pappl_system_t*, int, const char*, const char*, const char*,
                                          const char*) =
      Next<pappl_printer_t* (*)(pappl_system_t*, int, const char*, const char*, const char*, const char*)>(
          "papplPrinterCreate");
  void (*const printerDelete)(pappl_printer_t*) = Next<void (*)(pappl_printer_t*)>("papplPrinterDelete");
  cups_array_t* (*const arrayNew3)(cups_array_func_t, void*, cups_ahash_func_t, int, cups_acopy_func_t,
                                   cups_afree_func_t) =
      Next<cups_array_t* (*)(cups_array_func_t, void*, cups_ahash_func_t, int, cups_acopy_func_t,
                             cups_afree_func_t)>("cupsArrayNew3");
  int (*const arrayCount)(cups_array_t*) = Next<int (*)(cups_array_t*)>("cupsArrayCount");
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
// comes.
struct QueueState {
  const LibraryCalls library;
  ActiveJobArrays activeJobs;
};
QueueState& Queue() {
  static QueueState g_queue;
  return g_queue;
}
const LibraryCalls& Library() { return Queue().library; }
ActiveJobArrays& ActiveJobs() { return Queue().activeJobs; }

// papplPrinterCreate makes a printer's job arrays first of all the arrays it
// makes, in this order: all jobs, active jobs, completed jobs (PAPPL 1.3.1,
// printer.c). The printer the current thread's papplPrinterCreate makes, as
// far as the calls see it, since a printer is made on whichever thread reads
// its request.
struct PrinterMaking {
  int arrays = -1;  // made so far; -1 outside papplPrinterCreate
  cups_array_t* activeJobs = nullptr;
};
thread_local PrinterMaking t_printerMaking;
constexpr int kActiveJobsArray = 2;

// Active jobs in the order they were accepted: a job's id is the order.
int AcceptedFirst(void* first, void* second, void*) {
  const int a = papplJobGetID(static_cast<pappl_job_t*>(first));
  const int b = papplJobGetID(static_cast<pappl_job_t*>(second));
  return (a > b) - (a < b);
}

// SIGTERM came, or the server was told to shut down, or it does not run (yet
// or any more: PAPPL's last save of the state comes after its main loop).
bool Stopping(pappl_system_t* system) { return ShutdownSignalled() || papplSystemIsShutdown(system); }

// A job that ends now because the server stops, kept to be printed again.
bool KeptForReprint(pappl_job_t* job) {
  return papplJobGetState(job) == IPP_JSTATE_ABORTED &&
         (papplJobGetReasons(job) & kReprintReasons) == kReprintReasons &&
         Stopping(papplPrinterGetSystem(papplJobGetPrinter(job)));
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

extern "C" {

// PAPPL calls it whenever a job may start: a job came, ended or was released,
// a printer was resumed. It starts the first pending job of the printer's
// active jobs unless the printer prints, is stopped or being deleted, and it
// starts them also while the server shuts down. Also "private" to PAPPL and
// without a header of its own, it is exported.
void _papplPrinterCheckJobs(pappl_printer_t* printer) {
  if (Stopping(papplPrinterGetSystem(printer))) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "The server stops: no job starts.");
    return;
  }
  Library().checkJobs(printer);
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
  return keep ? 0 : Library().openFile(job, name, size, directory, extension, mode);
}

pappl_printer_t* papplPrinterCreate(pappl_system_t* system, int id, const char* name, const char* driver,
                                    const char* deviceId, const char* deviceUri) {
  t_printerMaking = {0, nullptr};
  pappl_printer_t* printer = Library().printerCreate(system, id, name, driver, deviceId, deviceUri);
  if (printer && t_printerMaking.activeJobs) ActiveJobs().Add(t_printerMaking.activeJobs, printer);
  t_printerMaking = {};
  return printer;
}

void papplPrinterDelete(pappl_printer_t* printer) {
  ActiveJobs().Remove(printer);
  Library().printerDelete(printer);
}

// PAPPL sorts a printer's active jobs with a comparator that puts the highest
// job id first.
cups_array_t* cupsArrayNew3(cups_array_func_t compare, void* data, cups_ahash_func_t hash, int hashSize,
                            cups_acopy_func_t copy, cups_afree_func_t free) {
  PrinterMaking& making = t_printerMaking;
  const bool activeJobs = making.arrays >= 0 && ++making.arrays == kActiveJobsArray;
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
  if (!printer || !Stopping(papplPrinterGetSystem(printer))) return count;
  return papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING ? count : 0;
}

}  // extern "C"
