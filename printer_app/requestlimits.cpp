// SPDX-License-Identifier: Apache-2.0
// The library calls through which requests are read and jobs are made,
// bounded.
#include "requestlimits.h"

#include <poll.h>
#include <pappl/pappl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// PAPPL's own maker of jobs, which every way to a new job goes through; not
// in its public headers.
extern "C" pappl_job_t* _papplJobCreate(pappl_printer_t* printer, int job_id, const char* username,
                                        const char* format, const char* job_name, ipp_t* attrs);

#include "librarycall.h"
#include "sandbox/renderlimits.h"
#include "statesave.h"

namespace {

// The size and the values of an IPP message, counted from its bytes as they
// come: the size up to its end-of-attributes tag; every value, those of a
// collection's members too, so that what the message takes in memory is
// bounded by both (a collection of tiny members would take several times its
// size).
class MessageCount {
 public:
  MessageCount(std::uint64_t maxBytes, std::uint64_t maxValues) : maxBytes_(maxBytes), maxValues_(maxValues) {}

  // Takes the message's next bytes; false once it is beyond its limits.
  bool Take(std::span<const std::uint8_t> bytes) {
    bytes_ += bytes.size();
    while (!bytes.empty() && field_ != Field::kEnd) {
      const std::size_t taken = std::min<std::size_t>(left_, bytes.size());
      if (field_ != Field::kName && field_ != Field::kValue) {
        for (std::size_t i = 0; i < taken; ++i) number_ = number_ << 8 | bytes[i];
      }
      bytes = bytes.subspan(taken);
      left_ -= taken;
      if (left_ == 0) Ended();
    }
    return !Beyond();
  }
  bool Beyond() const { return bytes_ > maxBytes_ || values_ > maxValues_; }
  bool TooLarge() const { return bytes_ > maxBytes_; }

 private:
  // The fields of an attribute's value as IPP writes them: a tag (an
  // extension tag is followed by the real one in 4 bytes), the name's
  // length and the name, the value's length and the value; tags below
  // kFirstValueTag begin a group, kEndTag ends the attributes.
  enum class Field { kHeader, kTag, kExtension, kNameLength, kName, kValueLength, kValue, kEnd };
  static constexpr std::size_t kHeaderBytes = 8;  // version, operation or status, request id
  static constexpr std::uint32_t kEndTag = IPP_TAG_END;
  static constexpr std::uint32_t kFirstValueTag = IPP_TAG_UNSUPPORTED_VALUE;

  void Begin(Field field, std::size_t length) {
    field_ = field;
    left_ = length;
    number_ = 0;
    if (length == 0) Ended();
  }
  void Ended() {
    switch (field_) {
      case Field::kHeader: return Begin(Field::kTag, 1);
      case Field::kTag:
        tag_ = number_;
        if (tag_ == kEndTag) return Begin(Field::kEnd, 1);
        if (tag_ < kFirstValueTag) return Begin(Field::kTag, 1);
        if (tag_ == IPP_TAG_EXTENSION) return Begin(Field::kExtension, 4);
        return Begin(Field::kNameLength, 2);
      case Field::kExtension:
        tag_ = number_;
        return Begin(Field::kNameLength, 2);
      case Field::kNameLength: return Begin(Field::kName, number_);
      case Field::kName: return Begin(Field::kValueLength, 2);
      case Field::kValueLength:
        CountValue();
        return Begin(Field::kValue, number_);
      case Field::kValue: return Begin(Field::kTag, 1);
      case Field::kEnd: return;
    }
  }
  // A member's name and a collection's end only frame values.
  void CountValue() { values_ += tag_ != IPP_TAG_MEMBERNAME && tag_ != IPP_TAG_END_COLLECTION; }

