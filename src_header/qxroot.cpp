// The install root of the per-model files. It lives in its own translation unit
// so that each program variant (installed, or tested inside the build tree)
// links the root it was built for.
#include "qxpaths.h"

const char kQxPrintersDir[] = QX_PRINTERS_DIR_VALUE;
