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

// Numbers no percentage of them fits in 64 bits, one beyond 64 bits, and
// texts that are no UTF-8 or hold controls: IPP clients get every attribute
// (ipptool refuses a text with a control character) and every supply, the
// levels exact or unknown, and the names cleaned; so does the web page.
TEST_F(PrinterSuppliesTest, HugeLevelsAndHostileTextsShowExactOrUnknownAndClean) {
  constexpr long long k2To60 = 1LL << 60, k2To62Less1 = (1LL << 62) - 1;
  const RawSupply supplies[] = {
      {"Black Toner", BerInteger(k2To60), BerInteger(k2To60), "black"},
      {"Cyan\x1b(B Toner", BerInteger(k2To62Less1), BerInteger(k2To62Less1), "cyan"},
      {"Magenta \xc3\x28\xff Toner", BerInteger(101), BerInteger(100), "magenta"},
      {std::string("Yellow Toner\0\x1b]0;owned\x07", 24), BerInteger(k2To62Less1 - 1), BerInteger(k2To62Less1),
       "yellow"},
      {"Waste Toner", Ber(0x02, std::string("\x00\x80\x00\x00\x00\x00\x00\x00\x00", 9)), BerInteger(100), "black"},
  };
  RawSnmpAgent agent(PrinterObjects({std::begin(supplies), std::end(supplies)}));
  RawPrinter printer;
  server_->AddPrinter("hostile", printer.Uri());
  const PrinterShown shown = PrinterStatus(*server_, "hostile");
  ASSERT_EQ(shown.ipptool.status, 0) << shown.ipptool.out << shown.ipptool.err;
  const std::string kCleanNames =
      "Black Toner,Cyan (B Toner,Magenta \xEF\xBF\xBD(\xEF\xBF\xBD Toner,Yellow Toner,Waste Toner";
  EXPECT_EQ(shown.names, kCleanNames);
  EXPECT_EQ(shown.descriptions, kCleanNames);
  EXPECT_EQ(shown.levels, "100,100,-1,99,-1") << DeviceLines(server_->LogText());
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

// A GetResponse to question 7 for one object of the first supply's row,
// as its bytes come from the network.
std::string SupplyAnswer(unsigned column, const std::string& value) {
  const SnmpOid oid = DottedOid("1.3.6.1.2.1.43.11.1.1." + std::to_string(column) + ".1.1");
  const std::string binding = Ber(0x30, BerOid(oid) + value);
  const std::string pdu = BerInteger(7) + BerInteger(0) + BerInteger(0) + Ber(0x30, binding);
  return Ber(0x30, BerInteger(0) + BerText("public") + Ber(0xA2, pdu));
}

// The first supply the answers give, each read from its packet.
pappl_supply_t SupplyOfAnswers(const std::vector<std::string>& packets) {
  std::vector<printermib::Binding> bindings;
  for (const std::string& packet : packets) {
    std::optional<printermib::Binding> read = printermib::Response(packet, 7);
    if (!read) ADD_FAILURE() << "no answer read";
    if (read) bindings.push_back(*read);
  }
  const std::vector<pappl_supply_t> supplies = printermib::Supplies(bindings);
  if (supplies.size() != 1) ADD_FAILURE() << supplies.size() << " supplies";
  return supplies.empty() ? pappl_supply_t{} : supplies.front();
}

constexpr unsigned kDescriptionColumn = 6, kCapacityColumn = 8, kLevelColumn = 9;

// A level is the exact percentage wherever level and capacity mean one,
// however large, and unknown (-1) wherever they do not.
TEST(PrinterMib, LevelIsExactOrUnknownForAnyNumbers) {
  constexpr long long k2To60 = 1LL << 60, k2To62Less1 = (1LL << 62) - 1, kMost = LLONG_MAX, kMost32 = INT32_MAX;
  const std::string k2To63 = Ber(0x02, std::string("\x00\x80\x00\x00\x00\x00\x00\x00\x00", 9));
  const std::string k2To64Less1 = std::string(1, '\0') + std::string(8, '\xFF');
  const std::string k2To32Less1 = std::string(1, '\0') + std::string(4, '\xFF');
  const struct {
    const char* name;
    std::string level, capacity;  // BER values; an empty level is none
    int percent;
  } cases[] = {
      {"80 of 100", BerInteger(80), BerInteger(100), 80},
      {"a third, rounded down", BerInteger(1), BerInteger(3), 33},
      {"two thirds, rounded down", BerInteger(2), BerInteger(3), 66},
      {"full at 2^60", BerInteger(k2To60), BerInteger(k2To60), 100},
      {"full at 2^62-1", BerInteger(k2To62Less1), BerInteger(k2To62Less1), 100},
      {"one short of 2^62-1", BerInteger(k2To62Less1 - 1), BerInteger(k2To62Less1), 99},
      {"full at 2^63-1", BerInteger(kMost), BerInteger(kMost), 100},
      {"half of 2^63-1, rounded down", BerInteger(kMost / 2), BerInteger(kMost), 49},
      {"1 of 2^63-1", BerInteger(1), BerInteger(kMost), 0},
      {"full at 2^31-1", BerInteger(kMost32), BerInteger(kMost32), 100},
      {"one short of 2^31-1", BerInteger(kMost32 - 1), BerInteger(kMost32), 99},
      {"empty", BerInteger(0), BerInteger(kMost32), 0},
      {"leading bytes that add nothing", Ber(0x02, std::string("\x00\x00\x00\x50", 4)), BerInteger(100), 80},
      {"Gauge32s of 2^32-1", Ber(0x42, k2To32Less1), Ber(0x42, k2To32Less1), 100},
      {"above its capacity", BerInteger(101), BerInteger(100), -1},
      {"above a capacity of 2^62-1", BerInteger(k2To62Less1 + 1), BerInteger(k2To62Less1), -1},
      {"other (-1)", BerInteger(-1), BerInteger(100), -1},
      {"unknown (-2)", BerInteger(-2), BerInteger(100), -1},
      {"some remaining (-3)", BerInteger(-3), BerInteger(100), -1},
      {"the most negative", BerInteger(LLONG_MIN), BerInteger(100), -1},
      {"capacity other (-1)", BerInteger(5), BerInteger(-1), -1},
      {"capacity unknown (-2)", BerInteger(5), BerInteger(-2), -1},
      {"capacity 0", BerInteger(0), BerInteger(0), -1},
      {"a level of 2^63, beyond 64 bits", k2To63, BerInteger(kMost), -1},
      {"Counter64s of 2^64-1, beyond", Ber(0x46, k2To64Less1), Ber(0x46, k2To64Less1), -1},
      {"a level that is a text", BerText("50"), BerInteger(100), -1},
      {"no level", "", BerInteger(100), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> packets = {SupplyAnswer(kDescriptionColumn, BerText("Toner")),
                                        SupplyAnswer(kCapacityColumn, c.capacity)};
    if (!c.level.empty()) packets.push_back(SupplyAnswer(kLevelColumn, c.level));
    EXPECT_EQ(SupplyOfAnswers(packets).level, c.percent);
  }
}

// The percentage is floor(100 * level / capacity), as 128 bits compute it,
// for every pair of numbers at the edges of 32 and 64 bits.
TEST(PrinterMib, LevelMatchesWideArithmetic) {
  const long long numbers[] = {-3,          -2,          -1,          0,           1,           2,
                               3,           99,          100,         101,         INT32_MAX - 1, INT32_MAX,
                               1LL << 31,   UINT32_MAX,  1LL << 53,   (1LL << 53) + 1, 1LL << 60,  (1LL << 62) - 1,
                               1LL << 62,   LLONG_MAX - 1, LLONG_MAX};
  for (long long level : numbers) {
    for (long long capacity : numbers) {
      using Wide = unsigned __int128;
      const int expected = level < 0 || capacity <= 0 || level > capacity
                               ? -1
                               : static_cast<int>(static_cast<Wide>(level) * 100 / static_cast<Wide>(capacity));
      EXPECT_EQ(printermib::SupplyLevel(level, capacity), expected) << level << " of " << capacity;
    }
  }
}

// A supply's name from the printer is valid UTF-8 without control
// characters, within the supply's field, whatever bytes the printer sent.
TEST(PrinterMib, SupplyNamesFromThePrinterAreCleaned) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  std::string kept127;
  for (int i = 0; i < 127; ++i) kept127 += "\xC3\xA9";
  std::string replaced85;
  for (int i = 0; i < 85; ++i) replaced85 += kReplacement;
  std::string e300;
  for (int i = 0; i < 150; ++i) e300 += "\xC3\xA9";
  const struct {
    const char* name;
    std::string sent, shown;
  } cases[] = {
      {"plain", "Black Toner", "Black Toner"},
      {"UTF-8 of every length kept", "T\xC3\xB3ner \xE2\x82\xAC \xF0\x9F\x96\xA8",
       "T\xC3\xB3ner \xE2\x82\xAC \xF0\x9F\x96\xA8"},
      {"an escape sequence", "Black\x1b[31mToner\x1b[0m", "Black [31mToner [0m"},
      {"ends at a NUL", std::string("Black Toner\0\x1b]0;title\x07", 23), "Black Toner"},
      {"padded with NULs", std::string("Cyan\0\0\0\0", 8), "Cyan"},
      {"line ends, tabs and spaces", "\t Magenta\r\n  Toner \n", "Magenta Toner"},
      {"DEL and C1 controls", "Yel\x7Flow \xC2\x9B" "Toner\xC2\x85", "Yel low Toner"},
      {"bytes that are no UTF-8", "Cyan \xFF\xFE Toner", "Cyan " + kReplacement + kReplacement + " Toner"},
      {"Latin-1", "T\xF3ner", "T" + kReplacement + "ner"},
      {"a lead byte without its rest", "Toner \xC3(", "Toner " + kReplacement + "("},
      {"cut short at the end", "Toner \xE2\x82", "Toner " + kReplacement + kReplacement},
      {"an overlong slash", "a\xC0\xAF" "b", "a" + kReplacement + kReplacement + "b"},
      {"an overlong of three bytes", "a\xE0\x80\xAF", "a" + kReplacement + kReplacement + kReplacement},
      {"a surrogate", "a\xED\xA0\x80", "a" + kReplacement + kReplacement + kReplacement},
      {"beyond U+10FFFF", "a\xF4\x90\x80\x80", "a" + kReplacement + kReplacement + kReplacement + kReplacement},
      {"only controls", "\x1b\x01\x02", ""},
      {"two-byte characters beyond the field: never half of one", e300, kept127},
      {"bytes replaced beyond the field", std::string(256, '\xFF'), replaced85},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pappl_supply_t supply = SupplyOfAnswers({SupplyAnswer(kDescriptionColumn, BerText(c.sent))});
    EXPECT_EQ(std::string(supply.description, strnlen(supply.description, sizeof supply.description)), c.shown);
  }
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