  std::uint64_t maxBytes_;
  std::uint64_t maxValues_;
  Field field_ = Field::kHeader;
  std::size_t left_ = kHeaderBytes;  // of the field
  std::uint32_t number_ = 0;         // the field's bytes so far, big-endian
  std::uint32_t tag_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t values_ = 0;
};

// What a connection's document may still bring.
struct Budget {
  std::uint64_t left = 0;
  bool passed = false;  // it brought more
};

// A connection's current request.
struct Request {
  std::optional<MessageCount> message;  // while its attributes are read
  std::optional<Budget> document;       // once they have been
  bool refused = false;                 // while it was read: the rest was not
};

using HttpRead = ssize_t (*)(http_t*, char*, size_t);

// The calls' own state: they are the library's, with no data of their own,
// and PAPPL calls them on every thread.
struct Guard {
  std::atomic<const ServerLimits*> limits{nullptr};
  std::mutex mutex;
  std::unordered_map<http_t*, Request> requests;  // by connection
  // A job refused on a thread, for PAPPL's answer on the same thread.
  std::unordered_map<std::thread::id, std::string> refusals;
  // Jobs are counted and made one at a time, so that two at once never both
  // take the last place.
  std::mutex jobs;
  // The library's own calls.
  ipp_state_t (*const ippRead)(http_t*, ipp_t*) = LibraryCall<ipp_state_t (*)(http_t*, ipp_t*)>("ippRead");
  const HttpRead httpRead2 = LibraryCall<HttpRead>("httpRead2");
  void (*const httpClose)(http_t*) = LibraryCall<void (*)(http_t*)>("httpClose");
  ipp_t* (*const respondIpp)(pappl_client_t*, ipp_status_t, const char*, ...) =
      LibraryCall<ipp_t* (*)(pappl_client_t*, ipp_status_t, const char*, ...)>("papplClientRespondIPP");

  void ForgetRefusal() {
    std::lock_guard lock(mutex);
    refusals.erase(std::this_thread::get_id());
  }
};

Guard g_requests;

// What ippRead gives libcups' ippReadIO to read a request with: the
// connection's body as libcups reads it (its buffered bytes first, chunks
// and Content-Length undone by httpRead2), each byte counted before it is
// parsed.
struct CountedRead {
  http_t* http;
  MessageCount* message;
  HttpRead read;  // the library's own
  bool beyond = false;
};

// Fills `buffer` as libcups' own read callback for ippRead does, or fails
// once the message is beyond its limits.
ssize_t ReadCounted(void* context, ipp_uchar_t* buffer, size_t length) {
  constexpr int kWaitMs = 10000;  // libcups' wait for data on a connection that does not block
  constexpr int kRetries = 100;   // reads interrupted in a row
  auto& read = *static_cast<CountedRead*>(context);
  std::size_t got = 0;
  bool failed = false;
  for (int retries = 0; got < length && retries < kRetries && httpGetState(read.http) != HTTP_STATE_WAITING;) {
    if (!httpGetBlocking(read.http) && httpGetReady(read.http) == 0 && !httpWait(read.http, kWaitMs)) {
      failed = true;
      break;
    }
    const ssize_t count = read.read(read.http, reinterpret_cast<char*>(buffer + got), length - got);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
      ++retries;
      continue;
    }
    if (count <= 0) {
      failed = count < 0;
      break;
    }
    retries = 0;
    if (!read.message->Take({buffer + got, static_cast<std::size_t>(count)})) {
      read.beyond = true;
      return -1;
    }
    got += static_cast<std::size_t>(count);
  }
  return got == 0 && failed ? -1 : static_cast<ssize_t>(got);
}

