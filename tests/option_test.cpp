// SPDX-License-Identifier: Apache-2.0
// Tests of the filter's command line: which word becomes which path, and
// which error is reported first.
#include "filter/rastertoquorvex.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testutil.h"

using namespace qx::settings;
using namespace qx::printjob;

namespace {

namespace fs = qxtest::fs;

// Runs InterpretParameters from inside a scratch folder, so that relative
// input paths name files made there.
class InterpretParametersTest : public testing::Test {
 protected:
  // The current folder belongs to the whole process, so it is saved before the change. Each file
  // has its own text, which lets a test tell from the content which word was opened.
  void SetUp() override {
    savedDir_ = fs::current_path();
    fs::current_path(dir_.path());
    qxtest::WriteFile("page.ppm", "first input");
    // Files with these names exist so that a word beginning with a hyphen can be opened when it is
    // taken as an input path.
    qxtest::WriteFile("-x", "dash x");
    qxtest::WriteFile("-", "lone dash");
  }
  // Leaves the scratch folder before dir_ is destroyed, which happens only after TearDown.
  void TearDown() override {
    CloseInput();
    fs::current_path(savedDir_);
  }

  struct Parsed {
    int result;
    std::string err;
    std::string rc;     // "(absent)" when not set
    std::string pi;
    std::string input;  // "(stdin)", or what the opened input holds
  };

  // Runs one command line and copies the outcome into strings, so a result stays valid when the
  // next call replaces words_ and job_.
  Parsed Parse(const std::vector<std::string>& words) {
    CloseInput();
    words_ = words;
    words_.insert(words_.begin(), "rastertoquorvex");
    // The pointers are taken only after the insert above, which moves the strings; words_ must not
    // change while argv is in use. The closing null is not counted in the argument count, as in
    // main.
    std::vector<char*> argv;
    for (std::string& word : words_) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Starts from empty arguments, so a path from the previous case cannot pass for one set by
    // this call.
    job_ = FilterArgs{};
    testing::internal::CaptureStderr();
    int result = InterpretParameters(static_cast<int>(words_.size()), argv.data(), &job_);
    Parsed parsed{result, testing::internal::GetCapturedStderr(), Path(job_.pszRcFile),
                  Path(job_.pszPaperInf), "(stdin)"};
    // Standard input is recognised by its pointer and never read, since reading could block the
    // test.
    if (job_.fpInput && job_.fpInput != stdin) {
      char buffer[64] = {};
      std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, job_.fpInput);
      parsed.input.assign(buffer, n);
    } else if (!job_.fpInput) {
      parsed.input = "(none)";
    }
    return parsed;
  }

 private:
  // A null pointer must not reach the std::string constructor, so it gets a text of its own.
  static std::string Path(const char* path) { return path ? path : "(absent)"; }

  // Runs before each parse and at the end of the test. It leaves stdin open for the rest of the
  // process, and clearing the pointer makes a second call harmless.
  void CloseInput() {
    if (job_.fpInput && job_.fpInput != stdin) std::fclose(job_.fpInput);
    job_.fpInput = nullptr;
  }

  qxtest::TempDir dir_;
  fs::path savedDir_;
  std::vector<std::string> words_;  // the argument vector's storage
  FilterArgs job_{};
};

// Expected where a switch or its path is lacking; unlike the messages about an input path, it
// names no word.
const char kInvalidOption[] = "Error: invalid option !!\n";

TEST_F(InterpretParametersTest, WordsBecomePathsInAnyOrder) {
  struct Case {
    const char* behaviour;
    std::vector<std::string> words;
    std::string rc;
    std::string pi;
    std::string input;
  };
  // A switch takes the next word whatever it looks like: in -rc -pi -pi p, the first -pi is the
  // path of -rc, and the second is the switch that takes p.
  const Case cases[] = {
      {"both switches, no input path: standard input", {"-rc", "r", "-pi", "p"}, "r", "p", "(stdin)"},
      {"switches in the other order", {"-pi", "p", "-rc", "r"}, "r", "p", "(stdin)"},
      {"input path first", {"page.ppm", "-rc", "r", "-pi", "p"}, "r", "p", "first input"},
      {"input path between the switches", {"-rc", "r", "page.ppm", "-pi", "p"}, "r", "p", "first input"},
      {"-rc given twice keeps the last", {"-rc", "r1", "-pi", "p", "-rc", "r2"}, "r2", "p", "(stdin)"},
      {"-pi given twice keeps the last", {"-pi", "p1", "-pi", "p2", "-rc", "r"}, "r", "p2", "(stdin)"},
      {"the word after -rc is its path, even a switch", {"-rc", "-pi", "-pi", "p"}, "-pi", "p", "(stdin)"},
      {"the word after -pi is its path, even a switch", {"-pi", "-rc", "-rc", "r"}, "r", "-rc", "(stdin)"},
      {"a word after a switch may begin with a hyphen", {"-rc", "-x", "-pi", "-"}, "-x", "-", "(stdin)"},
      {"an unknown switch is an input path", {"-rc", "r", "-pi", "p", "-x"}, "r", "p", "dash x"},
      {"a lone hyphen is an input path, not standard input", {"-", "-rc", "r", "-pi", "p"}, "r", "p",
       "lone dash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    Parsed parsed = Parse(c.words);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.err, "");
    EXPECT_EQ(parsed.rc, c.rc);
    EXPECT_EQ(parsed.pi, c.pi);
    EXPECT_EQ(parsed.input, c.input);
  }
}

TEST_F(InterpretParametersTest, FirstFailureIsReported) {
  // Two lines for one failure; the second ends in the system's text for a file that does not
  // exist.
  const std::string missingInput =
      "Error: missing :cannot open file !!\nError: missing: No such file or directory\n";
  struct Case {
    const char* behaviour;
    std::vector<std::string> words;
    int result;
    std::string err;
  };
  // Words are judged in order, and the check for both switches comes last. So "missing" gives 1
  // even when -pi is lacking or another path follows. A second path gives 2 without being opened:
  // were it tried first, "missing" would bring the cannot open message instead.
  const Case cases[] = {
      {"no words at all", {}, 2, kInvalidOption},
      {"-rc missing", {"-pi", "p"}, 2, kInvalidOption},
      {"-pi missing", {"-rc", "r", "page.ppm"}, 2, kInvalidOption},
      {"-pi as the last word", {"-rc", "r", "-pi"}, 2, kInvalidOption},
      {"-rc as the last word", {"-pi", "p", "-rc"}, 2, kInvalidOption},
      {"a second input path is refused unopened", {"-rc", "r", "-pi", "p", "page.ppm", "missing"}, 2,
       "Error: missing :invalid option !!\n"},
      {"a second readable input path is refused too", {"page.ppm", "-x", "-rc", "r", "-pi", "p"}, 2,
       "Error: -x :invalid option !!\n"},
      {"an unopenable input path", {"-rc", "r", "-pi", "p", "missing"}, 1,
       missingInput},
      {"an unopenable input path before a missing -pi", {"-rc", "r", "missing"}, 1,
       missingInput},
      {"an unopenable input path is reported at its word", {"missing", "other"}, 1,
       missingInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    Parsed parsed = Parse(c.words);
    EXPECT_EQ(parsed.result, c.result);
    EXPECT_EQ(parsed.err, c.err);
  }
}

}  // namespace
