// SPDX-License-Identifier: Apache-2.0
// PAPPL's copy of a document into its spool, with its write errors kept.
#include "spoolcopy.h"

#include <pappl/pappl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "librarycall.h"

namespace {

using WriteCall = ssize_t (*)(int, const void*, size_t);
using CopyCall = void (*)(pappl_client_t*, pappl_job_t*);

// The library's own calls: looked up once, the first time one is wanted
// (KeepSpoolWriteErrors makes that the server's start).
struct SpoolCopyCalls {
  std::atomic<WriteCall> write{nullptr};
  std::atomic<CopyCall> copy{nullptr};
};

SpoolCopyCalls g_spoolCopy;

// Whether this thread is in PAPPL's copy of a document into the spool.
thread_local bool t_copying = false;

template <typename Call>
Call Resolved(std::atomic<Call>& call, const char* name) {
  Call found = call.load(std::memory_order_acquire);
  if (!found) {
    found = LibraryCall<Call>(name);
    call.store(found, std::memory_order_release);
  }
  return found;
}

bool IsRegularFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// The rest of a short write to a regular file: whole, or -1 with the error
// that stopped it (a full disk ends a write short first, without one).
ssize_t WriteRest(WriteCall next, int fd, const char* bytes, size_t length, size_t written) {
  while (written < length) {
    const ssize_t more = next(fd, bytes + written, length - written);
    if (more < 0 && errno == EINTR) continue;
    if (more < 0) return -1;
    if (more == 0) {
      errno = EIO;
      return -1;
    }
    written += static_cast<size_t>(more);
  }
  return static_cast<ssize_t>(written);
}

// The answer's message, when the copy ended with an error.
const char* ErrorMessage(pappl_client_t* client) {
  ipp_t* response = papplClientGetResponse(client);
  if (!response || ippGetStatusCode(response) < IPP_STATUS_ERROR_BAD_REQUEST) return nullptr;
  ipp_attribute_t* message = ippFindAttribute(response, "status-message", IPP_TAG_TEXT);
  return message ? ippGetString(message, 0, nullptr) : nullptr;
}

}  // namespace

void KeepSpoolWriteErrors() {
  (void)Resolved(g_spoolCopy.write, "write");
  (void)Resolved(g_spoolCopy.copy, "_papplJobCopyDocumentData");
}

extern "C" {

void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job);

// Only system calls here, outside the copy: it is also called between
// fork and exec.
ssize_t write(int fd, const void* buffer, size_t length) {
  const WriteCall next = Resolved(g_spoolCopy.write, "write");
  const ssize_t written = next(fd, buffer, length);
  if (!t_copying || written < 0 || static_cast<size_t>(written) == length || !IsRegularFile(fd)) return written;
  return WriteRest(next, fd, static_cast<const char*>(buffer), length, static_cast<size_t>(written));
}

// PAPPL's own, for Print-Job and Send-Document.
void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job) {
  t_copying = true;
  Resolved(g_spoolCopy.copy, "_papplJobCopyDocumentData")(client, job);
  t_copying = false;
  if (papplJobGetState(job) != IPP_JSTATE_ABORTED) return;
  if (const char* message = ErrorMessage(client)) {
    papplJobSetMessage(job, "%s", message);
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message);
  }
}

}  // extern "C"
