// SPDX-License-Identifier: Apache-2.0
// The printer application under floods, from outside: requests of endless
// attributes sent in pieces over a raw socket, refused while they come with
// the server's memory bounded; requested-attributes repeated a thousand times
// answered as once; jobs beyond the limits of a printer and of a user
// refused with server-error-too-many-jobs, however they come.
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/uniquefd.h"
#include "printer_app_server.h"
#include "testutil.h"

namespace {

using namespace qxtest;

// IPP's encoding, written here from the format: a big-endian header, then
// attributes as tag, name length, name, value length, value.
void PutShort(std::string& to, std::size_t value) {
  to += static_cast<char>((value >> 8) & 0xff);
  to += static_cast<char>(value & 0xff);
}
std::string Value(int tag, const std::string& name, const std::string& value) {
  std::string item(1, static_cast<char>(tag));
  PutShort(item, name.size());
  item += name;
  PutShort(item, value.size());
  return item + value;
}
constexpr int kOperationGroup = 0x01, kJobGroup = 0x02, kEndOfAttributes = 0x03;
constexpr int kText = 0x41, kName = 0x42, kKeyword = 0x44, kUri = 0x45, kCharset = 0x47, kLanguage = 0x48;
constexpr int kMimeType = 0x49;
constexpr int kBeginCollection = 0x34, kMemberName = 0x4a, kInteger = 0x21;
constexpr int kPrintJob = 0x0002;

// A Print-Job request's header and operation attributes.
std::string RequestHead(const std::string& uri) {
  std::string head = {0x02, 0x00};
  PutShort(head, kPrintJob);
  head += std::string("\0\0\0\1", 4);
  head += static_cast<char>(kOperationGroup);
  head += Value(kCharset, "attributes-charset", "utf-8");
  head += Value(kLanguage, "attributes-natural-language", "en");
  return head + Value(kUri, "printer-uri", uri);
}

// The peak resident size of `pid`, from /proc, in bytes. The kernel counts
// each thread's pages apart and adds them up now and then: a figure may be
// a few hundred KB off, either way.
std::int64_t PeakMemory(int pid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

struct Flood {
  std::uint64_t sent = 0;  // of the request's body, when the server answered or closed
  std::string answer;      // its status line, if it gave one
};

// A socket to the server on loopback, its waits bounded to 30 s; invalid
// when the server takes no connection.
qx::base::UniqueFd Connect(int port) {
  qx::base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const timeval patience{30, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Posts to `port` a request of `head`, then items from `item` (its
// number) until `total` bytes, in pieces (as chunks, or with the length
// given), and stops as soon as the server answers or closes. A server that
// neither answers nor reads stops a piece for 30 s: the flood ends there.
Flood SendFlood(int port, const std::string& head, const std::function<std::string(int)>& item,
                std::uint64_t total, bool chunked) {
  constexpr std::size_t kPiece = 64 * 1024;
  Flood flood;
  const qx::base::UniqueFd fd = Connect(port);
  if (!fd.valid()) return flood;
  const std::string length = chunked ? "Transfer-Encoding: chunked" : "Content-Length: " + std::to_string(total);
  std::string piece = "POST /ipp/print/qv HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n" +
                      length + "\r\n\r\n";
  std::string body = head;
  for (int number = 0; flood.sent < total; ++number) {
    body += item(number);
    if (body.size() < kPiece && flood.sent + body.size() < total) continue;
    body.resize(std::min<std::uint64_t>(body.size(), total - flood.sent));
    if (chunked) {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", body.size());
      piece += size + body + "\r\n";
    } else {
      piece += body;
    }
    if (!SendAll(fd.get(), piece)) break;  // closed
    flood.sent += body.size();
    piece.clear();
    body.clear();
    pollfd ready{fd.get(), POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0) break;
  }
  char answer[4096];
  const ssize_t got = flood.sent < total ? ::recv(fd.get(), answer, sizeof answer, 0) : 0;
  if (got > 0) {
    const std::string reply(answer, static_cast<std::size_t>(got));
    flood.answer = reply.substr(0, reply.find("\r\n"));
  }
  return flood;
}

struct FloodCase {
  const char* name;
  bool chunked;
  std::function<std::string(int)> item;  // the job attributes' next value
  std::string limit;                     // the server's word for the limit it passes
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

// Requests of endless job attributes, each sent in pieces of 64 KB up to
// 96 MB, past max-request-kb (long values) or max-attribute-values (short
// ones, members of a collection too): the server refuses each with 400
// while the client still sends, its peak memory grows by about the limit
// (1 MB of attributes) at most, not by what was sent, and it goes on
// answering.
TEST(PrinterAppFloods, AttributesBeyondTheLimitsAreRefusedWhileTheyCome) {
  QX_SKIP_IF_MISSING(PrinterAppMissing());
  constexpr std::uint64_t kTotal = 96u << 20;
  constexpr std::int64_t kLimit = 1 << 20;  // max-request-kb's default
  // Twice the limit, and what a connection costs the server beside its
  // request: its thread's stack and buffers, what its allocator takes at
  // once, a sanitizer's own.
  constexpr std::int64_t kBound = 2 * kLimit + (4 << 20);
  const std::string kBytes = "a request beyond max-request-kb refused while it was read";
  const std::string kValues = "a request beyond max-attribute-values refused while it was read";
  // Every string different: libcups keeps one copy of equal ones.
  const auto text = [](int number) {
    return Value(kText, "flood-" + std::to_string(number), std::to_string(number) + std::string(32000, 'x'));
  };
  const std::vector<FloodCase> cases = {
      {"text values of 32000 bytes, with its length", false, text, kBytes},
      {"text values of 32000 bytes, in chunks", true, text, kBytes},
      {"one collection of endless small members", false,
       [](int number) {
         std::string item = number == 0 ? Value(kBeginCollection, "flood", "") : "";
         return item + Value(kMemberName, "", "m" + std::to_string(number)) +
                Value(kInteger, "", std::string("\0\0\0\1", 4));
       },
       kValues},
      {"endless one-byte values of one attribute, in chunks", true,
       [](int number) { return Value(kKeyword, number == 0 ? "flood" : "", std::string(1, 'a' + number % 26)); },
       kValues},
  };
  AppServer server;
  server.AddPrinter("qv", "file://" + server.Out().string());
  for (const FloodCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t before = PeakMemory(server.pid());
    const std::size_t refusals = Count(server.StderrText(), c.limit);
    const Flood flood = SendFlood(server.port(), RequestHead(server.Uri("qv")) + static_cast<char>(kJobGroup), c.item,
                                  kTotal, c.chunked);
    EXPECT_LT(flood.sent, kTotal) << "the server took the whole request";
    EXPECT_EQ(flood.answer, "HTTP/1.1 400 Bad Request") << "sent " << flood.sent;
    EXPECT_EQ(Count(server.StderrText(), c.limit), refusals + 1) << server.StderrText();
    const std::int64_t grown = PeakMemory(server.pid()) - before;
    EXPECT_LE(grown, kBound) << "the server grew by " << (grown >> 10) << " KB";
    const RunResult state = server.Ipptool("qv",
                                           "{ OPERATION Get-Printer-Attributes GROUP operation-attributes-tag\n"
                                           "ATTR charset attributes-charset utf-8\n"
                                           "ATTR naturalLanguage attributes-natural-language en\n"
                                           "ATTR uri printer-uri $uri\nSTATUS successful-ok }\n");
    EXPECT_EQ(state.status, 0) << state.out << state.err;
  }
}


// An ipptool test of `operation` with these attributes besides the printer's
// URI, asking for `requested` (`times` over), expecting success.
std::string Asking(const std::string& operation, const std::string& attributes, const std::string& requested,
                   int times) {
  std::string values = requested;
  for (int i = 1; i < times; ++i) values += "," + requested;
  return "{ OPERATION " + operation + " GROUP operation-attributes-tag\n"
         "ATTR charset attributes-charset utf-8\n"
         "ATTR naturalLanguage attributes-natural-language en\n"
         "ATTR uri printer-uri $uri\n" + attributes +
         "ATTR keyword requested-attributes " + values + "\nSTATUS successful-ok }\n";
}

// The answer's lines as ipptool -v shows them, without its size and the
// clocks that move between two requests.
std::vector<std::string> AnswerOf(const RunResult& asked) {
  std::istringstream lines(asked.out);
  std::vector<std::string> answer;
  bool received = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("RECEIVED: ") != std::string::npos) {
      received = true;
    } else if (received && line.find("current-time (") == std::string::npos &&
               line.find("up-time (") == std::string::npos) {
      answer.push_back(line);
    }
  }
  return answer;
}

struct RepeatCase {
  const char* operation;
  std::string attributes;
  const char* requested;
  int times;
};

// requested-attributes names a set: the same names repeated hundreds of
// times (within max-attribute-values) get the answer the names once get,
// for the printer's attributes, a job's and the jobs'.
TEST(PrinterAppFloods, RepeatedRequestedAttributesAreAnsweredAsOnce) {
  QX_SKIP_IF_MISSING(PrinterAppMissing());
  TempDir docs;
  const fs::path page = docs.path() / "white.ps";
  WriteFile(page, "%!PS\nshowpage\n");
  AppServer server;
  server.AddPrinter("qv", "file://" + server.Out().string());
  const int id = server.Print("qv", page, "application/postscript", "erin", "white");
  ASSERT_EQ(server.WaitForJob("qv", id).state, "completed");
  const std::string job = "ATTR integer job-id " + std::to_string(id) + "\n";
  const std::string all = "ATTR keyword which-jobs all\n";
  const std::vector<RepeatCase> cases = {
      {"Get-Printer-Attributes", "", "all", 990},
      {"Get-Printer-Attributes", "", "printer-description,job-template,printer-name", 330},
      {"Get-Job-Attributes", job, "all", 990},
      {"Get-Job-Attributes", job, "job-id,job-state,job-name", 330},
      {"Get-Jobs", all, "all", 990},
      {"Get-Jobs", all, "job-id,job-state,job-name", 330},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + ", " + c.requested + " " + std::to_string(c.times) + " times");
    const RunResult once = server.Ipptool("qv", Asking(c.operation, c.attributes, c.requested, 1), {"-v"});
    const RunResult repeated = server.Ipptool("qv", Asking(c.operation, c.attributes, c.requested, c.times), {"-v"});
    ASSERT_EQ(once.status, 0) << once.out << once.err;
    ASSERT_EQ(repeated.status, 0) << repeated.out << repeated.err;
    EXPECT_GT(AnswerOf(once).size(), 3u) << once.out;
    EXPECT_EQ(AnswerOf(repeated), AnswerOf(once));
  }
}

// A job that runs a tool or a request, as a row of the table below.
enum class Submit { kPrintJob, kHeldPrintJob, kCreateJob, kSubCommand };

struct JobCase {
  const char* printer;
  Submit how;
  const char* user;  // requesting-user-name; the sub-command's is the test's own
  const char* status;
  const char* message;  // of a refusal
};

constexpr char kPrinterFull[] = "The printer has 4 jobs waiting, as many as it takes: try again later.";
constexpr char kAliceFull[] = "alice has 2 jobs waiting on this server, as many as one user may have: try again later.";

// The answer's status-code line ipptool shows: "status (message)".
std::string StatusOf(const RunResult& sent) {
  const std::size_t at = sent.out.find("status-code = ");
  if (at == std::string::npos) return "(no answer) " + sent.out + sent.err;
  return sent.out.substr(at + 14, sent.out.find('\n', at) - at - 14);
}

// Jobs waiting (pending or held) are limited per printer (4 here) and per
// user on all printers together (2): at the limit a job is accepted, one more
// refused with server-error-too-many-jobs saying which limit, whether it
// comes as Print-Job, Create-Job or the submit sub-command; another user, or
// another printer, still takes jobs; a job that ends frees its place.
TEST(PrinterAppFloods, PendingJobsAreLimitedPerPrinterAndPerUser) {
  QX_SKIP_IF_MISSING(PrinterAppMissing());
  TempDir docs;
  const fs::path page = docs.path() / "white.ps";
  WriteFile(page, "%!PS\nshowpage\n");
  AppServer server({}, {"-o", "max-pending-jobs=4", "-o", "max-user-pending-jobs=2"});
  const std::string operation = "GROUP operation-attributes-tag\n"
                                "ATTR charset attributes-charset utf-8\n"
                                "ATTR naturalLanguage attributes-natural-language en\n"
                                "ATTR uri printer-uri $uri\n";
  for (const char* printer : {"one", "two"}) {
    server.AddPrinter(printer, "file://" + server.Out().string());
    // Paused, the printers start no job: every one accepted waits.
    const RunResult paused =
        server.Ipptool(printer, "{ OPERATION Pause-Printer " + operation +
                                    "ATTR name requesting-user-name root\nSTATUS successful-ok }\n");
    ASSERT_EQ(paused.status, 0) << paused.out << paused.err;
  }
  const auto send = [&](const JobCase& c) {
    if (c.how == Submit::kSubCommand) {
      const RunResult submitted = server.App({"submit", "-d", c.printer, page.string()});
      return submitted.status == 0 ? std::string("successful-ok") : "refused: " + submitted.err;
    }
    const std::string user = std::string("ATTR name requesting-user-name ") + c.user + "\n";
    std::string test = c.how == Submit::kCreateJob
                           ? "{ OPERATION Create-Job " + operation + user + "}\n"
                           : "{ OPERATION Print-Job " + operation + user +
                                 "ATTR mimeMediaType document-format application/postscript\n" +
                                 (c.how == Submit::kHeldPrintJob
                                      ? "GROUP job-attributes-tag\nATTR keyword job-hold-until indefinite\n"
                                      : "") +
                                 "FILE \"" + page.string() + "\" }\n";
    return StatusOf(server.Ipptool(c.printer, test, {"-v"}));
  };
  const auto expect = [&](const std::vector<JobCase>& cases) {
    for (const JobCase& c : cases) {
      SCOPED_TRACE(std::string(c.printer) + ", " + (c.user ? c.user : "the sub-command"));
      const std::string said = send(c);
      if (std::string(c.status) == "successful-ok") {
        EXPECT_EQ(said.substr(0, 13), "successful-ok") << said;
      } else if (c.how == Submit::kSubCommand) {
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
      } else {
        EXPECT_EQ(said, std::string(c.status) + " (" + c.message + ")");
      }
    }
  };
  constexpr char kOk[] = "successful-ok";
  constexpr char kTooMany[] = "server-error-too-many-jobs";
  expect({
      {"one", Submit::kPrintJob, "alice", kOk, ""},
      {"one", Submit::kCreateJob, "alice", kOk, ""},
      {"one", Submit::kPrintJob, "alice", kTooMany, kAliceFull},
      {"two", Submit::kPrintJob, "alice", kTooMany, kAliceFull},
      {"one", Submit::kHeldPrintJob, "bob", kOk, ""},
      {"two", Submit::kPrintJob, "bob", kOk, ""},
      {"one", Submit::kSubCommand, nullptr, kOk, ""},
      {"one", Submit::kPrintJob, "carol", kTooMany, kPrinterFull},
      {"one", Submit::kCreateJob, "carol", kTooMany, kPrinterFull},
      {"one", Submit::kSubCommand, nullptr, kTooMany, kPrinterFull},
      {"two", Submit::kCreateJob, "carol", kOk, ""},
  });
  // alice's first job ends: her place and the printer's are free again.
  const RunResult canceled =
      server.Ipptool("one", "{ OPERATION Cancel-Job " + operation + "ATTR integer job-id 1\n" +
                                "ATTR name requesting-user-name alice\nSTATUS successful-ok }\n");
  ASSERT_EQ(canceled.status, 0) << canceled.out << canceled.err;
  ASSERT_EQ(server.WaitForJob("one", 1).state, "canceled");
  expect({
      {"one", Submit::kPrintJob, "alice", kOk, ""},
      {"one", Submit::kPrintJob, "carol", kTooMany, kPrinterFull},
      {"two", Submit::kPrintJob, "alice", kTooMany, kAliceFull},
  });
  EXPECT_NE(server.LogText().find(std::string("Job refused: ") + kPrinterFull), std::string::npos);
  // A server with a Create-Job's job waiting for its document does not stop
  // on SIGTERM (PAPPL waits for it): the jobs go first.
  for (const char* printer : {"one", "two"}) {
    const RunResult ended = server.App({"cancel", "-d", printer, "-a"});
    EXPECT_EQ(ended.status, 0) << ended.err;
  }
}

// A job limit out of its range keeps the server from starting, saying which.
TEST(PrinterAppFloods, JobLimitsOutOfRangeAreRefusedAtStart) {
  QX_SKIP_IF_MISSING(PrinterAppMissing());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"max-pending-jobs", "0"}, {"max-pending-jobs", "100001"}, {"max-user-pending-jobs", "0"},
      {"max-user-pending-jobs", "many"}};
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name + "=" + value);
    TempDir scratch;
    const RunResult started =
        qxtest::Run({TestBin("quorvex-printer-app").string(), "server", "-o",
                     "spool-directory=" + scratch.path().string(), "-o", name + "=" + value},
                    {"", {{"SNAP_COMMON", scratch.path().string()}}});
    EXPECT_NE(started.status, 0);
    EXPECT_NE(started.err.find(name + " must be a whole number from 1 to 100000, not \"" + value + "\""),
              std::string::npos)
        << started.err;
  }
}

