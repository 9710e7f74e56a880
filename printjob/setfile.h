// SPDX-License-Identifier: Apache-2.0
// The set file of collated copies: the sheets of the first set exactly as
// they were written (page headers and encoded lines, never raw pages), kept in
// a private unnamed temporary file and written again for every further set.
//
// Each run of bytes is kept as a 4-byte length and the bytes; a length of 0
// marks the end of a sheet, where the output is flushed.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "base/filestream.h"
#include "printjob/output.h"

namespace qx::printjob {

class SetFile : public WriteTap {
 public:
  bool Create();  // false: none could be made
  bool open() const { return file_ != nullptr; }
  // True once keeping a run failed: the set cannot be replayed.
  bool failed() const { return failed_; }

  void Copy(const char* data, std::size_t size) override;
  void EndSheet();

  enum class Replay { kDone, kStopped, kReadFailed, kOutputFailed };
  // Writes the kept set to `out`, stopping between runs once `cancelled`
  // says so.
  Replay WriteTo(Output& out, const std::function<bool()>& cancelled);

  void Close() { file_.reset(); }

 private:
  bool Keep(const void* data, std::size_t size);

  base::FilePtr file_;
  bool failed_ = false;
  std::vector<char> run_;  // one run read back
};

}  // namespace qx::printjob
