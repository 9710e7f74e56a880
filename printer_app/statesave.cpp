// SPDX-License-Identifier: Apache-2.0
// The library calls through which PAPPL notes changes, answers requests and
// writes its jobs' files, made to keep the state saved.
#include "statesave.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "librarycall.h"
#include "base/uniquefd.h"
#include "base/wholeio.h"
#include "shutdownsignal.h"
#include "statefile.h"

extern "C" {
void _papplSystemConfigChanged(pappl_system_t* system);
pappl_job_t* _papplJobCreate(pappl_printer_t* printer, int id, const char* username, const char* format,
                             const char* name, ipp_t* attributes);
void _papplJobSubmitFile(pappl_job_t* job, const char* filename);
}

namespace {

// A mode papplJobOpenFile knows none of: it makes the file's name only.
constexpr char kNameOnly[] = "-";
constexpr auto kLoopSavePace = std::chrono::seconds(1);

using JobFiles = std::unordered_map<std::string, std::size_t>;  // a job file's name, a hash of its bytes

// The calls' own state: they are the library's, with no data of their own,
// and PAPPL calls them on every thread.
struct Saver {
  std::atomic<const std::string*> path{nullptr};
  std::atomic<std::uint64_t> changes{0};  // changes noted so far
  std::mutex mutex;                       // one save at a time, and the fields below
  std::uint64_t savedChanges = 0;         // `changes` when the last whole save began
  std::uint64_t loopChanges = 0;          // `changes` when PAPPL's main loop last asked
  JobFiles written;                       // what the job files hold, as of the last whole save
  JobFiles saving;                        // the same, for the save under way
  std::string jobFileError;               // why the save under way could not write a job file
  std::string jobFileWritten;             // one the save under way wrote, whose folder it flushes
  qx::base::UniqueFd null;
  // The journal of jobs accepted since the last save (statefile.h).
  std::mutex journalMutex;     // one line at a time, and the field below
  std::uint64_t journaled = 0;  // its length
  // PAPPL's main loop saves at most once a second (a timer takes what it
  // left: it reads `loopDue` without the mutex, holding PAPPL's lock).
  std::chrono::steady_clock::time_point loopSaved;
  std::atomic<bool> loopDue{false};
  // The library's own calls.
  void (*const configChanged)(pappl_system_t*) =
      LibraryCall<void (*)(pappl_system_t*)>("_papplSystemConfigChanged");
  int (*const writeResponse)(http_t*, http_status_t) = LibraryCall<int (*)(http_t*, http_status_t)>("httpWriteResponse");
  int (*const openJobFile)(pappl_job_t*, char*, size_t, const char*, const char*, const char*) =
      LibraryCall<int (*)(pappl_job_t*, char*, size_t, const char*, const char*, const char*)>("papplJobOpenFile");
  ipp_state_t (*const writeIppFile)(int, ipp_t*) = LibraryCall<ipp_state_t (*)(int, ipp_t*)>("ippWriteFile");
  ipp_t* (*const newIpp)() = LibraryCall<ipp_t* (*)()>("ippNew");
  pappl_job_t* (*const createJob)(pappl_printer_t*, int, const char*, const char*, const char*, ipp_t*) =
      LibraryCall<pappl_job_t* (*)(pappl_printer_t*, int, const char*, const char*, const char*, ipp_t*)>("_papplJobCreate");
  void (*const submitFile)(pappl_job_t*, const char*) = LibraryCall<void (*)(pappl_job_t*, const char*)>("_papplJobSubmitFile");
  void (*const deletePrinter)(pappl_printer_t*) = LibraryCall<void (*)(pappl_printer_t*)>("papplPrinterDelete");
};

// A job and its attributes (PAPPL gives no call for the whole set).
struct JobAttributes {
  pappl_job_t* job = nullptr;
  ipp_t* attributes = nullptr;
};

Saver g_state;

// A change this thread made that no save has covered yet.
thread_local pappl_system_t* t_changed = nullptr;
// While this thread saves: the null files handed out for job files, by descriptor.
thread_local std::unordered_map<int, std::string>* t_jobFiles = nullptr;
// While this thread makes a job: the attributes PAPPL made for it first.
thread_local bool t_creatingJob = false;
thread_local ipp_t* t_firstIpp = nullptr;
// The job this thread made last, and the one whose document it took in the
// request it serves, which goes into the journal before the answer.
thread_local JobAttributes t_created;
thread_local JobAttributes t_submitted;

ssize_t AppendBytes(void* context, ipp_uchar_t* buffer, size_t bytes) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(buffer), bytes);
  return static_cast<ssize_t>(bytes);
}

