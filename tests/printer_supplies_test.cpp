// SPDX-License-Identifier: Apache-2.0
// A network printer's own state and supplies, asked over SNMP: a fake
// printer on loopback (a raw port that keeps what it is sent, and Debian's
// snmpd answering the Printer MIB with the levels and errors a test sets, or
// the tests' own agent answering with any bytes) as IPP clients and the web
// page see it through the printer application.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/uniquefd.h"
#include "printer_app/printermib.h"
#include "fake_network_printer.h"
#include "fake_snmp_agent.h"
#include "printer_app_server.h"
#include "testutil.h"

using namespace qxtest;

namespace {

std::string MissingPrerequisite() {
  if (std::string missing = PrinterAppMissing(); !missing.empty()) return missing;
  return FakeNetworkPrinterMissing();
}

// The printer's supplies and state as Get-Printer-Attributes shows them.
struct PrinterShown {
  std::string names, levels, reasons, supply, descriptions;
  RunResult ipptool;
};

PrinterShown PrinterStatus(const AppServer& server, const std::string& printer) {
  RunResult shown = server.Ipptool(printer,
                                   "{ NAME \"status\" OPERATION Get-Printer-Attributes GROUP operation-attributes-tag\n"
                                   "ATTR charset attributes-charset utf-8\n"
                                   "ATTR naturalLanguage attributes-natural-language en\n"
                                   "ATTR uri printer-uri $uri\n"
                                   "STATUS successful-ok DISPLAY marker-names DISPLAY marker-levels "
                                   "DISPLAY printer-state-reasons DISPLAY printer-supply "
                                   "DISPLAY printer-supply-description }\n");
  return {qxtest::Shown(shown.out, "marker-names"), qxtest::Shown(shown.out, "marker-levels"),
          qxtest::Shown(shown.out, "printer-state-reasons"), qxtest::Shown(shown.out, "printer-supply"),
          qxtest::Shown(shown.out, "printer-supply-description"), shown};
}

// The body of a web page of the server.
std::string WebPage(int port, const std::string& path) {
  RunResult got = Run({"/usr/bin/python3", "-c",
                       "import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1]).read()"
                       ".decode('utf-8', 'replace'))",
                       "http://127.0.0.1:" + std::to_string(port) + path});
  return got.out;
}

// Whether a web page of the server is all valid UTF-8, without a control
// character but line ends and tabs.
bool WebPageIsCleanUtf8(int port, const std::string& path) {
  return Run({"/usr/bin/python3", "-c",
              "import re, sys, urllib.request\n"
              "page = urllib.request.urlopen(sys.argv[1]).read().decode('utf-8')\n"
              "sys.exit(1 if re.search('[\\x00-\\x08\\x0b\\x0c\\x0e-\\x1f\\x7f-\\x9f]', page) else 0)",
              "http://127.0.0.1:" + std::to_string(port) + path})
             .status == 0;
}

// The log's lines of what the printers' devices said.
std::string DeviceLines(const std::string& log) {
  std::istringstream lines(log);
  std::string found;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("device") != std::string::npos || line.find("SNMP") != std::string::npos) found += line + "\n";
  }
  return found;
}

class PrinterSuppliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QX_SKIP_IF_MISSING(MissingPrerequisite());
    port161_ = TakePort161();
    ASSERT_TRUE(port161_.valid());
    server_ = std::make_unique<AppServer>();
  }
  void TearDown() override { server_.reset(); }

  qx::base::UniqueFd port161_;  // the lock, held for the test

  std::unique_ptr<AppServer> server_;
  TempDir docs_;
};

// What the printer says is what clients see, levels and errors alike, and a
// job prints whatever the levels are.
TEST_F(PrinterSuppliesTest, LevelsAndErrorsComeFromThePrintersAnswers) {
  struct Case {
    const char* name;
    int errors;
    std::vector<std::string> reasons;  // among printer-state-reasons
  } cases[] = {
      {"levels of 80, 10 and 0 %", kLowToner | kNoToner, {"toner-low", "toner-empty"}},
      {"a paper jam", kJammed, {"media-jam"}},
      {"an open door", kDoorOpen, {"cover-open"}},
  };
  const fs::path pdf = MakePdf(docs_.path(), 1);
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SnmpAgent agent(kToners, c.errors);
    ASSERT_TRUE(agent.Answers());
    RawPrinter printer;
    const std::string name = "net" + std::to_string(++number);
    server_->AddPrinter(name, printer.Uri());
    const PrinterShown shown = PrinterStatus(*server_, name);
    EXPECT_EQ(shown.names, "Black Toner,Cyan Toner,Magenta Toner,Yellow Toner");
    EXPECT_EQ(shown.levels, "80,10,0,80") << DeviceLines(server_->LogText());
    for (const std::string& reason : c.reasons) {
      EXPECT_NE(shown.reasons.find(reason), std::string::npos) << "printer-state-reasons: " << shown.reasons;
    }
    const std::string page = WebPage(server_->port(), "/" + name + "/supplies");
    EXPECT_NE(page.find("Cyan Toner"), std::string::npos) << page;
    EXPECT_NE(page.find("10%"), std::string::npos) << page;
    const int id = server_->Print(name, pdf, "application/pdf", "ida", "levels");
    EXPECT_EQ(server_->WaitForJob(name, id).state, "completed");
    EXPECT_GT(printer.Received(), 0u);
  }
}

