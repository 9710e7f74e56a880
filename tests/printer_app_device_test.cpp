// SPDX-License-Identifier: Apache-2.0
// The printer application with a network printer that misbehaves: a fake
// raw port on loopback (127.0.0.2, where no test's SNMP agent answers) that
// stops reading after a part of a job, or a port where nobody listens. A
// cancelled job whose printer stopped reading ends, a printer that takes no
// data fails its job, and either way the next job prints whole once the
// printer reads again; a printer that cannot be reached says so.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "fake_network_printer.h"
#include "printer_app/printermib.h"
#include "pngimage.h"
#include "printer_app_server.h"
#include "testutil.h"

namespace {

using namespace qxtest;

constexpr char kHost[] = "127.0.0.2";
constexpr char kRawFormat[] = "application/vnd.quorvex-pjl";
// What the fake printer reads of the first job before it stops.
constexpr std::size_t kReadBeforeHanging = 100 * 1024;
// Far more than a loopback connection's buffers hold, so that the job's
// writes wait for the printer.
constexpr std::size_t kLargeJob = 24 * 1024 * 1024;
// How long the tests wait for what must come at last; never a measure of speed.
constexpr auto kPatience = 20s;

std::string Bytes(std::size_t size, unsigned seed) { return DistinctBytes(size, seed); }

bool Eventually(const std::function<bool()>& done) { return ComesTrueWithin(kPatience, done); }

bool Ended(const JobOutcome& outcome) {
  return outcome.state == "completed" || outcome.state == "canceled" || outcome.state == "aborted";
}

struct PrinterShown {
  std::string state, reasons;
};

PrinterShown PrinterState(const AppServer& server, const std::string& printer) {
  RunResult shown = server.Ipptool(printer,
                                   "{ NAME \"state\" OPERATION Get-Printer-Attributes GROUP operation-attributes-tag\n"
                                   "ATTR charset attributes-charset utf-8\n"
                                   "ATTR naturalLanguage attributes-natural-language en\n"
                                   "ATTR uri printer-uri $uri\n"
                                   "STATUS successful-ok DISPLAY printer-state DISPLAY printer-state-reasons }\n");
  return {Shown(shown.out, "printer-state"), Shown(shown.out, "printer-state-reasons")};
}

class PrinterAppDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { QX_SKIP_IF_MISSING(PrinterAppMissing()); }

  // A server with the printer "hung" on the fake printer, which stops
  // reading each connection after kReadBeforeHanging.
  void StartWithHangingPrinter(std::vector<std::string> serverOptions = {}) {
    printer_ = std::make_unique<RawPrinter>(kHost);
    printer_->StopReadingAfter(kReadBeforeHanging);
    server_ = std::make_unique<AppServer>(std::map<std::string, std::string>{}, std::move(serverOptions));
    server_->AddPrinter("hung", printer_->Uri());
  }

  // Sends `bytes` as a job in the printer's language, as it is.
  int PrintRaw(const std::string& name, const std::string& bytes) {
    const fs::path file = docs_.path() / (name + ".prn");
    WriteFile(file, bytes);
    return server_->Print("hung", file, kRawFormat, "erin", name);
  }

  // Waits until the job prints and the printer has stopped reading it.
  void AwaitHang(int id) {
    ASSERT_TRUE(Eventually([&] { return printer_->Received() >= kReadBeforeHanging; }))
        << "the printer got " << printer_->Received() << " bytes\n" << server_->LogText();
    EXPECT_EQ(server_->JobState("hung", id).state, "processing");
  }

  // Waits until the job's writes wait for the printer: what the server has
  // queued on the connection grows no more for a second. Before that a
  // cancel sequence may still fit into the connection's buffers.
  void AwaitWritesBlocked() {
    std::optional<std::size_t> queued;
    ASSERT_TRUE(printer_->SenderStalledWithin(kPatience, &queued))
        << "the server's queue on the connection: " << (queued ? std::to_string(*queued) : "none");
  }

  JobOutcome AwaitEnd(int id) {
    JobOutcome outcome;
    Eventually([&] { return Ended(outcome = server_->JobState("hung", id)); });
    return outcome;
  }

