// SPDX-License-Identifier: Apache-2.0
// When the text of a state file is whole, read from PAPPL's format alone:
// the system's settings up to NextPrinterID, then blocks of printers, every
// line ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "statefile.h"

namespace {

struct DamageCase {
  const char* name;
  std::string text;
  std::string damage;  // "" for a whole file
};

TEST(StateFile, DamageIsReadFromTheFormat) {
  const std::string system = "DNSSDName Quorvex\nNextPrinterID 3\nUUID urn:uuid:1\n";
  const std::string printer = "<Printer id=\"1\" name=\"qv\">\nNextJobId 2\nJob id=\"1\" state=\"3\"\n</Printer>\n";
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

}  // namespace