// The IPP status of an answer on `fd` (what follows the HTTP header: the
// version, then the status), or -1.
int IppStatusOf(int fd) {
  std::string reply;
  char buffer[4096];
  for (ssize_t got = 0; reply.find("\r\n\r\n") == std::string::npos || reply.size() < reply.find("\r\n\r\n") + 8;) {
    if ((got = ::recv(fd, buffer, sizeof buffer, 0)) <= 0) return -1;
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t body = reply.find("\r\n\r\n") + 4;
  return (static_cast<unsigned char>(reply[body + 2]) << 8) | static_cast<unsigned char>(reply[body + 3]);
}

// Twenty clients at once, for the last three places of a printer, each
// request sent but its end-of-attributes tag, then the ends one after the
// other: three jobs are accepted, never more; the others are refused.
TEST(PrinterAppFloods, ClientsAtOnceNeverTakeMoreThanTheLastPlaces) {
  QX_SKIP_IF_MISSING(PrinterAppMissing());
  constexpr int kClients = 20;
  constexpr int kPlaces = 3;
  constexpr int kOk = 0x0000, kTooManyJobs = 0x050b;  // successful-ok, server-error-too-many-jobs
  AppServer server({}, {"-o", "max-pending-jobs=" + std::to_string(kPlaces)});
  server.AddPrinter("qv", "file://" + server.Out().string());
  const RunResult paused = server.Ipptool("qv",
                                          "{ OPERATION Pause-Printer GROUP operation-attributes-tag\n"
                                          "ATTR charset attributes-charset utf-8\n"
                                          "ATTR naturalLanguage attributes-natural-language en\n"
                                          "ATTR uri printer-uri $uri\n"
                                          "ATTR name requesting-user-name root\nSTATUS successful-ok }\n");
  ASSERT_EQ(paused.status, 0) << paused.out << paused.err;
  std::vector<qx::base::UniqueFd> clients;
  std::vector<std::string> ends;
  for (int i = 0; i < kClients; ++i) {
    std::string body = RequestHead(server.Uri("qv"));
    body += Value(kName, "requesting-user-name", "user" + std::to_string(i));
    body += Value(kMimeType, "document-format", "application/postscript");
    const std::string end = static_cast<char>(kEndOfAttributes) + std::string("%!PS\nshowpage\n");
    clients.push_back(Connect(server.port()));
    ASSERT_TRUE(clients.back().valid());
    ASSERT_TRUE(SendAll(clients.back().get(),
                        "POST /ipp/print/qv HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
                        "Content-Length: " + std::to_string(body.size() + end.size()) + "\r\n\r\n" + body));
    ends.push_back(end);
  }
  for (int i = 0; i < kClients; ++i) ASSERT_TRUE(SendAll(clients[i].get(), ends[i]));
  int accepted = 0;
  for (const qx::base::UniqueFd& client : clients) {
    const int status = IppStatusOf(client.get());
    accepted += status == kOk;
    if (status != kOk) {
      EXPECT_EQ(status, kTooManyJobs);
    }
  }
  EXPECT_EQ(accepted, kPlaces);
  const RunResult ended = server.App({"cancel", "-d", "qv", "-a"});
  EXPECT_EQ(ended.status, 0) << ended.err;
}

}  // namespace
