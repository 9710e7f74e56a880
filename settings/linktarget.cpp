// SPDX-License-Identifier: Apache-2.0
// The file a settings path stands for.
#include "settings/linktarget.h"

#include <filesystem>
#include <system_error>

namespace qx::settings {

namespace {

// Links followed before giving up, as the kernel does for a path.
constexpr int kMaxLinkHops = 40;

}  // namespace

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LinkTarget(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path name = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::error_code notALink;
    fs::path target = fs::read_symlink(name, notALink);
    if (notALink) break;
    // A relative target is read from the link's own folder.
    name = target.is_absolute() ? target : fs::path(DirectoryOf(name.string())) / target;
  }
  return name.string();
}

}  // namespace qx::settings
