// SPDX-License-Identifier: Apache-2.0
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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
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

// A raw port on loopback that takes every connection, one at a time, and
// keeps the bytes of each. It can stop reading, as a printer that hangs:
// its connection then takes no more byte until it reads again. `host` is a
// loopback address (127.0.0.2 is one no test's SNMP agent answers on);
// `port` 0 takes a free one.
class RawPrinter {
 public:
  explicit RawPrinter(const std::string& host = "127.0.0.1", int port = 0) : host_(host) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const int one = 1;
    // A small receive buffer, so that a printer that stops reading holds
    // little in the kernel.
    const int buffer = 64 * 1024;
    socklen_t size = sizeof address;
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ::close(listener_);
      throw std::runtime_error("no raw port on " + host);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawPrinter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
    }
    resumed_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  RawPrinter(const RawPrinter&) = delete;
  RawPrinter& operator=(const RawPrinter&) = delete;

  std::string Uri() const { return "socket://" + host_ + ":" + std::to_string(port_); }
  int port() const { return port_; }
  std::size_t Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // The bytes of every connection so far, in order.
  std::vector<std::string> Connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // From now on each connection stops reading once it has `bytes`.
  void StopReadingAfter(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    readLimit_ = bytes;
  }
  // Whether, within `patience`, the sender's writes come to wait for this
  // printer: what it has queued on the connection is above 0 and grows no
  // more for a second (ten looks 100 ms apart). Before that a cancel
  // sequence may still fit into the connection's buffers. `last` gets the
  // queue last seen.
  bool SenderStalledWithin(std::chrono::milliseconds patience, std::optional<std::size_t>* last = nullptr) {
    std::optional<std::size_t> queued, before;
    int steady = 0;
    for (auto waited = std::chrono::milliseconds(0); waited <= patience; waited += std::chrono::milliseconds(100)) {
      queued = SenderQueued();
      steady = queued && *queued > 0 && queued == before ? steady + 1 : 0;
      before = queued;
      if (last) *last = queued;
      if (steady >= 10) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The bytes the sender of the current connection has queued and the
  // printer has not taken (its socket's send queue, as the kernel lists
  // it in /proc/net/tcp); nothing while no connection is open.
  std::optional<std::size_t> SenderQueued() {
    sockaddr_in sender{}, printer{};
    {
      std::lock_guard lock(mutex_);
      if (connection_ < 0) return std::nullopt;
      sender = peer_;
      printer = local_;
    }
    const std::string wanted = TcpTableAddress(sender) + " " + TcpTableAddress(printer);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
      // "  sl: local rem st tx_queue:rx_queue ..."
      const std::size_t at = line.find(wanted);
      if (at == std::string::npos) continue;
      const std::size_t queue = at + wanted.size() + 4;
      if (queue + 8 > line.size()) return std::nullopt;
      return static_cast<std::size_t>(std::stoul(line.substr(queue, 8), nullptr, 16));
    }
    return std::nullopt;
  }
  // Reads again, all there is.
  void Resume() {
    {
      std::lock_guard lock(mutex_);
      readLimit_ = 0;
    }
    resumed_.notify_all();
  }

 private:
  void Serve() {
    while (true) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0 && errno == EINTR) continue;  // the tests' children end meanwhile
      if (connection < 0) break;
      std::unique_lock lock(mutex_);
      if (stop_) {
        ::close(connection);
        break;
      }
      connection_ = connection;
      socklen_t size = sizeof peer_;
      ::getpeername(connection, reinterpret_cast<sockaddr*>(&peer_), &size);
      size = sizeof local_;
      ::getsockname(connection, reinterpret_cast<sockaddr*>(&local_), &size);
      connections_.emplace_back();
      ReadAll(connection, lock);
      connection_ = -1;
      ::close(connection);
    }
  }

  // Reads the connection to its end, holding `lock` but while it reads or
  // waits.
  void ReadAll(int connection, std::unique_lock<std::mutex>& lock) {
    char block[65536];
    while (!stop_) {
      std::string& kept = connections_.back();
      if (readLimit_ > 0 && kept.size() >= readLimit_) {
        resumed_.wait(lock, [&] { return stop_ || readLimit_ == 0; });
        continue;
      }
      const std::size_t most = readLimit_ > 0 ? std::min(sizeof block, readLimit_ - kept.size()) : sizeof block;
      lock.unlock();
      const ssize_t got = ::read(connection, block, most);
      lock.lock();
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      connections_.back().append(block, static_cast<std::size_t>(got));
      received_ += static_cast<std::size_t>(got);
    }
  }

  // An address as /proc/net/tcp writes it: the address's bytes as one
  // host-order word, then the port, in hexadecimal.
  static std::string TcpTableAddress(const sockaddr_in& address) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X:%04X", address.sin_addr.s_addr, ntohs(address.sin_port));
    return text;
  }

  std::string host_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable resumed_;
  bool stop_ = false;
  int connection_ = -1;
  sockaddr_in peer_{}, local_{};
  std::size_t readLimit_ = 0;  // 0: no limit
  std::size_t received_ = 0;
  std::vector<std::string> connections_;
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
