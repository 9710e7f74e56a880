// SPDX-License-Identifier: Apache-2.0
// The library calls through which PAPPL notes changes, answers requests and
// writes its jobs' files, made to keep the state saved.
#include "statesave.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "base/uniquefd.h"
#include "statefile.h"

extern "C" void _papplSystemConfigChanged(pappl_system_t* system);

namespace {

// A mode papplJobOpenFile knows none of: it makes the file's name only.
constexpr char kNameOnly[] = "-";

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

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
  qx::base::UniqueFd null;
  // The library's own calls.
  void (*const configChanged)(pappl_system_t*) =
      Next<void (*)(pappl_system_t*)>("_papplSystemConfigChanged");
  int (*const writeResponse)(http_t*, http_status_t) = Next<int (*)(http_t*, http_status_t)>("httpWriteResponse");
  int (*const openJobFile)(pappl_job_t*, char*, size_t, const char*, const char*, const char*) =
      Next<int (*)(pappl_job_t*, char*, size_t, const char*, const char*, const char*)>("papplJobOpenFile");
  ipp_state_t (*const writeIppFile)(int, ipp_t*) = Next<ipp_state_t (*)(int, ipp_t*)>("ippWriteFile");
};

Saver g_state;

// A change this thread made that no save has covered yet.
thread_local pappl_system_t* t_changed = nullptr;
// While this thread saves: the null files handed out for job files, by descriptor.
thread_local std::unordered_map<int, std::string>* t_jobFiles = nullptr;

ssize_t AppendBytes(void* context, ipp_uchar_t* buffer, size_t bytes) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(buffer), bytes);
  return static_cast<ssize_t>(bytes);
}

// The job's attributes into its file, unless it holds them already.
ipp_state_t WriteJobFile(const std::string& path, ipp_t* attributes) {
  Saver& saver = g_state;
  std::string bytes;
  ippSetState(attributes, IPP_STATE_IDLE);
  if (ippWriteIO(&bytes, AppendBytes, 1, nullptr, attributes) != IPP_STATE_DATA) {
    saver.jobFileError = "cannot encode the attributes for " + path;
    return IPP_STATE_ERROR;
  }
  const std::size_t hash = std::hash<std::string_view>{}(bytes);
  const auto found = saver.written.find(path);
  if (found == saver.written.end() || found->second != hash) {
    if (qx::base::Status replaced = ReplaceFile(path, bytes, 0600); !replaced) {
      saver.jobFileError = replaced.message();
      return IPP_STATE_ERROR;
    }
  }
  saver.saving[path] = hash;
  return IPP_STATE_DATA;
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
  std::unordered_map<int, std::string> jobFiles;
  t_jobFiles = &jobFiles;
  saver.saving.clear();
  saver.jobFileError.clear();
  const qx::base::Status saved =
      SaveStateFile(system, *path, [&saver] { return saver.jobFileError; });
  t_jobFiles = nullptr;
  if (!saved) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Cannot save the state: %s; the state file keeps what it held.",
             saved.message().c_str());
    return;
  }
  saver.written.swap(saver.saving);  // the files of jobs now ended are forgotten
  saver.savedChanges = changes;
}

bool SaveFromLoop(pappl_system_t* system, void*) {
  Save(system, true);
  return true;
}

}  // namespace

void KeepStateSaved(pappl_system_t* system, const std::string* path) {
  g_state.null = qx::base::UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  g_state.path.store(path);
  // PAPPL's main loop neither loads the state nor sets its own save when
  // the system has a save callback already.
  papplSystemSetSaveCallback(system, SaveFromLoop, nullptr);
}

void SaveStateNow(pappl_system_t* system) {
  g_state.changes.fetch_add(1);
  Save(system, false);
}

extern "C" {

void _papplSystemConfigChanged(pappl_system_t* system) {
  Saver& saver = g_state;
  saver.configChanged(system);
  if (!saver.path.load()) return;
  saver.changes.fetch_add(1);
  t_changed = system;
}

int httpWriteResponse(http_t* http, http_status_t status) {
  if (pappl_system_t* changed = t_changed) {
    t_changed = nullptr;
    Save(changed, false);
  }
  return g_state.writeResponse(http, status);
}

int papplJobOpenFile(pappl_job_t* job, char* name, size_t size, const char* directory, const char* extension,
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
