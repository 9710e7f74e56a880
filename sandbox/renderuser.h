// SPDX-License-Identifier: Apache-2.0
// The user a renderer started by root runs as: the system user the package
// makes for it, without a shell, a home or any other group. A machine
// without it (a build from source whose administrator has not made it) runs
// the renderer as nobody, with a warning saying how to make it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "base/messagesink.h"
#include "base/result.h"

namespace qx::sandbox {

inline constexpr char kRenderUserName[] = "qxrender";
inline constexpr char kFallbackUserName[] = "nobody";

struct RenderUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The user to switch to; none when this process is not root, as it cannot
// switch then (the renderer is confined as this process's own user). A
// failure when root has neither user: a renderer never runs as root.
base::Result<std::optional<RenderUser>> RenderUserToSwitchTo(base::MessageSink& messages);

}  // namespace qx::sandbox
