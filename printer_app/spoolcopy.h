// SPDX-License-Identifier: Apache-2.0
// Why a document could not be spooled, told truly to the client and the job.
//
// PAPPL 1.3 copies a document into its spool file (_papplJobCopyDocumentData)
// and takes any write() that writes less than it was given as a failure,
// reporting errno; but a write that fills the disk ends short without an
// error, so that the client was told "Unable to write print file: Success"
// (or whatever errno last held) and the aborted job had no message at all.
// So the program takes the place of both calls, for that copy only:
// - there a short write to a regular file goes on with the rest, and fails
//   with the error the next write gives (ENOSPC, EDQUOT, EFBIG);
// - a copy that ended with an error answer and an aborted job gives the job
//   the answer's message, and the job's log a line with it.
#pragma once

// Looks the library's own calls up now, in the server's one thread before
// it serves anyone or starts a child (the write call may be made between
// fork and exec, where no lookup may be).
void KeepSpoolWriteErrors();
