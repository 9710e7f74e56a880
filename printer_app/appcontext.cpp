// SPDX-License-Identifier: Apache-2.0
// The models of the run.
#include "appcontext.h"

#include <cstdio>
#include <string>

using namespace qx::settings;

// Loads the usable models, then names each in the driver list.
void LoadModels(AppContext* context) {
  for (const std::string& model : ListModels()) {
    if (auto caps = LoadModelCaps(model)) {
      context->models.push_back(std::move(*caps));
    } else {
      std::fprintf(stderr, "quorvex-printer-app: model %s left out: %s\n", model.c_str(), caps.message().c_str());
    }
  }
  // A second loop, because push_back can move the models and so invalidate the c_str() pointers
  // kept here.
  for (const ModelCaps& caps : context->models) {
    context->drivers.push_back({caps.model.c_str(), caps.makeAndModel.c_str(), nullptr, nullptr});
  }
}
