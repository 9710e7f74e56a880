// SPDX-License-Identifier: Apache-2.0
// Keeping the state saved: a change a request makes is in the state file
// before the request is answered, a job accepted in the journal beside it
// (statefile.h); PAPPL's main loop saves the whole at most once a second;
// and a save writes only the job files that changed, each through a new
// file renamed over the old.
//
// PAPPL 1.3 saves from its main loop when that next wakes (at the next
// connection or timer, up to 30 s later), so that a crash can lose a
// Print-Job or Set-Printer-Attributes already answered; and every save
// rewrites, in place, the attribute file of every job not yet ended, so that
// each job accepted costs more than the one before and a crash can leave a
// job's file cut. PAPPL has no hook for either, so the program takes the
// place of the library calls involved, as requestlimits.cpp does:
// - _papplSystemConfigChanged, PAPPL's note that something to save changed,
//   also marks the thread that changed it, and so does papplPrinterDelete
//   (whose change PAPPL notes without that call); httpWriteResponse saves
//   the state before a marked thread's answer goes out;
// - _papplJobCreate (with the first ippNew within it, the job's attributes)
//   and _papplJobSubmitFile tell a job accepted with its document, which
//   goes into the journal before the answer instead;
// - within a save, papplJobOpenFile hands PAPPL a null file for each job's
//   attributes, and ippWriteFile writes them to the job's file only when
//   they differ from what this process wrote there last.
#pragma once

#include <pappl/pappl.h>

#include <string>

// From now on, in this process, the state of `system` is saved to `path`
// (which must outlive the server) as statefile.h describes: by PAPPL's main
// loop, in place of its own save, and before every answer to a change.
void KeepStateSaved(pappl_system_t* system, const std::string* path);

// PAPPL's _papplJobCreate, with what the saver needs to know of the job made:
// the one place the program's own _papplJobCreate (requestlimits.cpp, which
// refuses jobs beyond the limits first) makes a job through.
pappl_job_t* CreateJobKeptSaved(pappl_printer_t* printer, int id, const char* username, const char* format,
                                const char* name, ipp_t* attributes);

// PAPPL's papplPrinterDelete and papplJobOpenFile as the saver needs them:
// the program's own versions of those calls (jobqueue.cpp, which keeps the
// queue's arrays and the files of jobs to be printed again) go through these.
void DeletePrinterKeptSaved(pappl_printer_t* printer);
int OpenJobFileKeptSaved(pappl_job_t* job, char* name, size_t size, const char* directory, const char* extension,
                         const char* mode);
