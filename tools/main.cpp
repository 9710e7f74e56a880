// SPDX-License-Identifier: Apache-2.0
// qxjobinfo's entry.
#include "qxjobinfo.h"

int main(int argc, char** argv) { return QxJobInfoMain(argc, argv); }
