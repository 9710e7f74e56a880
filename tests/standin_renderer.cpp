// SPDX-License-Identifier: Apache-2.0
// qxtest_renderer: a stand-in for qxrender in the tests, put where the
// launcher looks for the renderer, and for an image converter (pngtopnm)
// where the program looks for that. It runs confined as they do, so it
// starts no other program and writes no file: what it does comes from the
// commands in its environment, one a line (QXTEST_RENDERER, or
// QXTEST_CONVERTER when it runs under another name than qxrender), and what
// it saw goes to standard error.
//
//   say TEXT          TEXT on a line of its own
//   out TEXT          TEXT on standard output, "\n" a line feed
//   args              "arg: A" for each argument
//   document          "document<<", the document's bytes, ">>document"
//   pid               "pid: N"
//   tmpdir            "tmpdir: PATH mode MODE owner OWNER" for its TMPDIR,
//                     MODE in octal, OWNER "self" when it is this process's
//                     user's, else its number
//   page W H V        hands over a page of W x H pixels, every byte V
//                     ("noise": bytes that no compression makes smaller)
//   pages N W H V S   hands over N such pages, drawing each for S seconds
//                     of processor time first, and goes on after a page
//                     the reader did not take, as Ghostscript goes on
//                     with a document's next page after an error in one
//   damaged           sends a record that is no page header
//   sleep S           sleeps S seconds (a decimal fraction too)
//   spin S            spends S seconds of processor time, as a page that
//                     takes long to draw
//   exit N            ends with exit status N
//   killed            is killed (SIGKILL): its processor time limit lowered
//                     to one second, which it then spends
//   try WHAT [ARG]    tries what a confined renderer must not do, and says
//                     "try WHAT: done" or "try WHAT: refused (reason)":
//                     read PATH, write FOLDER (makes a file in it),
//                     write-tmpdir (makes a file in its TMPDIR),
//                     connect PORT (on 127.0.0.1), exec (/bin/sh),
//                     raise-limit (its processor time), kill-parent
//                     (SIGCONT to the process that started it),
//                     ptrace-parent
// Ends with exit status 0 after the last command. It ends with _exit, as
// qxrender does: a sanitizer's leak check at exit needs ptrace, which the
// confinement refuses.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "base/uniquefd.h"
#include "pages/pagechannel.h"

using namespace qx::base;
using namespace qx::pages;

namespace {

void Say(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

void Outcome(const std::string& what, bool done) {
  Say("try " + what + ": " + (done ? std::string("done") : "refused (" + std::string(std::strerror(errno)) + ")"));
}

// A page's bytes: `value` as a number, or "noise".
std::vector<unsigned char> Pixels(unsigned width, unsigned height, const std::string& value) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3,
                                    static_cast<unsigned char>(std::atoi(value.c_str())));
  if (value != "noise") return pixels;
  std::uint32_t state = 2463534242u;
  for (unsigned char& byte : pixels) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<unsigned char>(state);
  }
  return pixels;
}

bool SendPage(unsigned width, unsigned height, const std::string& value) {
  UniqueFd memory(::memfd_create("qxtest-page", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  const std::vector<unsigned char> pixels = Pixels(width, height, value);
  return memory.valid() &&
         ::write(memory.get(), pixels.data(), pixels.size()) == static_cast<ssize_t>(pixels.size()) &&
         ::fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) == 0 &&
         HandOverPage(STDOUT_FILENO, memory.get(), width, height);
}

void Document() {
  std::string bytes;
  char block[4096];
  for (ssize_t got; (got = ::read(STDIN_FILENO, block, sizeof block)) > 0;) bytes.append(block, got);
  Say("document<<" + bytes + ">>document");
}

bool Connect(int port) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool Exec() {
  char shell[] = "/bin/sh";
  char* argv[] = {shell, nullptr};
  ::execve(shell, argv, environ);
  return false;
}

bool RaiseLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_CPU, &limit) != 0) return false;
  limit.rlim_max = RLIM_INFINITY;
  limit.rlim_cur = RLIM_INFINITY;
  return ::setrlimit(RLIMIT_CPU, &limit) == 0;
}

