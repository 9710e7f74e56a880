// SPDX-License-Identifier: Apache-2.0
// Who may change a job: the PAPPL calls that authorize job operations,
// taken over after PAPPL's own checks.
#include "jobaccess.h"


#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "librarycall.h"
#include "requester.h"

namespace {

// PAPPL's own calls; the library keeps no data of ours.
struct Calls {
  bool (*const printerIsAuthorized)(pappl_client_t*) =
      LibraryCall<bool (*)(pappl_client_t*)>("_papplPrinterIsAuthorized");
  http_status_t (*const clientIsAuthorized)(pappl_client_t*) =
      LibraryCall<http_status_t (*)(pappl_client_t*)>("papplClientIsAuthorized");
  void (*const cancelAllJobs)(pappl_printer_t*) =
      LibraryCall<void (*)(pappl_printer_t*)>("papplPrinterCancelAllJobs");
};

const Calls g_jobAccess;

// A Cancel-My-Jobs that PAPPL authorized on this thread, for the
// papplPrinterCancelAllJobs it calls next: whose jobs go.
thread_local std::optional<std::string> t_myJobsOf;

struct JobOperation {
  ipp_op_t op;
  const char* verb;
};

// The operations that change a job PAPPL names in the request (the current
// one for Cancel-Current-Job).
constexpr JobOperation kJobOperations[] = {
    {IPP_OP_CANCEL_JOB, "cancel"},      {IPP_OP_CANCEL_CURRENT_JOB, "cancel"}, {IPP_OP_HOLD_JOB, "hold"},
    {IPP_OP_RELEASE_JOB, "release"},    {IPP_OP_CLOSE_JOB, "close"},           {IPP_OP_SEND_DOCUMENT, "add to"},
    {IPP_OP_SEND_URI, "add to"},        {IPP_OP_SET_JOB_ATTRIBUTES, "change"},
};

const JobOperation* JobOperationOf(ipp_op_t op) {
  for (const JobOperation& known : kJobOperations) {
    if (known.op == op) return &known;
  }
  return nullptr;
}

void NoteProcessing(pappl_job_t* job, void* data) {
  if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) *static_cast<int*>(data) = papplJobGetID(job);
}

pappl_job_t* ProcessingJob(pappl_printer_t* printer) {
  if (!printer) return nullptr;
  int id = 0;
  papplPrinterIterateActiveJobs(printer, NoteProcessing, &id, 1, 0);
  return id ? papplPrinterFindJob(printer, id) : nullptr;
}

// The job `operation` would change, if any.
pappl_job_t* JobOf(pappl_client_t* client, ipp_op_t op) {
  return op == IPP_OP_CANCEL_CURRENT_JOB ? ProcessingJob(papplClientGetPrinter(client)) : papplClientGetJob(client);
}

// Without quotes: PAPPL's log escapes them.
void LogRefusal(pappl_client_t* client, const Requester& who, std::string_view what) {
  papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Refused: %s may not %.*s.",
                 who.name.empty() ? "(nobody)" : who.name.c_str(), static_cast<int>(what.size()), what.data());
}

// What a requester who may not change `job` is told.
std::string OwnerOnly(pappl_job_t* job, const char* verb) {
  return "Only the owner of job " + std::to_string(papplJobGetID(job)) + " or an administrator may " + verb + " it.";
}

std::string JobWords(pappl_job_t* job) {
  const char* owner = papplJobGetUsername(job);
  return "job " + std::to_string(papplJobGetID(job)) + " of " + (owner && *owner ? owner : "(nobody)");
}

struct OwnJobs {
  const std::string* owner;
  std::vector<int> ids;
};

void NoteOwn(pappl_job_t* job, void* data) {
  auto* own = static_cast<OwnJobs*>(data);
  const char* owner = papplJobGetUsername(job);
  if (owner && *own->owner == owner) own->ids.push_back(papplJobGetID(job));
}

// Cancels `owner`'s active jobs on `printer`; the list is taken first, as
// cancelling takes the printer's lock that iterating holds.
void CancelJobsOf(pappl_printer_t* printer, const std::string& owner) {
  if (owner.empty()) return;
  OwnJobs own{&owner, {}};
  papplPrinterIterateActiveJobs(printer, NoteOwn, &own, 1, 0);
  for (const int id : own.ids) {
    if (pappl_job_t* job = papplPrinterFindJob(printer, id)) papplJobCancel(job);
  }
}

