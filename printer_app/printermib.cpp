// SPDX-License-Identifier: Apache-2.0
// SNMPv1 questions to a printer and what its answers say.
#include "printermib.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

#include "base/uniquefd.h"

using qx::base::UniqueFd;
using namespace printermib;

namespace {

constexpr unsigned char kInteger = 0x02, kOctetString = 0x04, kNull = 0x05, kObjectId = 0x06, kSequence = 0x30;
constexpr unsigned char kGetRequest = 0xA0, kGetNextRequest = 0xA1, kGetResponse = 0xA2;
constexpr char kCommunity[] = "public";
constexpr char kSnmpPort[] = "161";
constexpr std::size_t kMostPacket = 1472;
constexpr int kMostSteps = 256;  // of a walk: a table longer than this is cut

constexpr unsigned kSuppliesEntry[] = {1, 3, 6, 1, 2, 1, 43, 11, 1, 1};
constexpr unsigned kColorantValue[] = {1, 3, 6, 1, 2, 1, 43, 12, 1, 1, 4};
constexpr unsigned kDetectedErrorState[] = {1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 2, 1};

template <std::size_t Size>
Oid OidOf(const unsigned (&ids)[Size]) {
  return Oid(ids, ids + Size);
}

// Columns of prtMarkerSuppliesEntry.
constexpr unsigned kColorantIndex = 3, kClass = 4, kType = 5, kDescription = 6, kMaxCapacity = 8, kLevel = 9;
constexpr long long kSupplyThatIsConsumed = 3;

std::string Tlv(unsigned char tag, const std::string& value) {
  std::string out(1, static_cast<char>(tag));
  const std::size_t size = value.size();
  if (size < 0x80) {
    out += static_cast<char>(size);
  } else {
    std::string digits;
    for (std::size_t rest = size; rest > 0; rest >>= 8) digits.insert(digits.begin(), static_cast<char>(rest & 0xFF));
    out += static_cast<char>(0x80 | digits.size());
    out += digits;
  }
  return out + value;
}

std::string Integer(long long value) {
  std::string bytes;
  for (int i = 7; i >= 0; --i) bytes += static_cast<char>((value >> (i * 8)) & 0xFF);
  // The shortest two's complement form.
  while (bytes.size() > 1 && ((bytes[0] == 0 && !(bytes[1] & 0x80)) ||
                              (static_cast<unsigned char>(bytes[0]) == 0xFF && (bytes[1] & 0x80)))) {
    bytes.erase(0, 1);
  }
  return Tlv(kInteger, bytes);
}

std::string ObjectId(const Oid& oid) {
  std::string bytes;
  if (oid.size() >= 2) bytes += static_cast<char>(oid[0] * 40 + oid[1]);
  for (std::size_t i = 2; i < oid.size(); ++i) {
    std::string part(1, static_cast<char>(oid[i] & 0x7F));
    for (unsigned rest = oid[i] >> 7; rest > 0; rest >>= 7) part.insert(part.begin(), static_cast<char>(0x80 | (rest & 0x7F)));
    bytes += part;
  }
  return Tlv(kObjectId, bytes);
}

// Reads BER values from a packet, never beyond it.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool empty() const { return data_.empty(); }
  // The next value: its tag and contents.
  bool Next(unsigned char* tag, std::string_view* value) {
    if (data_.size() < 2) return false;
    *tag = static_cast<unsigned char>(data_[0]);
    std::size_t size = static_cast<unsigned char>(data_[1]);
    std::size_t at = 2;
    if (size & 0x80) {
      const std::size_t digits = size & 0x7F;
      if (digits == 0 || digits > 4 || data_.size() < at + digits) return false;
      size = 0;
      for (std::size_t i = 0; i < digits; ++i) size = (size << 8) | static_cast<unsigned char>(data_[at + i]);
      at += digits;
    }
    if (data_.size() - at < size) return false;
    *value = data_.substr(at, size);
    data_.remove_prefix(at + size);
    return true;
  }
  bool Expect(unsigned char wanted, std::string_view* value) {
    unsigned char tag = 0;
    return Next(&tag, value) && tag == wanted;
  }