  // Once the printer reads again, a job prints whole: the printer gets its
  // every byte, on a connection of its own.
  void ExpectNextJobPrintsWhole() {
    printer_->Resume();
    const std::string next = Bytes(3 * 1024 * 1024 + 17, 2);
    const int id = PrintRaw("next", next);
    EXPECT_EQ(server_->WaitForJob("hung", id).state, "completed") << server_->LogText();
    ASSERT_TRUE(Eventually([&] { return printer_->Connections().size() == 2 && printer_->Received() > next.size(); }));
    ASSERT_TRUE(Eventually([&] { return printer_->Connections().back().size() >= next.size(); }));
    const std::string got = printer_->Connections().back();
    EXPECT_EQ(got.size(), next.size());
    EXPECT_TRUE(got == next) << "the next job's bytes differ";
  }

  // The first connection holds a part of `job`, from its start: the job
  // was cut short, nothing else was sent on it.
  void ExpectCutShort(const std::string& job) {
    const std::string first = printer_->Connections().front();
    EXPECT_GE(first.size(), kReadBeforeHanging);
    EXPECT_LT(first.size(), job.size());
    EXPECT_TRUE(job.compare(0, first.size(), first) == 0) << "the printer got other bytes than the job's";
  }

  void TearDown() override {
    server_.reset();  // before the printer, whose connection it may hold
    printer_.reset();
  }

  TempDir docs_;
  std::unique_ptr<RawPrinter> printer_;
  std::unique_ptr<AppServer> server_;
};

// Cancel-Job ends a job whose printer stopped reading (after a few seconds
// of patience), where the job would wait for ever; the queue goes on.
TEST_F(PrinterAppDeviceTest, CancelEndsAJobWhosePrinterStoppedReading) {
  StartWithHangingPrinter();
  const std::string job = Bytes(kLargeJob, 1);
  const int id = PrintRaw("large", job);
  AwaitHang(id);
  AwaitWritesBlocked();
  RunResult cancelled = server_->App({"cancel", "-d", "hung", "-j", std::to_string(id)});
  EXPECT_EQ(cancelled.status, 0) << cancelled.err;
  const JobOutcome outcome = AwaitEnd(id);
  EXPECT_EQ(outcome.state, "canceled") << outcome.message << "\n" << server_->LogText();
  printer_->Resume();
  ASSERT_TRUE(Eventually([&] { return printer_->Connections().size() == 1 && printer_->Received() >= kReadBeforeHanging; }));
  ExpectNextJobPrintsWhole();
  ExpectCutShort(job);
  const std::vector<std::string> log = server_->JobLog(id);
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "W The printer took no data for 5 s after the job was cancelled: its connection is closed."),
            log.end())
      << server_->LogText();
}

// A raster job (PAPPL's own raster path into the print job core) cancelled
// while its printer does not read: the cancel sequence cannot be sent, and
// the job ends cancelled, saying so.
TEST_F(PrinterAppDeviceTest, CancelEndsARasterJobWhosePrinterStoppedReading) {
  StartWithHangingPrinter();
  // Colour noise on the whole page, which no compression makes small.
  constexpr int kWidth = 1240, kHeight = 1754;  // A4 at 150 dpi
  const fs::path noise = docs_.path() / "noise.png";
  WriteFile(noise, pngtest::Png(kWidth, kHeight, 8, pngtest::kRgb, Bytes(std::size_t{kWidth} * kHeight * 3, 4)));
  const int id = server_->Print("hung", noise, "image/png", "erin", "raster", "ATTR integer copies 2\n");
  AwaitHang(id);
  AwaitWritesBlocked();
  RunResult cancelled = server_->App({"cancel", "-d", "hung", "-j", std::to_string(id)});
  EXPECT_EQ(cancelled.status, 0) << cancelled.err;
  const JobOutcome outcome = AwaitEnd(id);
  EXPECT_EQ(outcome.state, "canceled") << outcome.message << "\n" << server_->LogText();
  EXPECT_EQ(outcome.message, "The cancel sequence could not be sent to the printer.");
  ExpectNextJobPrintsWhole();
}

