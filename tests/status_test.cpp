// SPDX-License-Identifier: Apache-2.0
// Tests of the fixed error messages: every code's bytes on standard error, with
// and without a text, and the codes that print nothing.
#include "settings/status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using namespace qx::settings;

namespace {

// Pins the exact bytes that QxError and QxTooLong write to standard error, and the number they
// return. The QxError tests go through CallQxError, which sets errno, captures the stream around
// one call and hands back result and text together; the QxTooLong test does its own capture. The
// tables cover messages with and without a text, the second line made from errno, control
// characters in the text, and codes outside 1 to 12. The fixture holds no state, so the tests can
// run in any order.
class QxErrorTest : public testing::Test {};

struct Printed {
  int result;
  std::string err;
};

// `reason`: errno as the failed call left it.
Printed CallQxError(int code, const char* text, int reason = 0) {
  testing::internal::CaptureStderr();
  // Set right before the call: starting the capture makes system calls of its own, which may
  // change errno.
  errno = reason;
  int result = QxError(code, text);
  // Fetching the text also ends the capture and restores the stream. GoogleTest allows one capture
  // of standard error at a time, so each start needs this before the next case begins.
  return {result, testing::internal::GetCapturedStderr()};
}

TEST_F(QxErrorTest, EveryCodePrintsItsMessageAndReturnsTheCode) {
  struct Case {
    int code;
    const char* text;  // null: the form without a text
    const char* message;
  };
  const Case cases[] = {
      {1, "/x/y", "Error: /x/y :cannot open file !!\n"},
      {1, nullptr, "Error: cannot open file !!\n"},
      {2, "-zz", "Error: -zz :invalid option !!\n"},
      {2, nullptr, "Error: invalid option !!\n"},
      // Codes 3, 4, 5, 9 and 10 ignore any text they are given.
      {3, "t", "Error: exception handling !!\n"},
      {3, nullptr, "Error: exception handling !!\n"},
      {4, "t", "Error: section not found !!\n"},
      {4, nullptr, "Error: section not found !!\n"},
      {5, "t", "Error: invalid printer name at rc-file !!\n"},
      {5, nullptr, "Error: invalid printer name at rc-file !!\n"},
      // Codes 6, 7 and 8 always carry their text; the colon spacing differs.
      {6, "A4", "Error: A4 :invalid format found in paperinf !!\n"},
      {7, "A4", "Error: A4: paper info not found in paperinf !!\n"},
      {8, "qv1", "Error: qv1: this model is not supported !!\n"},
      {9, "t", "Error: memory allocation failed !!\n"},
      {9, nullptr, "Error: memory allocation failed !!\n"},
      {10, "t", "Error: error occurred at print phase !!\n"},
      {10, nullptr, "Error: error occurred at print phase !!\n"},
      {11, "-md Thick", "Error: -md Thick :prohibited item is selected !!\n"},
      {11, nullptr, "Error: prohibited item is selected !!\n"},
      {12, "-copies 100", "Error: -copies 100 :out of setting range !!\n"},
      {12, nullptr, "Error: out of setting range !!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + (c.text ? " with text" : " without text"));
    // No reason is passed, so errno is 0 and code 1 prints its first line only. With ENOENT the
    // same call would add a second line.
    Printed printed = CallQxError(c.code, c.text);
    EXPECT_EQ(printed.result, c.code);
    EXPECT_EQ(printed.err, c.message);
  }
}

// A file that cannot be opened: a second line gives the system's reason,
// when there is one and the message names the file.
TEST_F(QxErrorTest, CannotOpenAddsTheSystemsReason) {
  struct Case {
    const char* behaviour;
    int code;
    const char* text;
    int reason;
    const char* message;
  };
  // Most reasons are the C library's own English texts, so these rows depend on messages being
  // untranslated. ENXIO is the exception: the expected wording is QxError's own, not the system's
  // text for that error. The row with reason 0 shows that no second line appears when errno is
  // clear.
  const Case cases[] = {
      {"no such file", 1, "/x/y", ENOENT,
       "Error: /x/y :cannot open file !!\nError: /x/y: No such file or directory\n"},
      {"no permission", 1, "/x/y", EACCES, "Error: /x/y :cannot open file !!\nError: /x/y: Permission denied\n"},
      {"a folder", 1, "/x/y", EISDIR, "Error: /x/y :cannot open file !!\nError: /x/y: Is a directory\n"},
      {"no reason known", 1, "/x/y", 0, "Error: /x/y :cannot open file !!\n"},
      {"no file named", 1, nullptr, ENOENT, "Error: cannot open file !!\n"},
      {"other codes give no reason", 2, "-zz", ENOENT, "Error: -zz :invalid option !!\n"},
      {"not a regular file (a FIFO, a device)", 1, "/x/y", ENXIO,
       "Error: /x/y :cannot open file !!\nError: /x/y: not a regular file\n"},
      {"control characters in the path shown as escapes on both lines", 1, "/x\n/y\x1b", ENOENT,
       "Error: /x\\n/y\\x1b :cannot open file !!\nError: /x\\n/y\\x1b: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    Printed printed = CallQxError(c.code, c.text, c.reason);
    EXPECT_EQ(printed.result, c.code);
    EXPECT_EQ(printed.err, c.message);
  }
}

// A text from anyone (an option, a keyword) cannot add lines of its own.
TEST_F(QxErrorTest, ControlCharactersInTheTextAreShownAsEscapes) {
  struct Case {
    int code;
    const char* text;
    const char* message;
  };
  // A newline in the text must come out as a backslash and an n, which keeps the message on one
  // line. The carriage return and escape sequence of the second row would otherwise let a terminal
  // erase the start of the message. A backslash is not doubled, so a typed backslash and n print
  // the same as an escaped newline.
  const Case cases[] = {
      {2, "-md Thick\nError: forged", "Error: -md Thick\\nError: forged :invalid option !!\n"},
      {7, "A4\r\x1b[2K", "Error: A4\\r\\x1b[2K: paper info not found in paperinf !!\n"},
      {11, "-md \t\x7f", "Error: -md \\t\\x7f :prohibited item is selected !!\n"},
      {12, "-copies 5 \\n", "Error: -copies 5 \\n :out of setting range !!\n"},  // a backslash stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Printed printed = CallQxError(c.code, c.text);
    EXPECT_EQ(printed.result, c.code);
    EXPECT_EQ(printed.err, c.message);
  }
}

TEST_F(QxErrorTest, CodesWithoutMessagePrintNothingAndReturnTheCode) {
  // These lie on both sides of the range 1 to 12 that has messages.
  for (int code : {0, 13, 14, -1}) {
    // The cast gives both elements the type const char*; with a bare nullptr beside the literal,
    // the list's type could not be deduced.
    for (const char* text : {static_cast<const char*>(nullptr), "/x/y"}) {
      SCOPED_TRACE("code " + std::to_string(code) + (text ? " with text" : " without text"));
      Printed printed = CallQxError(code, text);
      EXPECT_EQ(printed.result, code);
      EXPECT_EQ(printed.err, "");
    }
  }
}

TEST_F(QxErrorTest, TooLongNamesTheInputAndItsLimitAndReturnsTheStatus) {
  testing::internal::CaptureStderr();
  // The name and the limit must show up in the message, while the last argument, 1, comes back
  // only as the result.
  int result = QxTooLong("settings file path", 1023, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: settings file path is longer than 1023 characters !!\n");
  EXPECT_EQ(result, 1);
}

}  // namespace
