// SPDX-License-Identifier: Apache-2.0
// The options LPRng gives an input filter (":if="): by default every option is
// one word, the flag letter joined to its value ("-nalice", "-JQuarterly
// report"), and some values come as bare words ("acct"). The user, the job
// name and the job's own choices (`lpr -Z`, joined with commas, in IPP's
// words) matter to the printer; everything else is accepted and ignored.
// The queue's administrator adds the renderer's limits to the filter's
// command line in the printcap ("--render-cpu-seconds=60"): LPRng's own
// options never begin with two dashes.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "sandbox/renderlimits.h"
#include "settings/jobchoices.h"

struct LprJobOptions {
  std::string user;   // -n: the submitting user's login
  std::string title;  // -J: the job name, or -N (the file name) without one
  qx::settings::JobChoiceList choices;  // -Z: the "name=value" items, typed, in order
  qx::sandbox::RenderLimits limits;     // --render-...=N from the printcap
  std::string queueError;               // why an option of the printcap is wrong; empty when none is
};

LprJobOptions ParseLprOptions(std::span<char* const> args);