// The bytes ippWriteFile would write; nothing when they cannot be made.
std::optional<std::string> Encoded(ipp_t* attributes) {
  std::string bytes;
  ippSetState(attributes, IPP_STATE_IDLE);
  if (ippWriteIO(&bytes, AppendBytes, 1, nullptr, attributes) != IPP_STATE_DATA) return std::nullopt;
  return bytes;
}

// The job's attributes into its file, unless it holds them already.
ipp_state_t WriteJobFile(const std::string& path, ipp_t* attributes) {
  Saver& saver = g_state;
  const std::optional<std::string> encoded = Encoded(attributes);
  if (!encoded) {
    saver.jobFileError = "cannot encode the attributes for " + path;
    return IPP_STATE_ERROR;
  }
  const std::string& bytes = *encoded;
  const std::size_t hash = std::hash<std::string_view>{}(bytes);
  const auto found = saver.written.find(path);
  // A file this process has not written yet is read once, as the first save
  // would otherwise flush every job's file again.
  const bool same = found != saver.written.end() ? found->second == hash : FileText(path) == bytes;
  if (!same) {
    if (qx::base::Status replaced = ReplaceFile(path, bytes, 0600, Flush::kFile); !replaced) {
      saver.jobFileError = replaced.message();
      return IPP_STATE_ERROR;
    }
    saver.jobFileWritten = path;
  }
  saver.saving[path] = hash;
  return IPP_STATE_DATA;
}

// Once PAPPL has written every job's attributes: why one of them was not
// kept, or the folder of those written could not be flushed.
std::string JobFilesError() {
  Saver& saver = g_state;
  if (!saver.jobFileError.empty() || saver.jobFileWritten.empty()) return saver.jobFileError;
  const qx::base::Status synced = SyncFolderOf(saver.jobFileWritten);
  return synced ? std::string() : synced.message();
}

// The first `covered` bytes of the journal, now in the state, dropped.
void ForgetJournal(const std::string& path, std::uint64_t covered) {
  Saver& saver = g_state;
  if (covered == 0) return;
  const std::string journal = path + kJournalSuffix;
  std::lock_guard lock(saver.journalMutex);
  if (saver.journaled == covered) {
    if (::truncate(journal.c_str(), 0) == 0) saver.journaled = 0;
    return;
  }
  const std::optional<std::string> text = FileText(journal);
  if (text && text->size() >= covered && ReplaceFile(journal, text->substr(covered), 0600)) {
    saver.journaled -= covered;
  }
}

