// What the printer application knows for its whole run, made once in main()
// before the server starts and handed to PAPPL's callbacks as their data:
// the models found below the printers root and the driver list naming them,
// the limits of the renderer, and how long a printer may take no data.
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "modelcaps.h"
#include "sandbox/renderlimits.h"

// How long a job waits while its printer takes no byte (device-stall-seconds):
// far more than a printer busy with a page, or its paper, ever needs.
inline constexpr std::chrono::seconds kDefaultDeviceStall{300};

struct AppContext {
  std::vector<ModelCaps> models;
  std::vector<pappl_pr_driver_t> drivers;  // names and descriptions point into `models`
  qx::sandbox::RenderLimits renderLimits;  // the server's render-* options
  std::chrono::seconds deviceStall = kDefaultDeviceStall;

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
