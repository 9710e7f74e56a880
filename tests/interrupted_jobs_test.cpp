// SPDX-License-Identifier: Apache-2.0
// The state file PAPPL keeps, with the jobs an earlier run left printing
// ended and those a clean stop kept pending again: read as PAPPL writes it,
// values escaped with backslashes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "interruptedjobs.h"

namespace {

// Runs EndInterruptedJobs over small state texts and compares what comes back: the rewritten text,
// the jobs it ended and the jobs it made pending again. Each row holds the text before and after,
// both job lists and the documents passed in as printing. The test walks the rows, and ExpectJobs
// compares each list in order. The time passed in is 99 for each row, so completed="99" in an
// expected text is a stamp the call added.
struct StateCase {
  const char* name;
  std::string state;
  std::string ended;              // the text after
  std::vector<InterruptedJob> jobs;
  std::vector<InterruptedJob> requeued;
  // Bare file names, without the folder: "p00001j000000004-a.ps" here matches the job whose
  // filename is "/spool/p00001j000000004-a.ps", although its state still says pending (3).
  std::set<std::string, std::less<>> printing;  // documents marked as printing
};

// The size check returns from this helper on a mismatch, which keeps the loop from indexing past
// the shorter list; the test itself goes on with its next check.
void ExpectJobs(const std::vector<InterruptedJob>& got, const std::vector<InterruptedJob>& wanted) {
  ASSERT_EQ(got.size(), wanted.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].printer, wanted[i].printer);
    EXPECT_EQ(got[i].job, wanted[i].job);
  }
}

TEST(InterruptedJobs, JobsLeftPrintingEndAbortedAndThoseAStopKeptArePendingAgain) {
  const std::string printer1 = "<Printer driver=\"qv7400\" id=\"1\" name=\"qv\" uri=\"file:///tmp/out\">\n";
  // Its id differs from its position in the text: as the second printer it must still be reported
  // as 3, as in {3, 7}.
  const std::string printer3 = "<Printer driver=\"qv7400\" id=\"3\" name=\"other\" uri=\"file:///tmp/out\">\n";
  // A job in state 5 or 6 goes to 8 and loses its filename; it gains a completed time only if it
  // has none, so the 50 stays. A job goes back to pending (3) only with state 8, a filename and
  // both reasons: 32769 is 1 + 32768, of which 32768 remains, and its completed, imcompleted and
  // processing times are dropped.
  const std::vector<StateCase> cases = {
      {"processing",
       printer1 + "Job created=\"10\" filename=\"/spool/p00001j000000004-a.ps\" id=\"4\" name=\"a\" state=\"5\"\n</Printer>\n",
       printer1 + "Job created=\"10\" id=\"4\" name=\"a\" state=\"8\" completed=\"99\"\n</Printer>\n",
       {{1, 4}}, {}, {}},
      {"stopped while processing, in the second printer",
       printer1 + "</Printer>\n" + printer3 + "Job id=\"7\" state=\"6\" completed=\"50\"\n</Printer>\n",
       printer1 + "</Printer>\n" + printer3 + "Job id=\"7\" state=\"8\" completed=\"50\"\n</Printer>\n",
       {{3, 7}}, {}, {}},
      {"pending, held and ended jobs stay",
       printer1 + "Job id=\"1\" state=\"3\"\nJob id=\"2\" state=\"4\"\nJob id=\"3\" state=\"9\"\nJob id=\"5\" state=\"7\"\n",
       printer1 + "Job id=\"1\" state=\"3\"\nJob id=\"2\" state=\"4\"\nJob id=\"3\" state=\"9\"\nJob id=\"5\" state=\"7\"\n",
       {}, {}, {}},
      {"a name that looks like a state",
       printer1 + "Job id=\"8\" name=\"x\\\" state=\\\"5 \\\\\" state=\"3\"\n",
       printer1 + "Job id=\"8\" name=\"x\\\" state=\\\"5 \\\\\" state=\"3\"\n",
       {}, {}, {}},
      {"no final line feed", printer1 + "Job id=\"9\" state=\"5\"", printer1 + "Job id=\"9\" state=\"8\" completed=\"99\"",
       {{1, 9}}, {}, {}},
      // aborted-by-system (1) and job-queued (32768): a clean stop ended it
      // and kept its document.
      {"kept by a clean stop",
       printer3 + "Job completed=\"12\" created=\"10\" filename=\"/spool/p00003j000000002-a.pdf\" id=\"2\" "
                  "imcompleted=\"16\" name=\"a\" processing=\"11\" state=\"8\" state_reasons=\"32769\" username=\"u\"\n",
       printer3 + "Job created=\"10\" filename=\"/spool/p00003j000000002-a.pdf\" id=\"2\" name=\"a\" state=\"3\" "
                  "state_reasons=\"32768\" username=\"u\"\n",
       {}, {{3, 2}}, {}},
      {"pending in the state, but printing when the server was killed",
       printer1 + "Job filename=\"/spool/p00001j000000004-a.ps\" id=\"4\" state=\"3\"\n"
                  "Job filename=\"/spool/p00001j000000005-b.ps\" id=\"5\" state=\"3\"\n",
       printer1 + "Job id=\"4\" state=\"8\" completed=\"99\"\n"
                  "Job filename=\"/spool/p00001j000000005-b.ps\" id=\"5\" state=\"3\"\n",
       {{1, 4}}, {}, {"p00001j000000004-a.ps"}},
      {"aborted otherwise, or without its document",
       printer1 + "Job filename=\"/spool/x.pdf\" id=\"1\" state=\"8\" state_reasons=\"1\"\n"
                  "Job id=\"2\" state=\"8\" state_reasons=\"32769\"\n"
                  "Job filename=\"/spool/y.pdf\" id=\"3\" state=\"7\" state_reasons=\"32769\"\n",
       printer1 + "Job filename=\"/spool/x.pdf\" id=\"1\" state=\"8\" state_reasons=\"1\"\n"
                  "Job id=\"2\" state=\"8\" state_reasons=\"32769\"\n"
                  "Job filename=\"/spool/y.pdf\" id=\"3\" state=\"7\" state_reasons=\"32769\"\n",
       {}, {}, {}},
  };
  for (const StateCase& state : cases) {
    SCOPED_TRACE(state.name);
    // Fresh for each row, so that jobs reported for one row cannot be counted in the next.
    std::vector<InterruptedJob> jobs, requeued;
    EXPECT_EQ(EndInterruptedJobs(state.state, 99, &jobs, &requeued, state.printing), state.ended);
    ExpectJobs(jobs, state.jobs);
    ExpectJobs(requeued, state.requeued);
  }
}

}  // namespace
