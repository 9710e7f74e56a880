// Cancelling a job on SIGTERM. The handler only sets a flag; the main flow
// notices it at safe points (between records, pages and reads) and runs the
// cancel sequence there, so no record is ever torn and nothing unsafe runs
// inside the handler.
#pragma once

// Installs the flag-setting handler. It is installed without SA_RESTART, so a
// read blocked on the input returns and the cancel takes effect at once.
void CatchCancel();

// Sets SIGTERM to be ignored.
void IgnoreCancel();

bool CancelRequested();