// A printer that does not answer SNMP keeps its model's toners, their levels
// unknown, and no error it never reported; its jobs print.
TEST_F(PrinterSuppliesTest, PrinterWithoutSnmpShowsLevelsUnknownAndPrints) {
  RawPrinter printer;
  server_->AddPrinter("quiet", printer.Uri());
  const PrinterShown shown = PrinterStatus(*server_, "quiet");
  EXPECT_EQ(shown.names, "Black Toner,Cyan Toner,Magenta Toner,Yellow Toner");
  EXPECT_EQ(shown.levels, "-1,-1,-1,-1");
  EXPECT_EQ(shown.reasons, "none");
  const int id = server_->Print("quiet", MakePdf(docs_.path(), 1), "application/pdf", "ida", "quiet");
  EXPECT_EQ(server_->WaitForJob("quiet", id).state, "completed");
  EXPECT_GT(printer.Received(), 0u);
}

// A toner as the Printer MIB's rows say it, each value as its BER bytes.
struct RawSupply {
  std::string description, level, capacity;
  const char* colorant;
};

// The objects of a printer with these toners and no error, and one object
// beyond the colorants, where a walk of them ends.
std::map<SnmpOid, std::string> PrinterObjects(const std::vector<RawSupply>& supplies) {
  std::map<SnmpOid, std::string> objects = {{DottedOid(kDetectedErrorState), BerText(std::string(2, '\0'))},
                                            {DottedOid("1.3.6.1.2.1.43.13.4.1.1.1.1"), BerInteger(1)}};
  for (std::size_t i = 0; i < supplies.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    objects[DottedOid(kSupplyColorant + n)] = BerInteger(static_cast<long long>(i + 1));
    objects[DottedOid(kSupplyClass + n)] = BerInteger(3);  // consumed
    objects[DottedOid(kSupplyType + n)] = BerInteger(3);   // toner
    objects[DottedOid(kSupplyDescription + n)] = BerText(supplies[i].description);
    objects[DottedOid(kSupplyUnit + n)] = BerInteger(19);  // percent
    objects[DottedOid(kSupplyMax + n)] = supplies[i].capacity;
    objects[DottedOid(kSupplyLevel + n)] = supplies[i].level;
    objects[DottedOid(kColorantValue + n)] = BerText(supplies[i].colorant);
  }
  return objects;
}

// Numbers no percentage of them fits in 64 bits and texts that are no
// UTF-8 or hold controls: IPP clients get every attribute (ipptool refuses
// a text with a control character), the levels as they are or unknown,
// and the names cleaned; so does the web page.
TEST_F(PrinterSuppliesTest, HugeLevelsAndHostileTextsShowExactOrUnknownAndClean) {
  constexpr long long k2To60 = 1LL << 60, k2To62Less1 = (1LL << 62) - 1;
  const RawSupply supplies[] = {
      {"Black Toner", BerInteger(k2To60), BerInteger(k2To60), "black"},
      {"Cyan\x1b(B Toner", BerInteger(k2To62Less1), BerInteger(k2To62Less1), "cyan"},
      {"Magenta \xc3\x28\xff Toner", BerInteger(101), BerInteger(100), "magenta"},
      {std::string("Yellow Toner\0\x1b]0;owned\x07", 24), BerInteger(k2To62Less1 - 1), BerInteger(k2To62Less1), "yellow"},
  };
  RawSnmpAgent agent(PrinterObjects({std::begin(supplies), std::end(supplies)}));
  RawPrinter printer;
  server_->AddPrinter("hostile", printer.Uri());
  const PrinterShown shown = PrinterStatus(*server_, "hostile");
  ASSERT_EQ(shown.ipptool.status, 0) << shown.ipptool.out << shown.ipptool.err;
  const std::string kCleanNames = "Black Toner,Cyan (B Toner,Magenta \xEF\xBF\xBD(\xEF\xBF\xBD Toner,Yellow Toner";
  EXPECT_EQ(shown.names, kCleanNames);
  EXPECT_EQ(shown.descriptions, kCleanNames);
  EXPECT_EQ(shown.levels, "100,100,-1,99") << DeviceLines(server_->LogText());
  EXPECT_NE(shown.supply.find("level=-1;"), std::string::npos) << shown.supply;
  EXPECT_TRUE(WebPageIsCleanUtf8(server_->port(), "/hostile/supplies"));
  EXPECT_NE(WebPage(server_->port(), "/hostile/supplies").find("Cyan (B Toner"), std::string::npos);
}

