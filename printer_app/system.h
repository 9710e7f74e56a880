// SPDX-License-Identifier: Apache-2.0
// The printer application's system: PAPPL's server with the documents
// filters of Ghostscript, listening on loopback unless told otherwise.
#pragma once

#include <pappl/pappl.h>

// PAPPL's system callback for the main loop; `data` is the AppContext.
// Options (-o name=value): listen-hostname (default "localhost"),
// server-hostname, server-port, server-options, spool-directory (default
// /var/spool/quorvex-printer-app for root), log-file (default "-", standard
// error), log-level, admin-group and auth-service, as PAPPL's own system
// takes them. Null, with a message, when it cannot listen.
pappl_system_t* CreateSystem(int numOptions, cups_option_t* options, void* data);
