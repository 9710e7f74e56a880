// SPDX-License-Identifier: Apache-2.0
// The library's own definition of a call the program takes the place of
// (docs/architecture.md: "A PAPPL call the printer application must change").
#pragma once

#include <dlfcn.h>

template <typename Function>
Function LibraryCall(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}
