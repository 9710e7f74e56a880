// SPDX-License-Identifier: Apache-2.0
// Running an image converter, confined, in front of the renderer.
#include "sandbox/imageconverter.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/wholeio.h"
#include "pages/childprocess.h"
#include "pages/pngheader.h"
#include "printjob/tempfile.h"
#include "sandbox/confinedlaunch.h"
#include "sandbox/renderend.h"

namespace qx::sandbox {

using namespace qx::base;
using namespace qx::pages;
using namespace qx::printjob;

namespace {

constexpr long kMegabyte = 1024 * 1024;

// What pngtopnm takes besides the image: about 6 MB measured, its program,
// libraries and buffers.
constexpr std::uint64_t kConverterOwnMb = 16;

ConvertEnd Failed(const std::string& what, int error) {
  ConvertEnd end;
  end.what = what;
  // A failure that comes without a code becomes EIO, so `error` is nonzero in every end made here.
  end.error = error ? error : EIO;
  return end;
}

}  // namespace

std::vector<std::string> PngConverterArgs() { return {"-mix"}; }

// Relays the converter's output from a pipe into an unnamed file, counting as it goes. The result
// tells the ends apart: `what` and `error` for a failure here, `stopSignal` for a signal that
// `wait` reported, `tooLarge`, or else the converter's status, with the file only on success.
ConvertEnd ConvertImage(const std::string& path, const std::vector<std::string>& args, int documentFd,
                        const RenderLimits& limits, MessageSink& messages, const ConvertWait& wait,
                        std::string_view product) {
  const std::string productIn = std::string(product) + " in " + TempFolder();
  Result<UniqueFd> file = UnnamedTempFile();
  if (!file) return Failed("making a file for " + productIn, file.failure().code);
  UniqueFd converted = std::move(*file);
  // The converter inherits this descriptor and its offset, so it would otherwise start wherever
  // the last read stopped. The document must be seekable: a pipe fails here.
  if (::lseek(documentFd, 0, SEEK_SET) != 0) return Failed("rewinding the job", errno);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return Failed("making a pipe", errno);
  UniqueFd output(pipeFds[0]), converterEnd(pipeFds[1]);
  const std::string name = path.substr(path.rfind('/') + 1);
  Result<std::optional<RenderUser>> user = RenderUserToSwitchTo(messages);
  if (!user) return Failed("starting " + name, user.failure().code);
  Result<pid_t> started =
      StartConfined({path, args, CurrentEnvironment(), documentFd, converterEnd.get(), *user, limits});
  if (!started) return Failed("starting " + name, started.failure().code);
  ChildProcess converter(*started, SIGKILL);  // killed and reaped on every way out
  converterEnd.reset();  // the converter's alone, so that its end closes the pipe

  // The converter's own file size limit does not apply to what it writes into a pipe, so the same
  // limit is enforced by counting here.
  const long long largest = static_cast<long long>(limits.fileSizeMb) * kMegabyte;
  long long kept = 0;
  std::array<char, 1 << 16> buffer;
  // The end of the output and the end of the process come in either order, so the loop needs both:
  // output may remain in the pipe after the converter has exited, and its status may come after
  // the pipe closes.
  while (output.valid() || converter.running()) {
    const int sig = wait(output.get());
    if (sig == SIGCHLD) {
      converter.Reap();
    } else if (sig != 0) {
      ConvertEnd end;
      end.stopSignal = sig;
      return end;
    } else {
      const ssize_t n = ::read(output.get(), buffer.data(), buffer.size());
      // Goes back to `wait` rather than reading again, so that the signal that interrupted the
      // read can be acted on.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failed("reading the output of " + name, errno);
      if (n == 0) {
        // End of output: from here on only the converter's exit keeps the loop going.
        output.reset();
      } else if ((kept += n) > largest) {
        // The block was counted before being written, so the file does not grow past the limit;
        // output of exactly `largest` bytes is accepted.
        ConvertEnd end;
        end.tooLarge = true;
        return end;
      } else if (!WriteWhole(converted.get(), buffer.data(), static_cast<std::size_t>(n))) {
        return Failed("keeping " + productIn, errno);
      }
    }
  }
  ConvertEnd end;
  end.converterStatus = converter.status();
  // After a nonzero exit or a signal the partial image is withheld, and the caller has only the
  // status to go by.
  if (WIFEXITED(end.converterStatus) && WEXITSTATUS(end.converterStatus) == 0) end.converted = std::move(converted);
  return end;
}

std::string PngMemoryRefusal(int documentFd, const RenderLimits& limits) {
  const std::optional<PngHeader> header = PngHeaderOf(documentFd);
  // An empty answer means no objection, also when no PNG header was found. With a limit of 512 MB,
  // a raster of 496 MB passes beside the converter's own 16 and one of 497 is refused.
  if (!header || header->RasterMb() + kConverterOwnMb <= static_cast<std::uint64_t>(limits.memoryMb)) return {};
  return "the PNG image of " + std::to_string(header->size.width) + " x " + std::to_string(header->size.height) +
         " pixels needs " + std::to_string(header->RasterMb()) + " MB of memory to be converted, more than the " +
         std::to_string(limits.memoryMb) + " MB a document may use (" +
         std::string(LimitName(&RenderLimits::memoryMb)) + ")";
}

std::string ConverterLimitReason(int converterStatus, const RenderLimits& limits) {
  // Only death by a signal can point to a limit here; an ordinary exit, whatever its code, gives
  // an empty string.
  if (!WIFSIGNALED(converterStatus)) return {};
  const RenderEnd end = RenderEndOf(converterStatus);
  // Other signals, such as a crash or a kill from outside, are not put down to a limit either.
  return end == RenderEnd::kCpuLimit || end == RenderEnd::kFileSizeLimit ? LimitReason(end, limits) : std::string();
}

}  // namespace qx::sandbox