// Out of paper, a job waits, saying why, and prints once paper is back.
TEST_F(PrinterSuppliesTest, JobWaitsWhileThePaperIsOutAndPrintsWhenItIsBack) {
  RawPrinter printer;
  auto agent = std::make_unique<SnmpAgent>(kToners, kNoPaper);
  server_->AddPrinter("tray", printer.Uri());
  EXPECT_NE(PrinterStatus(*server_, "tray").reasons.find("media-empty"), std::string::npos);
  const int id = server_->Print("tray", MakePdf(docs_.path(), 1), "application/pdf", "ida", "waits");
  JobOutcome waiting;
  for (auto waited = 0ms; waited < 20s; waited += 200ms) {
    waiting = server_->JobState("tray", id);
    if (waiting.message.find("out of paper") != std::string::npos) break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(waiting.state, "processing") << waiting.message;
  EXPECT_NE(waiting.message.find("out of paper"), std::string::npos) << waiting.message;
  EXPECT_EQ(printer.Received(), 0u) << "printed with no paper";
  agent.reset();
  agent = std::make_unique<SnmpAgent>(kToners, 0);
  EXPECT_EQ(server_->WaitForJob("tray", id).state, "completed");
  EXPECT_GT(printer.Received(), 0u);
}

}  // namespace

namespace {

using printermib::Oid;

// A GetResponse as a printer would send it, built from its parts.
std::string Tlv(unsigned char tag, const std::string& value) {
  return std::string(1, static_cast<char>(tag)) + static_cast<char>(value.size()) + value;
}
std::string Answer(int requestId, int errorStatus, const std::string& binding) {
  const std::string pdu = Tlv(0x02, std::string(1, static_cast<char>(requestId))) +
                          Tlv(0x02, std::string(1, static_cast<char>(errorStatus))) + Tlv(0x02, std::string(1, '\0')) +
                          Tlv(0x30, binding);
  return Tlv(0x30, Tlv(0x02, std::string(1, '\0')) + Tlv(0x04, "public") + Tlv(0xA2, pdu));
}
// 1.3.6.1.2.1.25.3.5.1.2.1 = the bytes given.
std::string ErrorState(const std::string& bits) {
  return Tlv(0x30, Tlv(0x06, std::string("\x2b\x06\x01\x02\x01\x19\x03\x05\x01\x02\x01", 11)) + Tlv(0x04, bits));
}

// The question is SNMPv1 with the community "public", byte for byte.
TEST(PrinterMib, RequestIsAnSnmpV1GetOfTheObject) {
  const std::string expected("\x30\x29\x02\x01\x00\x04\x06public\xa0\x1c\x02\x01\x07\x02\x01\x00\x02\x01\x00"
                             "\x30\x11\x30\x0f\x06\x0b\x2b\x06\x01\x02\x01\x19\x03\x05\x01\x02\x01\x05\x00",
                             43);
  EXPECT_EQ(printermib::Request(7, true, Oid{1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 2, 1}), expected);
  EXPECT_EQ(static_cast<unsigned char>(printermib::Request(7, false, Oid{1, 3, 6, 1})[13]), 0xA1) << "GetNext";
}

// An answer comes from the network: only a whole, well-formed answer to the
// question asked counts; anything else is no answer, and never read beyond.
TEST(PrinterMib, OnlyAWellFormedAnswerToTheQuestionCounts) {
  const std::string good = Answer(7, 0, ErrorState(std::string("\x40\x00", 2)));
  std::optional<printermib::Binding> read = printermib::Response(good, 7);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->oid, (Oid{1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 2, 1}));
  EXPECT_EQ(read->type, 0x04);
  EXPECT_EQ(read->text, std::string("\x40\x00", 2));
  std::string longLength = good;
  longLength[1] = static_cast<char>(0x84);  // a length of four bytes that claims gigabytes
  const std::pair<const char*, std::string> bad[] = {
      {"another question's answer", Answer(8, 0, ErrorState("\x40"))},
      {"an error status (noSuchName)", Answer(7, 2, ErrorState("\x40"))},
      {"cut short", good.substr(0, good.size() - 3)},
      {"empty", ""},
      {"a length beyond the packet", longLength},
      {"not a response", std::string(good).replace(good.find('\xa2'), 1, "\xa0")},
      {"no binding", Answer(7, 0, "")},
  };
  for (const auto& [name, packet] : bad) EXPECT_FALSE(printermib::Response(packet, 7)) << name;
}

TEST(PrinterMib, HostComesFromANetworkDeviceUri) {
  const std::pair<const char*, const char*> cases[] = {
      {"socket://192.0.2.7", "192.0.2.7"},          {"socket://printer.example:9100", "printer.example"},
      {"socket://[2001:db8::7]:9100/", "2001:db8::7"}, {"snmp://192.0.2.7?uuid=x", "192.0.2.7"},
      {"usb://Quorvex/QV7400", ""},                  {"file:///tmp/out.prn", ""},
  };
  for (const auto& [uri, host] : cases) EXPECT_EQ(DeviceHost(uri), host) << uri;
}

}  // namespace