struct PageOwner {
  std::string_view uri;
  pappl_printer_t* printer = nullptr;
};

void NoteIfItsPage(pappl_printer_t* printer, void* data) {
  auto* page = static_cast<PageOwner*>(data);
  char path[256];
  if (papplPrinterGetPath(printer, nullptr, path, sizeof path) && page->uri.starts_with(std::string(path) + "/")) {
    page->printer = printer;
  }
}

// The printer whose web page `uri` is ("/NAME/jobs").
pappl_printer_t* PrinterOfPage(pappl_client_t* client, std::string_view uri) {
  PageOwner page{uri};
  papplSystemIteratePrinters(papplClientGetSystem(client), NoteIfItsPage, &page);
  return page.printer;
}

// The web jobs page's buttons, by the verb their refusal uses.
constexpr std::pair<std::string_view, const char*> kWebActions[] = {
    {"cancel-job", "cancel"}, {"hold-job", "hold"}, {"release-job", "release"}};

// Why `who` may not press the button `action` for job `jobId`; "" if it may.
std::string ActionRefusal(pappl_client_t* client, const Requester& who, std::string_view uri, std::string_view action,
                          const char* jobId) {
  const auto known = std::find_if(std::begin(kWebActions), std::end(kWebActions),
                                  [&](const auto& button) { return button.first == action; });
  if (known == std::end(kWebActions)) return "";
  pappl_printer_t* printer = PrinterOfPage(client, uri);
  pappl_job_t* job = printer && jobId ? papplPrinterFindJob(printer, std::atoi(jobId)) : nullptr;
  if (!job || MayChangeJob(who, job)) return "";  // PAPPL answers an unknown job itself
  LogRefusal(client, who, std::string(action) + " " + JobWords(job) + " from the web page");
  return OwnerOnly(job, known->second);
}

}  // namespace

std::string WebFormRefusal(pappl_client_t* client, int numForm, cups_option_t* form) {
  const std::string_view uri = papplClientGetURI(client) ? papplClientGetURI(client) : "";
  const Requester who = WhoAsks(client);
  if (uri.ends_with("/cancelall") && !who.administrator) {
    LogRefusal(client, who, "cancel every job from the web page");
    return "Only an administrator may cancel every job.";
  }
  const char* action = cupsGetOption("action", numForm, form);
  return action ? ActionRefusal(client, who, uri, action, cupsGetOption("job-id", numForm, form)) : "";
}

extern "C" {

bool _papplPrinterIsAuthorized(pappl_client_t* client) {
  if (!g_jobAccess.printerIsAuthorized(client)) return false;  // PAPPL has answered
  const ipp_op_t op = papplClientGetOperation(client);
  const JobOperation* operation = JobOperationOf(op);
  if (!operation) return true;
  pappl_job_t* job = JobOf(client, op);
  if (!job) return true;  // PAPPL answers that there is none
  const Requester who = WhoAsks(client);
  if (MayChangeJob(who, job)) return true;
  LogRefusal(client, who, std::string(operation->verb) + " " + JobWords(job));
  papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_AUTHORIZED, "%s", OwnerOnly(job, operation->verb).c_str());
  return false;
}

http_status_t papplClientIsAuthorized(pappl_client_t* client) {
  const http_status_t status = g_jobAccess.clientIsAuthorized(client);
  if (status != HTTP_STATUS_CONTINUE || !papplClientGetRequest(client)) return status;
  const ipp_op_t op = papplClientGetOperation(client);
  if (op != IPP_OP_CANCEL_JOBS && op != IPP_OP_CANCEL_MY_JOBS) return status;
  const Requester who = WhoAsks(client);
  if (who.administrator) return status;  // every job, as the cancel -a sub-command of root asks
  if (op == IPP_OP_CANCEL_MY_JOBS) {
    t_myJobsOf = who.name;
    return status;
  }
  LogRefusal(client, who, "cancel every job");
  return HTTP_STATUS_FORBIDDEN;
}

void papplPrinterCancelAllJobs(pappl_printer_t* printer) {
  std::optional<std::string> owner = std::exchange(t_myJobsOf, std::nullopt);
  if (owner) {
    CancelJobsOf(printer, *owner);
  } else {
    g_jobAccess.cancelAllJobs(printer);
  }
}

}  // extern "C"
