// SPDX-License-Identifier: Apache-2.0
// Paths of the per-model files below the install root.
#include "settings/modelpaths.h"

namespace qx::settings {

// Joins the install root, a model and a file name into a path, without checking its length or that
// it exists; for model "ab", RcFilePath gives "<root>/ab/inf/qxabrc".
std::string ModelInfPath(std::string_view model, std::string_view file) {
  std::string path(PrintersDir());
  path += '/';
  path += model;
  path += "/inf/";
  path += file;
  return path;
}

std::string RcFilePath(std::string_view model) {
  return ModelInfPath(model, "qx" + std::string(model) + "rc");
}

std::string FunctionListPath(std::string_view model) {
  return ModelInfPath(model, "qx" + std::string(model) + "func");
}

std::string ImagingAreaPath(std::string_view model) {
  return ModelInfPath(model, "ImagingArea");
}

std::string PaperDimensionPath(std::string_view model) {
  return ModelInfPath(model, "PaperDimension");
}

std::optional<std::string_view> ModelInProgramName(std::string_view programName,
                                                   std::string_view prefix) {
  // The prefix may stand anywhere, so folders before it are skipped: "/bin/qxprintconf_ab" gives
  // "ab". The result points into programName, and is empty, not nullopt, when nothing follows the
  // prefix.
  std::size_t at = programName.find(prefix);
  if (at == std::string_view::npos) return std::nullopt;
  return programName.substr(at + prefix.size());
}

}  // namespace qx::settings
