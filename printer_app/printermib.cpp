// SPDX-License-Identifier: Apache-2.0
// SNMPv1 questions to a printer and what its answers say.
#include "printermib.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>

#include "base/uniquefd.h"

using qx::base::UniqueFd;
using namespace printermib;

namespace {

// BER tags of the standard types. Tlv writes them and Reader::Expect checks them; kSequence
// includes the bit that marks contents made of further values.
constexpr unsigned char kInteger = 0x02, kOctetString = 0x04, kNull = 0x05, kObjectId = 0x06, kSequence = 0x30;
// SNMP's own tags for its messages: a GET asks for exactly the object named, a GETNEXT for the
// first one after it.
constexpr unsigned char kGetRequest = 0xA0, kGetNextRequest = 0xA1, kGetResponse = 0xA2;
// SNMP's unsigned kin of INTEGER: Counter32, Gauge32, TimeTicks, Counter64.
constexpr unsigned char kUnsignedTypes[] = {0x41, 0x42, 0x43, 0x46};
constexpr char kCommunity[] = "public";
constexpr char kSnmpPort[] = "161";
// Also the size of the receive buffer: a longer answer is cut by recv, its outer length then
// passes the data, and Reader refuses it.
constexpr std::size_t kMostPacket = 1472;
constexpr int kMostSteps = 256;  // of a walk: a table longer than this is cut

// This names a table entry, so a column, a device and an index follow it in an answer. The
// colorant value below is already a column, so only a device and an index follow.
constexpr unsigned kSuppliesEntry[] = {1, 3, 6, 1, 2, 1, 43, 11, 1, 1};
constexpr unsigned kColorantValue[] = {1, 3, 6, 1, 2, 1, 43, 12, 1, 1, 4};
// Ends in the device index 1, because a GET needs the full name of one value.
constexpr unsigned kDetectedErrorState[] = {1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 2, 1};

template <std::size_t Size>
Oid OidOf(const unsigned (&ids)[Size]) {
  return Oid(ids, ids + Size);
}

// Columns of prtMarkerSuppliesEntry.
constexpr unsigned kColorantIndex = 3, kClass = 4, kType = 5, kDescription = 6, kMaxCapacity = 8, kLevel = 9;
constexpr long long kSupplyThatIsConsumed = 3;
constexpr int kUnknownLevel = -1;  // marker-levels' and printer-supply's word for it

// Writes one BER value: tag, length, contents. Nested values are built from the inside out, since
// a length must be known before what it measures is written.
std::string Tlv(unsigned char tag, const std::string& value) {
  std::string out(1, static_cast<char>(tag));
  const std::size_t size = value.size();
  if (size < 0x80) {
    out += static_cast<char>(size);
  } else {
    // From 128 bytes on, the first length byte holds 0x80 plus the number of length bytes that
    // follow, highest first: 300 becomes 82 01 2C.
    std::string digits;
    for (std::size_t rest = size; rest > 0; rest >>= 8) digits.insert(digits.begin(), static_cast<char>(rest & 0xFF));
    out += static_cast<char>(0x80 | digits.size());
    out += digits;
  }
  return out + value;
}

// Writes all eight bytes, then drops each leading byte that only repeats the sign of the next one:
// 0 becomes 00, -1 becomes FF, and 128 stays 00 80, as 80 alone would read as -128.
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
  // BER packs the first two ids into one byte: 1.3 becomes 43.
  if (oid.size() >= 2) bytes += static_cast<char>(oid[0] * 40 + oid[1]);
  for (std::size_t i = 2; i < oid.size(); ++i) {
    // Seven bits go in each byte, highest first, and the top bit is set on all but the last: 200
    // becomes 81 48.
    std::string part(1, static_cast<char>(oid[i] & 0x7F));
    for (unsigned rest = oid[i] >> 7; rest > 0; rest >>= 7) part.insert(part.begin(), static_cast<char>(0x80 | (rest & 0x7F)));
    bytes += part;
  }
  return Tlv(kObjectId, bytes);
}

