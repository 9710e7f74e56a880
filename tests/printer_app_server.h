// SPDX-License-Identifier: Apache-2.0
// A printer application server for the tests: started on a free loopback
// port with its state, spool, log, printers root and file:// output in a
// scratch folder, and stopped (its whole process group) whatever happens;
// ipptool requests to it, and the documents Ghostscript makes for them.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <utility>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/uniquefd.h"
#include "testutil.h"

namespace qxtest {

using namespace std::chrono_literals;

// Bytes that differ all along, so that a piece lost or repeated shows.
inline std::string DistinctBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

// Whether `done` comes true within `patience`, asked every 100 ms: a bound
// on a wait for what must come at last, never a measure of speed.
inline bool ComesTrueWithin(std::chrono::milliseconds patience, const std::function<bool()>& done) {
  for (auto waited = 0ms; waited < patience; waited += 100ms) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

inline constexpr char kIpptool[] = "/usr/bin/ipptool";
inline constexpr char kGs[] = "/usr/bin/gs";
inline constexpr char kModel[] = "qv7400";

inline std::string PrinterAppMissing() {
  if (!fs::exists(TestBin("quorvex-printer-app"))) {
    return "the printer application is not built (Debian: libpappl-dev, librsvg2-bin)";
  }
  if (::access(kIpptool, X_OK) != 0) return "ipptool is not installed (Debian: cups-ipp-utils)";
  if (::access(kGs, X_OK) != 0) return "Ghostscript is not installed (Debian: ghostscript)";
  return RendererMissing();
}

// Whether a socket of `family` can be bound to `port` on loopback now; an
// address family this machine lacks takes nothing.
inline bool LoopbackPortFree(int family, int port) {
  qx::base::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return family == AF_INET6;
  sockaddr_storage storage{};
  socklen_t size = 0;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in->sin_port = htons(static_cast<std::uint16_t>(port));
    size = sizeof *in;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    in6->sin6_port = htons(static_cast<std::uint16_t>(port));
    size = sizeof *in6;
  }
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&storage), size) == 0) return true;
  return family == AF_INET6 && errno == EADDRNOTAVAIL;
}

// A loopback port nobody listens on now, on 127.0.0.1 and ::1 alike (the
// server checks both). It lies below the kernel's range for the local
// ports of outgoing connections, which the tests' clients take by the
// hundred: a port from that range, found free, may be a client's a moment
// later, and the server then refuses to start on it.
inline int FreePort() {
  int ephemeralLow = 32768;
  if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(range, "%d", &ephemeralLow) != 1) ephemeralLow = 32768;
    std::fclose(range);
  }
  const int high = std::clamp(ephemeralLow, 2048, 65536);
  const int low = std::max(1024, high - 12000);
  std::mt19937 random(static_cast<unsigned>(::getpid()) ^
                      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = low + static_cast<int>(random() % static_cast<unsigned>(high - low));
    if (LoopbackPortFree(AF_INET, port) && LoopbackPortFree(AF_INET6, port)) return port;
  }
  throw std::runtime_error("no free port");
}

inline bool Accepts(int port, const std::string& host = "127.0.0.1") {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// The value ipptool shows for `name` ("name (type) = value"), or "".
inline std::string Shown(const std::string& output, const std::string& name) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, name.size() + 2, name + " (") != 0) continue;
    const std::size_t equals = line.find(") = ", start);
    if (equals != std::string::npos) return line.substr(equals + 4);
  }
  return "";
}

// Settings file text with some values changed.
inline std::string EditSettings(const std::string& text, const std::map<std::string, std::string>& edits) {
  std::istringstream lines(text);
  std::string line, edited;
  std::map<std::string, bool> done;
  while (std::getline(lines, line)) {
    for (const auto& [key, value] : edits) {
      if (line.rfind(key + "=", 0) == 0) {
        line = key + "=" + value;
        done[key] = true;
      }
    }
    edited += line + "\n";
  }
  for (const auto& [key, value] : edits) {
    if (!done[key]) throw std::runtime_error("no setting " + key);
  }
  return edited;
}

