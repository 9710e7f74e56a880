// SPDX-License-Identifier: Apache-2.0
// Reading the renderer's standard error into the job's log.
#include "rendererlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

using namespace qx::base;

namespace {

constexpr std::size_t kReadBytes = 64 * 1024;

// Control characters in caret notation (ESC as ^[, DEL as ^?), as cat -v
// shows them.
std::string Escaped(std::string_view line) {
  std::string shown;
  for (const char c : line) {
    // Unsigned, so that bytes from 0x80 up (UTF-8) pass unchanged; as a signed char they would be
    // negative and count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
    } else {
      shown += '^';
      // Flipping this bit gives the caret letter: ESC 0x1b becomes 0x5b '[', DEL 0x7f becomes 0x3f
      // '?'.
      shown += static_cast<char>(byte ^ 0x40);
    }
  }
  return shown;
}

void ReadAll(int fd, RendererLines& lines) {
  std::vector<char> block(kReadBytes);
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got > 0) {
      // Once the bound is reached Add drops the bytes, but the reading goes on, so that a full
      // pipe does not block the renderer.
      lines.Add(std::string_view(block.data(), static_cast<std::size_t>(got)));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  lines.End();
}

}  // namespace

void RendererLines::Add(std::string_view bytes) {
  while (!bytes.empty() && !full_) {
    const std::size_t end = bytes.find('\n');
    // At least 1, since End empties partial_ as soon as it is full. A line of 1200 bytes is put as
    // 512, 512 and 176.
    const std::size_t room = kRendererLogLineBytes - partial_.size();
    if (end == std::string_view::npos || end > room) {
      const std::size_t taken = std::min(bytes.size(), room);
      partial_.append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      if (partial_.size() == kRendererLogLineBytes) End();
      continue;
    }
    partial_.append(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
    End();
  }
}

void RendererLines::End() {
  std::string_view line = partial_;
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (!line.empty()) Put(line);
  partial_.clear();
}

void RendererLines::Put(std::string_view line) {
  if (full_) return;
  const std::string shown = Escaped(line);
  // Counts the escaped size, where a control character takes two bytes. The line that would pass
  // the bound is dropped whole, and the notice comes once because full_ stays set.
  if (lines_ == kRendererLogLines || bytes_ + shown.size() > kRendererLogBytes) {
    full_ = true;
    messages_.Info("Renderer: the rest of its messages is left out (the log takes %d lines or %zu bytes of them)",
                   kRendererLogLines, kRendererLogBytes);
    return;
  }
  ++lines_;
  bytes_ += shown.size();
  messages_.Info("Renderer: %s", shown.c_str());
}

RendererLog::RendererLog(MessageSink& messages) : lines_(messages) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    messages.Info("Renderer: its messages are left out: cannot make a pipe: %s", std::strerror(errno));
    writer_.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    return;
  }
  UniqueFd reader(ends[0]);
  writer_.reset(ends[1]);
  try {
    reader_ = std::thread([this, fd = std::move(reader)] { ReadAll(fd.get(), lines_); });
  } catch (const std::system_error& error) {
    messages.Info("Renderer: its messages are left out: %s", error.what());
    // Closes the pipe's writing end, which has no reader now; the renderer still gets a descriptor
    // to write to.
    writer_.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  }
}

void RendererLog::Finish() {
  // A writing end still open here would keep read from returning 0, and the join would never end.
  writer_.reset();  // not handed over: no renderer writes
  if (reader_.joinable()) reader_.join();
}
