// Running an image converter in front of the renderer.
#include "imageconvert.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <utility>

#include "base/wholeio.h"
#include "printjob/tempfile.h"

using namespace qx::base;
using namespace qx::printjob;
using namespace qx::pages;

namespace {

// ConvertJobInput feeds the job to a child process and copies the child's pipe into an unnamed
// file, with one loop serving both the pipe and the signals. Only after a clean exit does that
// file replace the job's document. Failed packs an early failure into the same ConvertEnd that a
// finished run returns.
ConvertEnd Failed(const std::string& what, int error) {
  ConvertEnd end;
  end.what = what;
  // An unset errno becomes EIO, because 0 would read as no failure.
  end.error = error ? error : EIO;
  return end;
}

}  // namespace

ConvertEnd ConvertJobInput(JobSignals& signals, ChildCommand command, JobInput* input) {
  Result<UniqueFd> file = UnnamedTempFile();
  if (!file) return Failed(std::string("making a file for the converted image in ") + TempFolder(), file.failure().code);
  UniqueFd converted = std::move(*file);
  // The converter inherits this descriptor with its offset, so it must start at 0 to see the whole
  // document.
  if (::lseek(input->fd, 0, SEEK_SET) != 0) return Failed("rewinding the job", errno);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return Failed("making a pipe", errno);
  UniqueFd output(pipeFds[0]), converterEnd(pipeFds[1]);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path as the
  // name.
  const std::string name = command.path.substr(command.path.rfind('/') + 1);
  command.stdinFd = input->fd;
  command.stdoutFd = converterEnd.get();
  Result<pid_t> started = StartChild(command);
  if (!started) return Failed("starting " + name, started.failure().code);
  ChildProcess converter(*started, SIGTERM);  // stopped and reaped on every way out
  converterEnd.reset();  // the converter's alone, so that its end closes the pipe

  std::array<char, 1 << 16> buffer;
  // End of output and end of the child can come in either order, so the loop runs until both have
  // happened.
  while (output.valid() || converter.running()) {
    int sig = signals.NextOrReadable(output.get());
    if (sig == SIGCHLD) {
      converter.Reap();
    } else if (sig != 0) {
      ConvertEnd end;
      end.cancelSignal = sig;
      return end;
    } else {
      ssize_t n = ::read(output.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failed("reading the output of " + name, errno);
      if (n == 0) {
        output.reset();
      } else if (!WriteWhole(converted.get(), buffer.data(), static_cast<std::size_t>(n))) {
        return Failed(std::string("keeping the converted image in ") + TempFolder(), errno);
      }
    }
  }
  ConvertEnd end;
  end.converterStatus = converter.status();
  // Any other ending leaves the job's document untouched and error at 0; the caller has to look at
  // converterStatus.
  if (WIFEXITED(end.converterStatus) && WEXITSTATUS(end.converterStatus) == 0) {
    end.error = ReplaceJobInput(input, std::move(converted), "converted", &end.what);
  }
  return end;
}
