// SPDX-License-Identifier: Apache-2.0
// A job read front to back from a stream, with the byte offset of every read
// and a lookahead window, so that jobs far larger than memory can be checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

class ByteSource {
 public:
  explicit ByteSource(std::FILE* stream) : stream_(stream) {}

  std::uint64_t offset() const { return offset_; }
  // Makes up to `count` bytes visible without consuming them; fewer only at
  // the end of the stream.
  std::string_view Peek(std::size_t count);
  // Consumes `count` bytes (at most what Peek showed).
  void Skip(std::size_t count);
  // Peek and Skip in one: the bytes, which may be fewer than asked for.
  std::string_view Take(std::size_t count);
  int TakeByte();  // -1 at the end
  bool AtEnd() { return Peek(1).empty(); }
  bool ReadFailed() const { return failed_; }

 private:
  std::FILE* stream_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;  // first unconsumed byte in buffer_
  std::uint64_t offset_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};
