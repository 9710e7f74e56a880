// SPDX-License-Identifier: Apache-2.0
// The library calls through which requests are read, bounded.
#include "requestlimits.h"

#include <dlfcn.h>
#include <pappl/pappl.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

#include "sandbox/renderlimits.h"

namespace {

// What a connection's request may still bring.
struct Budget {
  std::uint64_t left = 0;
  bool passed = false;  // it brought more
};

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The calls' own state: they are the library's, with no data of their own,
// and PAPPL calls them on every thread.
struct Guard {
  std::atomic<const ServerLimits*> limits{nullptr};
  std::mutex mutex;
  std::unordered_map<http_t*, Budget> budgets;  // by connection, for its current request
  // The library's own calls.
  ipp_state_t (*const ippRead)(http_t*, ipp_t*) = Next<ipp_state_t (*)(http_t*, ipp_t*)>("ippRead");
  ssize_t (*const httpRead2)(http_t*, char*, size_t) = Next<ssize_t (*)(http_t*, char*, size_t)>("httpRead2");
  void (*const httpClose)(http_t*) = Next<void (*)(http_t*)>("httpClose");
  ipp_t* (*const respondIpp)(pappl_client_t*, ipp_status_t, const char*, ...) =
      Next<ipp_t* (*)(pappl_client_t*, ipp_status_t, const char*, ...)>("papplClientRespondIPP");
};

Guard g_requests;

std::size_t ValueCount(ipp_t* request) {
  std::size_t count = 0;
  for (ipp_attribute_t* attribute = ippFirstAttribute(request); attribute; attribute = ippNextAttribute(request)) {
    count += static_cast<std::size_t>(ippGetCount(attribute));
  }
  return count;
}

bool BeyondAttributeLimits(ipp_t* request, const ServerLimits& limits) {
  return ValueCount(request) > static_cast<std::size_t>(limits.attributeValues) ||
         ippLength(request) > static_cast<std::size_t>(limits.requestKb) * 1024;
}

}  // namespace

void LimitRequests(const ServerLimits* limits) { g_requests.limits.store(limits); }

extern "C" {

ipp_state_t ippRead(http_t* http, ipp_t* ipp) {
  Guard& guard = g_requests;
  const ipp_state_t state = guard.ippRead(http, ipp);
  const ServerLimits* limits = guard.limits.load();
  if (!limits || state == IPP_STATE_ERROR) return state;
  if (BeyondAttributeLimits(ipp, *limits)) {
    std::fprintf(stderr, "quorvex-printer-app: a request beyond max-request-kb or max-attribute-values refused\n");
    return IPP_STATE_ERROR;
  }
  if (state == IPP_STATE_DATA) {
    std::lock_guard lock(guard.mutex);
    guard.budgets[http] = {DocumentBytes(*limits), false};
  }
  return state;
}

ssize_t httpRead2(http_t* http, char* buffer, size_t length) {
  Guard& guard = g_requests;
  const ssize_t count = guard.httpRead2(http, buffer, length);
  if (count <= 0 || !guard.limits.load()) return count;
  std::lock_guard lock(guard.mutex);
  const auto found = guard.budgets.find(http);
  if (found == guard.budgets.end()) return count;
  Budget& budget = found->second;
  // Once refused, the rest of the request is read through and dropped, so
  // that the client, still sending, gets the answer.
  if (budget.passed) return count;
  if (static_cast<std::uint64_t>(count) > budget.left) {
    budget.passed = true;
    errno = EFBIG;
    return -1;
  }
  budget.left -= static_cast<std::uint64_t>(count);
  return count;
}

void httpClose(http_t* http) {
  Guard& guard = g_requests;
  if (guard.limits.load()) {
    std::lock_guard lock(guard.mutex);
    guard.budgets.erase(http);
  }
  guard.httpClose(http);
}

ipp_t* papplClientRespondIPP(pappl_client_t* client, ipp_status_t status, const char* message, ...) {
  char text[1024] = "";
  if (message) {
    va_list arguments;
    va_start(arguments, message);
    std::vsnprintf(text, sizeof text, message, arguments);
    va_end(arguments);
  }
  Guard& guard = g_requests;
  if (const ServerLimits* limits = guard.limits.load()) {
    std::lock_guard lock(guard.mutex);
    const auto found = guard.budgets.find(papplClientGetHTTP(client));
    if (found != guard.budgets.end() && found->second.passed) {
      status = IPP_STATUS_ERROR_REQUEST_ENTITY;
      // In the LPRng wrapper's words for a document unpacked too large.
      std::string reason = qx::sandbox::DocumentSizeReason(limits->documentMb);
      reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
      std::snprintf(text, sizeof text, "%s.", reason.c_str());
      message = text;
    }
  }
  return message ? guard.respondIpp(client, status, "%s", text) : guard.respondIpp(client, status, nullptr);
}

}  // extern "C"
