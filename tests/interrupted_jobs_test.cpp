// SPDX-License-Identifier: Apache-2.0
// The state file PAPPL keeps, with the jobs an earlier run left printing
// ended: read as PAPPL writes it, values escaped with backslashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interruptedjobs.h"

namespace {

struct StateCase {
  const char* name;
  std::string state;
  std::string ended;              // the text after
  std::vector<InterruptedJob> jobs;
};

TEST(InterruptedJobs, OnlyJobsLeftPrintingEndAbortedWithoutTheirDocument) {
  const std::string printer1 = "<Printer driver=\"qv7400\" id=\"1\" name=\"qv\" uri=\"file:///tmp/out\">\n";
  const std::string printer3 = "<Printer driver=\"qv7400\" id=\"3\" name=\"other\" uri=\"file:///tmp/out\">\n";
  const std::vector<StateCase> cases = {
      {"processing",
       printer1 + "Job created=\"10\" filename=\"/spool/p00001j000000004-a.ps\" id=\"4\" name=\"a\" state=\"5\"\n</Printer>\n",
       printer1 + "Job created=\"10\" id=\"4\" name=\"a\" state=\"8\" completed=\"99\"\n</Printer>\n",
       {{1, 4}}},
      {"stopped while processing, in the second printer",
       printer1 + "</Printer>\n" + printer3 + "Job id=\"7\" state=\"6\" completed=\"50\"\n</Printer>\n",
       printer1 + "</Printer>\n" + printer3 + "Job id=\"7\" state=\"8\" completed=\"50\"\n</Printer>\n",
       {{3, 7}}},
      {"pending, held and ended jobs stay",
       printer1 + "Job id=\"1\" state=\"3\"\nJob id=\"2\" state=\"4\"\nJob id=\"3\" state=\"9\"\nJob id=\"5\" state=\"7\"\n",
       printer1 + "Job id=\"1\" state=\"3\"\nJob id=\"2\" state=\"4\"\nJob id=\"3\" state=\"9\"\nJob id=\"5\" state=\"7\"\n",
       {}},
      {"a name that looks like a state",
       printer1 + "Job id=\"8\" name=\"x\\\" state=\\\"5 \\\\\" state=\"3\"\n",
       printer1 + "Job id=\"8\" name=\"x\\\" state=\\\"5 \\\\\" state=\"3\"\n",
       {}},
      {"no final line feed", printer1 + "Job id=\"9\" state=\"5\"", printer1 + "Job id=\"9\" state=\"8\" completed=\"99\"",
       {{1, 9}}},
  };
  for (const StateCase& state : cases) {
    SCOPED_TRACE(state.name);
    std::vector<InterruptedJob> jobs;
    EXPECT_EQ(EndInterruptedJobs(state.state, 99, &jobs), state.ended);
    ASSERT_EQ(jobs.size(), state.jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      EXPECT_EQ(jobs[i].printer, state.jobs[i].printer);
      EXPECT_EQ(jobs[i].job, state.jobs[i].job);
    }
  }
}

}  // namespace