bool WriteInto(const std::string& folder) {
  UniqueFd file(::open((folder + "/qxtest-standin-was-here").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  return file.valid();
}

void Try(const std::string& what, const std::string& arg) {
  const std::string name = arg.empty() ? what : what + " " + arg;
  if (what == "read") {
    UniqueFd file(::open(arg.c_str(), O_RDONLY | O_CLOEXEC));
    char byte;
    Outcome(name, file.valid() && ::read(file.get(), &byte, 1) >= 0);
  } else if (what == "write") {
    Outcome(name, WriteInto(arg));
  } else if (what == "write-tmpdir") {
    const char* folder = std::getenv("TMPDIR");
    Outcome(name, WriteInto(folder ? folder : ""));
  } else if (what == "connect") {
    Outcome(name, Connect(std::atoi(arg.c_str())));
  } else if (what == "exec") {
    Outcome(name, Exec());
  } else if (what == "raise-limit") {
    Outcome(name, RaiseLimit());
  } else if (what == "kill-parent") {
    Outcome(name, ::kill(::getppid(), SIGCONT) == 0);
  } else if (what == "ptrace-parent") {
    const bool attached = ::ptrace(PTRACE_ATTACH, ::getppid(), nullptr, nullptr) == 0;
    Outcome(name, attached);
    if (attached) ::ptrace(PTRACE_DETACH, ::getppid(), nullptr, nullptr);
  } else {
    Say("unknown try " + what);
  }
}

void TempFolder() {
  const char* folder = std::getenv("TMPDIR");
  struct stat info {};
  if (!folder || ::stat(folder, &info) != 0) {
    Say(std::string("tmpdir: ") + (folder ? folder : "(none)") + " missing");
    return;
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(info.st_mode & 07777));
  Say(std::string("tmpdir: ") + folder + " mode " + mode + " owner " +
      (info.st_uid == ::geteuid() ? std::string("self") : std::to_string(info.st_uid)));
}

void Sleep(double seconds) {
  timespec left{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void Out(const std::string& text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 2, "\\n") == 0) {
      bytes += '\n';
      ++at;
    } else {
      bytes += text[at];
    }
  }
  (void)!::write(STDOUT_FILENO, bytes.data(), bytes.size());
}

// Asking the clock is work enough: the time goes whatever it is spent on.
void Spin(double seconds) {
  timespec start{}, now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  do {
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  } while (static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9 <
           seconds);
}

// At the hard limit the kernel sends SIGKILL, which nothing can catch.
[[noreturn]] void Killed() {
  const rlimit limit{1, 1};
  ::setrlimit(RLIMIT_CPU, &limit);
  for (volatile unsigned long spin = 0;;) spin = spin + 1;
}

const char* Commands(const char* programPath) {
  std::string name(programPath ? programPath : "");
  name = name.substr(name.rfind('/') + 1);
  return std::getenv(name == "qxrender" ? "QXTEST_RENDERER" : "QXTEST_CONVERTER");
}

}  // namespace

int main(int argc, char** argv) {
  const char* script = Commands(argc > 0 ? argv[0] : nullptr);
  std::istringstream lines(script ? script : "");
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string command, arg;
    words >> command;
    if (command == "say") {
      std::getline(words >> std::ws, arg);
      Say(arg);
    } else if (command == "out") {
      std::getline(words >> std::ws, arg);
      Out(arg);
    } else if (command == "killed") {
      Killed();
    } else if (command == "args") {
      for (int i = 1; i < argc; ++i) Say(std::string("arg: ") + argv[i]);
    } else if (command == "document") {
      Document();
    } else if (command == "pid") {
      Say("pid: " + std::to_string(::getpid()));
    } else if (command == "tmpdir") {
      TempFolder();
    } else if (command == "page") {
      unsigned width = 0, height = 0;
      std::string value;
      words >> width >> height >> value;
      if (!SendPage(width, height, value)) ::_exit(1);
    } else if (command == "pages") {
      unsigned count = 0, width = 0, height = 0;
      std::string value;
      double seconds = 0;
      words >> count >> width >> height >> value >> seconds;
      for (unsigned page = 0; page < count; ++page) {
        Spin(seconds);
        (void)SendPage(width, height, value);
      }
    } else if (command == "damaged") {
      SendRecord(STDOUT_FILENO, "P6 damaged", {});
    } else if (command == "sleep") {
      double seconds = 0;
      words >> seconds;
      Sleep(seconds);
    } else if (command == "spin") {
      double seconds = 0;
      words >> seconds;
      Spin(seconds);
    } else if (command == "exit") {
      int status = 0;
      words >> status;
      ::_exit(status);
    } else if (command == "try") {
      words >> command;
      std::getline(words >> std::ws, arg);
      Try(command, arg);
    }
  }
  ::_exit(0);
}
