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

Renderer::~Renderer() {
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  Wait();
}

bool Renderer::Found() const { return ::access(path_.c_str(), X_OK) == 0; }

Status Renderer::OpenChannel() {
  int channel[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
    return Failure{std::strerror(errno), errno};
  }
  pages_.reset(channel[0]);
  channelEnd_.reset(channel[1]);
  return Ok();
}

Status Renderer::Start(const std::vector<std::string>& args, int documentFd) {
  Result<pid_t> child = StartChild({path_, args, CurrentEnvironment(), documentFd, channelEnd_.get()});
  channelEnd_.reset();  // the renderer's alone, so that its end ends the pages
  if (!child) return child.failure();
  pid_ = *child;
  return Ok();
}

void Renderer::Signal(int signal) const {
  if (running()) ::kill(pid_, signal);
}

void Renderer::Reap() {
  if (running() && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
}

bool Renderer::Wait() {
  pages_.reset();
  while (running() && ::waitpid(pid_, &status_, 0) < 0) {
    if (errno != EINTR) break;
  }
  ended_ = true;
  return started() && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

}  // namespace qx::pages
