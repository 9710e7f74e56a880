// SPDX-License-Identifier: Apache-2.0
// The set file of collated copies.
#include "printjob/setfile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <new>

#include "printjob/tempfile.h"

namespace qx::printjob {

namespace {

using RunLength = std::uint32_t;

}  // namespace

bool SetFile::Create() {
  failed_ = false;
  base::Result<base::UniqueFd> file = UnnamedTempFile();
  if (!file) return false;
  // On success the stream owns the descriptor, so the UniqueFd must let go of it or it would be
  // closed twice; when fdopen fails, the UniqueFd still closes it.
  file_.reset(::fdopen(file->get(), "w+b"));
  if (file_) file->release();  // the stream's now
  return open();
}

bool SetFile::Keep(const void* data, std::size_t size) {
  return std::fwrite(data, 1, size, file_.get()) == size;
}

void SetFile::Copy(const char* data, std::size_t size) {
  if (!file_ || failed_) return;
  // The length prefix holds 32 bits. A longer run fails the whole set, and later calls then return
  // at once, as a set with a gap must not be replayed.
  if (size > UINT32_MAX) {
    failed_ = true;
    return;
  }
  const RunLength length = static_cast<RunLength>(size);
  failed_ = !Keep(&length, sizeof length) || !Keep(data, size);
}

// A sheet of two runs, 1796 and 50 bytes, takes 4 + 1796 + 4 + 50 + 4 = 1858 bytes, the last four
// being this zero length.
void SetFile::EndSheet() {
  if (!file_ || failed_) return;
  const RunLength end = 0;
  failed_ = !Keep(&end, sizeof end);
}

SetFile::Replay SetFile::WriteTo(Output& out, const std::function<bool()>& cancelled) {
  // Going back to the start lets the same set be written any number of times, and stdio needs a
  // flush or seek between writing and reading one stream.
  if (!file_ || failed_ || std::fflush(file_.get()) != 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0) {
    return Replay::kReadFailed;
  }
  while (true) {
    if (cancelled()) return Replay::kStopped;
    RunLength length = 0;
    std::size_t got = std::fread(&length, 1, sizeof length, file_.get());
    // The end of the file is a proper end only between records; one to three bytes of a length
    // mean a damaged set.
    if (got == 0 && std::feof(file_.get())) return Replay::kDone;
    if (got != sizeof length) return Replay::kReadFailed;
    if (length == 0) {
      if (!out.Flush()) return Replay::kOutputFailed;
      continue;
    }
    try {
      run_.resize(length);
    } catch (const std::bad_alloc&) {
      return Replay::kReadFailed;
    }
    if (std::fread(run_.data(), 1, length, file_.get()) != length) return Replay::kReadFailed;
    if (!out.Write(run_.data(), length)) return Replay::kOutputFailed;
  }
}

}  // namespace qx::printjob
