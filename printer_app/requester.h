// SPDX-License-Identifier: Apache-2.0
// Who sends a request to the server, and whether an administrator: the one
// answer the IPP operations, the web pages and the sub-commands share.
//
// - Over the local control socket (the sub-commands), the user the kernel
//   names as the peer; root and the user the server runs as (who owns its
//   state anyway) are administrators.
// - A user PAPPL authenticated through PAM (auth-service) is that user; an
//   administrator when a member of the admin-group, from this machine's
//   loopback, or from elsewhere only with the web-remote server option.
// - Anyone else is the requesting-user-name an IPP request gives (as CUPS
//   trusts it), or nobody for a web page; never an administrator.
#pragma once

#include <pappl/pappl.h>

#include <string>

struct Requester {
  std::string name;  // empty: nobody in particular
  bool administrator = false;
};

Requester WhoAsks(pappl_client_t* client);

// Whether `who` may cancel, hold, release or add to `job`: its owner or an
// administrator.
bool MayChangeJob(const Requester& who, pappl_job_t* job);
