// SPDX-License-Identifier: Apache-2.0
// A network printer's own word on its supplies and state: the standard
// Printer MIB asked over SNMPv1 (community "public", UDP port 161), as
// network page printers answer it. Supplies come from prtMarkerSuppliesTable
// and prtMarkerColorantTable (RFC 3805), the state from
// hrPrinterDetectedErrorState (RFC 2790).
//
// The answers come from the network: every length is checked against the
// packet, a malformed or unrelated answer is no answer, and the whole
// question ends after its time-out. What they say is trusted no further:
// a number is one only where it fits, a level is a percentage only where
// it means one, and a text is made harmless (PrinterText) before IPP or
// the web page see it.
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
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

// The most of an OCTET STRING value that is kept.
inline constexpr std::size_t kMostText = 256;

struct Binding {
  Oid oid;
  unsigned char type = 0;  // BER tag of the value
  // INTEGER and its unsigned kin (Counter32, Gauge32, TimeTicks,
  // Counter64); none for a value beyond 64-bit signed.
  std::optional<long long> number;
  std::string text;  // OCTET STRING, its first kMostText bytes, as sent
};

// The one binding of a GetResponse to `requestId`; nothing for any other
// packet, an error status, or one that does not parse.
std::optional<Binding> Response(std::string_view packet, int requestId);

// The supplies that the bindings of a walk of prtMarkerSuppliesTable and
// one of prtMarkerColorantTable describe (bindings of other objects are
// passed over), at most kMostSupplies, in the order of their index.
inline constexpr std::size_t kMostSupplies = 32;
std::vector<pappl_supply_t> Supplies(std::span<const Binding> bindings);

// A supply's level in percent of its capacity, or -1 (unknown, as IPP's
// marker-levels say it) when either is missing, negative (the MIB's
// "other", "unknown" and "some remaining"), the capacity is 0 or the level
// above it. Exact for any 64-bit values.
int SupplyLevel(std::optional<long long> level, std::optional<long long> capacity);

// A text from the printer as IPP and the web page may show it: valid
// UTF-8 (each byte that is not part of a character becomes U+FFFD), no
// control character (a run of them and of spaces is one space; the text
// ends at a NUL, with which printers pad their fields), no space at either
// end, and at most `most` bytes, never half a character.
std::string PrinterText(std::string_view raw, std::size_t most);

}  // namespace printermib
