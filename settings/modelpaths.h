// SPDX-License-Identifier: Apache-2.0
// Paths of the per-model files: "<root>/<model>/inf/<file>", where <root> is
// fixed when the programs are built.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qx::settings {

// The root this program variant was built for (one definition per variant).
std::string_view PrintersDir();

// Paths are handled in 1024-byte buffers by the formats' conventions: a path
// holds at most 1023 characters.
inline constexpr std::size_t kMaxPathLength = 1023;

std::string ModelInfPath(std::string_view model, std::string_view file);
std::string RcFilePath(std::string_view model);        // qx<model>rc
std::string FunctionListPath(std::string_view model);  // qx<model>func
std::string ImagingAreaPath(std::string_view model);
std::string PaperDimensionPath(std::string_view model);

// The model a program runs for, from its name (a link qx<program>_<model>):
// the text after the first `prefix` in `programName`; nullopt without one.
std::optional<std::string_view> ModelInProgramName(std::string_view programName,
                                                   std::string_view prefix);

}  // namespace qx::settings