// Starts a server program in a process group of its own, so that whatever
// it starts can be found and stopped with it; returns its pid once it
// accepts connections on `host`:`port`. Its standard error goes to
// `errors`, appended, when one is named. Throws, with `log()` in the
// message, when it ends or does not listen within 30 s.
template <typename Log>
int StartServerGroup(const std::vector<std::string>& argv, const EnvChanges& env, int port,
                     const std::string& host, Log log, const fs::path& errors = {}) {
  const int pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    int devnull = ::open("/dev/null", O_RDWR);
    int err = errors.empty() ? devnull : ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    SetUpChild(devnull, devnull, err < 0 ? devnull : err, env);
    ExecChild(argv);
  }
  ::setpgid(pid, pid);
  for (auto waited = 0ms; !Accepts(port, host); waited += 50ms) {
    int status = 0;
    if (waited > 30s || ::waitpid(pid, &status, WNOHANG) == pid) {
      ::kill(-pid, SIGKILL);
      const std::string said = errors.empty() || !fs::exists(errors) ? "" : ReadFile(errors);
      throw std::runtime_error(argv[0] + " did not start; its log:\n" + log() +
                               (said.empty() ? "" : "its standard error:\n" + said));
    }
    std::this_thread::sleep_for(50ms);
  }
  return pid;
}

