// SPDX-License-Identifier: Apache-2.0
// qxlprfilter_<model>: the LPRng input filter of one printer model.
#include "qxlprfilter.h"

int main(int argc, char** argv) { return QxLprFilterMain(argc, argv); }
