// SPDX-License-Identifier: Apache-2.0
// The system of the printer application.
#include "system.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "appcontext.h"
#include "docfilter.h"
#include "driver.h"
#include "icons.h"
#include "imagefilter.h"
#include "interruptedjobs.h"
#include "jobqueue.h"
#include "listencheck.h"
#include "requestlimits.h"
#include "serverlimits.h"
#include "shutdownsignal.h"
#include "spoolcopy.h"
#include "statefile.h"
#include "statesave.h"
#include "webguard.h"
#include "sandbox/renderlimits.h"

using namespace qx::settings;

namespace {

constexpr char kName[] = "Quorvex Printer Application";
constexpr char kFooter[] = "Quorvex print path 1.0.0";
// The PAM service that checks the passwords of remote administrators unless
// auth-service names another.
constexpr char kDefaultAuthService[] = "login";

struct ServerOption {
  std::string_view word;
  pappl_soptions_t flag;
  bool on;
};

// clang-format off
constexpr ServerOption kServerOptions[] = {
    {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST, true},   {"no-multi-queue", PAPPL_SOPTIONS_MULTI_QUEUE, false},
    {"raw-socket", PAPPL_SOPTIONS_RAW_SOCKET, true},   {"usb-printer", PAPPL_SOPTIONS_USB_PRINTER, true},
    {"no-web-interface", PAPPL_SOPTIONS_WEB_INTERFACE, false}, {"web-log", PAPPL_SOPTIONS_WEB_LOG, true},
    {"web-network", PAPPL_SOPTIONS_WEB_NETWORK, true}, {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE, true},
    {"web-security", PAPPL_SOPTIONS_WEB_SECURITY, true}, {"no-tls", PAPPL_SOPTIONS_NO_TLS, true},
};
// clang-format on

pappl_soptions_t ServerOptions(const char* list) {
  pappl_soptions_t flags = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
  std::string_view rest = list ? list : "";
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view word = rest.substr(0, comma);
    for (const ServerOption& option : kServerOptions) {
      if (option.word != word) continue;
      flags = option.on ? flags | option.flag : flags & ~option.flag;
    }
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return flags;
}

pappl_loglevel_t LogLevel(const char* word) {
  constexpr std::pair<std::string_view, pappl_loglevel_t> kLevels[] = {
      {"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR}, {"warn", PAPPL_LOGLEVEL_WARN},
      {"info", PAPPL_LOGLEVEL_INFO},   {"debug", PAPPL_LOGLEVEL_DEBUG}};
  for (const auto& [name, level] : kLevels) {
    if (word && name == word) return level;
  }
  return PAPPL_LOGLEVEL_WARN;
}

// Where the job files wait: beside the state file where PAPPL keeps that
// (SNAP_COMMON), the system's spool folder for root, else the user's own.
std::string DefaultSpoolDirectory() {
  if (const char* common = std::getenv("SNAP_COMMON"); common && *common) {
    return std::string(common) + "/quorvex-printer-app.d";
  }
  if (::getuid() == 0) return "/var/spool/quorvex-printer-app";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.quorvex-printer-app.d";
}

// PAPPL 1.3 advertises a printer added while the server runs only after a
// restart: setting its DNS-SD name again advertises it at once.
void AdvertiseNewPrinter(pappl_printer_t* printer, void*) {
  pappl_system_t* system = papplPrinterGetSystem(printer);
  if (!papplSystemIsRunning(system)) return;  // the server advertises it when it starts
  char name[256];
  if (papplPrinterGetDNSSDName(printer, name, sizeof name)) papplPrinterSetDNSSDName(printer, name);
}

// The limits of `names` among the server options, set by `set`; false, with
// the reason on standard error, for a value out of range.
template <typename Option, typename Names, typename Limits, typename Set>
bool ReadLimits(const Option& option, const Names& names, Limits* limits, Set set) {
  for (const auto& limit : names) {
    const std::string name(limit.name);
    const char* value = option(name.c_str());
    if (!value) continue;
    if (qx::base::Status done = set(limits, name, value); !done) {
      std::fprintf(stderr, "quorvex-printer-app: %s\n", done.message().c_str());
      return false;
    }
  }
  return true;
}

// Once the server runs (PAPPL has loaded its state and set its signal
// handlers): why the jobs left printing were ended and others queued again,
// the shutdown signals noted for the jobs too, and the queued jobs started.
bool AtStart(pappl_system_t* system, void* data) {
  const auto* context = static_cast<const AppContext*>(data);
  ExplainInterruptedJobs(system, context->interruptedJobs);
  ExplainRequeuedJobs(system, context->requeuedJobs);
  NoteShutdownSignals();
  StartQueuedJobs(system);
  return false;
}

bool CheckQueues(pappl_system_t* system, void*) {
  ReleaseHeldJobs(system);
  return true;
}

// Every address of the host must be free on the port: false, said on
// standard error, when one is taken.
bool PortFree(const char* listen, const char* port) {
  const int number = port ? std::atoi(port) : 0;
  if (number <= 0) return true;  // PAPPL picks a free one
  const std::string taken = TakenAddress(listen, number);
  if (taken.empty()) return true;
  std::fprintf(stderr, "quorvex-printer-app: port %d is taken on %s\n", number, taken.c_str());
  return false;
}

}  // namespace

pappl_system_t* CreateSystem(int numOptions, cups_option_t* options, void* data) {
  auto* context = static_cast<AppContext*>(data);
  auto option = [&](const char* name) { return cupsGetOption(name, numOptions, options); };
  if (!ReadLimits(option, qx::sandbox::kRenderLimitNames, &context->renderLimits, qx::sandbox::SetRenderLimit) ||
      !ReadLimits(option, kServerLimitNames, &context->serverLimits, SetServerLimit)) {
    return nullptr;
  }
  const char* port = option("server-port");
  // Reachable from this machine only, unless the administrator says more.
  const char* listenOption = option("listen-hostname");
  const char* listen = listenOption ? listenOption : "localhost";
  if (!PortFree(listen, port)) return nullptr;
  const char* spool = option("spool-directory");
  const std::string defaultSpool = DefaultSpoolDirectory();
  const std::string spoolDir = spool ? spool : defaultSpool;
  context->stateFile = StateFilePath(context->programName);
  const std::string recovered = RecoverStateFile(context->stateFile);
  if (!recovered.empty()) std::fprintf(stderr, "quorvex-printer-app: %s\n", recovered.c_str());
  const std::string journaled = ApplyJobJournal(context->stateFile);
  context->interruptedJobs = EndInterruptedJobsAtStart(context->stateFile, spoolDir, &context->requeuedJobs);
  // The log goes where the server's standard error goes: the terminal, or
  // the journal of a service.
  const char* log = option("log-file");
  const pappl_soptions_t serverOptions = ServerOptions(option("server-options"));
  // PAPPL lets remote web pages change anything when no authentication is
  // set up: remote administration always asks for a password.
  const char* auth = option("auth-service");
  if (!auth && (serverOptions & PAPPL_SOPTIONS_WEB_REMOTE)) auth = kDefaultAuthService;
  pappl_system_t* system =
      papplSystemCreate(serverOptions, kName, port ? std::atoi(port) : 0, "_print,_universal",
                        spoolDir.c_str(), log ? log : "-", LogLevel(option("log-level")), auth,
                        false);
  if (!system) return nullptr;
  if (!papplSystemAddListeners(system, listen)) {
    std::fprintf(stderr, "quorvex-printer-app: cannot listen on %s port %s\n", listen, port ? port : "(any)");
    papplSystemDelete(system);
    return nullptr;
  }
  // PAPPL's web pages need a footer: without one they crash.
  papplSystemSetFooterHTML(system, kFooter);
  // The header bar names the product beside its icon.
  papplSystemAddLink(system, kName, "/", PAPPL_LOPTIONS_NAVIGATION);
  SetWebIcons(system);
  if (const char* host = option("server-hostname")) papplSystemSetHostName(system, host);
  if (const char* group = option("admin-group")) papplSystemSetAdminGroup(system, group);
  papplSystemSetPrinterDrivers(system, static_cast<int>(context->drivers.size()), context->drivers.data(), nullptr,
                               AdvertiseNewPrinter, DriverCallback, context);
  context->renderSlots = std::make_unique<RenderSlots>(RenderersAtOnce(context->serverLimits));
  LimitRequests(&context->serverLimits);
  KeepSpoolWriteErrors();
  if (std::string_view(listen) != "*") context->listenNames.emplace_back(listen);
  GuardWebPages(&context->listenNames);
  papplSystemAddTimerCallback(system, 0, 0, AtStart, context);
  // PAPPL releases no held job when its time comes.
  papplSystemAddTimerCallback(system, 0, kHoldCheckSeconds, CheckQueues, nullptr);
  // PAPPL calls no driver callback while a job waits for a device that
  // cannot be opened: a timer looks.
  papplSystemAddTimerCallback(system, 0, kReachableCheckSeconds, CheckPrintersReachable, nullptr);
  for (const char* format : {"application/pdf", "application/postscript"}) {
    papplSystemAddMIMEFilter(system, format, kPrinterFormat, RenderDocument, context);
  }
  // PAPPL looks for a filter into the printer's own format before its own
  // image filters into raster, so that these are the ones used.
  for (const char* format : {"image/jpeg", "image/png"}) {
    papplSystemAddMIMEFilter(system, format, kPrinterFormat, RenderImage, context);
  }
  if (!recovered.empty()) papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s", recovered.c_str());
  if (!journaled.empty()) papplLog(system, PAPPL_LOGLEVEL_INFO, "%s", journaled.c_str());
  // The program loads and saves the state itself, so that no save is left
  // half written; PAPPL's main loop then does neither.
  papplSystemLoadState(system, context->stateFile.c_str());
  KeepStateSaved(system, &context->stateFile);
  return system;
}