// SIGTERM, then (after 20 s at most) SIGKILL; whatever is left of the
// server's process group goes too.
inline void StopServerGroup(int pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  for (auto waited = 0ms; ::waitpid(pid, &status, WNOHANG) == 0; waited += 50ms) {
    if (waited > 20s) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  ::kill(-pid, SIGKILL);
}

struct JobOutcome {
  std::string state;  // completed, canceled or aborted
  std::string message;
  std::string reasons;
  int impressions = 0;
};

// A server with a printers root of its own (the bundled model, its settings
// edited), stopped and its processes killed whatever happens to the test.
class AppServer {
 public:
  // `options` go after the server's own (-o name=value words); `address` is
  // where it is waited for, when it listens elsewhere than on loopback;
  // `serverEnv` changes the server's environment only, not its sub-commands';
  // `launcher`, if any, is a command that runs the server's words it is
  // given after its own (in namespaces of its own, say); `program` is the
  // server's program, when not the build's (StandinRendererApp).
  explicit AppServer(const std::map<std::string, std::string>& settings = {},
                     std::vector<std::string> options = {}, std::string address = "127.0.0.1",
                     EnvChanges serverEnv = {}, std::vector<std::string> launcher = {}, fs::path program = {})
      : options_(std::move(options)),
        address_(std::move(address)),
        serverEnv_(std::move(serverEnv)),
        launcher_(std::move(launcher)),
        program_(program.empty() ? TestBin("quorvex-printer-app") : std::move(program)) {
    fs::create_directories(Inf());
    fs::copy(SourceDir() / "models" / kModel / "inf", Inf());
    WriteFile(SettingsFile(), EditSettings(ReadFile(SettingsFile()), settings));
    for (const char* dir : {"state", "spool", "out"}) fs::create_directories(dir_.path() / dir);
    Start();
  }
  ~AppServer() { Stop(); }
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  void Start() {
    port_ = FreePort();
    std::vector<std::string> argv = {program_.string(), "server",
                                     "-o", "server-options=no-tls",
                                     "-o", "server-port=" + std::to_string(port_),
                                     "-o", "spool-directory=" + (dir_.path() / "spool").string(),
                                     "-o", "log-file=" + Log().string(),
                                     "-o", "log-level=debug"};
    argv.insert(argv.end(), options_.begin(), options_.end());
    argv.insert(argv.begin(), launcher_.begin(), launcher_.end());
    EnvChanges env = Env();
    env.insert(env.end(), serverEnv_.begin(), serverEnv_.end());
    pid_ = StartServerGroup(argv, env, port_, address_, [this] { return LogText(); }, Stderr());
  }

  // SIGTERM shuts PAPPL down at once.
  void Stop() {
    StopServerGroup(pid_);
    pid_ = -1;
  }

  // SIGKILL to the server and all it started, as a crash: nothing of theirs
  // runs after it.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // The server's and its sub-commands' environment. Run by an ordinary
  // user, PAPPL puts the server's local socket, which the sub-commands talk
  // to, in TMPDIR: one of its own keeps servers started at once apart.
  EnvChanges Env() const {
    return {{"SNAP_COMMON", (dir_.path() / "state").string()},
            {"TMPDIR", TmpDir()},
            {QX_TEST_ROOT_VARIABLE, (dir_.path() / "printers").string()},
            {"LSAN_OPTIONS", "suppressions=" + (fs::path(QX_TEST_DATA) / "printer_app" / "lsan.supp").string()}};
  }
  // A server given a TMPDIR of its own has its socket there.
  std::string TmpDir() const {
    for (const auto& [name, value] : serverEnv_) {
      if (name == "TMPDIR" && value) return *value;
    }
    return tmp_.path().string();
  }
  int pid() const { return pid_; }
  int port() const { return port_; }
  fs::path Inf() const { return dir_.path() / "printers" / kModel / "inf"; }
  fs::path SettingsFile() const { return Inf() / (std::string("qx") + kModel + "rc"); }
  fs::path Out() const { return dir_.path() / "out"; }
  fs::path Spool() const { return dir_.path() / "spool"; }
  fs::path Log() const { return dir_.path() / "log"; }
  fs::path Stderr() const { return dir_.path() / "stderr"; }
  // Where the server keeps its printers and their jobs (SNAP_COMMON's).
  fs::path StateFile() const { return dir_.path() / "state" / "quorvex-printer-app.state"; }
  fs::path Scratch() const { return dir_.path(); }
  // The server's local socket: PAPPL makes it in its state folder for root,
  // and in TMPDIR, named with the user's id, for anyone else.
  fs::path Socket() const {
    if (::geteuid() == 0) return dir_.path() / "state" / "quorvex-printer-app.sock";
    return fs::path(TmpDir()) / ("quorvex-printer-app" + std::to_string(::geteuid()) + ".sock");
  }
  std::string LogText() const { return fs::exists(Log()) ? ReadFile(Log()) : ""; }
  std::string StderrText() const { return fs::exists(Stderr()) ? ReadFile(Stderr()) : ""; }
  // The lines the log keeps for job `id`, each as its level's letter and
  // text ("E The printer ..."), without the time.
  std::vector<std::string> JobLog(int id) const {
    const std::string mark = "] [Job " + std::to_string(id) + "] ";
    std::istringstream lines(LogText());
    std::vector<std::string> found;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t at = line.find(mark);
      if (at != std::string::npos) found.push_back(line.substr(0, 2) + line.substr(at + mark.size()));
    }
    return found;
  }
  std::string Uri(const std::string& printer, const std::string& host = "localhost") const {
    return "ipp://" + host + ":" + std::to_string(port_) + "/ipp/print/" + printer;
  }

  // A sub-command of the program, talking to this server.
  RunResult App(std::vector<std::string> args) const {
    args.insert(args.begin(), TestBin("quorvex-printer-app").string());
    return Run(args, {"", Env()});
  }

  void AddPrinter(const std::string& name, const std::string& device) const {
    RunResult added = App({"add", "-d", name, "-v", device, "-m", kModel});
    ASSERT_EQ(added.status, 0) << added.err << LogText();
  }

  // The ipptool test of a Print-Job.
  static std::string PrintRequest(const fs::path& document, const std::string& format, const std::string& user,
                                  const std::string& name, const std::string& jobAttributes) {
    return "{ NAME \"print\" OPERATION Print-Job GROUP operation-attributes-tag\n"
           "ATTR charset attributes-charset utf-8\n"
           "ATTR naturalLanguage attributes-natural-language en\n"
           "ATTR uri printer-uri $uri\n"
           "ATTR name requesting-user-name \"" + user + "\"\n"
           "ATTR name job-name \"" + name + "\"\n"
           "ATTR mimeMediaType document-format " + format + "\n"
           "GROUP job-attributes-tag\n" + jobAttributes + "\n"
           "FILE \"" + document.string() + "\"\n"
           "STATUS successful-ok DISPLAY job-id }\n";
  }

  // Runs an ipptool test file with these lines in it.
  RunResult Ipptool(const std::string& printer, const std::string& test,
                    const std::vector<std::string>& args = {}, const std::string& host = "localhost") const {
    fs::path file = dir_.path() / "request.test";
    WriteFile(file, test);
    std::vector<std::string> argv = {kIpptool, "-t"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(Uri(printer, host));
    argv.push_back(file.string());
    return Run(argv);
  }

  // Sends a Print-Job; its job id, 0 when refused.
  int Print(const std::string& printer, const fs::path& document, const std::string& format,
            const std::string& user, const std::string& name, const std::string& jobAttributes = "") const {
    RunResult sent = Ipptool(printer, PrintRequest(document, format, user, name, jobAttributes));
    std::string id = Shown(sent.out, "job-id");
    EXPECT_FALSE(id.empty()) << sent.out << sent.err;
    return id.empty() ? 0 : std::stoi(id);
  }

  // Sends a Print-Job as a client that stops waiting for the answer after
  // `seconds` and goes (PAPPL reads a raster document while it comes, and
  // answers once it has ended); the id of the printer's latest job.
  int PrintAndGiveUp(const std::string& printer, const fs::path& document, const std::string& format,
                     const std::string& user, const std::string& name, int seconds) const {
    Ipptool(printer, PrintRequest(document, format, user, name, ""), {"-T", std::to_string(seconds)});
    RunResult jobs = Ipptool(printer,
                             "{ NAME \"jobs\" OPERATION Get-Jobs GROUP operation-attributes-tag\n"
                             "ATTR charset attributes-charset utf-8\n"
                             "ATTR naturalLanguage attributes-natural-language en\n"
                             "ATTR uri printer-uri $uri\n"
                             "ATTR keyword which-jobs all\n"
                             "ATTR keyword requested-attributes job-id\n"
                             "STATUS successful-ok DISPLAY job-id }\n");
    int latest = 0;
    std::istringstream lines(jobs.out);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t at = line.find("job-id (integer) = ");
      if (at != std::string::npos) latest = std::max(latest, std::stoi(line.substr(at + 19)));
    }
    EXPECT_GT(latest, 0) << jobs.out << jobs.err;
    return latest;
  }

  JobOutcome JobState(const std::string& printer, int id) const {
    RunResult shown = Ipptool(printer,
                              "{ NAME \"job\" OPERATION Get-Job-Attributes GROUP operation-attributes-tag\n"
                              "ATTR charset attributes-charset utf-8\n"
                              "ATTR naturalLanguage attributes-natural-language en\n"
                              "ATTR uri printer-uri $uri\n"
                              "ATTR integer job-id " + std::to_string(id) + "\n"
                              "STATUS successful-ok DISPLAY job-state DISPLAY job-state-message\n"
                              "DISPLAY job-state-reasons DISPLAY job-impressions-completed }\n");
    std::string impressions = Shown(shown.out, "job-impressions-completed");
    return {Shown(shown.out, "job-state"), Shown(shown.out, "job-state-message"),
            Shown(shown.out, "job-state-reasons"), impressions.empty() ? 0 : std::stoi(impressions)};
  }

  // Waits until the job has ended (or `until` says yes).
  JobOutcome WaitForJob(const std::string& printer, int id,
                        bool (*until)(const JobOutcome&) = nullptr) const {
    JobOutcome outcome;
    if (id == 0) return outcome;  // refused
    for (auto waited = 0ms; waited < 120s; waited += 100ms) {
      outcome = JobState(printer, id);
      if (outcome.state == "completed" || outcome.state == "canceled" || outcome.state == "aborted") break;
      if (until && until(outcome)) break;
      std::this_thread::sleep_for(100ms);
    }
    return outcome;
  }

  // The bytes the printer got for the job `name`.
  std::string Printed(const std::string& name) const {
    fs::path file = Out() / (name + ".prn");
    return fs::exists(file) ? ReadFile(file) : "(no output for " + name + ")";
  }

 private:
  TempDir dir_;
  TempDir tmp_{Reach::Everyone};  // the renderer's user must reach its folders below
  std::vector<std::string> options_;
  std::string address_;
  EnvChanges serverEnv_;
  std::vector<std::string> launcher_;
  fs::path program_;
  int port_ = 0;
  int pid_ = -1;
};

