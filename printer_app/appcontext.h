// SPDX-License-Identifier: Apache-2.0
// What the printer application knows for its whole run, made once in main()
// before the server starts and handed to PAPPL's callbacks as their data:
// the models found below the printers root and the driver list naming them,
// the limits of the renderer and of the server, the state file, and the jobs
// an earlier run left printing.
#pragma once

#include <pappl/pappl.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interruptedjobs.h"
#include "modelcaps.h"
#include "renderslots.h"
#include "sandbox/renderlimits.h"
#include "serverlimits.h"

struct AppContext {
  std::vector<ModelCaps> models;
  std::vector<pappl_pr_driver_t> drivers;  // names and descriptions point into `models`
  qx::sandbox::RenderLimits renderLimits;  // the server's render-* options
  std::string programName;                 // PAPPL names the state file after it
  // Made with the server, from its options:
  ServerLimits serverLimits;
  std::unique_ptr<RenderSlots> renderSlots;
  std::vector<InterruptedJob> interruptedJobs;
  std::string stateFile;  // where the state is loaded from and saved to
  std::vector<std::string> listenNames;  // listen-hostname, when it names one host
  std::vector<InterruptedJob> requeuedJobs;  // a clean stop kept them to be printed again

  const ModelCaps* Find(std::string_view model) const {
    for (const ModelCaps& caps : models) {
      if (caps.model == model) return &caps;
    }
    return nullptr;
  }
};

// Reads every model below the printers root; a model whose files cannot be
// used is left out with a message on standard error.
void LoadModels(AppContext* context);
