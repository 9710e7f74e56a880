// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the fuzz targets: in-memory files with a path, and a
// printers root that holds one model's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/uniquefd.h"
#include "settings/paramtable.h"

// An anonymous in-memory file that the code under test opens by path.
class MemFile {
 public:
  explicit MemFile(const char* name);
  void Fill(const std::uint8_t* data, std::size_t size);
  void Fill(std::string_view text) {
    Fill(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  std::string Contents() const;
  const char* path() const { return path_.c_str(); }
  int fd() const { return fd_.get(); }

 private:
  qx::base::UniqueFd fd_;
  std::string path_;
};

// Copies the bundled model's files into "<root>/<model>/inf/" under the names
// the programs look for. Aborts when that fails: no run could mean anything.
void InstallModel(std::string_view model);

// Replaces a file's contents; aborts on failure.
void WriteFileOrDie(const std::string& path, std::string_view contents);

std::string BundledFile(std::string_view file);  // a file of the bundled model

// Writes the settings as the configuration tool does, reads them back over a
// cleared record, and aborts unless every row and the model name come back
// unchanged.
void CheckSettingsRoundTrip(const qx::settings::RcInfo& settings, MemFile& scratch);
