// SPDX-License-Identifier: Apache-2.0
// rastertoquorvex: PPM page images in, a PJL + PWG Raster job out.
#include "rastertoquorvex.h"

int main(int argc, char** argv) { return FilterMain(argc, argv); }
