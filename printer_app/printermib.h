// SPDX-License-Identifier: Apache-2.0
// A network printer's own word on its supplies and state: the standard
// Printer MIB asked over SNMPv1 (community "public", UDP port 161), as
// network page printers answer it. Supplies come from prtMarkerSuppliesTable
// and prtMarkerColorantTable (RFC 3805), the state from
// hrPrinterDetectedErrorState (RFC 2790).
//
// The answers come from the network: every length is checked against the
// packet, a malformed or unrelated answer is no answer, and the whole
// question ends after its time-out.
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PrinterAnswer {
  std::vector<pappl_supply_t> supplies;
  pappl_preason_t reasons = PAPPL_PREASON_NONE;
};

// The host of a socket:// or snmp:// device URI ("socket://host:9100/..."),
// without brackets for an IPv6 address; empty for any other URI.
std::string DeviceHost(std::string_view uri);

// Where such a device's raw port is: its host and port (9100 unless the URI
// names another); nothing for any other URI or a port that is no number.
struct DeviceAddress {
  std::string host;
  int port = 0;
};
std::optional<DeviceAddress> DeviceAddressOf(std::string_view uri);

// Asks the printer at `host`; nothing when it does not answer within
// `timeout` (for the whole question) or answers no supply. `withSupplies`
// false asks its state only.
std::optional<PrinterAnswer> AskPrinter(const std::string& host, std::chrono::milliseconds timeout,
                                        bool withSupplies = true);

// The SNMP packets, for the tests of their encoding.
namespace printermib {

using Oid = std::vector<unsigned>;

// A GetRequest (get) or GetNextRequest (!get) for `oid`.
std::string Request(int requestId, bool get, const Oid& oid);

struct Binding {
  Oid oid;
  unsigned char type = 0;  // BER tag of the value
  long long number = 0;    // INTEGER and its kin
  std::string text;        // OCTET STRING
};

// The one binding of a GetResponse to `requestId`; nothing for any other
// packet, an error status, or one that does not parse.
std::optional<Binding> Response(std::string_view packet, int requestId);

}  // namespace printermib
