// SPDX-License-Identifier: Apache-2.0
// What one request may bring to the server: a document no larger than
// max-document-mb (so that it cannot fill the spool's disk), no more than
// max-request-kb and max-attribute-values of attributes, and no job beyond
// max-pending-jobs waiting on its printer or max-user-pending-jobs of its
// user.
//
// PAPPL 1.3 has no hook before it handles a request of an operation it knows
// (its operation callback serves only the ones it does not), so the program
// takes the place of the library calls PAPPL reads requests with
// (ippRead, httpRead2), makes jobs with (_papplJobCreate) and answers
// through (papplClientRespondIPP):
// - a request's attributes are counted while they are read: one beyond the
//   attribute limits is read no further, ends as a bad request before PAPPL
//   handles it, and its connection is closed; what it brought is never more
//   than the limit;
// - a value repeated in requested-attributes is dropped before PAPPL sees
//   it: libcups works out the attributes asked for again for every value
//   (every attribute it knows for each `all`), the set asked for is the same;
// - a document is read up to the limit only: PAPPL's copy into the spool
//   ends there, the job is aborted and its file removed, and the client gets
//   client-error-request-entity-too-large with the limit. Documents sent in
//   chunks have no size until the last one has come, so every document is
//   bounded this way, not only by its Content-Length;
// - a new job, however it comes (Print-Job, Create-Job, the web page's
//   reprint), is not made while its printer or its user has as
//   many jobs waiting as the limits allow: the client gets
//   server-error-too-many-jobs saying which.
#pragma once

#include "serverlimits.h"

// From now on, in this process, requests are held to `limits` (which must
// outlive the server). Before it, the calls are PAPPL's own: the program's
// sub-commands are clients and are not bounded.
void LimitRequests(const ServerLimits* limits);
