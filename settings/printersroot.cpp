// SPDX-License-Identifier: Apache-2.0
// The install root of the per-model files. It lives in its own translation unit
// so that each program variant (installed, or tested inside the build tree)
// links the root it was built for.
#include <cstdlib>

#include "settings/modelpaths.h"

namespace qx::settings {

std::string_view PrintersDir() {
#ifdef QX_PRINTERS_DIR_VARIABLE
  // Test variants only: a test whose programs run as another user, who may
  // not enter the build tree, moves the root to a folder that user can reach.
  if (const char* moved = std::getenv(QX_PRINTERS_DIR_VARIABLE); moved && *moved) return moved;
#endif
  return QX_PRINTERS_DIR_VALUE;
}

}  // namespace qx::settings