// Reads BER values from a packet, never beyond it.
class Reader {
 public:
  // Copies nothing: the reader and the values it hands out point into the packet, which must
  // outlive them.
  explicit Reader(std::string_view data) : data_(data) {}
  bool empty() const { return data_.empty(); }
  // The next value: its tag and contents.
  bool Next(unsigned char* tag, std::string_view* value) {
    // A value has at least a tag and one length byte.
    if (data_.size() < 2) return false;
    *tag = static_cast<unsigned char>(data_[0]);
    std::size_t size = static_cast<unsigned char>(data_[1]);
    std::size_t at = 2;
    if (size & 0x80) {
      // In the long form the low seven bits count the length bytes. Zero, BER's indefinite length,
      // is refused, as are more than four.
      const std::size_t digits = size & 0x7F;
      if (digits == 0 || digits > 4 || data_.size() < at + digits) return false;
      size = 0;
      for (std::size_t i = 0; i < digits; ++i) size = (size << 8) | static_cast<unsigned char>(data_[at + i]);
      at += digits;
    }
    // `at` is within the data here, so the subtraction cannot wrap; `at + size` could, where
    // size_t has 32 bits.
    if (data_.size() - at < size) return false;
    *value = data_.substr(at, size);
    // Steps over the whole value, so calls in a row go through neighbours; what lies inside a
    // value needs a Reader of its own.
    data_.remove_prefix(at + size);
    return true;
  }
  // A value with another tag is consumed too, so a failed call cannot be followed by a try for a
  // different tag.
  bool Expect(unsigned char wanted, std::string_view* value) {
    unsigned char tag = 0;
    return Next(&tag, value) && tag == wanted;
  }

 private:
  std::string_view data_;
};

// The value of an INTEGER's contents (two's complement, most significant
// byte first; an unsigned type's are read as unsigned), whatever bytes
// that add nothing lead it; none where it is beyond 64-bit signed.
std::optional<long long> IntegerValue(std::string_view bytes, bool isUnsigned) {
  // Holds `bytes` by reference, so index 0 is always the first byte still left after the leading
  // ones are removed.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const bool negative = !isUnsigned && !bytes.empty() && (byte(0) & 0x80);
  const unsigned char padding = negative ? 0xFF : 0x00;
  while (bytes.size() > 1 && byte(0) == padding && ((byte(1) & 0x80) != 0) == negative) bytes.remove_prefix(1);
  if (isUnsigned && bytes.size() == 1 + sizeof(long long) && byte(0) == 0) bytes.remove_prefix(1);
  if (bytes.empty() || bytes.size() > sizeof(long long)) return std::nullopt;
  // Eight unsigned bytes with the top bit set are 2^63 or more, which long long cannot hold.
  if (isUnsigned && bytes.size() == sizeof(long long) && (byte(0) & 0x80)) return std::nullopt;
  // Starting from all ones extends the sign of a short negative number: the single byte 9C gives
  // -100, while as an unsigned type it gives 156.
  std::uint64_t result = negative ? ~std::uint64_t{0} : 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) result = (result << 8) | byte(i);
  return static_cast<long long>(result);
}

// Reads a header field that must be a number: empty contents, or a number beyond 64 bits, fail and
// leave `*value` alone.
bool ParseInteger(std::string_view bytes, long long* value) {
  if (bytes.empty()) return false;
  const std::optional<long long> number = IntegerValue(bytes, false);
  if (!number) return false;
  *value = *number;
  return true;
}

bool ParseOid(std::string_view bytes, Oid* oid) {
  if (bytes.empty() || bytes.size() > 128) return false;
  // Undoes the packing of the first two ids: 43 gives 1.3. The first id is at most 2, so what is
  // left over, even above 39, goes to the second: 120 gives 2.40.
  const unsigned first = static_cast<unsigned char>(bytes[0]);
  *oid = {std::min(first / 40, 2u), first - std::min(first / 40, 2u) * 40};
  unsigned value = 0;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    // The next shift by seven would push bits out of the 32 an id has, and a different id would
    // come out.
    if (value > (0xFFFFFFFFu >> 7)) return false;
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) {
      oid->push_back(value);
      value = 0;
    }
  }
  // A last byte with its top bit set promises another one: the id is cut off, and the name is
  // refused.
  return !(static_cast<unsigned char>(bytes.back()) & 0x80);
}

// The prefix itself is not within. The size test also keeps std::equal from reading past the end
// of a shorter `oid`.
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
    // Worked out anew on each round, so that answers passed over and interrupted waits do not
    // lengthen the time allowed. What is left is cut to whole milliseconds, and less than one
    // counts as none.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd watched{socket, POLLIN, 0};
    // A timeout and an interrupted wait both go back to the test of the deadline, which alone
    // decides when to give up.
    if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got < 0) return std::nullopt;  // refused: nobody answers SNMP there
    // An answer to an earlier question is passed over.
    if (std::optional<Binding> answer = Response(std::string_view(buffer, static_cast<std::size_t>(got)), requestId)) {
      return answer;
    }
  }
}

