// qxtest_pagesend <program> [arguments...]: a stand-in for qxrender in the
// tests. Runs the program, whose standard output is a stream of PPM pages (as
// a stand-in renderer writes them, whole, cut short or damaged), and hands
// each page over through the page channel on its own standard output, as
// qxrender does. A damaged header goes over as a record of its own, without
// memory. Ends as the program ends: its exit status, or its signal; SIGTERM
// is passed on to it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <vector>

#include "base/filestream.h"
#include "base/uniquefd.h"
#include "pages/pagechannel.h"
#include "pages/ppmstream.h"

using namespace qx::base;
using namespace qx::pages;

namespace {

volatile std::sig_atomic_t g_program = -1;

extern "C" void PassOn(int sig) {
  if (g_program > 0) ::kill(g_program, sig);
}

// The page's bytes, as many as came, in sealed memory.
UniqueFd PageMemoryOf(std::FILE* in, std::uint64_t bytes) {
  UniqueFd memory(::memfd_create("qxtest-page", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  std::vector<char> block(1 << 16);
  while (memory.valid() && bytes > 0) {
    std::size_t part = bytes < block.size() ? static_cast<std::size_t>(bytes) : block.size();
    std::size_t got = ReadBlock(in, block.data(), part);
    if (got > 0 && ::write(memory.get(), block.data(), got) != static_cast<ssize_t>(got)) return UniqueFd();
    if (got < part) break;
    bytes -= got;
  }
  if (memory.valid()) ::fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
  return memory;
}

bool Relay(std::FILE* in) {
  while (true) {
    PpmFields fields;
    int header = ReadPpmFileHeader(in, &fields);
    if (header == kHeaderEnd) return true;
    if (header == kHeaderBad || !fields.width || !fields.height || *fields.width > UINT32_MAX ||
        *fields.height > UINT32_MAX) {
      SendRecord(STDOUT_FILENO, "P6 damaged", {});
      return true;
    }
    const std::uint64_t bytes = std::min<std::uint64_t>(*fields.width * *fields.height * 3, 1 << 28);
    UniqueFd memory = PageMemoryOf(in, bytes);
    if (!memory.valid() || !HandOverPage(STDOUT_FILENO, memory.get(), static_cast<std::uint32_t>(*fields.width),
                                         static_cast<std::uint32_t>(*fields.height))) {
      return false;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int pages[2];
  if (::pipe2(pages, O_CLOEXEC) != 0) return 1;
  pid_t program = ::fork();
  if (program == 0) {
    ::dup2(pages[1], STDOUT_FILENO);
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  ::close(pages[1]);
  g_program = program;
  struct sigaction action {};
  action.sa_handler = PassOn;
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  FilePtr in(::fdopen(pages[0], "rb"));
  if (!in || !Relay(in.get())) ::kill(program, SIGTERM);
  in.reset();
  int status = 0;
  while (::waitpid(program, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::signal(WTERMSIG(status), SIG_DFL);
  ::raise(WTERMSIG(status));
  return 1;
}
