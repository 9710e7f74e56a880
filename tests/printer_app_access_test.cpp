// SPDX-License-Identifier: Apache-2.0
// Who may change a job, and whom the web pages answer, from outside: a real
// server on loopback, its jobs changed by ipptool over the network and over
// the local control socket (as this user and, when the tests run as root,
// as another), by the web page's forms and by the cancel sub-command; raw
// HTTP with the Host headers a rebinding attack sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "printer_app_server.h"
#include "testutil.h"

namespace {

using namespace qxtest;

// The document for jobs that must still be printing when a test changes them. One that finished
// quickly could be completed before the request arrived.
const fs::path kSlow = fs::path(QX_TEST_DATA) / "printer_app" / "slow.ps";
constexpr char kSetpriv[] = "/usr/bin/setpriv";
// An attribute line in ipptool's syntax. With "indefinite" the job stays in pending-held until
// somebody releases or cancels it, so its state does not move while a test looks at it.
constexpr char kHeld[] = "ATTR keyword job-hold-until indefinite";

// One HTTP/1.0 exchange with the server: the reply as it came, "" when
// there was none. The body ends with the connection or its Content-Length.
std::string HttpExchange(int port, const std::string& request) {
  qx::base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Bounds each read: when the server stays silent for 30 seconds, read fails, the loop ends and
  // the caller gets whatever had arrived.
  const timeval patience{30, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "";
  // The request goes out in a single write, and a partial write counts as no exchange at all.
  if (::write(fd.get(), request.data(), request.size()) != static_cast<ssize_t>(request.size())) return "";
  std::string reply;
  char buffer[65536];
  // The size of the full reply, known once the headers are in. It stays empty when they give no
  // Content-Length, and the loop then runs until the connection ends or a read fails.
  std::optional<std::size_t> whole;
  for (ssize_t got = 0; (!whole || reply.size() < *whole) && (got = ::read(fd.get(), buffer, sizeof buffer)) > 0;) {
    reply.append(buffer, static_cast<std::size_t>(got));
    const std::size_t head = reply.find("\r\n\r\n");
    if (!whole && head != std::string::npos) {
      // head + 2 keeps the line end of the last header, and head + 4 is where the body begins.
      // With the blank line found at 100 and a Content-Length of 50, the reply is whole at 154
      // bytes.
      if (auto body = ContentLength(reply.substr(0, head + 2))) whole = head + 4 + *body;
    }
  }
  return reply;
}

// Without a cookie the Cookie header is left out altogether, so the server sees a browser that has
// no session yet. The host is sent as given, which lets a test claim a name other than the one it
// connected to.
std::string Get(int port, const std::string& path, const std::string& host, const std::string& cookie = "") {
  return HttpExchange(port, "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n" +
                                (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n");
}

// The form is sent unchanged, so the caller must pass it already URL-encoded. The Host is fixed to
// localhost, which keeps a refusal of the form apart from a refusal of the host.
std::string Post(int port, const std::string& path, const std::string& cookie, const std::string& form) {
  return HttpExchange(port, "POST " + path + " HTTP/1.0\r\nHost: localhost\r\n" +
                                (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") +
                                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                std::to_string(form.size()) + "\r\n\r\n" + form);
}

// A reply without a line end is returned whole, so an empty reply gives "".
std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// The text in `text` after the first `mark`, up to the first character
// `stop` says no to; "" when `mark` is not there.
template <typename Stop>
std::string After(const std::string& text, const std::string& mark, Stop stop) {
  const std::size_t at = text.find(mark);
  if (at == std::string::npos) return "";
  const auto from = text.begin() + static_cast<std::ptrdiff_t>(at + mark.size());
  return std::string(from, std::find_if(from, text.end(), stop));
}

// The form token a page carries, "" if none.
std::string TokenIn(const std::string& page) {
  // The token is read as hex digits and ends at the closing quote.
  return After(page, "name=\"session\" value=\"", [](char c) { return !std::isxdigit(static_cast<unsigned char>(c)); });
}

// The session cookie a reply sets ("qx-session=..."), "" if none.
std::string SessionCookie(const std::string& reply) {
  // The name stays in the result and the cookie's attributes are cut off, so the value can go back
  // in a Cookie header as it is: "qx-session=ab12; Path=/" becomes "qx-session=ab12".
  const std::string set = HttpField(reply, "Set-Cookie");
  return set.rfind("qx-session=", 0) == 0 ? set.substr(0, set.find(';')) : "";
}

// A user other than this one, and the command prefix that runs a program
// as that user; nullopt unless the tests run as root.
struct OtherUser {
  std::string name;
  std::vector<std::string> prefix;
};

std::optional<OtherUser> Nobody() {
  // Changing to another user id takes root, and setpriv does the change, so without either there
  // is no other user to test with.
  if (::geteuid() != 0 || ::access(kSetpriv, X_OK) != 0) return std::nullopt;
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) return std::nullopt;
  // The ids are copied into strings at once because getpwnam's result may be overwritten by a
  // later call. Clearing the groups matters as well: the program would otherwise keep root's
  // supplementary groups and could reach files that nobody cannot.
  return OtherUser{"nobody",
                   {kSetpriv, "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                    "--clear-groups"}};
}

// Network and Socket both send IPP through ipptool and differ in the URI alone. Web posts the
// forms of the HTML pages instead.
enum class Via { Network, Socket, Web };

struct Requester {
  const char* what;
  Via via;
  // Merely a claim. Over the network the tests expect the server to go by it; over the local
  // socket the user who connects counts, so another user who says "alice" is still refused.
  const char* says;  // requesting-user-name
  bool asNobody;     // run as another local user (root only)
  bool allowed;      // may change alice's jobs
};

// The operations, what each does to a job for one who may do it (by the
// job's state before), and what one who may not gets.
struct Operation {
  const char* op;
  const char* webAction;  // nullptr: the web page has no button for it
  // Also the verb in the sentence that the web page shows to someone it refuses.
  const char* verb;       // how the log names a refusal; nullptr: none is logged
  const char* extra;      // the request's job attributes
  const char* heldStatus;
  const char* heldAfter;  // the state it leaves a held job in
  const char* processingStatus;
  const char* processingAfter;
  // Expected whatever state the job is in, since the right to change a job is decided before its
  // state is looked at.
  const char* refusedStatus;
};

// clang-format off
constexpr Operation kOperations[] = {
    {"Cancel-Job", "cancel-job", "cancel", "", "successful-ok", "canceled", "successful-ok", "canceled",
     "client-error-not-authorized"},
    {"Hold-Job", "hold-job", "hold", "", "successful-ok", "pending-held", "client-error-not-possible", "processing",
     "client-error-not-authorized"},
    {"Release-Job", "release-job", "release", "", "successful-ok", "processing", "client-error-not-possible",
     "processing", "client-error-not-authorized"},
    // PAPPL 1.3 has no Set-Job-Attributes: nobody changes a job with it.
    {"Set-Job-Attributes", nullptr, nullptr, "GROUP job-attributes-tag\nATTR keyword job-hold-until no-hold\n",
     "server-error-operation-not-supported", "pending-held", "server-error-operation-not-supported", "processing",
     "server-error-operation-not-supported"},
};
// clang-format on

class PrinterAppAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QX_SKIP_IF_MISSING(PrinterAppMissing());
    // Each test gets a server of its own, so jobs, changed defaults and log lines of one test
    // cannot show up in another.
    server_ = std::make_unique<AppServer>();
    server_->AddPrinter("qv", "file://" + server_->Out().string());
    nobody_ = Nobody();
    if (nobody_) {
      // Another local user must reach the control socket in the state folder.
      for (const fs::path& dir : {server_->Scratch(), server_->Scratch() / "state"}) {
        // The execute bit on a folder lets others pass through to a name they know, without
        // letting them list what is in it.
        fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add);
      }
      std::vector<std::string> reach = nobody_->prefix;
      reach.insert(reach.end(), {"/usr/bin/test", "-w", Socket()});
      // The check runs as nobody itself, because a folder further up may still bar the way. If the
      // socket cannot be written, nobody_ is emptied and the parts that need the second user are
      // left out instead of failing.
      if (qxtest::Run(reach).status != 0) nobody_.reset();
    }
  }
  void TearDown() override { server_.reset(); }

  std::string Socket() const { return server_->Socket().string(); }

  std::string UriVia(Via via) const {
    if (via == Via::Network) return server_->Uri("qv");
    std::string encoded;
    for (const char c : Socket()) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
    return "ipp://" + encoded + "/ipp/print/qv";
  }

  // The status code of `op` on job `id` as `who` sends it.
  std::string Ipp(const Requester& who, const std::string& op, int id, const std::string& extra = "") const {
    // Writes an ipptool test with a single request; ipptool puts the URI from its command line in
    // place of $uri. An id of 0 leaves job-id out, for operations on the printer as a whole. As
    // extra comes last, it may add to the operation group, open a group of its own or name a file
    // to send.
    const std::string test = "{ NAME \"op\" OPERATION " + op +
                             " GROUP operation-attributes-tag\n"
                             "ATTR charset attributes-charset utf-8\n"
                             "ATTR naturalLanguage attributes-natural-language en\n"
                             "ATTR uri printer-uri $uri\n" +
                             (id ? "ATTR integer job-id " + std::to_string(id) + "\n" : std::string()) +
                             "ATTR name requesting-user-name \"" + who.says + "\"\n" + extra + "}\n";
    const fs::path file = server_->Scratch() / "op.test";
    WriteFile(file, test);
    // ipptool may run as nobody, who must be able to read the file that this user wrote.
    fs::permissions(file, fs::perms::others_read, fs::perm_options::add);
    std::vector<std::string> argv = who.asNobody ? nobody_->prefix : std::vector<std::string>{};
    argv.insert(argv.end(), {kIpptool, "-tv", UriVia(who.via), file.string()});
    const RunResult sent = qxtest::Run(argv, {"", {}, 30s});
    // The status is the word after "status-code = ", cut at the first blank or line end, so
    // anything ipptool prints behind it is dropped.
    const std::string status = After(sent.out, "status-code = ", [](char c) { return c == ' ' || c == '\n'; });
    // Without a status, the output itself is returned, so that the failed comparison shows what
    // went wrong.
    return status.empty() ? "(none) " + sent.out + sent.err : status;
  }

  // What the web page `path` says to its form posted with `fields`, with
  // the page's own session and token.
  std::string WebForm(const std::string& path, const std::string& fields) const {
    // The page is fetched without a cookie, which starts a new session, and its cookie and token
    // go back together. The form is therefore valid, and the banner tells what the server thinks
    // of the request itself. A non-empty `fields` must begin with '&', as it is joined directly to
    // the token.
    const std::string page = Get(server_->port(), path, "localhost");
    const std::string reply = Post(server_->port(), path, SessionCookie(page), "session=" + TokenIn(page) + fields);
    const std::string banner = After(reply, "class=\"banner\">", [](char c) { return c == '<'; });
    // A reply without a banner is told by its status line, which cannot be mistaken for one of the
    // expected sentences.
    return banner.empty() ? "(no banner) " + StatusLine(reply) : banner;
  }
  std::string WebAction(const std::string& action, int id) const {
    return WebForm("/qv/jobs", "&action=" + action + "&job-id=" + std::to_string(id));
  }

  static bool Processing(const JobOutcome& outcome) { return outcome.state == "processing"; }
  static bool Held(const JobOutcome& outcome) { return outcome.state == "pending-held"; }

  // Waits until the server reports the job as held, so that a change sent next meets the state the
  // test means to check. The expectation does not stop the test; the id is returned either way.
  int HeldJob(const std::string& owner) const {
    const int id = server_->Print("qv", kSlow, "application/postscript", owner, "held", kHeld);
    EXPECT_EQ(server_->WaitForJob("qv", id, Held).state, "pending-held");
    return id;
  }
  // The job must be seen in processing before it is handed out, or an operation could reach it
  // while it is still pending and get another status.
  int ProcessingJob(const std::string& owner) const {
    const int id = server_->Print("qv", kSlow, "application/postscript", owner, "printing");
    EXPECT_EQ(server_->WaitForJob("qv", id, Processing).state, "processing");
    return id;
  }
  // The job's state once the change has taken effect: a cancel and the
  // start of a released job take a moment.
  std::string StateAfter(int id, const std::string& expected) const {
    if (expected == "canceled") return server_->WaitForJob("qv", id).state;
    if (expected == "processing") return server_->WaitForJob("qv", id, Processing).state;
    // Where pending-held is expected, the job was in that state before the request as well, so
    // there is no change to wait for and the state is read at once.
    return server_->JobState("qv", id).state;
  }
  // The line the log gives a refusal of `operation` on alice's job `id`,
  // naming the requester as the server knows it; "" when none is logged.
  std::string Refusal(const Requester& who, const Operation& operation, int id) const {
    const std::string job = " job " + std::to_string(id) + " of alice";
    if (who.via == Via::Web) {
      // A web visitor has no name, so the log says "(nobody)", and it uses the form's action
      // instead of the verb: "Refused: (nobody) may not hold-job job 7 of alice from the web
      // page."
      return "Refused: (nobody) may not " + std::string(operation.webAction) + job + " from the web page.";
    }
    if (!operation.verb) return "";
    // For a request over the socket as another user, the log must give the real local user, not
    // the "alice" that the request claims.
    const std::string name = who.asNobody ? nobody_->name : who.says;
    return "Refused: " + name + " may not " + operation.verb + job + ".";
  }
  // Ends a job the test made, as this user over the socket, and waits.
  void EndJob(int id) const {
    // The result is ignored on purpose: the job may already have been canceled by the operation
    // under test, and the wait then has nothing left to wait for.
    server_->App({"cancel", "-d", "qv", "-j", std::to_string(id)});
    server_->WaitForJob("qv", id);
  }

  std::unique_ptr<AppServer> server_;
  // Empty also when nobody exists but cannot reach the control socket.
  std::optional<OtherUser> nobody_;
};

// clang-format off
constexpr Requester kRequesters[] = {
    {"the owner over the network", Via::Network, "alice", false, true},
    {"another user over the network", Via::Network, "mallory", false, false},
    {"the server's own user (root as root) over the local socket", Via::Socket, "mallory", false, true},
    {"another local user over the socket, saying it is the owner", Via::Socket, "alice", true, false},
    {"an anonymous web page", Via::Web, "", false, false},
};
// clang-format on

TEST_F(PrinterAppAccessTest, OnlyTheOwnerOrAnAdministratorChangesAJob) {
  // Each requester tries each operation on a held and on a processing job of alice. Every
  // combination gets a fresh job, because an operation may cancel or release the one it is used
  // on.
  for (const Requester& who : kRequesters) {
    if (who.asNobody && !nobody_) {
      std::cout << "left out (needs root and setpriv, and the socket reachable by nobody): " << who.what << "\n";
      // Passes over this requester alone; the others need no root and are still checked.
      continue;
    }
    for (const Operation& operation : kOperations) {
      if (who.via == Via::Web && !operation.webAction) continue;
      for (const bool processing : {false, true}) {
        SCOPED_TRACE(std::string(who.what) + ": " + operation.op + " on a " + (processing ? "processing" : "held") +
                     " job");
        const int id = processing ? ProcessingJob("alice") : HeldJob("alice");
        // Stops here without a job: with an id of 0, the request would go out without a job-id.
        ASSERT_NE(id, 0);
        const std::string before = processing ? "processing" : "pending-held";
        if (who.via == Via::Web) {
          // The one web requester in the table is anonymous, so this branch expects a refusal and
          // has no case for an allowed change.
          EXPECT_EQ(WebAction(operation.webAction, id), "Only the owner of job " + std::to_string(id) +
                                                            " or an administrator may " + operation.verb + " it.");
          EXPECT_EQ(server_->JobState("qv", id).state, before) << "the web page changed the job";
        } else {
          // A stranger's Hold-Job on a processing job must give not-authorized, while the owner's
          // gives not-possible: the state of the job is told to those who may change it.
          const char* expected = !who.allowed ? operation.refusedStatus
                                 : processing ? operation.processingStatus
                                              : operation.heldStatus;
          EXPECT_EQ(Ipp(who, operation.op, id, operation.extra), expected);
          // A refused request must leave the job as it was. `before` is a string of the enclosing
          // scope, so the pointer into it stays valid for the comparison.
          const char* after = !who.allowed ? before.c_str()
                              : processing ? operation.processingAfter
                                           : operation.heldAfter;
          EXPECT_EQ(StateAfter(id, after), after);
        }
        // Read at once: the log of a long run is rotated.
        if (const std::string refusal = Refusal(who, operation, id); !who.allowed && !refusal.empty()) {
          // The line contains the job's id, and each job here receives one tested operation, so a
          // match cannot stem from an earlier round.
          EXPECT_NE(server_->LogText().find(refusal), std::string::npos) << refusal;
        }
        // Held and printing jobs are cleared away, so none lives on into the next round.
        EndJob(id);
      }
    }
  }
}

TEST_F(PrinterAppAccessTest, CancelMyJobsTakesOnlyTheRequestersAndCancelJobsIsForAdministrators) {
  // Both requesters give the same name on purpose; what tells them apart is the way the request
  // comes in.
  const Requester mallory{"mallory", Via::Network, "mallory", false, false};
  const Requester administrator{"the server's own user", Via::Socket, "mallory", false, true};
  const int hers = HeldJob("alice");
  const int his = HeldJob("mallory");
  // Answered with success although alice's job stays: the operation covers the requester's own
  // jobs, and those of others are passed over without an error.
  EXPECT_EQ(Ipp(mallory, "Cancel-My-Jobs", 0), "successful-ok");
  EXPECT_EQ(server_->WaitForJob("qv", his).state, "canceled");
  EXPECT_EQ(server_->JobState("qv", hers).state, "pending-held");
  // Here the whole operation is closed to the requester, hence "forbidden" and not the
  // "not-authorized" given for a single job.
  EXPECT_EQ(Ipp(mallory, "Cancel-Jobs", 0), "client-error-forbidden");
  EXPECT_EQ(WebForm("/qv/cancelall", ""), "Only an administrator may cancel every job.");
  EXPECT_EQ(server_->JobState("qv", hers).state, "pending-held");
  // Cancel-Current-Job names no job and goes for the one being printed, so one of alice's has to
  // be in processing first.
  const int printing = ProcessingJob("alice");
  EXPECT_EQ(Ipp(mallory, "Cancel-Current-Job", 0), "client-error-not-authorized");
  EXPECT_EQ(server_->JobState("qv", printing).state, "processing");
  // One request must end both of alice's jobs, the printing one and the held one.
  EXPECT_EQ(Ipp(administrator, "Cancel-Jobs", 0), "successful-ok");
  EXPECT_EQ(server_->WaitForJob("qv", printing).state, "canceled");
  EXPECT_EQ(server_->WaitForJob("qv", hers).state, "canceled");
  // An administrator's Cancel-My-Jobs (cancel -a) still takes every job.
  const std::vector<int> every = {HeldJob("alice"), HeldJob("mallory")};
  const RunResult all = server_->App({"cancel", "-d", "qv", "-a"});
  EXPECT_EQ(all.status, 0) << all.err;
  for (const int id : every) EXPECT_EQ(server_->WaitForJob("qv", id).state, "canceled") << id;
}

TEST_F(PrinterAppAccessTest, CancelSubCommandOfTheOwnerAndOfRoot) {
  const int hers = HeldJob("alice");
  // This part needs no second user, so it stands before the skip and is checked without root as
  // well.
  const RunResult byServersUser = server_->App({"cancel", "-d", "qv", "-j", std::to_string(hers)});
  EXPECT_EQ(byServersUser.status, 0) << byServersUser.err;
  EXPECT_EQ(server_->WaitForJob("qv", hers).state, "canceled");
  // An empty text lets the test go on; otherwise it gives the reason for the skip.
  QX_SKIP_IF_MISSING(nobody_ ? ""
                             : "needs root and setpriv, and the socket reachable by nobody: the owner's own cancel");
  auto cancelAsNobody = [&](int id) {
    std::vector<std::string> argv = nobody_->prefix;
    argv.insert(argv.end(), {TestBin("quorvex-printer-app").string(), "cancel", "-d", "qv", "-j", std::to_string(id)});
    // Run directly rather than through App(), because the setpriv prefix has to come first. The
    // server's environment is passed along with it.
    return qxtest::Run(argv, {"", server_->Env(), 30s});
  };
  const int another = HeldJob("alice");
  const RunResult refused = cancelAsNobody(another);
  EXPECT_NE(refused.status, 0);
  const std::string said = "Only the owner of job " + std::to_string(another) + " or an administrator may cancel it.";
  EXPECT_NE(refused.err.find(said), std::string::npos) << refused.err;
  EXPECT_EQ(server_->JobState("qv", another).state, "pending-held");
  // The job is printed under the local user's own name, so the user on the socket and the owner of
  // the job agree and the cancel is allowed.
  const int own = HeldJob(nobody_->name);
  const RunResult byOwner = cancelAsNobody(own);
  EXPECT_EQ(byOwner.status, 0) << byOwner.err;
  EXPECT_EQ(server_->WaitForJob("qv", own).state, "canceled");
  // The refused cancel left this job held, so it is ended here.
  EndJob(another);
}

// A job made with Create-Job waits for its document: only its owner (or an
// administrator) may send it or close the job.
TEST_F(PrinterAppAccessTest, OnlyTheOwnerAddsADocumentToAJobOrClosesIt) {
  const std::string header =
      "GROUP operation-attributes-tag\nATTR charset attributes-charset utf-8\n"
      "ATTR naturalLanguage attributes-natural-language en\nATTR uri printer-uri $uri\n";
  const RunResult created = server_->Ipptool(
      "qv", "{ NAME \"create\" OPERATION Create-Job " + header +
                "ATTR name requesting-user-name \"alice\"\nATTR name job-name \"two-steps\"\n"
                "STATUS successful-ok DISPLAY job-id }\n");
  const std::string shown = Shown(created.out, "job-id");
  // Must come before the conversion, since std::stoi throws on an empty string.
  ASSERT_FALSE(shown.empty()) << created.out << created.err;
  const int id = std::stoi(shown);
  const fs::path blank = fs::path(QX_TEST_DATA) / "printer_app" / "blank.ps";
  // These lines continue the operation group of the request that Ipp writes. last-document tells
  // the server that no further document follows, so the job can print without a separate
  // Close-Job.
  const std::string document = "ATTR boolean last-document true\nATTR mimeMediaType document-format "
                               "application/postscript\nFILE \"" + blank.string() + "\"\n";
  const Requester mallory{"mallory", Via::Network, "mallory", false, false};
  const Requester alice{"alice", Via::Network, "alice", false, true};
  // Both the state and its reasons are kept, so that a refused request which altered either one is
  // noticed.
  const JobOutcome waiting = server_->JobState("qv", id);  // held while its document is to come
  EXPECT_EQ(Ipp(mallory, "Send-Document", id, document), "client-error-not-authorized");
  EXPECT_EQ(Ipp(mallory, "Close-Job", id), "client-error-not-authorized");
  EXPECT_EQ(server_->JobState("qv", id).state, waiting.state);
  EXPECT_EQ(server_->JobState("qv", id).reasons, waiting.reasons);
  EXPECT_EQ(Ipp(alice, "Send-Document", id, document), "successful-ok");
  // Completion with alice's document also shows that the two refused requests had neither closed
  // the job nor used up its place for a document.
  EXPECT_EQ(server_->WaitForJob("qv", id).state, "completed");
}

struct HostCase {
  std::string host;
  bool answered;
};

// A minimal Get-Printer-Attributes request for `uri`.
std::string GetPrinterAttributes(const std::string& uri) {
  // Built from a list of characters because the request holds zero bytes, at which a string
  // literal would be cut off.
  std::string ipp = {2, 0, 0, 0x0b, 0, 0, 0, 1, 0x01};
  // Appends one attribute: the tag, then the name and the value, each after its length in two
  // bytes, high byte first. "printer-uri" has 11 characters, so its length is written as 0x00
  // 0x0b.
  auto add = [&](char tag, const std::string& name, const std::string& value) {
    ipp += tag;
    ipp += static_cast<char>(name.size() >> 8);
    ipp += static_cast<char>(name.size() & 0xff);
    ipp += name;
    ipp += static_cast<char>(value.size() >> 8);
    ipp += static_cast<char>(value.size() & 0xff);
    ipp += value;
  };
  // IPP wants the charset first and the natural language second, so the order of these calls
  // matters.
  add(0x47, "attributes-charset", "utf-8");
  add(0x48, "attributes-natural-language", "en");
  add(0x45, "printer-uri", uri);
  ipp += '\x03';
  return ipp;
}

TEST_F(PrinterAppAccessTest, WebPagesAndIppAnswerOnlyToTheServersNames) {
  const std::string port = std::to_string(server_->port());
  char name[256] = "";
  // The buffer starts out zeroed and its last byte is not offered to gethostname, so even a
  // shortened name ends in a zero.
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  // Takes the host name up to its first dot: "box.lan" becomes "box.local". A name without a dot
  // is used whole.
  const std::string dnssd = std::string(name).substr(0, std::string(name).find('.')) + ".local";
  // Several of the refused names begin like an accepted one, such as "[::1]evil" or
  // "localhost:80x", so comparing just the start of the Host would not be enough.
  const std::vector<HostCase> kHosts = {
      {"localhost", true},          {"localhost:" + port, true}, {"localhost.", true},
      {"127.0.0.1", true},          {"127.0.0.1:" + port, true}, {"[::1]", true},
      {"[::1]:" + port, true},      {dnssd, true},               {dnssd + ":" + port, true},
      {"1.attacker.example", false}, {"1.attacker.example:" + port, false}, {"0rebind.attacker.com", false},
      {"127.0.0.1.nip.io", false},  {"[evil]", false},           {"[::1]evil", false},
      {"evil.example", false},      {"localhost:80x", false},    {"127.0.0.2.attacker.example", false},
  };
  for (const HostCase& wanted : kHosts) {
    SCOPED_TRACE("Host: " + wanted.host);
    for (const char* path : {"/", "/qv/printing"}) {
      const std::string reply = Get(server_->port(), path, wanted.host);
      // The blanks around the code keep it from matching digits elsewhere in the status line.
      EXPECT_NE(StatusLine(reply).find(wanted.answered ? " 200 " : " 400 "), std::string::npos) << StatusLine(reply);
      if (!wanted.answered) {
        EXPECT_EQ(TokenIn(reply), "") << "a refused answer carried the form token";
        EXPECT_EQ(SessionCookie(reply), "") << "a refused answer set a session";
      }
    }
    // The URI inside the request names localhost in every round, so the Host header is the one
    // thing that varies.
    const std::string request = GetPrinterAttributes("ipp://localhost:" + port + "/ipp/print/qv");
    const std::string reply = HttpExchange(
        server_->port(), "POST /ipp/print/qv HTTP/1.0\r\nHost: " + wanted.host +
                             "\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(request.size()) +
                             "\r\n\r\n" + request);
    EXPECT_NE(StatusLine(reply).find(wanted.answered ? " 200 " : " 400 "), std::string::npos)
        << "IPP: " << StatusLine(reply);
  }
  EXPECT_NE(server_->LogText().find("Refused: the Host \"1.attacker.example\" is not a name of this server."),
            std::string::npos);
}

// The printer's print-quality-default, as IPP shows it.
std::string QualityDefault(const AppServer& server) {
  // Asks over IPP instead of reading the web page, so the tests see the value the server holds and
  // not what a form displays.
  const RunResult shown = server.Ipptool(
      "qv",
      "{ NAME \"q\" OPERATION Get-Printer-Attributes GROUP operation-attributes-tag\n"
      "ATTR charset attributes-charset utf-8\nATTR naturalLanguage attributes-natural-language en\n"
      "ATTR uri printer-uri $uri\nSTATUS successful-ok DISPLAY print-quality-default }\n");
  return Shown(shown.out, "print-quality-default");
}

TEST_F(PrinterAppAccessTest, EachBrowserSessionHasItsOwnFormToken) {
  // Neither request sends a cookie, so the server has to treat them as two separate browsers.
  const std::string first = Get(server_->port(), "/qv/printing", "localhost");
  const std::string second = Get(server_->port(), "/qv/printing", "localhost");
  const std::string firstCookie = SessionCookie(first);
  const std::string secondCookie = SessionCookie(second);
  ASSERT_FALSE(firstCookie.empty()) << first.substr(0, first.find("\r\n\r\n"));
  ASSERT_FALSE(secondCookie.empty());
  EXPECT_NE(firstCookie, secondCookie);
  const std::string firstToken = TokenIn(first);
  const std::string secondToken = TokenIn(second);
  ASSERT_FALSE(firstToken.empty());
  EXPECT_NE(firstToken, secondToken);
  // The token belongs to the session, not to the page view: fetching the page again with the
  // cookie must give the same one, or a form already open would stop working.
  EXPECT_EQ(TokenIn(Get(server_->port(), "/qv/printing", "localhost", firstCookie)), firstToken)
      << "a session's pages carry one token";
  const std::string before = QualityDefault(*server_);
  // If the default were "high" from the start, a refused form that took effect all the same would
  // go unnoticed below.
  ASSERT_NE(before, "high");
  struct Posted {
    const char* what;
    std::string cookie;
    std::string token;
  };
  // Each row spoils the pair of cookie and token in one way, with values that are otherwise
  // genuine.
  const Posted kRefused[] = {{"another session's token", firstCookie, secondToken},
                             {"no session", "", firstToken},
                             {"no token", firstCookie, ""}};
  for (const Posted& form : kRefused) {
    SCOPED_TRACE(form.what);
    const std::string reply =
        Post(server_->port(), "/qv/printing", form.cookie, "session=" + form.token + "&print-quality=high");
    EXPECT_NE(reply.find("Invalid form submission."), std::string::npos) << HttpBody(reply).substr(0, 2000);
    // The error text alone is not enough; the setting must also be unchanged after each refusal.
    EXPECT_EQ(QualityDefault(*server_), before);
  }
  // The same form with a matching cookie and token goes through, which shows that the refusals
  // above were due to the pair and not to the field posted.
  const std::string saved =
      Post(server_->port(), "/qv/printing", firstCookie, "session=" + firstToken + "&print-quality=high");
  EXPECT_NE(saved.find("Changes saved."), std::string::npos) << HttpBody(saved).substr(0, 2000);
  EXPECT_EQ(QualityDefault(*server_), "high");
}

}  // namespace