// Connecting a datagram socket sends nothing, so a valid socket does not mean that the printer
// answers. It fixes the peer: recv then takes datagrams from that address only, and can report
// that the port was refused. The first address that connects is used.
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

// Looks for the word anywhere in the name, whatever its case, and takes the first in the table's
// order: "Light Cyan" is cyan, and "Cyan/Black" is black.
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

// Maps the numbers of prtMarkerSuppliesType; a type without a case here is shown as "other".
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
  // Bit 0 is the byte's highest: a first byte of 48 (hex) has bits 1 and 4 set and gives
  // media-empty and cover-open.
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
    // The string may have one byte or none: bits of a byte that was not sent count as clear.
    if (!bits.empty() && (static_cast<unsigned char>(bits[0]) & (0x80 >> bit))) reasons |= kFirst[bit];
    if (bits.size() > 1 && (static_cast<unsigned char>(bits[1]) & (0x80 >> bit))) reasons |= kSecond[bit];
  }
  return static_cast<pappl_preason_t>(reasons);
}

// One supply's cells by column number. A walk delivers the table column by column, so a row fills
// up over many answers, and a column the printer leaves out is missing here.
struct SupplyRow {
  std::map<unsigned, Binding> columns;
};

// floor(100 * part / whole) for part <= whole < 2^63, without the product,
// which 64 bits do not hold: 100 * part is built from 100's bits, the
// highest first, as a multiple of `whole` and a remainder below it.
constexpr std::uint64_t PercentOf(std::uint64_t part, std::uint64_t whole) {
  // With part 1 and whole 3, the bits of 100 (1100100) take the quotient through 0, 1, 2, 4, 8, 16
  // and 33, with remainder 1 at the end: 33 percent.
  constexpr unsigned kHundred = 100;
  std::uint64_t quotient = 0, remainder = 0;
  const auto carry = [&] {
    // One subtraction is enough: the remainder is below `whole` before each step, and doubling it
    // or adding `part` keeps it below twice `whole`, which still fits in 64 bits.
    if (remainder >= whole) {
      remainder -= whole;
      ++quotient;
    }
  };
  for (int bit = 6; bit >= 0; --bit) {
    quotient *= 2;
    remainder *= 2;
    carry();
    if ((kHundred >> bit) & 1) {
      remainder += part;
      carry();
    }
  }
  return quotient;
}

// The length of the valid UTF-8 character that `text` starts with (no
// overlong form, surrogate or code point beyond U+10FFFF), or 0.
std::size_t CharacterLength(std::string_view text) {
  // Reads the first byte without a test, so `text` must not be empty.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // of the second byte
  // C0 and C1 are left out as leads because they could only begin an overlong form of an ASCII
  // character.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrower range of the second byte refuses overlong forms after E0 and F0, surrogates
    // after ED, and code points above U+10FFFF after F4.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so a character cut off at the end of the text gives 0 before its
  // missing bytes are read.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// C0 and C1 controls and DEL, given a valid UTF-8 character.
bool IsControl(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  // The C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8; C2 A0, the no-break space, is
  // not among them.
  return lead < 0x20 || lead == 0x7F || (lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0);
}

// Numbers outside the range of an index give none: a plain cast would wrap 4294967297 to 1 and
// pick another colorant's name.
std::optional<unsigned> IndexOf(const std::optional<long long>& number) {
  if (!number || *number < 0 || *number > UINT_MAX) return std::nullopt;
  return static_cast<unsigned>(*number);
}

// Makes one supply from the columns the printer gave; each missing one has a fallback, so a sparse
// row still yields a supply.
pappl_supply_t SupplyOf(const SupplyRow& row, const std::map<unsigned, std::string>& colorants) {
  pappl_supply_t supply{};
  auto column = [&](unsigned c) -> const Binding* {
    auto found = row.columns.find(c);
    return found == row.columns.end() ? nullptr : &found->second;
  };
  auto number = [&](unsigned c) { return column(c) ? column(c)->number : std::nullopt; };
  if (const Binding* description = column(kDescription)) {
    // One byte is held back: `supply` starts zeroed, so the description always ends in a zero.
    const std::string shown = PrinterText(description->text, sizeof supply.description - 1);
    std::memcpy(supply.description, shown.data(), shown.size());
  }
  const std::optional<unsigned> colorant = IndexOf(number(kColorantIndex));
  const auto name = colorant ? colorants.find(*colorant) : colorants.end();
  // The description serves only when no colorant name was found. A name that holds no known colour
  // gives "no color" and is not looked up again in the description.
  supply.color = name != colorants.end() ? ColorOf(name->second) : ColorOf(supply.description);
  const std::optional<long long> type = number(kType);
  supply.type = type ? TypeOf(*type) : PAPPL_SUPPLY_TYPE_OTHER;
  // Without a class column the supply counts as one that is used up; a class other than 3 makes it
  // one that is not.
  supply.is_consumed = !column(kClass) || number(kClass) == kSupplyThatIsConsumed;
  supply.level = SupplyLevel(number(kLevel), number(kMaxCapacity));
  return supply;
}

// Walks the subtree below `prefix`; each binding in `visit`. False when the
// printer stopped answering.
template <typename Visit>
bool Walk(int socket, int* requestId, const Oid& prefix, std::chrono::steady_clock::time_point deadline, Visit visit) {
  Oid at = prefix;
  for (int step = 0; step < kMostSteps; ++step) {
    // The id grows with every question, over both walks, so that a late answer to an earlier
    // question does not match this one.
    std::optional<Binding> next = Exchange(socket, ++*requestId, false, at, deadline);
    if (!next) return false;
    // An answer outside the prefix means the subtree is done. One that does not come after the
    // last name would have the walk go in circles, so it ends the walk as well. Vectors compare id
    // by id, which is SNMP's order.
    if (!Within(next->oid, prefix) || next->oid <= at) return true;
    visit(*next);
    at = next->oid;
  }
  return true;
}

}  // namespace

