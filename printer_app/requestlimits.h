// SPDX-License-Identifier: Apache-2.0
// What one request may bring to the server: a document no larger than
// max-document-mb (so that it cannot fill the spool's disk), and no more
// than max-request-kb and max-attribute-values of attributes (a long
// requested-attributes list costs PAPPL processor time for every value).
//
// PAPPL 1.3 has no hook before it handles a request of an operation it knows
// (its operation callback serves only the ones it does not), so the program
// takes the place of the library calls PAPPL reads requests with
// (ippRead, httpRead2) and answers through (papplClientRespondIPP):
// - a request beyond the attribute limits ends as a bad request before
//   PAPPL handles it;
// - a document is read up to the limit only: PAPPL's copy into the spool
//   ends there, the job is aborted and its file removed, and the client gets
//   client-error-request-entity-too-large with the limit. Documents sent in
//   chunks have no size until the last one has come, so every document is
//   bounded this way, not only by its Content-Length.
#pragma once

#include "serverlimits.h"

// From now on, in this process, requests are held to `limits` (which must
// outlive the server). Before it, the calls are PAPPL's own: the program's
// sub-commands are clients and are not bounded.
void LimitRequests(const ServerLimits* limits);
