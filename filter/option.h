// The filter's command line.
//
// Command line: "-rc <settings file> -pi <paper info file> [input file]", in
// any order; without an input file the page images come from standard input.
#pragma once

#include "pjpinfo.h"

// Fills fpInput, pszPaperInf and pszRcFile. Returns 0, or the error code (1 or
// 2) already reported.
int InterpretParameters(int argc, char** argv, PjpInfo* pPjp);