// A copy of the server's program with the stand-in renderer
// (tests/standin_renderer.cpp) beside it, where the program runs its
// renderer from: a link to the program would lead back to the build's
// folder. The stand-in does what the server's QXTEST_RENDERER says.
class StandinRendererApp {
 public:
  StandinRendererApp() {
    fs::copy_file(TestBin("quorvex-printer-app"), Program());
    fs::create_symlink(TestBin("qxtest_renderer"), dir_.path() / "qxrender");
  }
  fs::path Program() const { return dir_.path() / "quorvex-printer-app"; }
  // The server's environment for a stand-in doing `commands`, one a line.
  static EnvChanges Env(const std::string& commands) { return {{"QXTEST_RENDERER", commands}}; }

 private:
  TempDir dir_;
};

// The length of a reply's body its Content-Length field gives, if any.
inline std::optional<std::size_t> ContentLength(const std::string& head) {
  const std::string name = "\r\nContent-Length: ";
  const std::size_t at = head.find(name);
  if (at == std::string::npos) return std::nullopt;
  return std::stoul(head.substr(at + name.size()));
}

// An HTTP/1.0 GET of `path` from the server on `host`:`port`: the reply as
// it came (status line, header fields, a blank line, the body), "" when
// there was none. The body ends after its Content-Length, as PAPPL keeps
// the connection open; without one, when the server closes it or stops
// sending for 30 s.
inline std::string HttpGet(int port, const std::string& path, const std::string& host = "127.0.0.1") {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const timeval patience{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[65536];
      std::optional<std::size_t> whole;  // the reply's length, once its header has come
      for (ssize_t got = 0; (!whole || reply.size() < *whole) && (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        reply.append(buffer, static_cast<std::size_t>(got));
        const std::size_t head = reply.find("\r\n\r\n");
        if (!whole && head != std::string::npos) {
          if (auto body = ContentLength(reply.substr(0, head + 2))) whole = head + 4 + *body;
        }
      }
    }
  }
  ::close(fd);
  return reply;
}

