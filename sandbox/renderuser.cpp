// SPDX-License-Identifier: Apache-2.0
// Finding the renderer's user.
#include "sandbox/renderuser.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace qx::sandbox {

using namespace qx::base;

namespace {

// Chooses the user for a renderer started by root: kRenderUserName first, then kFallbackUserName
// with a message. Find looks each up in the user database, and an entry with uid 0 counts as
// missing. An empty optional means no switch, which is a success and not the failure given when
// neither user will do.
std::optional<RenderUser> Find(const char* name) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // An unknown name gives 0 with a null result, so both are tested; a failed lookup also counts as
  // no user.
  if (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return RenderUser{name, found->pw_uid, found->pw_gid};
}

}  // namespace

Result<std::optional<RenderUser>> RenderUserToSwitchTo(MessageSink& messages) {
  if (::geteuid() != 0) return std::optional<RenderUser>();
  if (std::optional<RenderUser> user = Find(kRenderUserName); user && user->uid != 0) return user;
  std::optional<RenderUser> fallback = Find(kFallbackUserName);
  if (!fallback || fallback->uid == 0) {
    return Failure{std::string("neither the user ") + kRenderUserName + " nor " + kFallbackUserName +
                   " exists: the renderer does not run as root"};
  }
  messages.Info("The user %s is missing: the renderer runs as %s (make it with: useradd --system --user-group "
                "--no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin %s)",
                kRenderUserName, kFallbackUserName, kRenderUserName);
  return fallback;
}

}  // namespace qx::sandbox
