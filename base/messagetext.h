// SPDX-License-Identifier: Apache-2.0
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

inline bool HasControlCharacters(std::string_view text) {
  for (char c : text) {
    if (IsControlCharacter(c)) return true;
  }
  return false;
}

// Appends the escape that shows control character `c`: C's own for the
// common ones ("\n", "\t", ...), else "\x" and two lowercase hex digits
// ("\x1b").
inline void AppendControlEscape(std::string& out, char c) {
  constexpr char kNamed[] = "abtnvfr";  // for '\a' (7) to '\r' (13)
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= '\a' && byte <= '\r') {
    out += '\\';
    out += kNamed[byte - '\a'];
    return;
  }
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xf];
}

// Appends `text` to `out` with each control character shown as its escape;
// a text without one is appended byte for byte. `out` grows once for a
// text without control characters: a message on lack of memory asks for
// as little as it can.
inline void AppendShownText(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  for (char c : text) {
    if (IsControlCharacter(c)) {
      AppendControlEscape(out, c);
    } else {
      out += c;
    }
  }
}

// `text` with each control character shown as its escape.
inline std::string ShownText(std::string_view text) {
  std::string shown;
  AppendShownText(shown, text);
  return shown;
}

}  // namespace qx::base