// A printer that takes no byte for device-stall-seconds fails its job,
// saying so, and the next job prints once it reads again.
TEST_F(PrinterAppDeviceTest, APrinterThatTakesNoDataFailsTheJob) {
  StartWithHangingPrinter({"-o", "device-stall-seconds=2"});
  const std::string job = Bytes(kLargeJob, 1);
  const int id = PrintRaw("large", job);
  AwaitHang(id);
  const JobOutcome outcome = AwaitEnd(id);
  EXPECT_EQ(outcome.state, "aborted") << outcome.message << "\n" << server_->LogText();
  EXPECT_EQ(outcome.message, "The printer took no data for 2 s: the job is aborted.");
  printer_->Resume();
  ASSERT_TRUE(Eventually([&] { return printer_->Connections().size() == 1 && printer_->Received() >= kReadBeforeHanging; }));
  ExpectNextJobPrintsWhole();
  ExpectCutShort(job);
}

// A printer whose port does not answer shows offline while a job waits for
// it, and no longer once the job reaches it.
TEST_F(PrinterAppDeviceTest, AnUnreachablePrinterShowsOfflineUntilAJobReachesIt) {
  const int port = FreePort();
  server_ = std::make_unique<AppServer>();
  server_->AddPrinter("hung", std::string("socket://") + kHost + ":" + std::to_string(port));
  EXPECT_EQ(PrinterState(*server_, "hung").reasons, "none");
  const std::string job = Bytes(64 * 1024, 3);
  const int id = PrintRaw("waiting", job);
  PrinterShown shown;
  EXPECT_TRUE(Eventually([&] {
    shown = PrinterState(*server_, "hung");
    return shown.reasons.find("offline") != std::string::npos;
  })) << shown.reasons;
  EXPECT_EQ(shown.state, "stopped");
  EXPECT_EQ(server_->JobState("hung", id).state, "processing");
  // The printer comes: PAPPL tries again every 5 s.
  printer_ = std::make_unique<RawPrinter>(kHost, port);
  EXPECT_EQ(server_->WaitForJob("hung", id).state, "completed") << server_->LogText();
  EXPECT_TRUE(Eventually([&] {
    shown = PrinterState(*server_, "hung");
    return shown.reasons.find("offline") == std::string::npos;
  })) << shown.reasons;
  EXPECT_NE(shown.state, "stopped");
  ASSERT_TRUE(Eventually([&] { return printer_->Received() >= job.size(); }));
  EXPECT_TRUE(printer_->Connections().front() == job);
}

// The address of a network printer's raw port, which its connection is
// found by.
TEST(DeviceUri, AddressComesFromANetworkDeviceUri) {
  const struct {
    const char* uri;
    const char* host;
    int port;  // 0: no address
  } cases[] = {
      {"socket://192.0.2.7", "192.0.2.7", 9100},
      {"socket://printer.example:9101", "printer.example", 9101},
      {"socket://[2001:db8::7]:9102/", "2001:db8::7", 9102},
      {"socket://[2001:db8::7]", "2001:db8::7", 9100},
      {"snmp://192.0.2.7?uuid=x", "192.0.2.7", 9100},
      {"socket://192.0.2.7:port", "", 0},
      {"socket://192.0.2.7:70000", "", 0},
      {"socket://[2001:db8::7", "", 0},
      {"usb://Quorvex/QV7400", "", 0},
      {"file:///tmp/out.prn", "", 0},
      {"dnssd://Office._pdl-datastream._tcp.local/", "", 0},
  };
  for (const auto& c : cases) {
    const std::optional<DeviceAddress> address = DeviceAddressOf(c.uri);
    EXPECT_EQ(address.has_value(), c.port != 0) << c.uri;
    if (!address) continue;
    EXPECT_EQ(address->host, c.host) << c.uri;
    EXPECT_EQ(address->port, c.port) << c.uri;
  }
}

// The stall limit out of its range keeps the server from starting, saying which.
TEST(PrinterAppServer, DeviceStallOutOfRangeIsRefusedAtStart) {
  QX_SKIP_IF_MISSING(PrinterAppMissing());
  for (const char* value : {"0", "86401", "soon"}) {
    TempDir scratch;
    RunResult started = qxtest::Run({TestBin("quorvex-printer-app").string(), "server", "-o",
                             "spool-directory=" + scratch.path().string(), "-o",
                             std::string("device-stall-seconds=") + value},
                            {"", {{"SNAP_COMMON", scratch.path().string()}}});
    EXPECT_NE(started.status, 0) << value;
    EXPECT_NE(started.err.find(std::string("device-stall-seconds must be a whole number from 1 to 86400, not \"") +
                               value + "\""),
              std::string::npos)
        << started.err;
  }
}

}  // namespace
