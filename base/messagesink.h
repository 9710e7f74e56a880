// SPDX-License-Identifier: Apache-2.0
// Where the libraries' messages go: a sink that the caller gives, one line at
// a time. The command-line programs give standard error, which the spooler
// keeps and shows; the printer application gives the job's own log, so that
// each job's lines stay with that job.
#pragma once

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/messagetext.h"
#include "base/wholeio.h"

namespace qx::base {

enum class Level { kInfo, kError };

// How a line shows on standard error: after its level's label ("INFO: ",
// "ERROR: "), or bare, as a few fixed lines of old always did.
enum class Label { kShown, kNone };

class MessageSink {
 public:
  virtual ~MessageSink() = default;

  // One line: its text, without the line feed.
  virtual void Put(Level level, std::string_view text, Label label) = 0;

  // The line that printf would make of `format`.
  [[gnu::format(printf, 2, 3)]] void Info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Put(Level::kInfo, Formatted(format, args), Label::kShown);
    va_end(args);
  }
  [[gnu::format(printf, 2, 3)]] void Error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Put(Level::kError, Formatted(format, args), Label::kShown);
    va_end(args);
  }

 private:
  static std::string Formatted(const char* format, va_list args) {
    va_list counting;
    va_copy(counting, args);
    const int length = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
  }
};

// The line as standard error gets it, line feed included; the text's control
// characters are shown as escapes, so that it stays one line.
inline std::string StderrLine(Level level, std::string_view text, Label label) {
  std::string line;
  line.reserve(sizeof "ERROR: " + text.size());  // one allocation without control characters
  if (label == Label::kShown) line = level == Level::kError ? "ERROR: " : "INFO: ";
  AppendShownText(line, text);
  line += '\n';
  return line;
}

// Standard error (or another descriptor), one write a line, so that lines of
// several processes sharing it never mix.
class StderrSink : public MessageSink {
 public:
  explicit StderrSink(int fd = STDERR_FILENO) : fd_(fd) {}
  void Put(Level level, std::string_view text, Label label) override {
    const std::string line = StderrLine(level, text, label);
    WriteWhole(fd_, line.data(), line.size());
  }

 private:
  int fd_;
};

}  // namespace qx::base
