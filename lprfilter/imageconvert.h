// An image that Ghostscript cannot read, turned by a converter program into
// one it can (a PNG into a PNM for its viewpbm.ps).
//
// The converter writes into a pipe and this program keeps what comes out in
// a private file without a name: a write that fails (a full disk) is then this
// program's own error, which the converter might not report in its exit
// status, and the spooler's cancel signals are watched throughout.
#pragma once

#include <string>

#include "jobinput.h"
#include "pages/childprocess.h"

// How a conversion ended.
struct ConvertEnd {
  int cancelSignal = 0;     // the spooler's signal that stopped it, or 0
  int error = 0;            // errno of this program's own step that failed, or 0
  std::string what;         // that step
  int converterStatus = 0;  // as waitpid gives it, once the converter has ended
};

// Runs `command` with the job's document as its standard input (its own
// stdinFd and stdoutFd are set here). When the converter exits 0, its output
// becomes the job's document. A converter still running when the conversion
// ends otherwise is stopped with SIGTERM and waited for.
ConvertEnd ConvertJobInput(qx::pages::JobSignals& signals, qx::pages::ChildCommand command, JobInput* input);
