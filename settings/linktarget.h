// SPDX-License-Identifier: Apache-2.0
// The file a settings path stands for. A settings file may be a symbolic link
// to a file elsewhere: the tool locks the target's folder, writes the new file
// there and renames it over the target, so that the link stays a link.
#pragma once

#include <string>

namespace qx::settings {

// The folder part of `path`: "." for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string& path);

// `path` with the symbolic links it names followed to the name they end in,
// which need not exist yet (a dangling link names the file to be made);
// `path` itself when it names no link. Links among the folders on the way are
// left as they are: a rename works through them.
std::string LinkTarget(const std::string& path);

}  // namespace qx::settings