// A value of a state file's line, escaped as PAPPL reads it.
std::string Quoted(std::string_view value) {
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The job's line in the state file, as PAPPL writes it for a job not yet
// begun (its state and the time it was made).
std::string JobLine(pappl_job_t* job) {
  auto text = [](const char* value) { return std::string_view(value ? value : ""); };
  std::string line = "Job created=\"" + std::to_string(papplJobGetTimeCreated(job)) + "\"";
  if (const char* file = papplJobGetFilename(job)) line += " filename=" + Quoted(file);
  line += " format=" + Quoted(text(papplJobGetFormat(job)));
  line += " id=\"" + std::to_string(papplJobGetID(job)) + "\"";
  line += " name=" + Quoted(text(papplJobGetName(job)));
  line += " state=\"" + std::to_string(static_cast<int>(papplJobGetState(job))) + "\"";
  if (const pappl_jreason_t reasons = papplJobGetReasons(job)) {
    line += " state_reasons=\"" + std::to_string(static_cast<unsigned>(reasons)) + "\"";
  }
  return line + " username=" + Quoted(text(papplJobGetUsername(job)));
}

// A job accepted, kept before it is answered without saving every other:
// its attributes' file, then its line in the journal, each flushed. False
// when it could not be, and the whole state must be saved instead.
bool Journal(const JobAttributes& accepted) {
  Saver& saver = g_state;
  const std::string* path = saver.path.load();
  const std::optional<std::string> bytes = Encoded(accepted.attributes);
  char name[1024] = "";
  saver.openJobFile(accepted.job, name, sizeof name, nullptr, "ipp", kNameOnly);
  // A file of its own for the new one: a save under way writes through ".new".
  if (!path || !bytes || !name[0] || !ReplaceFile(name, *bytes, 0600, Flush::kFileAndFolder, ".accepted")) return false;
  const std::string line =
      std::to_string(papplPrinterGetID(papplJobGetPrinter(accepted.job))) + " " + JobLine(accepted.job) + "\n";
  std::lock_guard lock(saver.journalMutex);
  qx::base::UniqueFd journal(
      ::open((*path + kJournalSuffix).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!journal.valid() || !qx::base::WriteWhole(journal.get(), line.data(), line.size()) ||
      ::fdatasync(journal.get()) != 0) {
    return false;
  }
  saver.journaled += line.size();
  return true;
}

// Saves unless a save since has covered every change noted; `fromLoop`:
// PAPPL's main loop asks, having counted a change of its own, which it also
// makes without the call this file watches (Set-System-Attributes).
void Save(pappl_system_t* system, bool fromLoop) {
  Saver& saver = g_state;
  const std::string* path = saver.path.load();
  if (!path) return;
  std::lock_guard lock(saver.mutex);
  const std::uint64_t changes = saver.changes.load();
  const bool unnoted = fromLoop && changes == saver.loopChanges;
  if (fromLoop) saver.loopChanges = changes;
  if (!unnoted && changes == saver.savedChanges) return;
  std::uint64_t journaled = 0;  // the journal's lines this save covers: those of jobs made before it
  {
    std::lock_guard journalLock(saver.journalMutex);
    journaled = saver.journaled;
  }
  std::unordered_map<int, std::string> jobFiles;
  t_jobFiles = &jobFiles;
  saver.saving.clear();
  saver.jobFileError.clear();
  saver.jobFileWritten.clear();
  const qx::base::Status saved = SaveStateFile(system, *path, JobFilesError);
  t_jobFiles = nullptr;
  if (!saved) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Cannot save the state: %s; the state file keeps what it held.",
             saved.message().c_str());
    return;
  }
  saver.written.swap(saver.saving);  // the files of jobs now ended are forgotten
  saver.savedChanges = changes;
  ForgetJournal(*path, journaled);
}

// PAPPL's main loop asks for a save after every change it counts, a job
// accepted among them; as the journal keeps those, it saves at most once a
// second, so that a long queue does not hold the loop up at every job.
bool SaveFromLoop(pappl_system_t* system, void*) {
  Saver& saver = g_state;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(saver.mutex);
    // The last save, as the server stops, is never put off: PAPPL makes it
    // while the system still counts as running, after a signal or a
    // shutdown request.
    const bool stopping = !papplSystemIsRunning(system) || SystemStopping(system);
    const bool early = !stopping && now - saver.loopSaved < kLoopSavePace;
    saver.loopDue.store(early);
    if (early) return true;
    saver.loopSaved = now;
  }
  Save(system, true);
  return true;
}

// Once a second: the main loop's save it put off, asked for again. PAPPL
// runs its timers holding the system's lock, which a save takes after the
// saver's: the loop itself, holding none, makes the save.
bool SaveWhenDue(pappl_system_t* system, void*) {
  if (g_state.loopDue.exchange(false)) g_state.configChanged(system);
  return true;
}

}  // namespace

void KeepStateSaved(pappl_system_t* system, const std::string* path) {
  g_state.null = qx::base::UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  g_state.path.store(path);
  // PAPPL's main loop neither loads the state nor sets its own save when
  // the system has a save callback already.
  papplSystemSetSaveCallback(system, SaveFromLoop, nullptr);
  papplSystemAddTimerCallback(system, 0, 1, SaveWhenDue, nullptr);
}