namespace printermib {

// Builds the message from its innermost part: the object with an empty value, the request around
// it, then the version (0 means SNMPv1) and the community. The two zeros after the id are the
// error fields, which only an answer fills.
std::string Request(int requestId, bool get, const Oid& oid) {
  const std::string binding = Tlv(kSequence, ObjectId(oid) + Tlv(kNull, ""));
  const std::string pdu = Tlv(get ? kGetRequest : kGetNextRequest,
                              Integer(requestId) + Integer(0) + Integer(0) + Tlv(kSequence, binding));
  return Tlv(kSequence, Integer(0) + Tlv(kOctetString, kCommunity) + pdu);
}

// Opens the message layer by layer, with a Reader for each. None is returned for whatever is not a
// successful answer to `requestId`, and Exchange then goes on waiting. Only the first binding is
// read, as Request asks for one object.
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
  // `number` is used twice, first for the id and then for the error status, so each is compared
  // before the next is read.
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
  const bool isUnsigned =
      std::find(std::begin(kUnsignedTypes), std::end(kUnsignedTypes), found.type) != std::end(kUnsignedTypes);
  if (found.type == kOctetString) found.text = std::string(value.substr(0, kMostText));
  if (found.type == kInteger && value.empty()) return std::nullopt;  // no INTEGER at all
  // A number beyond 64-bit signed leaves `number` empty, but the binding is still returned, so a
  // walk can go on from its name.
  if (found.type == kInteger || isUnsigned) found.number = IntegerValue(value, isUnsigned);
  return found;
}

// Sorts the bindings of both walks into rows and colorant names first, and makes the supplies only
// afterwards, so the order of the bindings does not matter.
std::vector<pappl_supply_t> Supplies(std::span<const Binding> bindings) {
  const Oid suppliesEntry = OidOf(kSuppliesEntry), colorantValue = OidOf(kColorantValue);
  std::map<unsigned, SupplyRow> rows;
  std::map<unsigned, std::string> colorants;
  for (const Binding& b : bindings) {
    // prtMarkerSuppliesEntry.column.device.index
    if (Within(b.oid, suppliesEntry) && b.oid.size() == suppliesEntry.size() + 3) {
      // The last id is the supply's index. The map keeps the rows sorted by it, so the supplies
      // come out in index order, and the limit below drops the highest ones.
      rows[b.oid.back()].columns[b.oid[suppliesEntry.size()]] = b;
    }
    // prtMarkerColorantValue.device.index
    if (Within(b.oid, colorantValue) && b.oid.size() == colorantValue.size() + 2 && b.type == kOctetString) {
      colorants[b.oid.back()] = PrinterText(b.text, kMostText);
    }
  }
  std::vector<pappl_supply_t> supplies;
  for (const auto& entry : rows) {
    if (supplies.size() == kMostSupplies) break;
    supplies.push_back(SupplyOf(entry.second, colorants));
  }
  return supplies;
}

