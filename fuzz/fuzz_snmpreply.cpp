// SPDX-License-Identifier: Apache-2.0
// The printer application's reading of a printer's SNMP answers, on
// arbitrary packets: the input is a series of packets, each after its length
// in two bytes (most significant first; the last one may be cut short),
// each read as the answer to question 1, and the bindings read become
// supplies as a walk's would. Nothing is read beyond a packet (the
// sanitizers watch), and what reaches IPP holds its promises: at most
// kMostSupplies supplies, each level a percentage or -1, each name valid
// UTF-8 without a control character, ending in its field; and any two
// numbers read give, as a level and a capacity, the exact percentage.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "printermib.h"

namespace {

constexpr int kRequestId = 1;
constexpr std::size_t kMostPackets = 64;

// Valid UTF-8 (no overlong form, surrogate or code point beyond U+10FFFF)
// without a C0 or C1 control or DEL, decoded here on its own.
bool IsCleanText(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80    ? 1
                               : lead >= 0xF8 ? 0
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 0;
    if (length == 0 || at + length > text.size()) return false;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
    at += length;
  }
  return true;
}

int WideLevel(long long level, long long capacity) {
  if (level < 0 || capacity <= 0 || level > capacity) return -1;
  return static_cast<int>(static_cast<unsigned __int128>(level) * 100 / static_cast<unsigned __int128>(capacity));
}

void CheckSupplies(const std::vector<printermib::Binding>& bindings) {
  const std::vector<pappl_supply_t> supplies = printermib::Supplies(bindings);
  if (supplies.size() > printermib::kMostSupplies) __builtin_trap();
  for (const pappl_supply_t& supply : supplies) {
    if (supply.level < -1 || supply.level > 100) __builtin_trap();
    const std::size_t length = strnlen(supply.description, sizeof supply.description);
    if (length == sizeof supply.description || !IsCleanText({supply.description, length})) __builtin_trap();
  }
}

void CheckText(const std::string& text) {
  for (std::size_t most : {std::size_t{0}, std::size_t{3}, std::size_t{255}}) {
    const std::string shown = printermib::PrinterText(text, most);
    if (shown.size() > most || !IsCleanText(shown)) __builtin_trap();
    if (!shown.empty() && (shown.front() == ' ' || shown.back() == ' ')) __builtin_trap();
    if (printermib::PrinterText(shown, most) != shown) __builtin_trap();  // clean text is kept as it is
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<printermib::Binding> bindings;
  for (std::size_t packets = 0; input.size() >= 2 && packets < kMostPackets; ++packets) {
    const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(input[0])) << 8 |
                               static_cast<unsigned char>(input[1]);
    input.remove_prefix(2);
    const std::string_view packet = input.substr(0, length);
    input.remove_prefix(packet.size());
    std::optional<printermib::Binding> read = printermib::Response(packet, kRequestId);
    if (!read) continue;
    if (read->text.size() > printermib::kMostText || read->oid.size() < 2) __builtin_trap();
    CheckText(read->text);
    bindings.push_back(*read);
  }
  CheckSupplies(bindings);
  // Every pair of numbers read, as a level of a capacity.
  for (const printermib::Binding& level : bindings) {
    for (const printermib::Binding& capacity : bindings) {
      if (!level.number || !capacity.number) continue;
      if (printermib::SupplyLevel(level.number, capacity.number) != WideLevel(*level.number, *capacity.number)) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
