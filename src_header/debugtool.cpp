// The trace hook. Kept as a function so that a debugging build can give it a body.
#include "debugtool.h"

int Debug_dummy(const char* /*format*/, ...) { return 0; }
