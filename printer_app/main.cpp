// quorvex-printer-app: an IPP Everywhere printer for every Quorvex printer on
// the network or USB, through PAPPL's standard main loop and sub-commands.
#include <pappl/pappl.h>

#include <csignal>

#include "appcontext.h"
#include "driver.h"
#include "system.h"

int main(int argc, char* argv[]) {
  // A printer connection that closes must show as a failed write.
  std::signal(SIGPIPE, SIG_IGN);
  AppContext context;
  LoadModels(&context);
  return papplMainloop(argc, argv, "1.0.0", nullptr, static_cast<int>(context.drivers.size()),
                       context.drivers.data(), nullptr, DriverCallback, nullptr, nullptr, CreateSystem, nullptr,
                       &context);
}
