// The system of the printer application.
#include "system.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "appcontext.h"
#include "docfilter.h"
#include "driver.h"
#include "imagefilter.h"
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

// The renderer's limits among the server options; false, with the reason on
// standard error, for a value out of range.
template <typename Option>
bool ReadRenderLimits(const Option& option, qx::sandbox::RenderLimits* limits) {
  for (const qx::sandbox::RenderLimitName& limit : qx::sandbox::kRenderLimitNames) {
    const std::string name(limit.name);
    const char* value = option(name.c_str());
    if (!value) continue;
    if (qx::base::Status set = qx::sandbox::SetRenderLimit(limits, name, value); !set) {
      std::fprintf(stderr, "quorvex-printer-app: %s\n", set.message().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

pappl_system_t* CreateSystem(int numOptions, cups_option_t* options, void* data) {
  auto* context = static_cast<AppContext*>(data);
  auto option = [&](const char* name) { return cupsGetOption(name, numOptions, options); };
  if (!ReadRenderLimits(option, &context->renderLimits)) return nullptr;
  const char* port = option("server-port");
  const char* spool = option("spool-directory");
  const std::string defaultSpool = DefaultSpoolDirectory();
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
                        spool ? spool : defaultSpool.c_str(), log ? log : "-", LogLevel(option("log-level")), auth,
                        false);
  if (!system) return nullptr;
  // Reachable from this machine only, unless the administrator says more.
  const char* listen = option("listen-hostname");
  if (!papplSystemAddListeners(system, listen ? listen : "localhost")) {
    std::fprintf(stderr, "quorvex-printer-app: cannot listen on %s port %s\n", listen ? listen : "localhost",
                 port ? port : "(any)");
    papplSystemDelete(system);
    return nullptr;
  }
  // PAPPL's web pages need a footer: without one they crash.
  papplSystemSetFooterHTML(system, kFooter);
  if (const char* host = option("server-hostname")) papplSystemSetHostName(system, host);
  if (const char* group = option("admin-group")) papplSystemSetAdminGroup(system, group);
  papplSystemSetPrinterDrivers(system, static_cast<int>(context->drivers.size()), context->drivers.data(), nullptr,
                               AdvertiseNewPrinter, DriverCallback, context);
  for (const char* format : {"application/pdf", "application/postscript"}) {
    papplSystemAddMIMEFilter(system, format, kPrinterFormat, RenderDocument, context);
  }
  // PAPPL looks for a filter into the printer's own format before its own
  // image filters into raster, so that these are the ones used.
  for (const char* format : {"image/jpeg", "image/png"}) {
    papplSystemAddMIMEFilter(system, format, kPrinterFormat, RenderImage, context);
  }
  return system;
}
