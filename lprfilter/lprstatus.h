// SPDX-License-Identifier: Apache-2.0
// How a job ends, in the exit statuses that LPRng gives a meaning to.
#pragma once

enum LprStatus : int {
  kLprDone = 0,   // printed (or nothing left to do): the job is finished
  kLprRetry = 1,  // try again later; after send_try attempts LPRng keeps the job with an error
  kLprAbort = 2,  // never print this job again; LPRng keeps it, marked with the error
  kLprHold = 6,   // hold the job until the administrator releases it
};

// What became of the two children. Statuses are as waitpid gives them.
struct JobEnd {
  bool cancelled = false;           // the spooler asked the job to stop
  int filterStatus = 0;
  bool rendered = false;            // the renderer ran in front of the filter
  int rendererStatus = 0;
  bool rendererStopped = false;     // the wrapper ended it (SIGKILL): the filter was gone, or a cancel or a late page came
  bool noPage = false;              // the renderer ended without a page, so the filter never ran
  bool pageLate = false;            // a page did not come within the page wait; the wrapper ended the renderer
};

// The deliberate mapping:
// - a cancelled job: retry, so that a job stopped without being removed (an
//   operator's abort, a spooler shutting down) prints again later;
// - the filter killed by a signal, or exiting 1 (no page, output failed, out
//   of memory): retry;
// - the filter finding the page images damaged (15): abort, since the same
//   document would be damaged the next time too;
// - the filter's other statuses (the model's settings or paper files are
//   broken): hold, until the administrator has mended them;
// - the renderer failing on its own (an exit status other than 0): abort,
//   since the document cannot be rendered and trying again would fail the
//   same way; killed by a signal on its own, or not run at all (127: it or a
//   library it needs is missing), retry, as that is the machine's fault and
//   not the document's. Ended by SIGPIPE (the filter stopped reading) or by
//   the wrapper's SIGKILL, it only followed the filter, whose status counts;
// - the renderer ending well without a single page: abort, since it cannot
//   read the document;
// - the document passing one of the renderer's limits (processor time, file
//   size, memory: the renderer's own end says so; a page that did not come
//   in time: the wrapper or the filter saw it): abort, since it would pass
//   it again.
// A converter in front of the renderer (gzip, the PNG converter) ends the
// job before either child runs, in the same way (qxlprfilter.cpp): a
// document it cannot read, or on which it passes a limit (gzip's output
// past render-file-size-mb), abort; the converter not run or killed on its
// own, or no room in TMPDIR for its output, retry; a cancel, retry.
int LprStatusFor(const JobEnd& end);

// The renderer failed on its own, rather than following the filter's end.
bool RendererFailed(const JobEnd& end);
// The renderer could not be run at all.
bool RendererNotRun(const JobEnd& end);
// The filter found the page images damaged.
bool DocumentDamaged(const JobEnd& end);
// The document passed one of the renderer's limits.
bool PassedALimit(const JobEnd& end);
