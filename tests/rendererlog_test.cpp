// SPDX-License-Identifier: Apache-2.0
// The renderer's standard error as lines of its job's log: escaped, cut,
// and bounded, and read to its end however much comes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/messagesink.h"
#include "base/wholeio.h"
#include "printer_app/rendererlog.h"

namespace {

using qx::base::Label;
using qx::base::Level;

// The lines it was given, each after its level's letter.
class RecordingSink : public qx::base::MessageSink {
 public:
  void Put(Level level, std::string_view text, Label) override {
    lines.push_back((level == Level::kInfo ? "I " : "E ") + std::string(text));
  }
  std::vector<std::string> lines;
};

const std::string kLeftOut =
    "I Renderer: the rest of its messages is left out (the log takes 200 lines or 32768 bytes of them)";

std::string Repeated(int count, const std::string& text) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

// `count` lines of `text`, then the line that says the rest was left out.
std::vector<std::string> Bounded(int count, const std::string& text) {
  std::vector<std::string> lines(static_cast<std::size_t>(count), "I Renderer: " + text);
  lines.push_back(kLeftOut);
  return lines;
}

TEST(RendererLines, AreEscapedCutAndBounded) {
  const std::string longLine(1100, 'a');
  const std::string wide(400, 'w');
  const struct Case {
    const char* name;
    std::vector<std::string> pieces;  // as the reads bring them
    std::vector<std::string> expected;
  } cases[] = {
      {"lines", {"GPL Ghostscript\nError: /undefined\n"},
       {"I Renderer: GPL Ghostscript", "I Renderer: Error: /undefined"}},
      {"lines in pieces", {"ab", "c\nd", "e\n"}, {"I Renderer: abc", "I Renderer: de"}},
      {"control characters, a CR LF, an empty line, no last line feed",
       {"a\x1b[1mb\r\n\n\tc\x7f"},
       {"I Renderer: a^[[1mb", "I Renderer: ^Ic^?"}},
      {"a line longer than a log line", {longLine + "\n"},
       {"I Renderer: " + longLine.substr(0, 512), "I Renderer: " + longLine.substr(0, 512),
        "I Renderer: " + longLine.substr(0, 76)}},
      {"more lines than the log takes", {Repeated(150, "x\n"), Repeated(150, "x\n")}, Bounded(200, "x")},
      // 81 lines of 400 bytes fit in 32768, 82 do not.
      {"more bytes than the log takes", {Repeated(100, wide + "\n")}, Bounded(81, wide)},
      {"escapes count as what the log takes", {Repeated(100, Repeated(200, "\x01") + "\n")},
       Bounded(81, Repeated(200, "^A"))},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    RendererLines lines(sink);
    for (const std::string& piece : c.pieces) lines.Add(piece);
    lines.End();
    EXPECT_EQ(sink.lines, c.expected) << c.name;
  }
}

// Far more than the log takes is read to its end, so that a renderer never
// waits for its reader: writing it all here would block otherwise.
TEST(RendererLog, ReadsEverythingAndLogsTheBoundedLines) {
  RecordingSink sink;
  {
    RendererLog log(sink);
    qx::base::UniqueFd writer = log.TakeWriter();
    ASSERT_TRUE(writer.valid());
    const std::string block = Repeated(4096, "x\n");
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(qx::base::WriteWhole(writer.get(), block.data(), block.size()));
    writer.reset();
    log.Finish();
  }
  EXPECT_EQ(sink.lines, Bounded(200, "x"));
}

}  // namespace
