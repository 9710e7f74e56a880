// SPDX-License-Identifier: Apache-2.0
// Reading a job front to back with offsets and a lookahead window.
#include "bytesource.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kReadChunk = 1 << 20;
}  // namespace

// Reads on until count unread bytes are buffered or a read returns nothing. The view points into
// buffer_, so a later Peek that reads more invalidates it.
std::string_view ByteSource::Peek(std::size_t count) {
  while (buffer_.size() - start_ < count && !eof_) {
    if (start_ > 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
    }
    const std::size_t have = buffer_.size();
    buffer_.resize(have + std::max(kReadChunk, count - have));
    const std::size_t got = std::fread(buffer_.data() + have, 1, buffer_.size() - have, stream_);
    buffer_.resize(have + got);
    // A short read does not count as the end; only a read of zero bytes does, and ferror then
    // tells an error from the end of the stream.
    if (got == 0) {
      eof_ = true;
      failed_ = std::ferror(stream_) != 0;
    }
  }
  return {buffer_.data() + start_, std::min(count, buffer_.size() - start_)};
}

void ByteSource::Skip(std::size_t count) {
  count = std::min(count, buffer_.size() - start_);
  start_ += count;
  offset_ += count;
}

std::string_view ByteSource::Take(std::size_t count) {
  std::string_view bytes = Peek(count);
  Skip(bytes.size());
  return bytes;
}

int ByteSource::TakeByte() {
  std::string_view byte = Take(1);
  // The cast keeps a 0xFF byte at 255, distinct from -1.
  return byte.empty() ? -1 : static_cast<unsigned char>(byte[0]);
}
