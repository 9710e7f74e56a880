// SPDX-License-Identifier: Apache-2.0
// A program held open for running it by descriptor: a renderer whose user
// cannot search the folders on its path (a build in a home folder of mode
// 0700) still runs, and the file rules can name exactly it and its loader.
#pragma once

#include <string>

#include "base/result.h"
#include "base/uniquefd.h"

namespace qx::sandbox {

struct ProgramFile {
  base::UniqueFd program;      // O_PATH
  base::UniqueFd interpreter;  // its ELF interpreter (dynamic loader), if it names one
};

// Opens the program at `path` and its interpreter; fails with the reason.
base::Result<ProgramFile> OpenProgram(const std::string& path);

}  // namespace qx::sandbox