// requested-attributes names a set, and libcups' ippCreateRequestedArray,
// which PAPPL answers from, works on every value again: each `all` adds
// every attribute name it knows. A value named before is dropped, so that a
// list costs what its different values cost; the set is the same.
void DropRepeatedRequests(ipp_t* request) {
  ipp_attribute_t* requested = ippFindAttribute(request, "requested-attributes", IPP_TAG_KEYWORD);
  if (!requested) return;
  const int count = ippGetCount(requested);
  std::vector<std::string> distinct;
  {
    std::unordered_set<std::string_view> seen;
    for (int i = 0; i < count; ++i) {
      const char* value = ippGetString(requested, i, nullptr);
      if (value && seen.insert(value).second) distinct.emplace_back(value);
    }
  }
  const int kept = static_cast<int>(distinct.size());
  if (kept == count || kept == 0) return;
  // libcups 2.4's ippDeleteValues deletes no range that ends with the last
  // value: the distinct values, in their order, go to the first places and
  // the last one, and the places between are deleted.
  for (int i = 0; i + 1 < kept; ++i) {
    ippSetString(request, &requested, i, distinct[static_cast<std::size_t>(i)].c_str());
  }
  ippSetString(request, &requested, count - 1, distinct.back().c_str());
  ippDeleteValues(request, &requested, kept - 1, count - kept);
}

// A connection whose request was refused while it came: the answer is sent
// and the sending side closed; what the client still sends is read and
// dropped for a moment, so that the client, busy sending, gets the answer
// before the connection is reset.
void Linger(http_t* http) {
  constexpr auto kLinger = std::chrono::seconds(1);
  constexpr std::uint64_t kLingerBytes = 4 * 1024 * 1024;
  httpFlushWrite(http);
  const int fd = httpGetFd(http);
  if (fd < 0 || ::shutdown(fd, SHUT_WR) != 0) return;
  const auto until = std::chrono::steady_clock::now() + kLinger;
  std::array<char, 16384> dropped;
  for (std::uint64_t total = 0; total < kLingerBytes;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t count = ::recv(fd, dropped.data(), dropped.size(), MSG_DONTWAIT);
    if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) break;  // the client closed
    total += static_cast<std::uint64_t>(std::max<ssize_t>(count, 0));
  }
}

// The jobs waiting to print (pending or held) on a printer and of a user.
struct Waiting {
  pappl_printer_t* printer;
  const char* user;  // none: not counted
  long onPrinter = 0;
  long ofUser = 0;
};

void CountWaitingJob(pappl_job_t* job, void* data) {
  auto& waiting = *static_cast<Waiting*>(data);
  const ipp_jstate_t state = papplJobGetState(job);
  if (state != IPP_JSTATE_PENDING && state != IPP_JSTATE_HELD) return;
  waiting.onPrinter += papplJobGetPrinter(job) == waiting.printer;
  const char* owner = papplJobGetUsername(job);
  waiting.ofUser += waiting.user && owner && std::strcmp(owner, waiting.user) == 0;
}

void CountWaitingJobs(pappl_printer_t* printer, void* data) {
  papplPrinterIterateActiveJobs(printer, CountWaitingJob, data, 1, 0);
}

// Why a new job of `user` for `printer` is refused, or "". The active jobs
// of the server are counted each time: the limits keep them few.
std::string TooManyJobs(pappl_printer_t* printer, const char* user, const ServerLimits& limits) {
  Waiting waiting{printer, user};
  papplSystemIteratePrinters(papplPrinterGetSystem(printer), CountWaitingJobs, &waiting);
  char reason[256] = "";
  if (waiting.onPrinter >= limits.printerPendingJobs) {
    std::snprintf(reason, sizeof reason, "The printer has %ld jobs waiting, as many as it takes: try again later.",
                  waiting.onPrinter);
  } else if (waiting.ofUser >= limits.userPendingJobs) {
    std::snprintf(reason, sizeof reason,
                  "%s has %ld jobs waiting on this server, as many as one user may have: try again later.", user,
                  waiting.ofUser);
  }
  // The name is the client's: no control character of it goes into the log.
  std::string said = reason;
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
  std::replace_if(said.begin(), said.end(), control, '?');
  return said;
}

}  // namespace

void LimitRequests(const ServerLimits* limits) { g_requests.limits.store(limits); }

