// SPDX-License-Identifier: Apache-2.0
// qxprintconf_<model>: views and changes the print settings of one model.
#include "qxprintconf.h"

int main(int argc, char** argv) { return QxPrintConfMain(argc, argv); }
