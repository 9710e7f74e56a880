// SPDX-License-Identifier: Apache-2.0
// Only a job's owner or an administrator (requester.h) may cancel, hold,
// release or add to a job, whether it asks by IPP or through the web pages.
//
// PAPPL 1.3 handles these operations itself, and lets anyone do them: its
// check of the owner compares the authenticated user's name, empty without
// a password, with the job's, and then lets every client through that is on
// loopback or that meets a server without PAM. The program takes the place
// of the PAPPL calls that authorize them, after PAPPL's own checks (which
// ask for a password where PAM is set up):
// - _papplPrinterIsAuthorized, which every job operation and
//   Cancel-Current-Job call, refuses a requester who may not change the job
//   with client-error-not-authorized;
// - papplClientIsAuthorized, which Cancel-Jobs and Cancel-My-Jobs call,
//   lets only administrators cancel every job (forbidden, as CUPS answers),
//   and notes a Cancel-My-Jobs of anyone else for the
//   papplPrinterCancelAllJobs that follows, which then cancels the
//   requester's own jobs only (PAPPL cancels everyone's; an administrator's
//   still does, which the cancel -a sub-command of root relies on).
// The web pages' job buttons are checked with their form (webguard.h),
// which then says why in the page's banner.
#pragma once

#include <cups/cups.h>
#include <pappl/pappl.h>

#include <string>

// Why the web form `form` (job-id and action) asks for more than the client
// may do, "" when it does not: one job's buttons are its owner's and the
// administrators', cancelling every job the administrators'. Logs a refusal.
std::string WebFormRefusal(pappl_client_t* client, int numForm, cups_option_t* form);
