// SPDX-License-Identifier: Apache-2.0
// The standard error sink: the exact bytes of each line, and one write a
// line, seen through a socket of records, which keeps every write apart; and
// the text of a message as every sink shows it.
#include "base/messagesink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/messagetext.h"
#include "base/uniquefd.h"

using namespace qx::base;

namespace {

// Each case writes through a sink on one end of a socket pair and reads the other end as a single
// record, so the comparison covers both the bytes and how they were split into writes.
TEST(StderrSink, WritesEachLineWhole) {
  struct Case {
    const char* behaviour;
    std::function<void(MessageSink&)> put;
    std::string line;
  };
  // Escaping applies to the text after formatting, so a line feed that arrives through a %s
  // argument is shown as a backslash and an n. Only the line feed that ends the line stays real.
  const Case cases[] = {
      {"an info line after its label", [](MessageSink& sink) { sink.Info("The printer is ready to print."); },
       "INFO: The printer is ready to print.\n"},
      {"an error line after its label, formatted",
       [](MessageSink& sink) { sink.Error("The document is damaged: page %d %s", 2, "has no pixel data"); },
       "ERROR: The document is damaged: page 2 has no pixel data\n"},
      {"the text's own leading spaces kept", [](MessageSink& sink) { sink.Error("  Reading pixels failed"); },
       "ERROR:   Reading pixels failed\n"},
      {"a bare line without a label",
       [](MessageSink& sink) { sink.Put(Level::kError, "Invalid Parameter(s).", Label::kNone); },
       "Invalid Parameter(s).\n"},
      {"a long line in one piece", [](MessageSink& sink) { sink.Info("%s", std::string(5000, 'x').c_str()); },
       "INFO: " + std::string(5000, 'x') + "\n"},
      {"an empty line", [](MessageSink& sink) { sink.Error("%s", ""); }, "ERROR: \n"},
      {"a quoted line feed shown as an escape",
       [](MessageSink& sink) { sink.Error("the option %s is refused", "media=A4\nERROR: forged"); },
       "ERROR: the option media=A4\\nERROR: forged is refused\n"},
      {"a bare line's control characters too",
       [](MessageSink& sink) { sink.Put(Level::kInfo, "\x1b]0;title\a", Label::kNone); }, "\\x1b]0;title\\a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    int ends[2];
    // SOCK_SEQPACKET keeps record boundaries. A stream socket would merge two writes into one read
    // and hide a split line.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    UniqueFd writing(ends[0]), reading(ends[1]);
    StderrSink sink(writing.get());
    c.put(sink);
    // Closing the writing end leaves the record queued, and lets the second recv below report the
    // end instead of blocking.
    writing.reset();
    // Larger than the longest expected line, 6 + 5000 + 1 = 5007 bytes; recv would cut off a
    // record that did not fit.
    std::string record(8192, '\0');
    const ssize_t got = ::recv(reading.get(), record.data(), record.size(), 0);
    // Must stop here on failure: a result of -1 would become a huge size in resize.
    ASSERT_GT(got, 0);
    record.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(record, c.line);
    char more;
    // Zero means the end of the data; a second write would give 1 here.
    EXPECT_EQ(::recv(reading.get(), &more, 1, 0), 0) << "the line came in more than one write";
  }
}

// Every control character becomes an escape; every other byte stays.
TEST(ShownText, ControlCharactersBecomeEscapesAndNothingElseChanges) {
  struct Case {
    std::string text, shown;
  };
  // A backslash is not doubled, so the two characters backslash and n look the same as an escaped
  // line feed. The text with a NUL needs its length of 3, or it would end after the a.
  const Case cases[] = {
      {"The printer is ready to print.", "The printer is ready to print."},
      {"", ""},
      {"media=A4\nERROR: forged", "media=A4\\nERROR: forged"},
      {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {" ~", " ~"},                              // the printable ends stay
      {"caf\xc3\xa9 \x80\xff", "caf\xc3\xa9 \x80\xff"},  // bytes above DEL stay
      {"C:\\n", "C:\\n"},                       // a backslash stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownText(c.text), c.shown) << c.text;
  }
  for (int byte = 0; byte < 256; ++byte) {
    const std::string shown = ShownText(std::string(1, static_cast<char>(byte)));
    EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), IsControlCharacter)) << byte;
    // Compares two truths, so it fails both for a control byte left alone and for a printable byte
    // that grew: 0x0a gives two characters, 0x1b four, 0x41 one.
    EXPECT_EQ(shown.size() == 1, byte >= 0x20 && byte != 0x7f) << byte;
  }
}

}  // namespace
