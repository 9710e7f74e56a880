// SPDX-License-Identifier: Apache-2.0
// What one request or job may take of the server, so that no client or
// document can fill its disk, keep its processors busy or flood its log:
// sound defaults, each changed by a server option of kServerLimitNames.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/result.h"

struct ServerLimits {
  long documentMb = 100;       // a document's size
  long requestKb = 1024;       // a request's size, without its document
  long attributeValues = 1000; // the values of all of a request's attributes, members' too
  long renderers = 0;          // documents rendered at once; 0: one per processor
  long jobLogKb = 64;          // what a job may write into the server's log
  // How long a job waits while its printer takes no byte: far more than a
  // printer busy with a page, or its paper, ever needs.
  long deviceStallSeconds = 300;
  // Jobs waiting to print (pending or held): on one printer, and of one user
  // on all printers together. Each holds its document in the spool and its
  // attributes in every save of the state; 500 are hours of printing for
  // an office printer, as many as CUPS keeps for a whole server, and one
  // user may take a fifth of that, more than any batch of documents asks.
  long printerPendingJobs = 500;
  long userPendingJobs = 100;
};

struct ServerLimitName {
  std::string_view name;
  long ServerLimits::*field;
  long smallest;
  long largest;
};

inline constexpr std::array<ServerLimitName, 8> kServerLimitNames{{
    {"max-document-mb", &ServerLimits::documentMb, 1, 1048576},
    {"max-request-kb", &ServerLimits::requestKb, 16, 1048576},
    {"max-attribute-values", &ServerLimits::attributeValues, 100, 1000000},
    {"max-renderers", &ServerLimits::renderers, 1, 1024},
    {"max-job-log-kb", &ServerLimits::jobLogKb, 4, 1048576},
    {"device-stall-seconds", &ServerLimits::deviceStallSeconds, 1, 86400},
    {"max-pending-jobs", &ServerLimits::printerPendingJobs, 1, 100000},
    {"max-user-pending-jobs", &ServerLimits::userPendingJobs, 1, 100000},
}};

// Sets the limit `name` to `value`, a whole number in its range; the failure
// says what is wrong.
qx::base::Status SetServerLimit(ServerLimits* limits, std::string_view name, std::string_view value);

// The most a request with a document may bring: the document and its
// request.
std::uint64_t DocumentBytes(const ServerLimits& limits);

// The number of renderers that may run at once.
long RenderersAtOnce(const ServerLimits& limits);
