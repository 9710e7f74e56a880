// The configuration tool's run: list the options, or apply option pairs to the
// model's settings file.
#pragma once

// Writes the option listing of every row with a switch to standard output.
void PrintUsage(const char* programName);

// Applies the pairs of argv[1..argc-1] to g_rcInfo, left to right. Returns 0,
// or the error code (2, 11, 12) already reported.
int ApplyCommandParameters(int argc, char** argv);

// The whole run; the result is the exit status.
int QxPrintConfMain(int argc, char** argv);