// A negative level or capacity is the MIB's way to say that no figure is known. These tests also
// give PercentOf what it needs, a whole above 0 and a part no larger: 30 of 40 gives 75, and 0 of
// 40 gives 0.
int SupplyLevel(std::optional<long long> level, std::optional<long long> capacity) {
  if (!level || !capacity || *level < 0 || *capacity <= 0 || *level > *capacity) return kUnknownLevel;
  return static_cast<int>(PercentOf(static_cast<std::uint64_t>(*level), static_cast<std::uint64_t>(*capacity)));
}

// Makes a printer's text fit to show, in at most `most` bytes of valid UTF-8. Runs of spaces and
// controls shrink to one space, with none at either end: " Black\t\n Toner " gives "Black Toner".
std::string PrinterText(std::string_view raw, std::size_t most) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  raw = raw.substr(0, raw.find('\0'));
  std::string out;
  bool spaceOwed = false;  // before the next character shown
  while (!raw.empty()) {
    const std::size_t length = CharacterLength(raw);
    const std::string_view character = length > 0 ? raw.substr(0, length) : kReplacement;
    // After an invalid byte only that byte is skipped, so a valid character right behind it is
    // still read.
    raw.remove_prefix(length > 0 ? length : 1);
    if (character == " " || IsControl(character)) {
      // The space is only noted here and written with the next character, so one at the end is
      // never written.
      spaceOwed = !out.empty();
      continue;
    }
    // The limit counts bytes, the owed space included, and the text stops before a character that
    // does not fit whole, so none is cut in two.
    if (out.size() + spaceOwed + character.size() > most) break;
    if (spaceOwed) out += ' ';
    out += character;
    spaceOwed = false;
  }
  return out;
}

}  // namespace printermib

std::optional<DeviceAddress> DeviceAddressOf(std::string_view uri) {
  constexpr int kRawPort = 9100;
  for (std::string_view scheme : {"socket://", "snmp://"}) {
    if (!uri.starts_with(scheme)) continue;
    std::string_view rest = uri.substr(scheme.size());
    // What follows the host and port, a path or a query, plays no part: "printer:9101/x" is read
    // as "printer:9101".
    rest = rest.substr(0, rest.find_first_of("/?"));
    std::string_view host = rest;
    // An IPv6 address has colons of its own, so its end is found by the bracket and not by the
    // first colon; the host is kept without brackets.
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
      // All of the text after the colon must be a number from 1 to 65535: "9100x" and a colon with
      // nothing behind it refuse the whole URI, not just the port.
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

// An empty string stands for a URI of another scheme as well as for one with a malformed port or
// bracket.
std::string DeviceHost(std::string_view uri) {
  std::optional<DeviceAddress> address = DeviceAddressOf(uri);
  return address ? address->host : std::string();
}

std::optional<PrinterAnswer> AskPrinter(const std::string& host, std::chrono::milliseconds timeout,
                                        bool withSupplies) {
  // One deadline for the whole exchange: the state and both walks share `timeout`, however many
  // questions they take.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  UniqueFd socket = Connect(host);
  if (!socket.valid()) return std::nullopt;
  int requestId = 0;
  PrinterAnswer answer;
  // The state is asked for first, so a printer that does not answer SNMP is given up after one
  // question, before the longer walks.
  std::optional<Binding> state = Exchange(socket.get(), ++requestId, true, OidOf(kDetectedErrorState), deadline);
  if (!state) return std::nullopt;
  if (state->type == kOctetString) answer.reasons = ReasonsOf(state->text);
  if (!withSupplies) return answer;
  std::vector<Binding> bindings;
  const auto keep = [&](const Binding& b) { bindings.push_back(b); };
  // The colorants are walked only when the supplies' walk was completed.
  const bool walked = Walk(socket.get(), &requestId, OidOf(kSuppliesEntry), deadline, keep) &&
                      Walk(socket.get(), &requestId, OidOf(kColorantValue), deadline, keep);
  // Answers that stop halfway are dropped whole, the state included, so that a part of the
  // supplies is not taken for all of them.
  if (!walked) return std::nullopt;
  answer.supplies = Supplies(bindings);
  if (answer.supplies.empty()) return std::nullopt;
  return answer;
}