 private:
  std::string_view data_;
};

bool ParseInteger(std::string_view bytes, long long* value) {
  if (bytes.empty() || bytes.size() > 8) return false;
  long long result = static_cast<signed char>(bytes[0]);
  for (std::size_t i = 1; i < bytes.size(); ++i) result = (result << 8) | static_cast<unsigned char>(bytes[i]);
  *value = result;
  return true;
}

bool ParseOid(std::string_view bytes, Oid* oid) {
  if (bytes.empty() || bytes.size() > 128) return false;
  const unsigned first = static_cast<unsigned char>(bytes[0]);
  *oid = {std::min(first / 40, 2u), first - std::min(first / 40, 2u) * 40};
  unsigned value = 0;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (value > (0xFFFFFFFFu >> 7)) return false;
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) {
      oid->push_back(value);
      value = 0;
    }
  }
  return !(static_cast<unsigned char>(bytes.back()) & 0x80);
}

bool Within(const Oid& oid, const Oid& prefix) {
  return oid.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

// One question and its answer, on a socket connected to the printer.
std::optional<Binding> Exchange(int socket, int requestId, bool get, const Oid& oid,
                                std::chrono::steady_clock::time_point deadline) {
  const std::string packet = Request(requestId, get, oid);
  if (::send(socket, packet.data(), packet.size(), 0) != static_cast<ssize_t>(packet.size())) return std::nullopt;
  char buffer[kMostPacket];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd watched{socket, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got < 0) return std::nullopt;  // refused: nobody answers SNMP there
    // An answer to an earlier question is passed over.
    if (std::optional<Binding> answer = Response(std::string_view(buffer, static_cast<std::size_t>(got)), requestId)) {
      return answer;
    }
  }
}

UniqueFd Connect(const std::string& host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), kSnmpPort, &hints, &found) != 0) return UniqueFd();
  UniqueFd socket;
  for (addrinfo* at = found; at && !socket.valid(); at = at->ai_next) {
    UniqueFd candidate(::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol));
    if (candidate.valid() && ::connect(candidate.get(), at->ai_addr, at->ai_addrlen) == 0) socket = std::move(candidate);
  }
  ::freeaddrinfo(found);
  return socket;
}

pappl_supply_color_t ColorOf(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::pair<const char*, pappl_supply_color_t> kColors[] = {
      {"black", PAPPL_SUPPLY_COLOR_BLACK},     {"cyan", PAPPL_SUPPLY_COLOR_CYAN},
      {"magenta", PAPPL_SUPPLY_COLOR_MAGENTA}, {"yellow", PAPPL_SUPPLY_COLOR_YELLOW},
      {"gray", PAPPL_SUPPLY_COLOR_GRAY},       {"grey", PAPPL_SUPPLY_COLOR_GRAY}};
  for (const auto& [word, color] : kColors) {
    if (name.find(word) != std::string::npos) return color;
  }
  return PAPPL_SUPPLY_COLOR_NO_COLOR;
}

pappl_supply_type_t TypeOf(long long type) {
  switch (type) {
    case 3: return PAPPL_SUPPLY_TYPE_TONER;
    case 4: return PAPPL_SUPPLY_TYPE_WASTE_TONER;
    case 5: return PAPPL_SUPPLY_TYPE_INK;
    case 9: return PAPPL_SUPPLY_TYPE_OPC;
    case 10: return PAPPL_SUPPLY_TYPE_DEVELOPER;
    case 15: return PAPPL_SUPPLY_TYPE_FUSER;
    case 21: return PAPPL_SUPPLY_TYPE_TONER_CARTRIDGE;
    default: return PAPPL_SUPPLY_TYPE_OTHER;
  }
}

