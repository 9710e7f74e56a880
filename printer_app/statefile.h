// SPDX-License-Identifier: Apache-2.0
// The server's state file (its printers, their defaults and their queued
// jobs, in PAPPL's format): where it lives, when its text is whole, how it is
// replaced without ever being left half written, and which one a server
// starts from.
//
// PAPPL 1.3 truncates the state file and writes it again in place, so that a
// server killed meanwhile finds it empty or cut, and then starts with no
// printers without a word. Here every save goes to a new file that is
// flushed and renamed over the old one, and the file it replaces is kept
// beside it as `<state>.previous`; a damaged state file is set aside as
// `<state>.damaged` and the previous one taken, with a line in the log.
//
// PAPPL's format: lines of a directive and its value; each printer is a
// block from `<Printer ...>` to `</Printer>` holding its settings and a
// `Job ...` line for each of its jobs; the system's settings come before the
// first printer and always include `NextPrinterID`.
#pragma once

#include <pappl/pappl.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

inline constexpr char kPreviousSuffix[] = ".previous";
inline constexpr char kDamagedSuffix[] = ".damaged";
// The jobs accepted since the state was last saved, so that accepting one
// does not rewrite the whole state: one line each, "<printer id> Job ...",
// the job as the state file holds it.
inline constexpr char kJournalSuffix[] = ".jobs";

// The state file PAPPL's main loop would use for the program named
// `baseName` (SNAP_COMMON, /var/lib for root, XDG_CONFIG_HOME or ~/.config,
// else the temporary folder), its folder made as PAPPL makes it.
std::string StateFilePath(std::string_view baseName);

// Why the text of a state file is not whole ("" when it is): PAPPL reads
// such a file as far as it goes and drops whatever was cut off.
std::string StateDamage(std::string_view text);

// How much of a replaced file is flushed at once: all, or only the file's
// bytes (the caller flushes the folder once for many files).
enum class Flush { kFileAndFolder, kFile };

// Writes `text` to `path` through `<path><freshSuffix>`, renamed over it
// and flushed as `flush` says. A failure leaves `path` as it was.
qx::base::Status ReplaceFile(const std::string& path, std::string_view text, mode_t mode,
                             Flush flush = Flush::kFileAndFolder, std::string_view freshSuffix = ".new");

// Flushes the folder of `path`, so that a rename in it outlasts a power cut.
qx::base::Status SyncFolderOf(const std::string& path);

// The whole text of the regular file at `path`; nothing when there is none.
std::optional<std::string> FileText(const std::string& path);

// Before PAPPL reads the state: a damaged state file is replaced by the
// previous one when that is whole. What was done, for the log ("" when the
// state file is whole or there is none).
std::string RecoverStateFile(const std::string& path);

// The state's text with the jobs of the journal it lacks added to the end of
// their printers (a printer it lacks drops its jobs), each printer's next
// job id past them; `added` counts them. A cut last line is left out.
std::string MergeJobJournal(std::string_view state, std::string_view journal, int* added);

// Before PAPPL reads the state: the journal's jobs put into the state file
// and the journal emptied. What was done, for the log ("" for nothing).
std::string ApplyJobJournal(const std::string& path);

// Saves the system's state to `path` as a whole new file, the one it
// replaces kept as the previous one; not when `jobFilesError`, asked once
// PAPPL has written the new file, says why a job's file was not written.
qx::base::Status SaveStateFile(pappl_system_t* system, const std::string& path,
                               const std::function<std::string()>& jobFilesError);
