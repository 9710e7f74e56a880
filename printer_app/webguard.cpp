// SPDX-License-Identifier: Apache-2.0
// The Host check and the per-session form token, in the calls PAPPL serves
// a connection through.
#include "webguard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pappl/pappl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "jobaccess.h"
#include "librarycall.h"

namespace {

constexpr char kSessionCookie[] = "qx-session";
constexpr char kInvalidForm[] = "Invalid form submission.";  // PAPPL's banner for a refused form
constexpr std::size_t kSessionBytes = 16;
constexpr std::size_t kHashBytes = 32;  // SHA-256
constexpr std::size_t kHashBlock = 64;

struct Guard {
  std::atomic<const std::vector<std::string>*> listenNames{nullptr};
  // The library's own calls.
  bool (*const processHttp)(pappl_client_t*) =
      LibraryCall<bool (*)(pappl_client_t*)>("_papplClientProcessHTTP");
  http_status_t (*const update)(http_t*) = LibraryCall<http_status_t (*)(http_t*)>("httpUpdate");
  bool (*const respond)(pappl_client_t*, http_status_t, const char*, const char*, time_t, size_t) =
      LibraryCall<bool (*)(pappl_client_t*, http_status_t, const char*, const char*, time_t, size_t)>(
          "papplClientRespond");
  bool (*const isValidForm)(pappl_client_t*, int, cups_option_t*) =
      LibraryCall<bool (*)(pappl_client_t*, int, cups_option_t*)>("papplClientIsValidForm");
  const char* (*const locString)(pappl_client_t*, const char*) =
      LibraryCall<const char* (*)(pappl_client_t*, const char*)>("papplClientGetLocString");
};

Guard g_webGuard;

// The request a client thread of PAPPL serves now (PAPPL serves each
// connection on a thread of its own, one request at a time), and the
// session id its answer gives when the browser brought none.
struct Serving {
  pappl_client_t* client = nullptr;
  std::string newSession;
  std::string refusal;  // why its form was refused, for the page's banner
};

thread_local Serving t_serving;

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// The host of a Host header, without its port and final dot; nullopt when
// it is not a host at all.
std::optional<std::string> HostOf(std::string_view field) {
  std::string_view host = field;
  std::string_view rest;
  if (field.starts_with('[')) {
    const std::size_t close = field.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = field.substr(0, close + 1);
    rest = field.substr(close + 1);
  } else if (const std::size_t colon = field.find(':'); colon != std::string_view::npos) {
    host = field.substr(0, colon);
    rest = field.substr(colon);
  }
  const auto digit = [](unsigned char c) { return std::isdigit(c) != 0; };
  if (!rest.empty() && (rest.front() != ':' || !std::all_of(rest.begin() + 1, rest.end(), digit))) return std::nullopt;
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return std::nullopt;
  return Lower(host);
}

// An address literal as an IPv6 address (IPv4 ones mapped), if it is one.
std::optional<in6_addr> AddressOf(const std::string& host) {
  in6_addr address{};
  if (host.starts_with('[') && host.ends_with(']')) {
    std::string inside = host.substr(1, host.size() - 2);
    inside = inside.substr(0, inside.find('%'));  // a link-local address's zone
    if (::inet_pton(AF_INET6, inside.c_str(), &address) == 1) return address;
    return std::nullopt;
  }
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) != 1) return std::nullopt;
  address.s6_addr[10] = address.s6_addr[11] = 0xff;
  std::memcpy(&address.s6_addr[12], &v4, sizeof v4);
  return address;
}

bool IsLoopback(const in6_addr& address) {
  return IN6_IS_ADDR_LOOPBACK(&address) || (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127);
}

std::optional<in6_addr> LocalAddress(http_t* http) {
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  if (::getsockname(httpGetFd(http), reinterpret_cast<sockaddr*>(&local), &size) != 0) return std::nullopt;
  if (local.ss_family == AF_INET6) return reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr;
  if (local.ss_family != AF_INET) return std::nullopt;
  in6_addr mapped{};
  mapped.s6_addr[10] = mapped.s6_addr[11] = 0xff;
  std::memcpy(&mapped.s6_addr[12], &reinterpret_cast<const sockaddr_in*>(&local)->sin_addr, 4);
  return mapped;
}

// The server's host name, the machine's, and each also as NAME.local.
std::vector<std::string> OwnNames(pappl_client_t* client) {
  std::vector<std::string> names = {"localhost"};
  char name[256] = "";
  if (papplSystemGetHostName(papplClientGetSystem(client), name, sizeof name)) names.push_back(Lower(name));
  if (::gethostname(name, sizeof name - 1) == 0) names.push_back(Lower(name));
  for (std::size_t i = 1, count = names.size(); i < count; ++i) {
    const std::string label = names[i].substr(0, names[i].find('.'));
    names.push_back(label);
    names.push_back(label + ".local");
  }
  if (const std::vector<std::string>* listen = g_webGuard.listenNames.load()) {
    for (const std::string& listened : *listen) names.push_back(Lower(listened));
  }
  return names;
}

bool NamesThisServer(pappl_client_t* client, const std::string& host) {
  if (const std::optional<in6_addr> address = AddressOf(host)) {
    const std::optional<in6_addr> local = LocalAddress(papplClientGetHTTP(client));
    return IsLoopback(*address) || (local && std::memcmp(&*local, &*address, sizeof *address) == 0);
  }
  const std::vector<std::string> names = OwnNames(client);
  return std::find(names.begin(), names.end(), host) != names.end();
}

