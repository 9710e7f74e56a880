// The text of a message as it is shown. Messages quote what users and files
// give (a job's choices, a path, an option), and a line feed or a terminal's
// escape sequence in such a text would let it forge lines of its own in the
// spooler's status, a log or a terminal. Control characters are shown as
// escapes instead, so that one message stays one line; any other byte,
// UTF-8 included, is kept as it is. A backslash is not doubled, so that a
// message without control characters keeps its bytes.
#pragma once

#include <string>
#include <string_view>

namespace qx::base {

// A control character: below 0x20, or DEL.
constexpr bool IsControlCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

// The escape that shows control character `c`: C's own for the common ones
// ("\n", "\t", ...), else "\x" and two lowercase hex digits ("\x1b").
inline std::string ControlEscape(char c) {
  switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
  }
  constexpr char kHex[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  return {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
}

// `text` with each control character shown as its escape. A text without
// one comes back byte for byte.
inline std::string ShownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    if (IsControlCharacter(c)) {
      shown += ControlEscape(c);
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace qx::base
