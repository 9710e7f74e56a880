// SPDX-License-Identifier: Apache-2.0
// An SNMPv1 agent of the tests' own on 127.0.0.1:161 that answers Get and
// GetNext with the exact bytes a test gives each object: INTEGERs of 64
// bits and texts with NUL, ESC or bytes that are no UTF-8, which Debian's
// snmpd (fake_network_printer.h) cannot send. Its BER reader and writer are
// written here from the encoding alone, not from the application's. Root
// only, one test at a time (TakePort161).
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/uniquefd.h"

namespace qxtest {

using SnmpOid = std::vector<unsigned>;

// A BER value: tag, length (short or long form), contents.
inline std::string Ber(unsigned char tag, std::string_view contents) {
  std::string out(1, static_cast<char>(tag));
  if (contents.size() < 0x80) {
    out += static_cast<char>(contents.size());
  } else {
    std::string digits;
    for (std::size_t rest = contents.size(); rest > 0; rest >>= 8) digits.insert(0, 1, static_cast<char>(rest & 0xFF));
    out += static_cast<char>(0x80 | digits.size());
    out += digits;
  }
  return out.append(contents);
}

// An INTEGER in its shortest two's complement form.
inline std::string BerInteger(long long value) {
  std::string bytes;
  const auto bits = static_cast<unsigned long long>(value);
  for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>((bits >> shift) & 0xFF);
  while (bytes.size() > 1 && ((bytes[0] == 0 && !(bytes[1] & 0x80)) || (bytes[0] == '\xFF' && (bytes[1] & 0x80)))) {
    bytes.erase(0, 1);
  }
  return Ber(0x02, bytes);
}

inline std::string BerText(std::string_view text) { return Ber(0x04, text); }

inline std::string BerOid(const SnmpOid& oid) {
  std::string bytes(1, static_cast<char>(oid.at(0) * 40 + oid.at(1)));
  for (std::size_t i = 2; i < oid.size(); ++i) {
    std::string part(1, static_cast<char>(oid[i] & 0x7F));
    for (unsigned rest = oid[i] >> 7; rest > 0; rest >>= 7) part.insert(0, 1, static_cast<char>(0x80 | (rest & 0x7F)));
    bytes += part;
  }
  return Ber(0x06, bytes);
}

// "1.3.6.1.2" as an OID.
inline SnmpOid DottedOid(std::string_view dotted) {
  SnmpOid oid(1, 0);
  for (char c : dotted) {
    if (c == '.') {
      oid.push_back(0);
    } else {
      oid.back() = oid.back() * 10 + static_cast<unsigned>(c - '0');
    }
  }
  return oid;
}

class RawSnmpAgent {
 public:
  // Each object's value as its BER bytes.
  explicit RawSnmpAgent(std::map<SnmpOid, std::string> objects) : objects_(std::move(objects)) {
    socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(161);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    if (!socket_.valid() || ::setsockopt(socket_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("no SNMP agent on 127.0.0.1:161");
    }
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }
  RawSnmpAgent(const RawSnmpAgent&) = delete;
  RawSnmpAgent& operator=(const RawSnmpAgent&) = delete;

 private:
  // Reads BER values from a packet, never beyond it.
  struct Reader {
    std::string_view data;
    std::optional<std::string_view> Next(unsigned char wanted) {
      if (data.size() < 2 || static_cast<unsigned char>(data[0]) != wanted) return std::nullopt;
      std::size_t size = static_cast<unsigned char>(data[1]), at = 2;
      if (size & 0x80) {
        const std::size_t digits = size & 0x7F;
        if (digits == 0 || digits > 2 || data.size() < at + digits) return std::nullopt;
        size = 0;
        for (std::size_t i = 0; i < digits; ++i) size = size << 8 | static_cast<unsigned char>(data[at + i]);
        at += digits;
      }
      if (data.size() - at < size) return std::nullopt;
      std::string_view value = data.substr(at, size);
      data.remove_prefix(at + size);
      return value;
    }
  };

  static std::optional<SnmpOid> DecodeOid(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    SnmpOid oid = {static_cast<unsigned char>(bytes[0]) / 40u, static_cast<unsigned char>(bytes[0]) % 40u};
    unsigned value = 0;
    for (char c : bytes.substr(1)) {
      value = value << 7 | (static_cast<unsigned char>(c) & 0x7F);
      if (!(c & 0x80)) {
        oid.push_back(value);
        value = 0;
      }
    }
    return oid;
  }

  // The answer to a request, or nothing for a packet that is none.
  std::optional<std::string> Answer(std::string_view packet) const {
    Reader message{packet};
    std::optional<std::string_view> body = message.Next(0x30);
    if (!body) return std::nullopt;
    Reader fields{*body};
    if (!fields.Next(0x02) || !fields.Next(0x04) || fields.data.empty()) return std::nullopt;
    const unsigned char kind = static_cast<unsigned char>(fields.data[0]);
    std::optional<std::string_view> pdu = fields.Next(kind);
    if (!pdu || (kind != 0xA0 && kind != 0xA1)) return std::nullopt;
    Reader request{*pdu};
    std::optional<std::string_view> id = request.Next(0x02);
    const bool statusRead = request.Next(0x02) && request.Next(0x02);
    std::optional<std::string_view> list = request.Next(0x30);
    if (!id || !statusRead || !list) return std::nullopt;
    Reader bindings{*list};
    std::optional<std::string_view> binding = bindings.Next(0x30);
    if (!binding) return std::nullopt;
    Reader pair{*binding};
    std::optional<std::string_view> oidBytes = pair.Next(0x06);
    std::optional<SnmpOid> asked = oidBytes ? DecodeOid(*oidBytes) : std::nullopt;
    if (!asked) return std::nullopt;
    auto found = kind == 0xA0 ? objects_.find(*asked) : objects_.upper_bound(*asked);
    // Past the last object, or one it does not have: noSuchName, as SNMPv1 says it.
    const bool known = found != objects_.end();
    const std::string answered = known ? BerOid(found->first) + found->second : BerOid(*asked) + Ber(0x05, "");
    const std::string response = Ber(0x02, *id) + BerInteger(known ? 0 : 2) + BerInteger(known ? 0 : 1) +
                                 Ber(0x30, Ber(0x30, answered));
    return Ber(0x30, BerInteger(0) + BerText("public") + Ber(0xA2, response));
  }

  void Serve(std::stop_token stop) {
    char packet[1500];
    while (!stop.stop_requested()) {
      pollfd watched{socket_.get(), POLLIN, 0};
      if (::poll(&watched, 1, 100) <= 0) continue;
      sockaddr_storage from{};
      socklen_t size = sizeof from;
      const ssize_t got =
          ::recvfrom(socket_.get(), packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (got <= 0) continue;
      if (std::optional<std::string> answer = Answer(std::string_view(packet, static_cast<std::size_t>(got)))) {
        ::sendto(socket_.get(), answer->data(), answer->size(), 0, reinterpret_cast<sockaddr*>(&from), size);
      }
    }
  }

  std::map<SnmpOid, std::string> objects_;
  qx::base::UniqueFd socket_;
  std::jthread thread_;  // last: stopped before the rest goes
};

}  // namespace qxtest
