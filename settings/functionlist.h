// SPDX-License-Identifier: Apache-2.0
// The configuration tool's model: its name, taken from the program name, and
// the model's function list file, which says what the model supports.
//
// Function list file ("qx<model>func"): read line by line like the settings
// file (a CR LF pair ends a line as a line feed does), blanks and tabs removed
// first. Only entries inside a "[SelectionItem]"
// section count:
//   Key={Keyword,Keyword,...}  a selection row: marks those choices as offered
//   Key={"min~max"}            a number row: its accepted range (either order)
// Comments ('#'), empty lines, unknown keys and malformed values are ignored.
#pragma once

inline constexpr char kProgramPrefix[] = "qxprintconf_";

#include "settings/paramtable.h"

namespace qx::settings {

// Copies the text after "qxprintconf_" in the program name into szModel of
// the record. Returns 0, or 1 after "No printer!\n" (no prefix) or a refusal
// of a name over 31 characters.
int SetModelFromProgramName(const char* programName, RcInfo* pRcInfo);

// Reads the function list file of the record's model into its rows.
// Returns 0, or 1 after reporting a file that cannot be opened.
int LoadFunctionList(RcInfo* pRcInfo);

}  // namespace qx::settings
