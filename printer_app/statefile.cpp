// SPDX-License-Identifier: Apache-2.0
// The state file: its place, its wholeness, its atomic replacement.
#include "statefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>

#include "base/uniquefd.h"
#include "base/wholeio.h"

using qx::base::Failure;
using qx::base::Status;
using qx::base::UniqueFd;

namespace {

// Finds, checks, replaces and repairs the state file, so that its name leads to the old text or
// the new one and not to a half-written one. New text goes into a fresh file beside it, is
// flushed, and takes the name by a rename. A save also reads the fresh file back and keeps the
// current state as the previous one before that rename. Recovery sets a damaged state aside and
// restores the previous one if that is whole. Jobs noted in the journal are merged into the state,
// and the journal is emptied only after the merged state is in place.
constexpr char kFreshSuffix[] = ".new";

// Reads errno, so it has to come right after the call that failed: callers build the failure
// before they unlink a fresh file, which could change errno.
Failure SystemFailure(const std::string& what) { return Failure{what + ": " + std::strerror(errno), errno}; }

std::string FolderOf(const std::string& path) {
  // "/var/lib/a.state" gives "/var/lib", "/a.state" gives "/" and "a.state" gives ".".
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// `path` as it is now, kept as the previous state (a second name for the
// same file, so that the state file itself never goes missing).
Status KeepPrevious(const std::string& path) {
  const std::string previous = path + kPreviousSuffix;
  const std::string fresh = previous + kFreshSuffix;
  ::unlink(fresh.c_str());
  // link() fails on a name that exists, which is why a leftover fresh name is removed first. The
  // link is made under that name because it could not replace an older previous state itself; the
  // rename below does that in one step.
  if (::link(path.c_str(), fresh.c_str()) != 0) {
    if (errno == ENOENT) return qx::base::Ok();  // the first save
    // A file system without hard links: a copy does.
    const std::optional<std::string> text = FileText(path);
    if (!text) return SystemFailure("cannot read " + path);
    return ReplaceFile(previous, *text, 0600);
  }
  if (::rename(fresh.c_str(), previous.c_str()) != 0) {
    const Failure failure = SystemFailure("cannot keep " + previous);
    ::unlink(fresh.c_str());
    return failure;
  }
  return qx::base::Ok();
}

// The time is the file's last modification. Linking and renaming do not change it, so a previous
// state kept by a link still shows when its text was written.
std::string SavedAt(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "at an unknown time";
  char text[64];
  struct tm parts {};
  ::gmtime_r(&info.st_mtime, &parts);
  std::strftime(text, sizeof text, "saved %Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// The number in a line's id="...", 0 without one.
int IdOf(std::string_view line) {
  // In `Job id="12"` the match is at 3 and the digits start at 8. The leading space keeps a longer
  // key that ends in id from matching; without digits there, the result stays 0.
  const std::size_t at = line.find(" id=\"");
  if (at == std::string_view::npos) return 0;
  int id = 0;
  const char* from = line.data() + at + 5;
  std::from_chars(from, line.data() + line.size(), id);
  return id;
}

// The "NextJobId N" line at `at` in `text` made to say at least `next`.
void RaiseNextJobId(std::string* text, std::size_t at, int next) {
  constexpr std::string_view kKey = "NextJobId ";
  const std::size_t end = text->find('\n', at);
  int current = 0;
  std::from_chars(text->data() + at + kKey.size(), text->data() + end, current);
  // With `next` 8, "NextJobId 5" becomes "NextJobId 8", while "NextJobId 9" stays, so the number
  // never goes down.
  if (current < next) text->replace(at, end - at, std::string(kKey) + std::to_string(next));
}

}  // namespace

std::string StateFilePath(std::string_view baseName) {
  const std::string base(baseName);
  // The folder as PAPPL's main loop picks it: one it cannot use is passed
  // over for the temporary folder.
  std::string folder;
  // The first of these cases that applies decides alone: if SNAP_COMMON is set but cannot be used,
  // HOME is not tried and the temporary folder is taken.
  if (const char* common = std::getenv("SNAP_COMMON")) {
    if (::access(common, X_OK) == 0) folder = common;
  } else if (::getuid() == 0) {
    // mkdir is tried only when access() reports that the folder is missing, as errno is looked at
    // only after access() has failed.
    if (::access("/var/lib", X_OK) == 0 || errno != ENOENT || ::mkdir("/var/lib", 0777) == 0) folder = "/var/lib";
  } else if (const char* config = std::getenv("XDG_CONFIG_HOME")) {
    if (::access(config, X_OK) == 0) folder = config;
  } else if (const char* home = std::getenv("HOME")) {
    const std::string below = std::string(home) + "/.config";
    if (::access(below.c_str(), X_OK) == 0 || errno != ENOENT || ::mkdir(below.c_str(), 0777) == 0) folder = below;
  }
  if (!folder.empty()) return folder + "/" + base + ".state";
  // The user's id is part of the name here, as users may share the temporary folder: base "a" and
  // user 1000 give "a1000.state".
  return std::string(papplGetTempDir()) + "/" + base + std::to_string(::getuid()) + ".state";
}

// Returns what is wrong with the text, or an empty string for a whole one. Only the framing is
// checked: the last newline, printers that begin and end in turn, and the system's NextPrinterID
// line ahead of the first printer. The values in the lines are not looked at.
std::string StateDamage(std::string_view text) {
  if (text.empty()) return "it is empty";
  if (text.find('\0') != std::string_view::npos) return "it holds NUL bytes";
  if (text.back() != '\n') return "its last line is cut";
  bool inPrinter = false;
  bool systemWhole = false;
  while (!text.empty()) {
    // The check for a last newline above makes this find succeed each time; without a newline,
    // newline + 1 would wrap to 0 and the loop would not end.
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    if (line.starts_with("<Printer ")) {
      if (inPrinter) return "a printer begins inside another";
      if (!systemWhole) return "the system's settings are cut";
      inPrinter = true;
    } else if (line == "</Printer>") {
      if (!inPrinter) return "a printer ends that did not begin";
      inPrinter = false;
    } else if (line.starts_with("NextPrinterID ")) {
      systemWhole = true;
    }
  }
  if (inPrinter) return "its last printer is cut";
  if (!systemWhole) return "the system's settings are cut";
  return {};
}

// Gives nothing for a file that cannot be opened or read, is a symbolic link or is not a regular
// file; an empty file gives an empty string, which callers can tell apart.
std::optional<std::string> FileText(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (ssize_t count; (count = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

Status SyncFolderOf(const std::string& path) {
  // A rename is an entry in the folder, so it is the folder that must be flushed for the new name
  // to survive a crash.
  UniqueFd folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid() || ::fsync(folder.get()) != 0) return SystemFailure("cannot flush the folder of " + path);
  return qx::base::Ok();
}

Status ReplaceFile(const std::string& path, std::string_view text, mode_t mode, Flush flush,
                   std::string_view freshSuffix) {
  const std::string fresh = path + std::string(freshSuffix);
  UniqueFd fd(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) return SystemFailure("cannot create " + fresh);
  // The order matters: the text is flushed before the rename, or a crash could leave the name on a
  // file without its content. fchmod sets the exact mode, since open() applies the umask and
  // ignores the mode of a file that already exists.
  if (!qx::base::WriteWhole(fd.get(), text.data(), text.size()) || ::fchmod(fd.get(), mode) != 0 ||
      ::fsync(fd.get()) != 0 || ::rename(fresh.c_str(), path.c_str()) != 0) {
    const Failure failure = SystemFailure("cannot write " + path);
    ::unlink(fresh.c_str());
    return failure;
  }
  // A failure from here concerns the folder's flush alone: the new file already has the name.
  return flush == Flush::kFileAndFolder ? SyncFolderOf(path) : qx::base::Ok();
}

// Returns a message for whoever starts the server, or an empty string when the state is missing or
// whole and nothing was done.
std::string RecoverStateFile(const std::string& path) {
  const std::optional<std::string> text = FileText(path);
  if (!text) return {};  // a first start
  const std::string damage = StateDamage(*text);
  if (damage.empty()) return {};
  const std::string damaged = path + kDamagedSuffix;
  std::string said = "The state file " + path + " is damaged (" + damage + ")";
  if (::rename(path.c_str(), damaged.c_str()) == 0) {
    said += "; it is kept as " + damaged;
  } else {
    said += "; it cannot be set aside (" + std::string(std::strerror(errno)) + ")";
  }
  const std::string previous = path + kPreviousSuffix;
  const std::optional<std::string> earlier = FileText(previous);
  // The previous state has to pass the same check, so that one damaged state is not replaced by
  // another.
  if (!earlier || !StateDamage(*earlier).empty()) {
    return said + ". There is no whole previous state (" + previous + "): the server starts with no printers.";
  }
  if (Status restored = ReplaceFile(path, *earlier, 0600); !restored) {
    return said + ". The previous state cannot be restored (" + restored.message() +
           "): the server starts with no printers.";
  }
  return said + ". The server starts from the previous state, " + SavedAt(previous) + ".";
}

std::string MergeJobJournal(std::string_view state, std::string_view journal, int* added) {
  // The journal's jobs by printer, the last of a job's lines counting.
  std::map<int, std::map<int, std::string_view>> jobs;
  // Only lines ended by a newline are taken, so a last line cut while it was written is left out.
  for (std::string_view rest = journal; rest.find('\n') != std::string_view::npos;) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(line.size() + 1);
    int printer = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), printer);
    const std::string_view job = line.substr(static_cast<std::size_t>(end - line.data()));
    // A line such as `3 Job id="12"` is job 12 of printer 3; what is kept is the part from "Job"
    // on, as it stands in the state file.
    if (error != std::errc() || !job.starts_with(" Job ")) continue;
    if (const int id = IdOf(job.substr(1)); id > 0) jobs[printer][id] = job.substr(1);
  }
  *added = 0;
  std::string text;
  std::map<int, std::string_view>* waiting = nullptr;  // the current printer's journal jobs
  std::size_t nextIdAt = std::string::npos;             // where its NextJobId line is in `text`
  while (!state.empty()) {
    const std::size_t newline = state.find('\n');
    const std::string_view line = state.substr(0, newline);
    state.remove_prefix(newline == std::string_view::npos ? state.size() : newline + 1);
    if (line.starts_with("<Printer ")) {
      const auto found = jobs.find(IdOf(line));
      waiting = found == jobs.end() ? nullptr : &found->second;
      nextIdAt = std::string::npos;
    } else if (waiting && line.starts_with("Job ")) {
      // Dropping jobs the state already holds makes it harmless to merge the same journal twice.
      waiting->erase(IdOf(line));  // saved already
    } else if (waiting && line.starts_with("NextJobId ")) {
      // The position stays valid because text is only appended until the printer's end, where the
      // line may be rewritten.
      nextIdAt = text.size();
    } else if (waiting && line == "</Printer>") {
      for (const auto& [id, job] : *waiting) {
        text.append(job).append("\n");
        ++*added;
      }
      // The map is ordered by id, so its last entry is the highest: with jobs 5 and 7 added, the
      // next id becomes at least 8 and no added job's id is given out again.
      if (!waiting->empty() && nextIdAt != std::string::npos) RaiseNextJobId(&text, nextIdAt, waiting->rbegin()->first + 1);
      waiting = nullptr;
    }
    // A last line without a newline is copied without one, so a state to which nothing is added
    // comes out unchanged.
    text.append(line).append(newline == std::string_view::npos ? "" : "\n");
  }
  return text;
}

std::string ApplyJobJournal(const std::string& path) {
  const std::string journalPath = path + kJournalSuffix;
  const std::optional<std::string> journal = FileText(journalPath);
  if (!journal || journal->empty()) return {};
  const std::optional<std::string> state = FileText(path);
  int added = 0;
  const std::string merged = MergeJobJournal(state ? *state : std::string_view{}, *journal, &added);
  if (added > 0) {
    // On failure the journal is left as it is, so its jobs can be merged at a later try. If the
    // process ends after the replacement but before the journal is emptied, the next merge finds
    // those jobs saved already.
    if (Status replaced = ReplaceFile(path, merged, 0600); !replaced) {
      return "The jobs accepted since the state was last saved cannot be put into it (" + replaced.message() + ").";
    }
  }
  ::truncate(journalPath.c_str(), 0);
  return added > 0 ? std::to_string(added) + " job(s) accepted since the state was last saved are taken from " +
                         journalPath + "."
                   : std::string();
}

Status SaveStateFile(pappl_system_t* system, const std::string& path,
                     const std::function<std::string()>& jobFilesError) {
  const std::string fresh = path + kFreshSuffix;
  // PAPPL says true even when its writes failed: the new file is read back.
  if (!papplSystemSaveState(system, fresh.c_str())) return SystemFailure("cannot write " + fresh);
  const std::optional<std::string> text = FileText(fresh);
  if (const std::string damage = text ? StateDamage(*text) : "it cannot be read"; !damage.empty()) {
    ::unlink(fresh.c_str());
    return Failure{"the new state " + fresh + " is not whole: " + damage, 0};
  }
  // The file was written through PAPPL's own descriptor, since closed; fsync on a new one flushes
  // the same file's data.
  UniqueFd written(::open(fresh.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!written.valid() || ::fsync(written.get()) != 0) {
    const Failure failure = SystemFailure("cannot flush " + fresh);
    ::unlink(fresh.c_str());
    return failure;
  }
  // Asked before any name changes: an error about the jobs' files leaves both the current and the
  // previous state as they were.
  if (const std::string error = jobFilesError(); !error.empty()) {
    ::unlink(fresh.c_str());
    return Failure{error, 0};
  }
  // Until the rename below, the path still names the old state, so a crash between the two steps
  // loses neither.
  if (Status kept = KeepPrevious(path); !kept) {
    ::unlink(fresh.c_str());
    return kept;
  }
  if (::rename(fresh.c_str(), path.c_str()) != 0) {
    const Failure failure = SystemFailure("cannot replace " + path);
    ::unlink(fresh.c_str());
    return failure;
  }
  return SyncFolderOf(path);
}