// The status line of an HTTP GET of `path`, or "" when the server gave none.
inline std::string HttpStatus(int port, const std::string& path, const std::string& host = "127.0.0.1") {
  const std::string reply = HttpGet(port, path, host);
  return reply.substr(0, reply.find("\r\n"));
}

// A reply's body and the value of its header field `name` (as the server
// wrote it).
inline std::string HttpBody(const std::string& reply) {
  const std::size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? "" : reply.substr(end + 4);
}
inline std::string HttpField(const std::string& reply, const std::string& name) {
  const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
  const std::size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const std::size_t from = at + name.size() + 4;
  return head.substr(from, head.find("\r\n", from) - from);
}

inline std::string JobInfo(const std::string& job, const fs::path& scratch) {
  fs::path file = scratch / "job.prn";
  WriteFile(file, job);
  RunResult info = Run({QX_JOBINFO, file.string()});
  return info.out + info.err;
}

// The test chart as a PDF of `pages` pages, each different.
inline fs::path MakePdf(const fs::path& dir, int pages) {
  fs::path pdf = dir / ("chart" + std::to_string(pages) + ".pdf");
  RunResult made = Run({kGs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                        "-dPAGES=" + std::to_string(pages), "-sOutputFile=" + pdf.string(),
                        (fs::path(QX_TEST_DATA) / "lprng" / "chart.ps").string()});
  EXPECT_EQ(made.status, 0) << made.err;
  return pdf;
}

// The test chart in another format Ghostscript writes.
inline fs::path MakeImage(const fs::path& dir, const std::string& device, const std::string& name,
                   const std::vector<std::string>& extra) {
  fs::path image = dir / name;
  std::vector<std::string> argv = {kGs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device,
                                   "-sOutputFile=" + image.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back((fs::path(QX_TEST_DATA) / "lprng" / "chart.ps").string());
  RunResult made = Run(argv);
  EXPECT_EQ(made.status, 0) << made.err;
  return image;
}

}  // namespace qxtest