extern "C" {

ipp_state_t ippRead(http_t* http, ipp_t* ipp) {
  Guard& guard = g_requests;
  const ServerLimits* limits = guard.limits.load();
  // A message read already has nothing more to read.
  if (!limits || !http || !ipp || ippGetState(ipp) == IPP_STATE_DATA) return guard.ippRead(http, ipp);
  Request* request = nullptr;
  {
    std::lock_guard lock(guard.mutex);
    request = &guard.requests[http];
    if (ippGetState(ipp) == IPP_STATE_IDLE || !request->message) {
      *request = {MessageCount(static_cast<std::uint64_t>(limits->requestKb) * 1024,
                               static_cast<std::uint64_t>(limits->attributeValues)),
                  std::nullopt, false};
      guard.refusals.erase(std::this_thread::get_id());
    }
  }
  // The entry is only ever used on its connection's thread, and stays where
  // it is while others are added.
  CountedRead read{http, &*request->message, guard.httpRead2};
  const ipp_state_t state = ippReadIO(&read, ReadCounted, httpGetBlocking(http), nullptr, ipp);
  if (read.beyond) {
    std::fprintf(stderr, "quorvex-printer-app: a request beyond %s refused while it was read\n",
                 request->message->TooLarge() ? "max-request-kb" : "max-attribute-values");
    std::lock_guard lock(guard.mutex);
    request->refused = true;
    return IPP_STATE_ERROR;
  }
  if (state == IPP_STATE_DATA) {
    DropRepeatedRequests(ipp);
    std::lock_guard lock(guard.mutex);
    request->message.reset();
    request->document = Budget{DocumentBytes(*limits), false};
  }
  return state;
}

ssize_t httpRead2(http_t* http, char* buffer, size_t length) {
  Guard& guard = g_requests;
  const ssize_t count = guard.httpRead2(http, buffer, length);
  if (count <= 0 || !guard.limits.load()) return count;
  std::lock_guard lock(guard.mutex);
  const auto found = guard.requests.find(http);
  if (found == guard.requests.end() || !found->second.document) return count;
  Budget& budget = *found->second.document;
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
  if (guard.limits.load() && http) {
    bool refused = false;
    {
      std::lock_guard lock(guard.mutex);
      const auto found = guard.requests.find(http);
      if (found != guard.requests.end()) {
        refused = found->second.refused;
        guard.requests.erase(found);
      }
    }
    if (refused) Linger(http);
  }
  guard.httpClose(http);
}

pappl_job_t* _papplJobCreate(pappl_printer_t* printer, int job_id, const char* username, const char* format,
                             const char* job_name, ipp_t* attrs) {
  Guard& guard = g_requests;
  const ServerLimits* limits = guard.limits.load();
  // A job with its id is one read back from the saved state: it was
  // accepted before.
  if (!limits || job_id != 0 || !printer) return CreateJobKeptSaved(printer, job_id, username, format, job_name, attrs);
  std::lock_guard jobs(guard.jobs);
  guard.ForgetRefusal();
  if (std::string refusal = TooManyJobs(printer, username, *limits); !refusal.empty()) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "Job refused: %s", refusal.c_str());
    std::lock_guard lock(guard.mutex);
    guard.refusals[std::this_thread::get_id()] = std::move(refusal);
    return nullptr;
  }
  return CreateJobKeptSaved(printer, job_id, username, format, job_name, attrs);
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
    const auto refusal = guard.refusals.find(std::this_thread::get_id());
    const auto found = guard.requests.find(papplClientGetHTTP(client));
    if (refusal != guard.refusals.end()) {
      // PAPPL answers a job it could not make as a busy printer.
      if (status == IPP_STATUS_ERROR_BUSY) {
        status = IPP_STATUS_ERROR_TOO_MANY_JOBS;
        std::snprintf(text, sizeof text, "%s", refusal->second.c_str());
        message = text;
      }
      guard.refusals.erase(refusal);
    } else if (found != guard.requests.end() && found->second.document && found->second.document->passed) {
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
