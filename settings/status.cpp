// SPDX-License-Identifier: Apache-2.0
// Error reporting: one fixed message per code, on standard error.
#include "settings/status.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/filestream.h"
#include "base/messagetext.h"

namespace qx::settings {

namespace {

struct Message {
  const char* withText;     // null: the code ignores its text
  const char* withoutText;  // null: the code always prints its text
};

constexpr std::array<Message, 12> kMessages = {{
    {"Error: %s :cannot open file !!\n", "Error: cannot open file !!\n"},
    {"Error: %s :invalid option !!\n", "Error: invalid option !!\n"},
    {nullptr, "Error: exception handling !!\n"},
    {nullptr, "Error: section not found !!\n"},
    {nullptr, "Error: invalid printer name at rc-file !!\n"},
    {"Error: %s :invalid format found in paperinf !!\n", nullptr},
    {"Error: %s: paper info not found in paperinf !!\n", nullptr},
    {"Error: %s: this model is not supported !!\n", nullptr},
    {nullptr, "Error: memory allocation failed !!\n"},
    {nullptr, "Error: error occurred at print phase !!\n"},
    {"Error: %s :prohibited item is selected !!\n", "Error: prohibited item is selected !!\n"},
    {"Error: %s :out of setting range !!\n", "Error: out of setting range !!\n"},
}};

}  // namespace

int QxError(int code, const char* text) {
  const int reason = errno;  // printing may change it
  if (code < 1 || code > static_cast<int>(kMessages.size())) return code;
  const Message& message = kMessages[code - 1];
  // The text (an option, a path, a keyword) may come from anyone. It is
  // copied only to show its control characters, so that a file that could
  // not be opened for lack of memory is still reported.
  std::string escaped;
  const char* shown = text ? text : "";
  if (base::HasControlCharacters(shown)) {
    escaped = base::ShownText(shown);
    shown = escaped.c_str();
  }
  if (message.withText && (text || !message.withoutText)) {
    std::fprintf(stderr, message.withText, shown);
  } else {
    std::fputs(message.withoutText, stderr);
  }
  if (code == kStatusCannotOpen && text && reason != 0) {
    std::fprintf(stderr, "Error: %s: %s\n", shown, base::OpenFailureReason(reason));
  }
  return code;
}

int QxTooLong(const char* what, std::size_t limit, int status) {
  std::fprintf(stderr, "Error: %s is longer than %zu characters !!\n", what, limit);
  return status;
}

}  // namespace qx::settings
