// The trace hook: call sites hand it their trace formats; it does nothing.
#pragma once

int Debug_dummy(const char* format, ...);
