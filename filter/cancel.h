// SPDX-License-Identifier: Apache-2.0
// Cancelling a job on SIGTERM. The handler only sets a flag; the main flow
// notices it at safe points (between records, pages and reads) and runs the
// cancel sequence there, so no record is ever torn and nothing unsafe runs
// inside the handler.
#pragma once

// Installs the flag-setting handler for a job that reads its pages from
// `inputFd`. The handler also puts /dev/null in the place of the input (dup2
// is safe in a handler), so that a read blocked on the input, or about to
// block, ends at once: waiting for the next page never delays a cancel.
void CatchCancel(int inputFd);

// Sets SIGTERM to be ignored.
void IgnoreCancel();

bool CancelRequested();