std::string Hex(const unsigned char* bytes, std::size_t count) {
  std::string text;
  char pair[3];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

std::string NewSessionId() {
  unsigned char bytes[kSessionBytes];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return "";
  return Hex(bytes, sizeof bytes);
}

bool IsSessionId(std::string_view text) {
  return text.size() == 2 * kSessionBytes &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// HMAC-SHA-256 (RFC 2104) of `message` under `key`, in hex.
std::string Hmac(std::string_view key, std::string_view message) {
  std::array<unsigned char, kHashBlock> block{};
  if (key.size() > kHashBlock) {
    cupsHashData("sha2-256", key.data(), key.size(), block.data(), kHashBytes);
  } else {
    std::memcpy(block.data(), key.data(), key.size());
  }
  std::string inner(kHashBlock, '\0');
  std::string outer(kHashBlock, '\0');
  for (std::size_t i = 0; i < kHashBlock; ++i) {
    inner[i] = static_cast<char>(block[i] ^ 0x36);
    outer[i] = static_cast<char>(block[i] ^ 0x5c);
  }
  unsigned char hash[kHashBytes];
  inner.append(message);
  cupsHashData("sha2-256", inner.data(), inner.size(), hash, sizeof hash);
  outer.append(reinterpret_cast<const char*>(hash), sizeof hash);
  cupsHashData("sha2-256", outer.data(), outer.size(), hash, sizeof hash);
  return Hex(hash, sizeof hash);
}

// The session id the browser brought, if it is one of ours.
std::string BroughtSession(pappl_client_t* client) {
  char value[64] = "";
  if (!papplClientGetCookie(client, kSessionCookie, value, sizeof value) || !IsSessionId(value)) return "";
  return value;
}

// The session of this request: the browser's, else the one its answer
// gives (made now if need be). Outside a served request, one nobody has.
std::string SessionOf(pappl_client_t* client) {
  if (std::string brought = BroughtSession(client); !brought.empty()) return brought;
  if (t_serving.client != client) return NewSessionId();
  if (t_serving.newSession.empty()) t_serving.newSession = NewSessionId();
  return t_serving.newSession;
}

// A web page's answer to a browser without a session gives it one; images
// and style sheets, which the browser fetches at once beside the page,
// give none, so that one session id is set, not several that race.
void GiveSession(pappl_client_t* client, const char* type) {
  if (t_serving.client != client || !type || std::string_view(type) != "text/html") return;
  if (!BroughtSession(client).empty()) return;
  const std::string session = SessionOf(client);
  if (session.empty()) return;
  const std::string cookie = std::string(kSessionCookie) + "=" + session + "; path=/; httponly; samesite=strict" +
                             (papplClientIsEncrypted(client) ? "; secure" : "");
  httpSetCookie(papplClientGetHTTP(client), cookie.c_str());
}

}  // namespace

void GuardWebPages(const std::vector<std::string>* listenNames) { g_webGuard.listenNames.store(listenNames); }

extern "C" {

bool _papplClientProcessHTTP(pappl_client_t* client) {
  t_serving = {client, {}, {}};
  const bool goOn = g_webGuard.processHttp(client);
  t_serving = {};
  return goOn;
}

http_status_t httpUpdate(http_t* http) {
  const http_status_t status = g_webGuard.update(http);
  pappl_client_t* client = t_serving.client;
  if (status != HTTP_STATUS_OK || !client || papplClientGetHTTP(client) != http) return status;
  const char* field = httpGetField(http, HTTP_FIELD_HOST);
  if (!field || !*field) return status;  // HTTP/1.0; PAPPL wants one from HTTP/1.1
  const std::optional<std::string> host = HostOf(field);
  if (host && NamesThisServer(client, *host)) return status;
  papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "Refused: the Host \"%s\" is not a name of this server.", field);
  return HTTP_STATUS_BAD_REQUEST;
}

bool papplClientRespond(pappl_client_t* client, http_status_t code, const char* encoding, const char* type,
                        time_t modified, size_t length) {
  GiveSession(client, type);
  return g_webGuard.respond(client, code, encoding, type, modified, length);
}

char* papplClientGetCSRFToken(pappl_client_t* client, char* buffer, size_t size) {
  if (!buffer || size == 0) return nullptr;
  char key[256] = "";
  papplSystemGetSessionKey(papplClientGetSystem(client), key, sizeof key);
  const std::string token = Hmac(key, std::string(kSessionCookie) + ":" + SessionOf(client));
  std::snprintf(buffer, size, "%s", token.c_str());
  return buffer;
}

// A form is valid only from a browser that brings its session.
bool papplClientIsValidForm(pappl_client_t* client, int numForm, cups_option_t* form) {
  if (BroughtSession(client).empty() || !g_webGuard.isValidForm(client, numForm, form)) return false;
  std::string refusal = WebFormRefusal(client, numForm, form);
  if (refusal.empty()) return true;
  if (t_serving.client == client) t_serving.refusal = std::move(refusal);
  return false;
}

// PAPPL's pages show only "Invalid form submission." for a refused form:
// one refused for what it asked says why instead.
const char* papplClientGetLocString(pappl_client_t* client, const char* text) {
  if (t_serving.client == client && !t_serving.refusal.empty() && text &&
      std::string_view(text) == kInvalidForm) {
    return t_serving.refusal.c_str();
  }
  return g_webGuard.locString(client, text);
}

}  // extern "C"
