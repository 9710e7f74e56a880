// Starting, watching and reaping the renderer.
#include "pages/renderer.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "pages/childprocess.h"

namespace qx::pages {

using namespace qx::base;

Renderer::Renderer() : path_(BesideThisProgram(kRendererName)) {}

bool Renderer::Found() const { return ::access(path_.c_str(), X_OK) == 0; }

Status Renderer::OpenChannel() {
  // SOCK_SEQPACKET keeps each page header and its descriptor together as one record, which a byte
  // stream would not.
  int channel[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
    return Failure{std::strerror(errno), errno};
  }
  pages_.reset(channel[0]);
  channelEnd_.reset(channel[1]);
  return Ok();
}

// Call OpenChannel first: the renderer's end is closed here even when the start fails, so another
// Start needs a new channel.
Status Renderer::Start(const std::vector<std::string>& args, int documentFd) {
  Result<pid_t> child = StartChild({path_, args, CurrentEnvironment(), documentFd, channelEnd_.get()});
  channelEnd_.reset();  // the renderer's alone, so that its end ends the pages
  if (!child) return child.failure();
  process_ = ChildProcess(*child, SIGKILL);
  return Ok();
}

bool Renderer::Wait() {
  // Closed before the wait, since a renderer blocked on the channel might otherwise never exit.
  pages_.reset();
  process_.Wait();
  // A renderer killed by a signal counts as failed, like one with a nonzero exit status.
  return started() && WIFEXITED(status()) && WEXITSTATUS(status()) == 0;
}

}  // namespace qx::pages
