// SPDX-License-Identifier: Apache-2.0
// qxjobinfo: checks a job made by the print filter and describes it.
//   qxjobinfo [--pages DIR] [JOB]
// JOB is a file, or standard input when it is "-" or left out. The summary
// goes to standard output; a damaged job is reported on standard error with
// the byte offset of the damage.
#pragma once

inline constexpr int kJobWhole = 0;    // a whole or a cancelled job
inline constexpr int kJobDamaged = 1;
inline constexpr int kJobUnreadable = 2;  // usage, a file that cannot be read or written

int QxJobInfoMain(int argc, char** argv);
