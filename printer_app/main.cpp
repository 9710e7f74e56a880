// SPDX-License-Identifier: Apache-2.0
// quorvex-printer-app: an IPP Everywhere printer for every Quorvex printer on
// the network or USB, through PAPPL's standard main loop and sub-commands.
#include <pappl/pappl.h>

#include <csignal>
#include <cstdio>
#include <string_view>

#include "appcontext.h"
#include "driver.h"
#include "system.h"

namespace {

// PAPPL 1.3 keeps a printer's device for its whole life: its `modify`
// sub-command takes -v and says nothing while the old device stays.
bool AsksForAnotherDevice(int argc, char* argv[]) {
  if (argc < 2 || std::string_view(argv[1]) != "modify") return false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view word(argv[i]);
    if (word.starts_with("-v")) return true;
  }
  return false;
}

std::string_view BaseName(const char* path) {
  const std::string_view whole(path ? path : "quorvex-printer-app");
  const std::size_t slash = whole.rfind('/');
  return slash == std::string_view::npos ? whole : whole.substr(slash + 1);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (AsksForAnotherDevice(argc, argv)) {
    std::fprintf(stderr,
                 "quorvex-printer-app: a printer's device cannot be changed: delete the printer and add it again "
                 "with -v\n");
    return 1;
  }
  // A printer connection that closes must show as a failed write.
  std::signal(SIGPIPE, SIG_IGN);
  AppContext context;
  context.programName = BaseName(argv[0]);
  LoadModels(&context);
  return papplMainloop(argc, argv, "1.0.0", nullptr, static_cast<int>(context.drivers.size()),
                       context.drivers.data(), nullptr, DriverCallback, nullptr, nullptr, CreateSystem, nullptr,
                       &context);
}
