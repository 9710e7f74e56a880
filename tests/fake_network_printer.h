// A network printer on loopback for the tests: a raw port that keeps what
// it is sent, and an SNMP agent (Debian's snmpd) answering the Printer MIB
// with the supplies and errors a test sets. The agent listens on
// 127.0.0.1:161, where a printer's SNMP is asked: root only, and one test
// at a time (TakePort161).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/uniquefd.h"
#include "testutil.h"

namespace qxtest {

using namespace std::chrono_literals;

inline constexpr char kSnmpd[] = "/usr/sbin/snmpd";
inline constexpr char kSnmpget[] = "/usr/bin/snmpget";

// Printer MIB (RFC 3805) and Host Resources MIB (RFC 2790) objects of the
// printer's first device and marker.
inline constexpr char kSupplyClass[] = "1.3.6.1.2.1.43.11.1.1.4.1.";
inline constexpr char kSupplyType[] = "1.3.6.1.2.1.43.11.1.1.5.1.";
inline constexpr char kSupplyDescription[] = "1.3.6.1.2.1.43.11.1.1.6.1.";
inline constexpr char kSupplyUnit[] = "1.3.6.1.2.1.43.11.1.1.7.1.";
inline constexpr char kSupplyMax[] = "1.3.6.1.2.1.43.11.1.1.8.1.";
inline constexpr char kSupplyLevel[] = "1.3.6.1.2.1.43.11.1.1.9.1.";
inline constexpr char kSupplyColorant[] = "1.3.6.1.2.1.43.11.1.1.3.1.";
inline constexpr char kColorantValue[] = "1.3.6.1.2.1.43.12.1.1.4.1.";
inline constexpr char kDeviceStatus[] = "1.3.6.1.2.1.25.3.2.1.5.1";
inline constexpr char kPrinterStatus[] = "1.3.6.1.2.1.25.3.5.1.1.1";
inline constexpr char kDetectedErrorState[] = "1.3.6.1.2.1.25.3.5.1.2.1";

// hrPrinterDetectedErrorState's first byte, most significant bit first.
inline constexpr int kNoPaper = 0x40, kLowToner = 0x20, kNoToner = 0x10, kDoorOpen = 0x08, kJammed = 0x04;

struct Supply {
  std::string description;
  std::string colorant;
  int level;  // percent
};

inline std::string Hex(int byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x00", byte);
  return text;
}

// Debian's snmpd on 127.0.0.1:161, where PAPPL asks a socket:// printer,
// answering with the supplies and error bits given; stopped with the object.
class SnmpAgent {
 public:
  SnmpAgent(const std::vector<Supply>& supplies, int errors) {
    std::string conf = "rocommunity public 127.0.0.1\n";
    for (std::size_t i = 0; i < supplies.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      conf += std::string("override ") + kSupplyClass + n + " integer 3\n";         // consumed
      conf += std::string("override ") + kSupplyType + n + " integer 3\n";          // toner
      conf += std::string("override ") + kSupplyDescription + n + " octet_str \"" + supplies[i].description + "\"\n";
      conf += std::string("override ") + kSupplyUnit + n + " integer 19\n";         // percent
      conf += std::string("override ") + kSupplyMax + n + " integer 100\n";
      conf += std::string("override ") + kSupplyLevel + n + " integer " + std::to_string(supplies[i].level) + "\n";
      conf += std::string("override ") + kSupplyColorant + n + " integer " + n + "\n";
      conf += std::string("override ") + kColorantValue + n + " octet_str \"" + supplies[i].colorant + "\"\n";
    }
    conf += std::string("override ") + kDeviceStatus + (errors ? " integer 3\n" : " integer 2\n");
    conf += std::string("override ") + kPrinterStatus + " integer 3\n";
    conf += std::string("override ") + kDetectedErrorState + " octet_str " + Hex(errors) + "\n";
    WriteFile(dir_.path() / "snmpd.conf", conf);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int devnull = ::open("/dev/null", O_RDWR);
      SetUpChild(devnull, devnull, devnull, {{"SNMP_PERSISTENT_DIR", dir_.path().string()}, {"MIBS", ""}});
      ExecChild({kSnmpd, "-f", "-Lf", (dir_.path() / "log").string(), "-C", "-c", (dir_.path() / "snmpd.conf").string(),
                 "udp:127.0.0.1:161"});
    }
    for (auto waited = 0ms; waited < 10s && !Answers(); waited += 100ms) std::this_thread::sleep_for(100ms);
  }
  ~SnmpAgent() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  SnmpAgent(const SnmpAgent&) = delete;
  SnmpAgent& operator=(const SnmpAgent&) = delete;

  bool Answers() const {
    return Run({kSnmpget, "-v1", "-c", "public", "-t", "0.3", "-r", "0", "127.0.0.1", kDetectedErrorState},
               {"", {{"MIBS", ""}}})
               .status == 0;
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
};

// A raw port on loopback that takes every connection and keeps the bytes.
class RawPrinter {
 public:
  RawPrinter() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("no raw port");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawPrinter() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  RawPrinter(const RawPrinter&) = delete;
  RawPrinter& operator=(const RawPrinter&) = delete;

  std::string Uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  std::size_t Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void Serve() {
    while (!stop_) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) break;
      char block[65536];
      for (ssize_t got; (got = ::read(connection, block, sizeof block)) > 0;) {
        std::lock_guard lock(mutex_);
        received_ += static_cast<std::size_t>(got);
      }
      ::close(connection);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::size_t received_ = 0;
};

// The toners of the tests' printer: 80, 10, 0 and 80 %.
inline const std::vector<Supply> kToners = {{"Black Toner", "black", 80}, {"Cyan Toner", "cyan", 10},
                                     {"Magenta Toner", "magenta", 0}, {"Yellow Toner", "yellow", 80}};

// Why the fake printer cannot run here, or empty.
inline std::string FakeNetworkPrinterMissing() {
  if (::access(kSnmpd, X_OK) != 0 || ::access(kSnmpget, X_OK) != 0) {
    return "snmpd and snmpget are not installed (Debian: snmpd, snmp)";
  }
  if (::geteuid() != 0) return "not root: the fake printer's SNMP agent listens on port 161, where printers are asked";
  return {};
}

// Port 161 is one for the machine: tests that run side by side take turns
// at it. Held until the descriptor goes; invalid when the lock cannot be had.
inline qx::base::UniqueFd TakePort161() {
  qx::base::UniqueFd lock(::open((fs::path(QX_BUILD_DIR) / "snmp-port-161.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.valid() && ::flock(lock.get(), LOCK_EX) != 0) lock.reset();
  return lock;
}

}  // namespace qxtest