// hrPrinterDetectedErrorState's bits, most significant first in each byte.
// An open door shows as cover-open: PAPPL 1.3 has no word for door-open in
// printer-state-reasons (the attribute comes out empty).
pappl_preason_t ReasonsOf(std::string_view bits) {
  const pappl_preason_t kFirst[8] = {PAPPL_PREASON_MEDIA_LOW,   PAPPL_PREASON_MEDIA_EMPTY, PAPPL_PREASON_TONER_LOW,
                                     PAPPL_PREASON_TONER_EMPTY, PAPPL_PREASON_COVER_OPEN,  PAPPL_PREASON_MEDIA_JAM,
                                     PAPPL_PREASON_OFFLINE,     PAPPL_PREASON_OTHER};
  const pappl_preason_t kSecond[8] = {PAPPL_PREASON_OTHER,
                                      PAPPL_PREASON_INPUT_TRAY_MISSING,
                                      PAPPL_PREASON_NONE,  // output tray missing
                                      PAPPL_PREASON_MARKER_SUPPLY_EMPTY,
                                      PAPPL_PREASON_NONE,  // output near full
                                      PAPPL_PREASON_NONE,  // output full
                                      PAPPL_PREASON_INPUT_TRAY_MISSING,
                                      PAPPL_PREASON_NONE};
  unsigned reasons = PAPPL_PREASON_NONE;
  for (int bit = 0; bit < 8; ++bit) {
    if (!bits.empty() && (static_cast<unsigned char>(bits[0]) & (0x80 >> bit))) reasons |= kFirst[bit];
    if (bits.size() > 1 && (static_cast<unsigned char>(bits[1]) & (0x80 >> bit))) reasons |= kSecond[bit];
  }
  return static_cast<pappl_preason_t>(reasons);
}

struct SupplyRow {
  std::map<unsigned, Binding> columns;
};

// Walks the subtree below `prefix`; each binding in `visit`. False when the
// printer stopped answering.
template <typename Visit>
bool Walk(int socket, int* requestId, const Oid& prefix, std::chrono::steady_clock::time_point deadline, Visit visit) {
  Oid at = prefix;
  for (int step = 0; step < kMostSteps; ++step) {
    std::optional<Binding> next = Exchange(socket, ++*requestId, false, at, deadline);
    if (!next) return false;
    if (!Within(next->oid, prefix) || next->oid <= at) return true;
    visit(*next);
    at = next->oid;
  }
  return true;
}

}  // namespace

namespace printermib {

std::string Request(int requestId, bool get, const Oid& oid) {
  const std::string binding = Tlv(kSequence, ObjectId(oid) + Tlv(kNull, ""));
  const std::string pdu = Tlv(get ? kGetRequest : kGetNextRequest,
                              Integer(requestId) + Integer(0) + Integer(0) + Tlv(kSequence, binding));
  return Tlv(kSequence, Integer(0) + Tlv(kOctetString, kCommunity) + pdu);
}

std::optional<Binding> Response(std::string_view packet, int requestId) {
  Reader message(packet);
  std::string_view body, version, community, pdu, id, status, index, bindings, binding, oidBytes, value;
  long long number = 0;
  if (!message.Expect(kSequence, &body)) return std::nullopt;
  Reader fields(body);
  if (!fields.Expect(kInteger, &version) || !fields.Expect(kOctetString, &community) ||
      !fields.Expect(kGetResponse, &pdu)) {
    return std::nullopt;
  }
  Reader response(pdu);
  if (!response.Expect(kInteger, &id) || !ParseInteger(id, &number) || number != requestId ||
      !response.Expect(kInteger, &status) || !ParseInteger(status, &number) || number != 0 ||
      !response.Expect(kInteger, &index) || !response.Expect(kSequence, &bindings)) {
    return std::nullopt;
  }
  Reader list(bindings);
  if (!list.Expect(kSequence, &binding)) return std::nullopt;
  Reader pair(binding);
  Binding found;
  if (!pair.Expect(kObjectId, &oidBytes) || !ParseOid(oidBytes, &found.oid) || !pair.Next(&found.type, &value)) {
    return std::nullopt;
  }
  if (found.type == kOctetString) found.text = std::string(value.substr(0, 256));
  if (found.type == kInteger && !ParseInteger(value, &found.number)) return std::nullopt;
  return found;
}

}  // namespace printermib