extern "C" {

void _papplSystemConfigChanged(pappl_system_t* system) {
  Saver& saver = g_state;
  saver.configChanged(system);
  if (!saver.path.load()) return;
  saver.changes.fetch_add(1);
  // A new job is kept once its document has come (_papplJobSubmitFile).
  if (!t_creatingJob) t_changed = system;
}

ipp_t* ippNew() {
  ipp_t* ipp = g_state.newIpp();
  if (t_creatingJob && !t_firstIpp) t_firstIpp = ipp;
  return ipp;
}

}  // extern "C"

pappl_job_t* CreateJobKeptSaved(pappl_printer_t* printer, int id, const char* username, const char* format,
                                const char* name, ipp_t* attributes) {
  t_creatingJob = true;
  t_firstIpp = nullptr;
  pappl_job_t* job = g_state.createJob(printer, id, username, format, name, attributes);
  t_creatingJob = false;
  // The set PAPPL made first is the job's own when it holds the job's UUID.
  ipp_attribute_t* uuid = job ? papplJobGetAttribute(job, "job-uuid") : nullptr;
  const bool own = uuid && t_firstIpp && ippFindAttribute(t_firstIpp, "job-uuid", IPP_TAG_ZERO) == uuid;
  t_created = own ? JobAttributes{job, t_firstIpp} : JobAttributes{};
  if (job && !own && g_state.path.load()) t_changed = papplPrinterGetSystem(printer);
  return job;
}

extern "C" {

void _papplJobSubmitFile(pappl_job_t* job, const char* filename) {
  g_state.submitFile(job, filename);
  if (!g_state.path.load()) return;
  if (t_created.job == job) {
    t_submitted = t_created;
  } else {
    t_changed = papplPrinterGetSystem(papplJobGetPrinter(job));  // made in an earlier request: saved whole
  }
}

int httpWriteResponse(http_t* http, http_status_t status) {
  t_created = {};  // a job of another request is not this one's, even at the same address
  if (const JobAttributes accepted = t_submitted; accepted.job) {
    t_submitted = {};
    if (!Journal(accepted)) t_changed = papplPrinterGetSystem(papplJobGetPrinter(accepted.job));
  }
  if (pappl_system_t* changed = t_changed) {
    t_changed = nullptr;
    Save(changed, false);
  }
  return g_state.writeResponse(http, status);
}

ipp_state_t ippWriteFile(int fd, ipp_t* ipp) {
  Saver& saver = g_state;
  if (!t_jobFiles) return saver.writeIppFile(fd, ipp);
  const auto found = t_jobFiles->find(fd);
  if (found == t_jobFiles->end()) return saver.writeIppFile(fd, ipp);
  const std::string path = std::move(found->second);
  t_jobFiles->erase(found);
  return WriteJobFile(path, ipp);
}

}  // extern "C"

// PAPPL notes a printer's going without _papplSystemConfigChanged, for its
// main loop alone: it is saved before the answer too.
void DeletePrinterKeptSaved(pappl_printer_t* printer) {
  Saver& saver = g_state;
  pappl_system_t* system = papplPrinterGetSystem(printer);
  saver.deletePrinter(printer);
  if (!saver.path.load()) return;
  saver.changes.fetch_add(1);
  t_changed = system;
}

// Within a save, a job's attribute file is PAPPL's to write only through
// ippWriteFile above, which writes it when it changed.
int OpenJobFileKeptSaved(pappl_job_t* job, char* name, size_t size, const char* directory, const char* extension,
                         const char* mode) {
  Saver& saver = g_state;
  const bool jobFile = t_jobFiles && extension && mode && std::strcmp(extension, "ipp") == 0 &&
                       std::strcmp(mode, "w") == 0 && saver.null.valid();
  if (!jobFile) return saver.openJobFile(job, name, size, directory, extension, mode);
  saver.openJobFile(job, name, size, directory, extension, kNameOnly);
  const int null = name[0] ? ::fcntl(saver.null.get(), F_DUPFD_CLOEXEC, 0) : -1;
  if (null < 0) return saver.openJobFile(job, name, size, directory, extension, mode);
  (*t_jobFiles)[null] = name;
  return null;
}
