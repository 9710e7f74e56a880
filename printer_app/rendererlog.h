// SPDX-License-Identifier: Apache-2.0
// The renderer's standard error, read while the job runs into that job's own
// log rather than the server's standard error. What comes there is
// Ghostscript's messages and whatever the document prints, without a bound
// (a PostScript print loop writes 50 MB a second): the log takes the first
// kRendererLogLines lines or kRendererLogBytes bytes of it, then one line
// saying that the rest was left out; the rest is read and dropped, so that
// the renderer never waits for its reader and still meets its limits.
//
//   RendererLog log(appJob->messages());  // before the Renderer: it goes after it
//   renderer.SetErrors(log.TakeWriter());
//   ... renderer.Wait(); log.Finish();      // its lines before the job's last ones
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

#include "base/messagesink.h"
#include "base/uniquefd.h"

// The most of one renderer's messages that its job's log takes.
inline constexpr int kRendererLogLines = 200;
inline constexpr std::size_t kRendererLogBytes = 32 * 1024;
// A longer line is logged in pieces of this many bytes.
inline constexpr std::size_t kRendererLogLineBytes = 512;

// The renderer's bytes, as lines of the log: control characters shown as
// ^X, empty lines left out, each line after "Renderer: ", and the bound.
class RendererLines {
 public:
  explicit RendererLines(qx::base::MessageSink& messages) : messages_(messages) {}
  void Add(std::string_view bytes);
  // The last line, if it had no line feed.
  void End();

 private:
  void Put(std::string_view line);

  qx::base::MessageSink& messages_;
  std::string partial_;
  int lines_ = 0;
  std::size_t bytes_ = 0;
  bool full_ = false;
};

class RendererLog {
 public:
  // Starts reading. Its lines go to `messages` as info lines, from another
  // thread: the sink must take those from it while the job's own thread
  // puts its lines (the job's log does).
  explicit RendererLog(qx::base::MessageSink& messages);
  ~RendererLog() { Finish(); }
  RendererLog(const RendererLog&) = delete;
  RendererLog& operator=(const RendererLog&) = delete;

  // The writing end, for the renderer's standard error.
  qx::base::UniqueFd TakeWriter() { return std::move(writer_); }
  // Waits until every writer has closed its end and all has been read.
  void Finish();

 private:
  RendererLines lines_;
  qx::base::UniqueFd writer_;
  std::thread reader_;
};
