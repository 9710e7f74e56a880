// SPDX-License-Identifier: Apache-2.0
// When the text of a state file is whole, read from PAPPL's format alone:
// the system's settings up to NextPrinterID, then blocks of printers, every
// line ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "statefile.h"

namespace {

// Checks StateDamage and MergeJobJournal on texts held in memory, with no state file on disk. The
// first gets a text and answers with what is wrong with it, or with an empty string; the second
// gets a state and a journal and gives back the merged state and a count of the jobs added. Each
// test builds its texts from a few shared pieces, walks a table of cases and compares whole
// strings, so a changed word, line order or line end fails.
struct DamageCase {
  const char* name;
  std::string text;
  std::string damage;  // "" for a whole file
};

TEST(StateFile, DamageIsReadFromTheFormat) {
  const std::string system = "DNSSDName Quorvex\nNextPrinterID 3\nUUID urn:uuid:1\n";
  const std::string printer = "<Printer id=\"1\" name=\"qv\">\nNextJobId 2\nJob id=\"1\" state=\"3\"\n</Printer>\n";
  // The cut at 20 characters past the settings stops after the word name in the printer's opening
  // line, so the text has no final newline. The cut before the job line does end in a newline and
  // lacks only the closing tag.
  const std::vector<DamageCase> cases = {
      {"no printers", system, ""},
      {"two printers", system + printer + printer, ""},
      {"empty", "", "it is empty"},
      {"cut inside a line", (system + printer).substr(0, system.size() + 20), "its last line is cut"},
      {"cut after a printer's line", system + printer.substr(0, printer.find("Job id")), "its last printer is cut"},
      {"cut in the system's settings", "DNSSDName Quorvex\n", "the system's settings are cut"},
      {"a printer before the system's settings end", "DNSSDName Quorvex\n" + printer, "the system's settings are cut"},
      {"zeroes after a whole file", system + printer + std::string(8, '\0') + "\n", "it holds NUL bytes"},
      {"a printer inside another", system + "<Printer id=\"1\">\n" + printer, "a printer begins inside another"},
      {"an end without a beginning", system + "</Printer>\n", "a printer ends that did not begin"},
  };
  for (const DamageCase& state : cases) {
    SCOPED_TRACE(state.name);
    EXPECT_EQ(StateDamage(state.text), state.damage);
  }
}

struct JournalCase {
  const char* name;
  std::string journal;
  std::string merged;  // the state after
  int added;
};

// The journal's jobs join the state's printers they belong to, once, and
// each printer's next job id passes them.
TEST(StateFile, JournalJobsJoinTheirPrintersOnce) {
  const std::string head = "NextPrinterID 3\n";
  const std::string first = "<Printer id=\"1\" name=\"a\">\nNextJobId 3\nJob id=\"2\" state=\"3\"\n";
  const std::string second = "<Printer id=\"2\" name=\"b\">\nNextJobId 1\n";
  const std::string end = "</Printer>\n";
  const std::string state = head + first + end + second + end;
  // NextJobId becomes the highest added id plus one: job 3 moves the first printer from 3 to 4,
  // and jobs 1 and 2 move the second from 1 to 3. Journal lines that add nothing must leave the
  // state unchanged to the byte.
  const std::vector<JournalCase> cases = {
      {"a job the state lacks", "1 Job id=\"3\" name=\"x \\\"y\\\"\" state=\"3\"\n",
       head + "<Printer id=\"1\" name=\"a\">\nNextJobId 4\nJob id=\"2\" state=\"3\"\n"
              "Job id=\"3\" name=\"x \\\"y\\\"\" state=\"3\"\n" + end + second + end,
       1},
      {"a job the state holds already", "1 Job id=\"2\" state=\"3\"\n", state, 0},
      {"jobs of the second printer", "2 Job id=\"1\" state=\"4\"\n2 Job id=\"2\" state=\"3\"\n",
       head + first + end + "<Printer id=\"2\" name=\"b\">\nNextJobId 3\nJob id=\"1\" state=\"4\"\n"
              "Job id=\"2\" state=\"3\"\n" + end,
       2},
      {"a printer the state lacks", "7 Job id=\"1\" state=\"3\"\n", state, 0},
      {"a cut last line", "1 Job id=\"5\" sta", state, 0},
      {"a line of no job", "1 Printer id=\"5\"\nx\n", state, 0},
  };
  for (const JournalCase& journal : cases) {
    SCOPED_TRACE(journal.name);
    // Starts at -1, so the cases that expect 0 also prove that the call writes the count.
    int added = -1;
    EXPECT_EQ(MergeJobJournal(state, journal.journal, &added), journal.merged);
    EXPECT_EQ(added, journal.added);
  }
}

}  // namespace
