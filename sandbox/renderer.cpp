// SPDX-License-Identifier: Apache-2.0
// Starting, confining, watching and reaping the renderer.
#include "sandbox/renderer.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include "sandbox/confinedlaunch.h"
#include "sandbox/documentcopy.h"
#include "sandbox/renderuser.h"

namespace qx::sandbox {

using namespace qx::base;
using namespace qx::pages;

// Runs one renderer from start to end: OpenChannel makes the socket pair, Start hands one end to
// the confined child, and the caller reads pages from the other. Start takes the child's
// descriptors out of the members, so a second Start needs a new OpenChannel. Wait and Reap collect
// the child and then remove its temporary folder.
Renderer::Renderer() : path_(BesideThisProgram(kRendererName)) {}

bool Renderer::Found() const { return ::access(path_.c_str(), X_OK) == 0; }

Status Renderer::OpenChannel() {
  int channel[2];
  // SOCK_SEQPACKET keeps the bounds of each record, and SOCK_CLOEXEC keeps both ends out of other
  // programs started meanwhile.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
    return Failure{std::strerror(errno), errno};
  }
  pages_.reset(channel[0]);
  channelEnd_.reset(channel[1]);
  return Ok();
}

Status Renderer::Start(const std::vector<std::string>& args, int documentFd, const RenderLimits& limits,
                       MessageSink& messages) {
  UniqueFd channelEnd = std::move(channelEnd_);  // the renderer's alone, so that its end ends the pages
  const UniqueFd errors = std::move(errors_);     // the same: its reader sees the end with the renderer's
  Result<std::optional<RenderUser>> user = RenderUserToSwitchTo(messages);
  if (!user) return user.failure();
  UniqueFd copy;
  // Asked for the user being switched to, not for this process; without a switch the document goes
  // as it is. The copy has to live until StartConfined returns, as documentFd only borrows it.
  if (*user && !ReadableBy(documentFd, (*user)->uid, (*user)->gid)) {
    Result<UniqueFd> readable = ReadableCopy(documentFd);
    if (!readable) return readable.failure();
    copy = std::move(*readable);
    documentFd = copy.get();
  }
  // Without a folder of its own, it gets none rather than the shared one.
  Result<RenderTempFolder> tempFolder = RenderTempFolder::Make(*user);
  if (!tempFolder) {
    messages.Info("The renderer has no folder for temporary files: %s", tempFolder.message().c_str());
  }
  const std::string tempPath = tempFolder ? tempFolder->path() : kNoTempFolder;
  std::vector<std::string> env = CurrentEnvironment();
  // Ghostscript reads TMPDIR, then TEMP.
  for (const char* name : {"TMPDIR", "TEMP"}) env = EnvironmentWith(std::move(env), name, tempPath);
  Result<pid_t> pid = StartConfined({path_, args, std::move(env), documentFd, channelEnd.get(), *user, limits,
                                     errors.get(), tempFolder ? tempFolder->fd() : -1});
  if (!pid) return pid.failure();
  process_ = ChildProcess(*pid, SIGKILL);
  if (tempFolder) tempFolder_ = std::move(*tempFolder);
  return Ok();
}

void Renderer::Reap() {
  process_.Reap();
  // A renderer that never started is not running either, hence both tests.
  if (started() && !running()) tempFolder_.Remove();
}

bool Renderer::Wait() {
  // Closed before the wait: a renderer blocked on a full channel would otherwise never end, and
  // neither would the wait.
  pages_.reset();
  process_.Wait();
  return Finished();
}

bool Renderer::Wait(const CancelCheck& stop) {
  pages_.reset();
  process_.WaitUnless(stop);
  return Finished();
}

bool Renderer::Finished() {
  tempFolder_.Remove();
  // A wait status of 0 reads as a clean exit, so started() is asked first.
  return started() && WIFEXITED(status()) && WEXITSTATUS(status()) == 0;
}

}  // namespace qx::sandbox
