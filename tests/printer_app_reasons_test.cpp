// SPDX-License-Identifier: Apache-2.0
// The printer application names the true reason of a job that cannot be
// printed within what the server has: a spool whose disk is full, an image
// larger than the server's limits let it convert.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pngimage.h"
#include "printer_app_server.h"
#include "testutil.h"

namespace {

using namespace qxtest;

constexpr char kUnshare[] = "/usr/bin/unshare";

// Runs the server in a mount namespace of its own with a file system of
// 64 KiB mounted on its spool (the folder its spool-directory option names),
// which goes with the namespace when the server ends.
std::vector<std::string> WithTinySpool() {
  return {kUnshare, "--mount", "--", "/bin/sh", "-c",
          "for word do case $word in spool-directory=*) spool=${word#spool-directory=};; esac; done\n"
          "mount -t tmpfs -o size=64k,mode=0700 qxspool \"$spool\" && exec \"$@\"",
          "sh"};
}

std::string TinySpoolMissing() {
  if (std::string missing = PrinterAppMissing(); !missing.empty()) return missing;
  if (::geteuid() != 0) return "not root: only root mounts a small file system for the spool";
  if (::access(kUnshare, X_OK) != 0) return "unshare is not installed (Debian: util-linux)";
  return "";
}

// The operation attributes every request of these tests begins with.
constexpr char kOperation[] =
    "ATTR charset attributes-charset utf-8\n"
    "ATTR naturalLanguage attributes-natural-language en\n"
    "ATTR uri printer-uri $uri\n"
    "ATTR name requesting-user-name \"erin\"\n";

// A document that does not fit the spool's disk, sent with Print-Job or
// with Send-Document after Create-Job, is refused with the disk's reason
// (it said "Success" before), the job ends aborted with it and nothing
// printed, and once its file has gone the next job prints.
TEST(PrinterAppSpool, DocumentBeyondTheSpoolsDiskIsRefusedWithTheDisksReason) {
  QX_SKIP_IF_MISSING(TinySpoolMissing());
  AppServer server({}, {}, "127.0.0.1", {}, WithTinySpool());
  server.AddPrinter("qv", "file://" + server.Out().string());
  TempDir docs;
  std::string document = "%!PS\n";
  while (document.size() < 1024 * 1024) document += "% a line to fill the spool's disk with\n";
  WriteFile(docs.path() / "large.ps", document + "showpage\n");
  const std::string sendDocument = "ATTR mimeMediaType document-format application/postscript\n"
                                   "FILE \"" + (docs.path() / "large.ps").string() + "\"\n"
                                   "STATUS server-error-internal-error DISPLAY status-message ";
  const std::string kinds[] = {
      std::string("{ NAME \"print\" OPERATION Print-Job GROUP operation-attributes-tag\n") + kOperation +
          "ATTR name job-name \"large\"\n" + sendDocument + "DISPLAY job-id }\n",
      std::string("{ NAME \"create\" OPERATION Create-Job GROUP operation-attributes-tag\n") + kOperation +
          "ATTR name job-name \"large\"\nSTATUS successful-ok DISPLAY job-id }\n"
          "{ NAME \"send\" OPERATION Send-Document GROUP operation-attributes-tag\n" + kOperation +
          "ATTR integer job-id $job-id\nATTR boolean last-document true\n" + sendDocument + "}\n",
  };
  for (const std::string& requests : kinds) {
    SCOPED_TRACE(requests.substr(0, requests.find(" GROUP")));
    RunResult sent = server.Ipptool("qv", requests);
    EXPECT_EQ(sent.status, 0) << sent.out << sent.err;
    EXPECT_EQ(Shown(sent.out, "status-message"), "Unable to write print file: No space left on device") << sent.out;
    const std::string id = Shown(sent.out, "job-id");
    ASSERT_FALSE(id.empty()) << sent.out;
    const JobOutcome outcome = server.WaitForJob("qv", std::stoi(id));
    EXPECT_EQ(outcome.state, "aborted");
    EXPECT_EQ(outcome.message, "Unable to write print file: No space left on device");
    EXPECT_EQ(outcome.impressions, 0);
    EXPECT_TRUE(fs::is_empty(server.Out())) << "something was printed";
  }

  const int next = server.Print("qv", MakePdf(docs.path(), 1), "application/pdf", "erin", "after");
  EXPECT_EQ(server.WaitForJob("qv", next).state, "completed");
  EXPECT_NE(JobInfo(server.Printed("after"), docs.path()).find("1 page, "), std::string::npos);
}

// A valid PNG whose lines take more memory than the server lets a document
// use is aborted with that limit and its option (it was called damaged), is
// not converted at all, and the next job prints.
TEST(PrinterAppImage, PngBeyondTheMemoryLimitIsAbortedWithTheLimit) {
  QX_SKIP_IF_MISSING(PrinterAppMissing());
  AppServer server;
  server.AddPrinter("qv", "file://" + server.Out().string());
  TempDir docs;
  WriteFile(docs.path() / "vast.png", pngtest::OneColourPng(30000, 30000, 0x20, 0x80, 0xC0));
  const int id = server.Print("qv", docs.path() / "vast.png", "image/png", "erin", "vast");
  const JobOutcome outcome = server.WaitForJob("qv", id);
  EXPECT_EQ(outcome.state, "aborted");
  EXPECT_EQ(outcome.message,
            "The PNG image of 30000 x 30000 pixels needs 2575 MB of memory to be converted, more than the 2048 MB "
            "a document may use (render-memory-mb): the job is aborted.");
  EXPECT_EQ(outcome.impressions, 0);
  EXPECT_EQ(server.Printed("vast"), "") << "the printer got something";

  const int next = server.Print("qv", MakePdf(docs.path(), 1), "application/pdf", "erin", "after");
  EXPECT_EQ(server.WaitForJob("qv", next).state, "completed");
  EXPECT_NE(JobInfo(server.Printed("after"), docs.path()).find("1 page, "), std::string::npos);
}

}  // namespace
