// The standard error sink: the exact bytes of each line, and one write a
// line, seen through a socket of records, which keeps every write apart.
#include "base/messagesink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/uniquefd.h"

using namespace qx::base;

namespace {

TEST(StderrSink, WritesEachLineWhole) {
  struct Case {
    const char* behaviour;
    std::function<void(MessageSink&)> put;
    std::string line;
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    UniqueFd writing(ends[0]), reading(ends[1]);
    StderrSink sink(writing.get());
    c.put(sink);
    writing.reset();
    std::string record(8192, '\0');
    const ssize_t got = ::recv(reading.get(), record.data(), record.size(), 0);
    ASSERT_GT(got, 0);
    record.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(record, c.line);
    char more;
    EXPECT_EQ(::recv(reading.get(), &more, 1, 0), 0) << "the line came in more than one write";
  }
}

}  // namespace
