// SPDX-License-Identifier: Apache-2.0
// The renderer, qxrender, on one document: the one place where its process
// is made, for the LPRng wrapper and the printer application alike. It is
// found in the folder of this program; the document is its standard input
// and the writing end of the page channel (pages/pagechannelformat.h) its
// standard output. It starts as every child of the print path does: the
// spooler's cancel signals ignored, SIGTERM, SIGCHLD and SIGPIPE at their
// defaults, no signal blocked, this process's environment with a folder for
// temporary files of its own (tempfolder.h); and confined (confinement.h)
// within its limits before it reads a byte of the document, with no other
// descriptor of this process. Its standard error is this process's, or the
// one the caller gives (SetErrors): what it writes there comes from the
// document as much as from Ghostscript, and has no bound.
//
//   Renderer renderer;
//   if (!renderer.Found()) ...;                              // missing or not runnable
//   if (!renderer.OpenChannel()) ...;                        // the failure says why
//   renderer.SetErrors(pipeEnd);                             // if its messages go elsewhere
//   if (!renderer.Start(args, documentFd, limits, log)) ...; // the failure says why
//   read the pages from renderer.pages(), waiting at most limits.pageSeconds for each;
//   renderer.Wait(); renderer.End() says how it ended.
//
// A renderer still running when its object goes is killed and reaped, so
// that no job leaves one behind; its folder for temporary files goes once
// it has ended (Wait, Reap, or the object's end), with all in it.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "base/cancelcheck.h"
#include "base/messagesink.h"
#include "base/result.h"
#include "base/uniquefd.h"
#include "pages/childprocess.h"
#include "sandbox/renderend.h"
#include "sandbox/renderlimits.h"
#include "sandbox/tempfolder.h"

namespace qx::sandbox {

// The renderer's program name.
inline constexpr char kRendererName[] = "qxrender";

class Renderer {
 public:
  Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Where the program is looked for.
  const std::string& path() const { return path_; }
  // Whether it is there, and may be run.
  bool Found() const;

  // Makes the page channel. Fails with the system's reason.
  base::Status OpenChannel();
  // Makes `errors` (the writing end of a pipe, say) the renderer's standard
  // error instead of this process's; it is the renderer's alone once Start
  // has been called, and closed here then.
  void SetErrors(base::UniqueFd errors) { errors_ = std::move(errors); }
  // Starts it with `args` (Ghostscript's, RendererArgs) on the document
  // `documentFd`, after OpenChannel, confined within `limits`; `messages`
  // takes a warning about its user. Fails with the reason.
  base::Status Start(const std::vector<std::string>& args, int documentFd, const RenderLimits& limits,
                     base::MessageSink& messages);

  // The reading end of the page channel.
  int pages() const { return pages_.get(); }
  // Hands the reading end over (to the filter that reads the pages).
  base::UniqueFd TakePages() { return std::move(pages_); }

  bool started() const { return process_.started(); }
  bool running() const { return process_.running(); }
  // Sends `signal` while it runs. Safe from another thread while the pages
  // are read, as nothing else changes the process then.
  void Signal(int signal) const { process_.Signal(signal); }
  // Notes its end if it has ended, without waiting.
  void Reap();
  // Closes the reading end, so that a renderer waiting for the reader ends,
  // and waits for its end. True when it rendered the whole document (exit
  // status 0).
  bool Wait();
  // The same, but it is killed once `stop` says yes (the job's cancel): a
  // renderer goes on with the next page when the last could not be handed
  // over, as Ghostscript does after an error in a page, and would render
  // the rest of a long document for no one.
  bool Wait(const base::CancelCheck& stop);
  // Its wait status, once it has ended.
  int status() const { return process_.status(); }
  // How it ended, once it has.
  RenderEnd End() const { return RenderEndOf(status()); }

 private:
  // Once it has ended: its folder goes; whether it rendered the whole
  // document.
  bool Finished();

  std::string path_;
  base::UniqueFd pages_;
  base::UniqueFd channelEnd_;  // its standard output, until it runs
  base::UniqueFd errors_;      // its standard error, until it runs; none: this process's
  RenderTempFolder tempFolder_;  // before the process, so that it goes after it
  pages::ChildProcess process_;  // killed and reaped if still running when the renderer goes
};

}  // namespace qx::sandbox
