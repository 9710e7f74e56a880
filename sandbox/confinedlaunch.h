// SPDX-License-Identifier: Apache-2.0
// A program that reads a stranger's document, started confined
// (confinement.h): the renderer, and the image converter in front of it. It
// runs by descriptor (programfile.h), with the system call filter that allows
// only that one exec, as the given user within the given limits, and keeps
// no descriptor of this process but its standard input, output and error.
// A step that fails in the child is said on standard error ("<name>: cannot
// be confined: <step> failed") and ends it with kExitCannotRun.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "sandbox/renderlimits.h"
#include "sandbox/renderuser.h"

namespace qx::sandbox {

struct ConfinedCommand {
  std::string path;               // the program
  std::vector<std::string> args;  // its arguments, without the program name
  std::vector<std::string> env;   // its whole environment, "NAME=value"
  int in = -1;                    // its standard input: the document
  int out = -1;                   // its standard output
  std::optional<RenderUser> user;  // to switch to; none: this process's own
  RenderLimits limits;
  int errors = -1;      // its standard error; -1: this process's
  int tempFolder = -1;  // a folder of its own it may change (Landlock), or -1
};

// Starts it with the spooler's cancel signals ignored, SIGTERM, SIGCHLD and
// SIGPIPE at their defaults and no signal blocked (pages::PrepareChild). Its
// pid, or the reason it could not be started.
base::Result<pid_t> StartConfined(const ConfinedCommand& command);

}  // namespace qx::sandbox