std::optional<DeviceAddress> DeviceAddressOf(std::string_view uri) {
  constexpr int kRawPort = 9100;
  for (std::string_view scheme : {"socket://", "snmp://"}) {
    if (!uri.starts_with(scheme)) continue;
    std::string_view rest = uri.substr(scheme.size());
    rest = rest.substr(0, rest.find_first_of("/?"));
    std::string_view host = rest;
    if (rest.starts_with("[")) {
      const std::size_t close = rest.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = rest.substr(1, close - 1);
      rest = rest.substr(close + 1);
    } else {
      host = rest.substr(0, rest.find(':'));
      rest = rest.substr(host.size());
    }
    DeviceAddress address{std::string(host), kRawPort};
    if (rest.starts_with(":")) {
      const std::string_view digits = rest.substr(1);
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), address.port);
      if (error != std::errc() || end != digits.data() + digits.size() || address.port < 1 || address.port > 65535) {
        return std::nullopt;
      }
    } else if (!rest.empty()) {
      return std::nullopt;
    }
    return address;
  }
  return std::nullopt;
}

std::string DeviceHost(std::string_view uri) {
  std::optional<DeviceAddress> address = DeviceAddressOf(uri);
  return address ? address->host : std::string();
}

std::optional<PrinterAnswer> AskPrinter(const std::string& host, std::chrono::milliseconds timeout,
                                        bool withSupplies) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  UniqueFd socket = Connect(host);
  if (!socket.valid()) return std::nullopt;
  int requestId = 0;
  PrinterAnswer answer;
  std::optional<Binding> state = Exchange(socket.get(), ++requestId, true, OidOf(kDetectedErrorState), deadline);
  if (!state) return std::nullopt;
  if (state->type == kOctetString) answer.reasons = ReasonsOf(state->text);
  if (!withSupplies) return answer;
  std::map<unsigned, SupplyRow> rows;
  std::map<unsigned, std::string> colorants;
  const Oid suppliesEntry = OidOf(kSuppliesEntry), colorantValue = OidOf(kColorantValue);
  const bool walked =
      Walk(socket.get(), &requestId, suppliesEntry, deadline,
           [&](const Binding& b) {
             // prtMarkerSuppliesEntry.column.device.index
             if (b.oid.size() == suppliesEntry.size() + 3) rows[b.oid.back()].columns[b.oid[suppliesEntry.size()]] = b;
           }) &&
      Walk(socket.get(), &requestId, colorantValue, deadline, [&](const Binding& b) {
        if (b.oid.size() == colorantValue.size() + 2 && b.type == kOctetString) colorants[b.oid.back()] = b.text;
      });
  if (!walked || rows.empty()) return std::nullopt;
  for (auto& entry : rows) {
    const SupplyRow& row = entry.second;
    if (answer.supplies.size() == 32) break;
    pappl_supply_t supply{};
    auto column = [&](unsigned c) -> const Binding* {
      auto found = row.columns.find(c);
      return found == row.columns.end() ? nullptr : &found->second;
    };
    if (const Binding* description = column(kDescription)) {
      std::strncpy(supply.description, description->text.c_str(), sizeof supply.description - 1);
    }
    const Binding* colorant = column(kColorantIndex);
    const auto name = colorant ? colorants.find(static_cast<unsigned>(colorant->number)) : colorants.end();
    supply.color = name != colorants.end() ? ColorOf(name->second) : ColorOf(supply.description);
    const Binding* type = column(kType);
    supply.type = type ? TypeOf(type->number) : PAPPL_SUPPLY_TYPE_OTHER;
    const Binding* supplyClass = column(kClass);
    supply.is_consumed = !supplyClass || supplyClass->number == kSupplyThatIsConsumed;
    // Below 0 the MIB means "other", "unknown" or "some remaining": unknown.
    const Binding* level = column(kLevel);
    const Binding* capacity = column(kMaxCapacity);
    supply.level = level && capacity && level->number >= 0 && capacity->number > 0 && level->number <= capacity->number
                       ? static_cast<int>(level->number * 100 / capacity->number)
                       : -1;
    answer.supplies.push_back(supply);
  }
  return answer;
}
